/*
 * Checks that throw_basic_error raises a BasicError whose code is the one passed in, here
 * Overflow.
 */
#include "core/error_codes.h"

#include <gtest/gtest.h>

namespace dravelin {
namespace {

TEST(ErrorCodes, ThrowCarriesTheCode)
{
    try {
        throw_basic_error(ErrorCode::Overflow);
        FAIL() << "no exception";
    } catch (const BasicError& e) {
        EXPECT_EQ(e.code, ErrorCode::Overflow);
    }
}

} // namespace
} // namespace dravelin
