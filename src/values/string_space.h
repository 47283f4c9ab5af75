#pragma once
// String space: the characters of strings, allocated downward from `string_space_top`.

#include "core/interpreter.h"

#include <cstdint>

namespace dravelin {

// Discard every string: string space becomes empty.
void clear_string_space(Interpreter& in);

// Room for the variable, array or program tables to grow to `new_end` (the first byte
// they would no longer use). Raises "Out of memory" when that passes the free space below
// string space.
void ensure_free_memory(Interpreter& in, uint32_t new_end);

} // namespace dravelin
