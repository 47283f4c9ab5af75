/*
 * Gives the time from the system clocks or, once frozen, from a fixed moment plus a count of
 * virtual milliseconds. Only sleep_ms advances that count, and both now_local and monotonic_ms
 * read it, so date and elapsed time stay in step.
 */
#include "platform/clock_linux.h"

#include <ctime>
#include <time.h>

namespace dravelin {

namespace {

// `moment` moved on by `ms` milliseconds (whole hundredths), across days and months.
LocalDateTime moved_on(LocalDateTime t, uint64_t ms)
{
    // timegm carries out-of-range fields into the next minute, day, month or year; working in UTC
    // both ways keeps daylight-saving jumps out.
    std::tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    // From 31 December 23:59:59.50, 700 ms make 120 hundredths: one second is carried, tm_sec
    // becomes 60, and the result is 1 January 00:00:00.20. Whole days go into tm_mday, which keeps
    // the seconds small enough for an int.
    uint64_t hundredths = static_cast<uint64_t>(t.hundredths) + ms / 10;
    parts.tm_sec = t.second + static_cast<int>(hundredths / 100 % 86400);
    parts.tm_mday += static_cast<int>(hundredths / 100 / 86400);
    time_t seconds = timegm(&parts);
    std::tm out{};
    gmtime_r(&seconds, &out);
    t.year = out.tm_year + 1900;
    t.month = out.tm_mon + 1;
    t.day = out.tm_mday;
    t.hour = out.tm_hour;
    t.minute = out.tm_min;
    t.second = out.tm_sec;
    t.hundredths = static_cast<int>(hundredths % 100);
    return t;
}

} // namespace

LocalDateTime LinuxClock::now_local()
{
    if (frozen_)
        return virtual_ms_ == 0 ? *frozen_ : moved_on(*frozen_, virtual_ms_);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    LocalDateTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second shows as :59
    t.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
    return t;
}

uint64_t LinuxClock::monotonic_ms()
{
    if (frozen_)
        return virtual_ms_;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
}

void LinuxClock::sleep_ms(int ms)
{
    // Must come before the cast below, which would turn a negative wait into a huge jump of
    // virtual time.
    if (ms <= 0)
        return;
    if (frozen_) {
        virtual_ms_ += static_cast<uint64_t>(ms);
        return;
    }
    // 1500 ms becomes 1 s and 500,000,000 ns; nanosleep requires the nanoseconds to stay below one
    // second.
    timespec pause{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000};
    nanosleep(&pause, nullptr);
}

std::optional<LocalDateTime> parse_clock_moment(std::string_view text)
{
    // Positions of the digits in "YYYY-MM-DDTHH:MM:SS".
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    // Takes exactly `digits` decimal digits, so signs and blanks fail; the size check above keeps
    // the index in range.
    auto number = [&](size_t at, size_t digits, int& out) {
        int v = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            v = v * 10 + (text[i] - '0');
        }
        out = v;
        return true;
    };
    LocalDateTime t;
    if (!number(0, 4, t.year) || !number(5, 2, t.month) || !number(8, 2, t.day) ||
        !number(11, 2, t.hour) || !number(14, 2, t.minute) || !number(17, 2, t.second))
        return std::nullopt;
    // February has 29 here; the leap test below rejects that day in years such as 1900 but not
    // 2000.
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    // The month's range must be tested before it indexes month_days.
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > month_days[t.month - 1] || (t.month == 2 && t.day == 29 && !leap) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

} // namespace dravelin
