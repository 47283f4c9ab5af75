#pragma once
// A whole session run on a FakeHost with everything a program can observe looked at again
// and again while it runs, so that two runs of the same input (with and without the compiled
// forms, or under --check-compiled) can be compared at every look and not only at the end.
//
// The looks come from a tick service. After each look the service moves the virtual clock to
// just before the next tick and sets the statements until the next look between statements
// to a pseudo-random 1..max_gap, so a look (and with it every exit from compiled code that a
// poll makes) falls at statement counts all over the program. Both runs get the same gaps as
// long as they count statements alike. At chosen looks the service also presses Ctrl-C or a
// trapped key, so a Break or an ON KEY event lands exactly there both ways. A look budget
// ends every run: past it each look presses Ctrl-C.
//
// The session is one typed at the keyboard (standard input a terminal, no front end), so an
// error or a Break goes back to direct mode and the script's CONT lines go on.

#include "core/interpreter.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace dravelin::testing {

// What one look saw: the data area (the program, variables, arrays, string space and the
// stack in use: the free stack below the stack pointer and the free temporary descriptors
// hold whatever was last pushed there and are left out) as a hash, and every field of the
// interpreter a program can observe or that decides what comes next.
struct Look {
    uint64_t data_hash = 0;
    std::vector<int64_t> fields;
    bool operator==(const Look&) const = default;
};

// The names of Look::fields, in order.
const std::vector<std::string>& look_field_names();

struct ObservationPlan {
    uint32_t seed = 1;           // the gaps between looks and which looks press keys
    int max_gap = 24;            // statements between two looks: 1..max_gap
    std::vector<int> breaks;     // looks at which Ctrl-C is pressed
    int key_one_in = 0;          // F1 is pressed at about one look in this many (0: never)
    int look_budget = 3000;      // from this look on, every look presses Ctrl-C
};

struct ObservedRun {
    std::string output;
    int exit_status = 0;
    std::vector<Look> looks;
    Look final_look;                  // after the session ended
    std::vector<uint8_t> memory;      // the whole 1 MB map at the end (display memory too)
    std::vector<uint8_t> data_at;     // the data area at look `keep_data_at` (see below)
};

struct RunOptions {
    bool caches = true;
    bool check_compiled = false;
    bool double_math = false;
    std::string switches;             // the command line's switches (e.g. "-M:20000")
    int keep_data_at = -1;            // keep the data area as it was at this look (-1: none)
    // Files the session finds on its drive: a path such as "/GAME.BAS" and the bytes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

// Run `input` (lines typed at the keyboard) as a whole session under `plan`.
ObservedRun observe_session(const std::string& input, const ObservationPlan& plan,
                            const RunOptions& options);

// The first difference between two runs of the same input and plan, described for a failure
// message (empty when there is none). A data area difference is located by running both
// again to the look where it first shows.
std::string first_difference(const std::string& input, const ObservationPlan& plan,
                             const RunOptions& a_options, const ObservedRun& a,
                             const RunOptions& b_options, const ObservedRun& b);

} // namespace dravelin::testing
