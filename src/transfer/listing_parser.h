#pragma once

#include "filelist/file_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The local clock a listing is read against: what "now" is, and the offset from UTC in force.
struct ListingClock {
    CivilTime m_now;
    std::int64_t m_nUtcOffset;

    static ListingClock Now();
};

// One entry of a listing: a UNIX long listing ("ls -l" and its variants) or a DOS/IIS one.
struct ListingEntry {
    int m_nKind;
    std::string m_strName; // the server's bytes, blanks kept; a link reads "name -> target"
    std::uint64_t m_nSize;
    FILETIME m_ftModified; // UTC; 0 when the date cannot be read
};

// Reads one listing line (without its line end). The date is found by its shape: month name or
// number, day, and time or year; "YYYY-MM-DD" with an optional time; a DOS "MM-DD-YY" date and
// time. The size is the number before a UNIX date, the name what follows the date column.
// Nothing for lines that name no entry: other kinds (devices, pipes, "total 24"), "." and "..",
// and text such as a server's message: no date of a known shape and no number in field 5.
std::optional<ListingEntry> ParseListingLine(std::string_view line, const ListingClock& clock);

// The UTC time of a listing date: month abbreviation, day, and "hh:mm" (within the last year)
// or a year. 0 when the month is unknown or the fields form no valid date.
FILETIME ParseListingDate(std::string_view month, std::string_view day, std::string_view timeOrYear,
                          const ListingClock& clock);
