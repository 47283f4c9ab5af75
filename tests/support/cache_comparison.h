#pragma once
// A whole session run on a FakeHost, with or without the caches and compiled forms, and
// what a program could have changed: its output, the variable and array tables, and the
// region boundaries. Tests run the same input both ways and compare.

#include "core/startup.h"
#include "support/fake_host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dravelin::testing {

struct SessionResult {
    std::string output;
    std::vector<uint8_t> tables;  // variables_start .. arrays_end
    std::vector<uint16_t> boundaries;
    int exit_status = 0;
};

// `check_compiled`: with --check-compiled.
inline SessionResult run_session(const std::string& input, bool caches, bool double_math = false,
                                 bool check_compiled = false)
{
    FakeHost host(input);
    StartupOptions options;
    options.no_caches = !caches;
    options.double_math_enabled = double_math;
    options.check_compiled = check_compiled;
    auto in = make_interpreter(host, options);
    int exit_status = start(*in, "");
    const DataArea& d = in->data;
    SessionResult r;
    r.exit_status = exit_status;
    r.output = host.output;
    r.tables.assign(d.bytes + d.variables_start, d.bytes + d.arrays_end);
    r.boundaries = {d.variables_start, d.arrays_start, d.arrays_end, d.string_free_top,
                    d.stack_pointer};
    return r;
}

} // namespace dravelin::testing
