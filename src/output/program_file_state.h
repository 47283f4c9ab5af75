#pragma once
// State of the program-file statements (SAVE, LOAD, MERGE, CHAIN): how a load ends, and
// what a CHAIN keeps while the new program comes in. Each lasts for one statement.

#include <cstdint>

namespace dravelin {

// How a load ends: LOAD returns to direct mode; RUN "file" runs the program; LOAD ... ,R
// and CHAIN run it and keep open files open.
enum class LoadMode : uint8_t {
    Load = 0,
    Run = 1,
    RunKeepFiles = 0x81,
};

struct ProgramFileState {
    LoadMode load_mode = LoadMode::Load;
    bool files_stay_open = false;     // closing all files does nothing while set
    bool loading = false;             // lines come from a program file, not the keyboard
    bool chain_merge = false;         // CHAIN MERGE: default types and OPTION BASE stay
    bool chain_keep_strings = false;  // string space and the parked variables survive
};

} // namespace dravelin
