#pragma once
// What a numeric-engine call leaves behind, for tests that compare two ways of doing the same
// work: a reporter that records messages (and can act as an active error trap), and the whole
// observable state after the call.

#include "core/error_codes.h"
#include "numeric/float_formats.h"

#include <vector>

namespace dravelin::testing {

struct RecordingReporter final : NumericReporter {
    bool trap = false;
    std::vector<ErrorCode> messages;
    bool trap_active() const override { return trap; }
    void show_message(ErrorCode code) override { messages.push_back(code); }
};

// Everything a run can change or leave behind.
struct Observed {
    NumericAccumulator accumulator;
    SecondOperand second;
    ValueType value_type = ValueType::Integer;
    ErrorCode raised = ErrorCode::None;
    std::vector<ErrorCode> messages;

    bool operator==(const Observed& o) const
    {
        return accumulator.guard == o.accumulator.guard &&
               accumulator.value == o.accumulator.value &&
               accumulator.result_sign == o.accumulator.result_sign &&
               accumulator.overflow_report_mode == o.accumulator.overflow_report_mode &&
               second.guard == o.second.guard && second.value == o.second.value &&
               value_type == o.value_type && raised == o.raised && messages == o.messages;
    }
};

} // namespace dravelin::testing
