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

// One entry of a UNIX long listing ("ls -l" layout).
struct ListingEntry {
    int m_nKind;
    std::string m_strName; // the server's bytes, blanks kept; a link reads "name -> target"
    std::uint64_t m_nSize;
    FILETIME m_ftModified; // UTC; 0 when the date cannot be read
};

// Reads one listing line (without its line end). Nothing for lines that name no entry: other
// kinds (devices, pipes, "total 24"), "." and "..", and lines of fewer than eight fields.
std::optional<ListingEntry> ParseListingLine(std::string_view line, const ListingClock& clock);

// The UTC time of a listing date: month abbreviation, day, and "hh:mm" (within the last year)
// or a year. 0 when the month is unknown or the fields form no valid date.
FILETIME ParseListingDate(std::string_view month, std::string_view day, std::string_view timeOrYear,
                          const ListingClock& clock);
