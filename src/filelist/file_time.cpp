/*
 * Converts between FILETIME ticks, Unix seconds and calendar fields, all in UTC, and formats a
 * time for the Modified column. Calendar conversion goes through a day count since 1970, computed
 * by DaysFromCivil and undone by CivilFromDays. FormatItemTime shifts a time by the caller's
 * offset before splitting it into fields.
 */
#include "file_time.h"

#include <QDateTime>
#include <cstdio>

namespace {

constexpr std::int64_t UNIX_EPOCH_SECONDS = 11644473600; // 1601-01-01 to 1970-01-01
constexpr std::int64_t SECONDS_PER_DAY = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at a year's end. Traced through, year 1970, month 1, day 1 gives 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    // The inverse of DaysFromCivil, again with March-based years; the last line moves January and
    // February back up by one year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2));
}

} // namespace

FILETIME FileTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds) {
    // Fractions below 100 ns are dropped by the integer division.
    return static_cast<FILETIME>((seconds + UNIX_EPOCH_SECONDS) * TICKS_PER_SECOND +
                                 nanoseconds / 100);
}

std::int64_t UnixFromFileTime(FILETIME time) {
    return static_cast<std::int64_t>(time / TICKS_PER_SECOND) - UNIX_EPOCH_SECONDS;
}

FILETIME FileTimeFromCivil(const CivilTime& time) {
    const std::int64_t days =
        DaysFromCivil(time.m_nYear, unsigned(time.m_nMonth), unsigned(time.m_nDay));
    const std::int64_t seconds =
        days * SECONDS_PER_DAY + time.m_nHour * 3600 + time.m_nMinute * 60 + time.m_nSecond;
    return FileTimeFromUnix(seconds);
}

CivilTime CivilFromFileTime(FILETIME time) {
    const std::int64_t totalSeconds = UnixFromFileTime(time);
    std::int64_t days = totalSeconds / SECONDS_PER_DAY;
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For
    // example, -1 second gives days 0 and rest -1, which is corrected to day -1 at 86399 s, that
    // is 23:59:59.
    std::int64_t rest = totalSeconds % SECONDS_PER_DAY;
    if (rest < 0) {
        rest += SECONDS_PER_DAY;
        --days;
    }
    CivilTime civil{};
    CivilFromDays(days, civil.m_nYear, civil.m_nMonth, civil.m_nDay);
    civil.m_nHour = static_cast<int>(rest / 3600);
    civil.m_nMinute = static_cast<int>(rest / 60 % 60);
    civil.m_nSecond = static_cast<int>(rest % 60);
    return civil;
}

bool IsValidCivilDate(int year, int month, int day) {
    // Days past the month's length are refused below, with a 29th of February allowed only in leap
    // years.
    if (year < 1601 || year > 30827 || month < 1 || month > 12 || day < 1)
        return false;
    static const int daysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= daysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::int64_t CurrentUtcOffsetSeconds() {
    return QDateTime::currentDateTime().offsetFromUtc();
}

QString FormatItemTime(FILETIME utc, std::int64_t offsetSeconds) {
    const std::int64_t shift = offsetSeconds * TICKS_PER_SECOND;
    // The unsigned FILETIME would wrap below zero, so a negative offset larger than the time gives
    // an empty text.
    if (shift < 0 && utc < static_cast<FILETIME>(-shift))
        return QString();
    CivilTime local = CivilFromFileTime(utc + static_cast<FILETIME>(shift));
    if (local.m_nYear > 3000)
        return QString();
    // Shows the Unix epoch shifted by the same offset. At +3600 this prints 01/01/70  01:00.
    if (local.m_nYear < 1900)
        local = CivilFromFileTime(FileTimeFromUnix(0) + static_cast<FILETIME>(shift));
    char text[32];
    // Only the last two digits of the year are printed, and seconds are not shown.
    std::snprintf(text, sizeof(text), "%02d/%02d/%02d  %02d:%02d", local.m_nMonth, local.m_nDay,
                  local.m_nYear % 100, local.m_nHour, local.m_nMinute);
    return QString::fromLatin1(text);
}

FILETIME LocalYearStart() {
    return FileTimeFromCivil({QDate::currentDate().year(), 1, 1, 0, 0, 0});
}
