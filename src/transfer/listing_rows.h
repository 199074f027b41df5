#pragma once

#include "filelist/file_items.h"
#include "transfer/listing_parser.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

using RemoteRow = ItemRow<RemoteFileItem>;

// The rows of one remote listing, made from its text as it comes in pieces: each complete line
// becomes a row at once, so that only the rows are kept, never the text. A line longer than
// MAX_LINE is cut there: its row, if it still names an entry, has a marker behind the name, and
// the line's start is kept for the log. The ".." row comes first. The lines are LIST's or
// MLSD's, as the format says.
class CListingRows {
public:
    static constexpr std::size_t MAX_LINE = 64 * 1024;
    // How much of a cut line's start the log shows.
    static constexpr std::size_t CUT_START_SHOWN = 100;

    CListingRows(const ListingClock& clock, FILETIME parentTime,
                 ListingFormat format = ListingFormat::List);

    // The next piece of the text; lines may run on across pieces.
    void Add(std::string_view text);
    // The end of the text: a last line without its line end is a line too.
    void EndText();
    // Orders the rows as the list shows them after a listing (by name, folders first), stably.
    // The work goes in steps, and stops between two once stop is set: false then, the order
    // unfinished.
    bool Sort(const std::atomic<bool>& stop);

    std::vector<RemoteRow>& Rows() { return m_rows; }
    // The start of every line that was cut, in the order of the listing.
    const std::vector<std::string>& CutLineStarts() const { return m_cutStarts; }

    // What follows the name of an entry whose line was cut.
    static std::string CutMarker();

private:
    void AddLine(std::string_view line, bool cut);

    ListingClock m_clock;
    ListingFormat m_format;
    std::string m_strLine; // the line so far: at most MAX_LINE bytes and a CR
    bool m_bLineCut = false;
    std::vector<RemoteRow> m_rows;
    std::vector<std::string> m_cutStarts;
};

// A folder's entries as the list shows them after a listing: the ".." row first, then sorted.
std::vector<RemoteRow> PaneRows(std::vector<RemoteRow> entries);

// Gives the memory of freed rows back to the system once they were many: glibc keeps the small
// blocks of their names for the process otherwise, and a large listing would hold its memory
// after it has gone.
void GiveBackRowMemory(std::size_t freedRows);
