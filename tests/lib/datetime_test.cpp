/*
 * Checks the conversion between seconds since 1970 and calendar fields, along with weekdays, days
 * of the year, month names, local time and a short date code. One table is run in both directions,
 * and a second holds dates that the conversion must refuse.
 */
#include "lib/dateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

struct Day {
    uint32_t seconds;
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    int weekday; // 1 Sunday - 7 Saturday
};

// Dates the calendar arithmetic must get right both ways.
const Day kDays[] = {
    {0, 1970, 1, 1, 0, 0, 0, 5},
    {951782400, 2000, 2, 29, 0, 0, 0, 3},     // 2000 is a leap year
    {978220800, 2000, 12, 31, 0, 0, 0, 1},
    {94608000, 1972, 12, 31, 0, 0, 0, 1},     // the last day of a leap year
    {94694400, 1973, 1, 1, 0, 0, 0, 2},
    {94694399, 1972, 12, 31, 23, 59, 59, 1},
    {4107542400u, 2100, 2, 29, 0, 0, 0, 2},   // no century rule
    {1234567890, 2009, 2, 13, 23, 31, 30, 6},
};

// Seconds are compared as unsigned 32-bit values, since 4107542400 lies beyond the signed range.
TEST(DateTime, SecondsAndDatesConvertBothWays) {
    for (const Day& c : kDays) {
        SCOPED_TRACE(c.seconds);
        DateTime d{};
        time_ToDateTime(c.seconds, &d);
        EXPECT_EQ(d.year, c.year);
        EXPECT_EQ(d.month, c.month);
        EXPECT_EQ(d.day, c.day);
        EXPECT_EQ(d.hour, c.hour);
        EXPECT_EQ(d.minute, c.minute);
        EXPECT_EQ(d.second, c.second);
        EXPECT_EQ(d.hundredths, 0);
        EXPECT_EQ(uint32_t(time_FromDateTime(&d)), c.seconds);
        EXPECT_EQ(time_Weekday(c.seconds), c.weekday);
    }
}

TEST(DateTime, InvalidDatesAndDaysOfTheYear) {
    // The fields run from the smallest unit up, ending in hour, day, month, year. A refused date
    // gives 0, which is also the proper answer for 1 January 1970, and day 0 gives -12. The day of
    // the year ignores the time, so a minute of 60 still yields day 1; 1 March 2003 is 31 + 28 + 1
    // = 60.
    struct Case {
        DateTime d;
        int32_t seconds;
        int yearDay;
    } cases[] = {
        {{0, 0, 0, 0, 31, 4, 2002}, 0, 0},   // 31 April
        {{0, 0, 0, 0, 29, 2, 2001}, 0, 0},
        {{0, 0, 0, 0, 0, 5, 2002}, -12, 0},  // day 0
        {{0, 60, 0, 0, 1, 1, 2002}, 0, 1},
        {{0, 0, 60, 0, 1, 1, 2002}, 0, 1},
        {{0, 0, 0, 24, 1, 1, 2002}, 0, 1},
        {{0, 0, 0, 0, 1, 13, 2002}, 0, 0},
        {{0, 0, 0, 0, 1, 0, 2002}, 0, 0},
        {{0, 0, 0, 0, 31, 12, 2004}, 1104451200, 366},
        {{0, 0, 0, 0, 1, 3, 2003}, 1046476800, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.d.day) << "." << int(c.d.month) << "." << c.d.year);
        EXPECT_EQ(time_FromDateTime(&c.d), c.seconds);
        EXPECT_EQ(time_DayOfYear(&c.d), c.yearDay);
    }
}

TEST(DateTime, MonthNames) {
    EXPECT_STREQ(time_MonthName(1), "Jan");
    EXPECT_STREQ(time_MonthName(9), "Sep");
    EXPECT_STREQ(time_MonthName(12), "Dec");
    for (int m : {0, 13, -1, -128})
        EXPECT_EQ(time_MonthName(int8_t(m)), nullptr) << m;
}

TEST(DateTime, LocalTimeTakesTheStandardOffsetOnly) {
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the text getenv returned; afterwards old only tells
    // whether the variable was set.
    std::string saved = old ? old : "";
    setenv("TZ", "XST-2", 1); // two hours east of UTC, no daylight saving
    tzset();
    time_Tm tm{};
    time_LocalTime(978220800 + 23 * 3600, &tm); // 31 Dec 2000 23:00 UTC
    // Years count from 1900, and months and days of the year from 0. Weekdays have Sunday as 0
    // here, unlike time_Weekday, where it is 1.
    EXPECT_EQ(tm.year, 101);
    EXPECT_EQ(tm.month, 0);
    EXPECT_EQ(tm.monthDay, 1);
    EXPECT_EQ(tm.hour, 1);
    EXPECT_EQ(tm.weekDay, 1); // Monday
    EXPECT_EQ(tm.yearDay, 0);
    EXPECT_EQ(tm.daylight, 0);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    // The C library picks up the restored zone only through this call, and later tests in the
    // process depend on it.
    tzset();
}

TEST(DateTime, DateCode) {
    // Five characters and the terminating zero.
    char code[6];
    time_DateCode(1234567890, code); // 13 Feb 2009, 23:31
    EXPECT_STREQ(code, "B139x");
}

} // namespace
