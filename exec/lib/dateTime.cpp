/*
 * Converts between seconds counted from the start of 1970, calendar fields and a tm-like record,
 * and also offers a millisecond counter and a way to set the system clock. The calendar arithmetic
 * knows no time zone; only time_LocalTime and time_SetClock apply the offset, in opposite
 * directions. time_LocalTime shifts first and then splits with time_ToDateTime, while
 * time_SetClock joins with time_FromDateTime and then shifts back.
 */
#include "lib/dateTime.h"

#include <chrono>
#include <ctime>

namespace {

constexpr uint32_t kDaySeconds = 86400;
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsLeap(uint32_t year) {
    return year % 4 == 0;
}

int YearLength(uint32_t year) {
    return IsLeap(year) ? 366 : 365;
}

int MonthLength(int month, uint32_t year) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : lengths[month - 1];
}

// The standard offset of local time from UTC in seconds (local = UTC - offset).
long StandardOffset() {
    // tzset fills in timezone, so it must run first. East of Greenwich the value is negative: one
    // hour ahead of UTC gives -3600.
    tzset();
    return timezone;
}

// Zero point of time_Milliseconds; the steady clock is not moved when the system time is set.
const auto kStart = std::chrono::steady_clock::now();

} // namespace

const char* time_MonthName(int8_t month) {
    if (month < 1 || month > 12) return nullptr;
    return kMonthNames[month - 1];
}

void time_ToDateTime(uint32_t seconds, DateTime* out) {
    uint32_t inDay = seconds % kDaySeconds;
    out->hundredths = 0;
    out->second = uint8_t(inDay % 60);
    out->minute = uint8_t(inDay / 60 % 60);
    out->hour = uint8_t(inDay / 3600);

    int32_t days = int32_t(seconds / kDaySeconds);
    uint32_t year = 1970;
    // Takes off whole years. Day 365 of a leap year also enters the loop and leaves -1: 31
    // December 1972 is day 1095, which drops to 730, 365 and then -1 with year already 1973, hence
    // the step back below.
    while (days > 364) {
        days -= YearLength(year);
        ++year;
    }
    if (days < 0) { // the last day of a leap year
        out->year = uint16_t(year - 1);
        out->month = 12;
        out->day = 31;
        return;
    }
    int month = 1;
    // days counts from 0 within the year: day 59 of 1970 loses 31 and 28, leaving 0 in month 3,
    // which is 1 March.
    while (days >= MonthLength(month, year)) {
        days -= MonthLength(month, year);
        ++month;
    }
    out->year = uint16_t(year);
    out->month = uint8_t(month);
    out->day = uint8_t(days + 1);
}

// Counts from 1, so 0 is free to mean an impossible date; 1 March is 60, or 61 in a leap year.
int time_DayOfYear(const DateTime* when) {
    if (when->month < 1 || when->month > 12) return 0;
    if (when->day < 1 || when->day > MonthLength(when->month, when->year)) return 0;
    int day = when->day;
    for (int m = 1; m < when->month; ++m)
        day += MonthLength(m, when->year);
    return day;
}

int32_t time_FromDateTime(const DateTime* when) {
    if (when->second >= 60 || when->minute >= 60 || when->hour >= 24) return 0;
    if (when->month < 1 || when->month > 12) return 0;
    if (when->day == 0) return -12;
    int yearDay = time_DayOfYear(when);
    if (yearDay == 0) return 0;
    uint32_t days = (uint32_t(when->year) - 1970u) * 365u;
    for (uint32_t y = 1970; y < when->year; ++y)
        if (IsLeap(y)) ++days;
    days += uint32_t(yearDay - 1);
    // Computed unsigned and returned signed, so results from 2^31 up come back negative.
    uint32_t result = days * kDaySeconds + when->hour * 3600u + when->minute * 60u + when->second;
    return int32_t(result);
}

int time_Weekday(uint32_t seconds) {
    // Sunday is 1. Day 0, 1 January 1970, gives 4 % 7 + 1 = 5, a Thursday.
    return int((seconds / kDaySeconds + 4) % 7 + 1);
}

void time_LocalTime(uint32_t seconds, time_Tm* out) {
    // Worked out in 64 bits so that the shift cannot wrap: 100 seconds with an offset of 3600 is
    // -3500 and is then held at 0.
    long long local = (long long)seconds - StandardOffset();
    if (local < 0) local = 0;
    if (local > (long long)UINT32_MAX) local = UINT32_MAX;
    DateTime d;
    time_ToDateTime(uint32_t(local), &d);
    out->second = d.second;
    out->minute = d.minute;
    out->hour = d.hour;
    out->monthDay = d.day;
    out->month = d.month - 1;
    out->year = int32_t(d.year) - 1900;
    out->weekDay = time_Weekday(uint32_t(local)) - 1;
    out->yearDay = time_DayOfYear(&d) - 1;

    // Only the flag comes from the platform; the fields above stay in standard time even when
    // daylight saving is in force.
    time_t t = time_t(seconds);
    struct tm platform;
    out->daylight = localtime_r(&t, &platform) ? (platform.tm_isdst > 0 ? 1 : platform.tm_isdst) : -1;
}

// Month letter, two-digit day, last digit of the year, hour letter: 5 March 1987 at 14:00 gives
// "C057o".
void time_DateCode(uint32_t seconds, char out[6]) {
    DateTime d;
    time_ToDateTime(seconds, &d);
    out[0] = char('A' + d.month - 1);
    out[1] = char('0' + d.day / 10);
    out[2] = char('0' + d.day % 10);
    out[3] = char('0' + d.year % 10);
    out[4] = char('a' + d.hour);
    out[5] = 0;
}

uint32_t time_Milliseconds(uint32_t since, uint32_t* elapsed) {
    auto now = std::chrono::steady_clock::now() - kStart;
    uint32_t ms = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    // Unsigned subtraction stays right when the counter wraps: since 4294967290 and now 5 gives
    // 11.
    if (elapsed) *elapsed = ms - since;
    return ms;
}

int time_SetClock(const time_Tm* when) {
    if (when == nullptr || when->year < 70 || when->year > 65535 - 1900) return -12;
    // These casts may cut off bits, but d is not used until the original fields have passed the
    // range checks.
    DateTime d{0, uint8_t(when->second), uint8_t(when->minute), uint8_t(when->hour),
               uint8_t(when->monthDay), uint8_t(when->month + 1), uint16_t(when->year + 1900)};
    if (when->second < 0 || when->second > 59 || when->minute < 0 || when->minute > 59 ||
        when->hour < 0 || when->hour > 23 || when->monthDay < 1 || when->monthDay > 31 ||
        when->month < 0 || when->month > 11)
        return -12;
    int32_t local = time_FromDateTime(&d);
    if (local <= 0 && !(local == 0 && d.year == 1970)) return -12;
    struct timespec ts;
    // local = UTC - offset, so adding the offset gives UTC again.
    ts.tv_sec = time_t(uint32_t(local)) + StandardOffset();
    ts.tv_nsec = 0;
    return clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : -12;
}
