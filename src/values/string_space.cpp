#include "values/string_space.h"

#include "core/errors.h"

namespace dravelin {

void clear_string_space(Interpreter& in)
{
    in.data.string_free_top = in.data.string_space_top;
}

void ensure_free_memory(Interpreter& in, uint32_t new_end)
{
    if (new_end > in.data.string_free_top)
        raise_error(in, ErrorCode::OutOfMemory);
}

} // namespace dravelin
