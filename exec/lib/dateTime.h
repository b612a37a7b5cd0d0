// Calendar functions on times counted in seconds since 1 January 1970,
// 00:00:00, for the dates and times the terminal prints and shows. They do
// their own calendar arithmetic: a year is a leap year when it is divisible
// by 4 (no century rule), and nothing before 1970 is counted. Only the
// time-zone offset comes from the platform.
#pragma once

#include <cstdint>

struct DateTime {
    uint8_t hundredths; // always 0
    uint8_t second;     // 0-59
    uint8_t minute;     // 0-59
    uint8_t hour;       // 0-23
    uint8_t day;        // 1-31
    uint8_t month;      // 1-12
    uint16_t year;      // e.g. 2002
};

// The broken-down form of time_LocalTime, in the usual order.
struct time_Tm {
    int32_t second;
    int32_t minute;
    int32_t hour;
    int32_t monthDay;  // 1-31
    int32_t month;     // 0-11
    int32_t year;      // years since 1900
    int32_t weekDay;   // 0 Sunday - 6 Saturday
    int32_t yearDay;   // 0-365
    int32_t daylight;  // 0 standard time, 1 daylight time, -1 unknown
};

// "Jan" to "Dec" for 1-12; none for any other value.
const char* time_MonthName(int8_t month);

// The date and time of a count of seconds.
void time_ToDateTime(uint32_t seconds, DateTime* out);
// The seconds of a date and time (32-bit arithmetic): 0 when a field is out
// of range or the day does not exist in its month, -12 for day 0.
int32_t time_FromDateTime(const DateTime* when);
// 1-366; 0 when the day or the month is out of range.
int time_DayOfYear(const DateTime* when);
// 1 Sunday - 7 Saturday.
int time_Weekday(uint32_t seconds);

// Local time: the given UTC time less the platform's standard offset (the
// daylight-saving offset is not applied); the daylight flag says what the
// platform reports for that moment.
void time_LocalTime(uint32_t seconds, time_Tm* out);

// Four characters and a zero: the month as a letter from 'A', the day in
// two digits, the last digit of the year, the hour as a letter from 'a'.
void time_DateCode(uint32_t seconds, char out[6]);
// Milliseconds since the process started; with `since`, also the time
// elapsed since that earlier reading.
uint32_t time_Milliseconds(uint32_t since, uint32_t* elapsed);
// Sets the platform clock from a broken-down local time: 0, or -12 when
// the platform refuses.
int time_SetClock(const time_Tm* when);
