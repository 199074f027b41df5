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
    FILETIME m_ftModified;     // UTC; 0 when the date cannot be read
    std::uint32_t m_nMode = 0; // UNIX permission bits where the listing gives them (MLSD), else 0
};

// How a listing's lines are written: LIST's long listing or MLSD's facts.
enum class ListingFormat { List, Mlsd };

// Reads one listing line (without its line end). The date is found by its shape, preferably in
// fields 6 to 8 where "ls -l" puts it:
// - month name, day, and time or year ("Mar  3 14:07", "Jan  9  2003"); with a comma after the
//   day the year is given and a time may follow ("Oct 08, 2002 09:47");
// - "YYYY-MM-DD" with an optional time; the numeric shapes below only where no month name or
//   ISO date is found;
// - month number, day, and time or year ("3 29 03:26");
// - a whole date in one field, with an optional time after it: "08-Oct-02" (month name in any
//   case, two-digit years 70 to 99 are 19xx, 00 to 69 20xx), year first ("2004.07.15",
//   "1999/10/12"), or year last;
// - month and day in one field, then the year (and optionally a time) or a time alone:
//   "10-08 2002", "10-08 2002 09:47", "09-26 13:45".
// Day or month: a number above 12 is the day. Otherwise the separator decides: year last after
// '-' or '.' is day first ("24-04-2003"), after '/' month first ("10/08/2002"); month and day
// without the year ("10-08") is month first; year first is always year, month, day.
// The size is the field before the date: a number (digits that end a group name run into it
// count), or a size in units of 1024 ("33.5k", "9.0M", "1G"; k or K, M, G, T). A UNIX line
// whose date has no known shape but a day in field 7 is read by position (size in field 5,
// name after field 8). A UNIX line without a date is type, links, owner, group, size, name:
// the size is the first size from field 5 on, the name what follows it; its time is 0.
// Also a DOS "MM-DD-YY" date and time with "<DIR>" or a size.
// Nothing for lines that name no entry: other kinds (devices, pipes, "total 24"), "." and "..",
// and text such as a server's message.
std::optional<ListingEntry> ParseListingLine(std::string_view line, const ListingClock& clock);

// The UTC time of a listing date: month abbreviation, day, and "hh:mm" (within the last year)
// or a year. 0 when the month is unknown or the fields form no valid date.
FILETIME ParseListingDate(std::string_view month, std::string_view day, std::string_view timeOrYear,
                          const ListingClock& clock);
