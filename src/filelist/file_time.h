#pragma once

#include <QString>
#include <cstdint>

// 100-nanosecond ticks since 1 January 1601 UTC.
using FILETIME = std::uint64_t;

constexpr std::int64_t TICKS_PER_SECOND = 10'000'000;

struct CivilTime {
    int m_nYear;
    int m_nMonth; // 1 to 12
    int m_nDay;   // 1 to 31
    int m_nHour;
    int m_nMinute;
    int m_nSecond;
};

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds = 0);
// Whole seconds since 1970 UTC; the fraction of a second is dropped.
std::int64_t UnixFromFileTime(FILETIME time);

// The calendar fields read as they stand (no time-zone conversion). The fields must form a
// valid date, which IsValidCivilDate tells.
FILETIME FileTimeFromCivil(const CivilTime& time);
CivilTime CivilFromFileTime(FILETIME time);
bool IsValidCivilDate(int year, int month, int day);

// The local offset from UTC in force now, daylight saving included, in seconds.
std::int64_t CurrentUtcOffsetSeconds();

// "MM/DD/YY  hh:mm" of a UTC time shown with the given offset; a year before 1900 shows the
// start of 1970 UTC instead; a time past the year 3000 (or before 1601) gives an empty text.
QString FormatItemTime(FILETIME utc, std::int64_t offsetSeconds);

// 1 January of the current local year, 00:00, as local wall time.
FILETIME LocalYearStart();
