#pragma once
// The interpreter's copy of the environment.

#include <string>
#include <vector>

namespace dravelin {

// "NAME=value" entries in order. Taken from the host when first needed; ENVIRON changes
// only this copy, SHELL hands it to the child.
struct EnvironmentState {
    bool ready = false;
    std::vector<std::string> entries;
};

} // namespace dravelin
