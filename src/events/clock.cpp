/*
 * Supplies the date, the time of day and the seconds since midnight, and lets a program set them
 * without changing the host clock. Reading goes through clock_now, which turns the host's local
 * time into a count of hundredths, adds the stored offset and splits the sum back into calendar
 * fields. Setting takes the current moment, overwrites its date or time half from the parsed text,
 * and has clock_set store the distance from the host as the new offset. That offset is the only
 * clock state kept between calls.
 */
#include "events/clock.h"

#include "core/errors.h"
#include "core/scanner.h"
#include "core/tokens.h"
#include "numeric/arithmetic.h"
#include "values/expression.h"
#include "values/string_space.h"

#include <cstdio>
#include <string>

namespace dravelin {
namespace {

constexpr int64_t hundredths_per_day = 24LL * 60 * 60 * 100;

// Days from 0001-01-01 in the proleptic Gregorian calendar, and back.
int64_t days_from_civil(int year, int month, int day)
{
    // The counted year starts in March, so January and February belong to the year before and a
    // leap day falls at its very end. Day 0 is then 1 March of year 0.
    int64_t y = year - (month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t mp = (month + 9) % 12;
    // The fraction gives the days before month mp, with March as 0: April (1) gives 155 / 5 = 31,
    // May (2) gives 308 / 5 = 61.
    int64_t doy = (153 * mp + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

void civil_from_days(int64_t z, int& year, int& month, int& day)
{
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. Day 1460, the 29 February that ends the
    // fourth year, gives 1459 / 365 = 3 and so stays in that year.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

int64_t to_hundredths(const LocalDateTime& t)
{
    return days_from_civil(t.year, t.month, t.day) * hundredths_per_day +
           ((t.hour * 60LL + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

LocalDateTime from_hundredths(int64_t h)
{
    // Rounds down for negative counts too, so that rest stays within one day: -1 gives day -1 and
    // rest 8,639,999, which is 23:59:59.99.
    int64_t days = h >= 0 ? h / hundredths_per_day : -((-h + hundredths_per_day - 1) / hundredths_per_day);
    int64_t rest = h - days * hundredths_per_day;
    LocalDateTime t;
    civil_from_days(days, t.year, t.month, t.day);
    t.hundredths = static_cast<int>(rest % 100);
    rest /= 100;
    t.second = static_cast<int>(rest % 60);
    rest /= 60;
    t.minute = static_cast<int>(rest % 60);
    t.hour = static_cast<int>(rest / 60);
    return t;
}

int days_in_month(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads decimal digits at `pos`; false when there is none. Values are capped well above
// every limit so that long digit strings cannot overflow.
bool read_digits(std::string_view text, size_t& pos, int& value)
{
    size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        if (value > 99999)
            value = 99999;
        ++pos;
    }
    return pos > start;
}

// The string value of the expression after "=", as text. Raises "Type mismatch" for a
// number, "Illegal function call" for an empty string.
std::string string_after_equals(Interpreter& in)
{
    eval_expression_after_equals(in);
    require_string(in);
    uint16_t d = release_temporary(in, string_in_accumulator(in));
    uint8_t length = descriptor_length(in, d);
    if (length == 0)
        raise_error(in, ErrorCode::IllegalFunctionCall);
    uint16_t address = descriptor_address(in, d);
    std::string text;
    for (uint8_t i = 0; i < length; ++i)
        text.push_back(static_cast<char>(in.data.bytes[static_cast<uint16_t>(address + i)]));
    return text;
}

void push_text(Interpreter& in, const char* text, uint8_t length)
{
    uint16_t chars = allocate_result(in, length);
    for (uint8_t i = 0; i < length; ++i)
        in.data.bytes[static_cast<uint16_t>(chars + i)] = static_cast<uint8_t>(text[i]);
    push_temporary(in);
}

} // namespace

LocalDateTime clock_now(Interpreter& in)
{
    return from_hundredths(to_hundredths(in.host.clock().now_local()) + in.clock.offset_hundredths);
}

void clock_set(Interpreter& in, const LocalDateTime& moment)
{
    // Replaces the old offset instead of adding to it. Both counts use the same day 0, so it
    // cancels out.
    in.clock.offset_hundredths = to_hundredths(moment) - to_hundredths(in.host.clock().now_local());
}

bool parse_date_text(std::string_view text, LocalDateTime& moment)
{
    size_t pos = 0;
    int month = 0;
    int day = 0;
    int year = 0;
    auto separator = [&] {
        if (pos < text.size() && (text[pos] == '-' || text[pos] == '/')) {
            ++pos;
            return true;
        }
        return false;
    };
    if (!read_digits(text, pos, month) || month > 255 || !separator())
        return false;
    if (!read_digits(text, pos, day) || day > 255 || !separator())
        return false;
    // Years 0 to 99 split at 77: "77" becomes 2077 and "78" becomes 1978, while 100 to 1977 is
    // refused.
    if (!read_digits(text, pos, year))
        return false;
    // Whatever follows the year is ignored.
    if (year <= 99)
        year += year <= 77 ? 2000 : 1900;
    else if (year < 1978 || year > 2099)
        return false;
    // The month test must come first, since days_in_month uses the month as an array index. Until
    // this passes, moment is untouched, so refused text changes nothing.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;
    moment.year = year;
    moment.month = month;
    moment.day = day;
    return true;
}

bool parse_time_text(std::string_view text, LocalDateTime& moment)
{
    static constexpr int limits[] = {23, 59, 59, 99};
    int parts[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (int i = 0;; ++i) {
        // Parts not given stay 0, so "12" means 12:00:00, but "12:" fails because digits must
        // follow a separator.
        if (!read_digits(text, pos, parts[i]) || parts[i] > limits[i])
            return false;
        if (pos == text.size())
            break;
        if (i == 3 || (text[pos] != ':' && text[pos] != '.'))
            return false;
        ++pos;
    }
    moment.hour = parts[0];
    moment.minute = parts[1];
    moment.second = parts[2];
    // A fourth part is range-checked but not kept: "12:30:15.99" sets 12:30:15.00.
    moment.hundredths = 0;
    return true;
}

void fn_date(Interpreter& in)
{
    LocalDateTime t = clock_now(in);
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
    push_text(in, text, 10);
}

void fn_time(Interpreter& in)
{
    LocalDateTime t = clock_now(in);
    int seconds = (t.hour * 60 + t.minute) * 60 + t.second + (t.hundredths >= 50 ? 1 : 0);
    // Rounding up can reach the next midnight: 23:59:59.50 gives 86,400, which wraps to 00:00:00.
    seconds %= 24 * 60 * 60;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    push_text(in, text, 8);
}

void fn_timer(Interpreter& in)
{
    constexpr SingleValue one_hundredth{0x7A23D70A};  // 0.01
    LocalDateTime t = clock_now(in);
    int32_t count = ((t.hour * 60 + t.minute) * 6000) + t.second * 100 + t.hundredths;
    NumericState& s = in.numeric;
    load_integer(s, IntegerValue{0});
    // The count (below 8,640,000) is exact in a single: 24 bits suffice.
    SingleValue value{};
    if (count != 0) {
        uint32_t mantissa = static_cast<uint32_t>(count);
        uint32_t exponent = 128 + 24;
        // Moves the top set bit up to bit 23, lowering the exponent once per shift. A count of 100
        // takes 17 shifts, so the exponent is 152 - 17 = 135, that is 128 + 7, and 0.78125 * 2^7 =
        // 100. Zero has no bit to find and would loop forever, hence the test above.
        while ((mantissa & 0x80'0000u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        value = SingleValue{(exponent << 24) | (mantissa & single_mantissa_mask)};
    }
    load_single(s, value);
    single_multiply(s, one_hundredth);
}

void stmt_date(Interpreter& in)
{
    std::string text = string_after_equals(in);
    // Taken after the expression is evaluated, so the time half that is kept is the current one.
    LocalDateTime moment = clock_now(in);
    if (!parse_date_text(text, moment))
        raise_error(in, ErrorCode::IllegalFunctionCall);
    clock_set(in, moment);
}

void stmt_time(Interpreter& in)
{
    std::string text = string_after_equals(in);
    LocalDateTime moment = clock_now(in);
    if (!parse_time_text(text, moment))
        raise_error(in, ErrorCode::IllegalFunctionCall);
    clock_set(in, moment);
}

} // namespace dravelin
