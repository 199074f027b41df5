/*
 * Turns a listing's text, fed to Add in pieces, into rows. Only the unfinished line is held in
 * m_strLine, capped at MAX_LINE plus one byte. Each line end sends that line through EndText,
 * which drops a CR, to AddLine, which parses it by the format and appends a row. Sort then orders
 * the rows with stable sorts of fixed runs followed by pairwise merges, checking the stop flag
 * between steps. PaneRows puts the given rows into a fresh object, so the constructor's ".." row
 * comes with them.
 */
#include "listing_rows.h"

#include "filelist/item_rules.h"
#include "transfer/mlsd_parser.h"

#include <algorithm>
#include <malloc.h>

namespace {

// Fewer freed rows leave too little behind to be worth a trim.
constexpr std::size_t MANY_ROWS = 10000;
// Rows sorted in one step; larger runs are then merged, a pair of runs a step.
constexpr std::size_t SORT_RUN = 16 * 1024;

bool NameBefore(const RemoteRow& first, const RemoteRow& second) {
    return CompareRemoteItems(first.m_item, second.m_item, COL_NAME) < 0;
}

} // namespace

CListingRows::CListingRows(const ListingClock& clock, FILETIME parentTime, ListingFormat format)
    : m_clock(clock), m_format(format) {
    m_rows.push_back({RemoteFileItem{KIND_DIRECTORY, "..", 0, parentTime},
                      RemoteItemImage("..", KIND_DIRECTORY)});
}

std::string CListingRows::CutMarker() {
    return " [line cut: longer than " + std::to_string(MAX_LINE) + " bytes]";
}

void CListingRows::Add(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // Room for a CR behind a line of MAX_LINE bytes; beyond that the line is cut.
        const std::size_t room = MAX_LINE + 1 - std::min(m_strLine.size(), MAX_LINE + 1);
        m_strLine.append(piece.substr(0, room));
        m_bLineCut = m_bLineCut || piece.size() > room;
        if (end == std::string_view::npos)
            return;
        EndText();
        text.remove_prefix(end + 1);
    }
}

void CListingRows::EndText() {
    std::string_view line = m_strLine;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A line that kept its extra byte because that byte was no CR is longer than MAX_LINE, so it
    // counts as cut too. Empty lines give no row.
    const bool cut = m_bLineCut || line.size() > MAX_LINE;
    if (!line.empty() || cut)
        AddLine(line.substr(0, MAX_LINE), cut);
    m_strLine.clear();
    m_bLineCut = false;
}

void CListingRows::AddLine(std::string_view line, bool cut) {
    std::optional<ListingEntry> entry =
        m_format == ListingFormat::Mlsd ? ParseMlsdLine(line) : ParseListingLine(line, m_clock);
    if (cut) {
        m_cutStarts.emplace_back(line.substr(0, CUT_START_SHOWN));
        if (entry)
            entry->m_strName += CutMarker();
    }
    if (!entry)
        return;
    const int image = RemoteItemImage(entry->m_strName, entry->m_nKind);
    m_rows.push_back({RemoteFileItem{entry->m_nKind, std::move(entry->m_strName), entry->m_nSize,
                                     entry->m_ftModified},
                      image});
}

bool CListingRows::Sort(const std::atomic<bool>& stop) {
    const auto rows = m_rows.begin();
    const std::size_t count = m_rows.size();
    for (std::size_t start = 0; start < count; start += SORT_RUN) {
        if (stop)
            return false;
        std::stable_sort(rows + start, rows + std::min(count, start + SORT_RUN), NameBefore);
    }
    // Example with 40,000 rows: runs end at 16,384, 32,768 and 40,000. The first pass merges the
    // first two runs while the lone third waits, and the pass with run 32,768 merges it in.
    for (std::size_t run = SORT_RUN; run < count; run *= 2) {
        for (std::size_t start = 0; start + run < count; start += 2 * run) {
            if (stop)
                return false;
            std::inplace_merge(rows + start, rows + start + run,
                               rows + std::min(count, start + 2 * run), NameBefore);
        }
    }
    return true;
}

std::vector<RemoteRow> PaneRows(std::vector<RemoteRow> entries) {
    CListingRows listing(ListingClock::Now(), 0);
    std::vector<RemoteRow>& rows = listing.Rows();
    rows.insert(rows.end(), std::make_move_iterator(entries.begin()),
                std::make_move_iterator(entries.end()));
    const std::atomic<bool> never{false};
    listing.Sort(never);
    // rows refers into listing, so it is moved out explicitly rather than copied.
    return std::move(rows);
}

void GiveBackRowMemory(std::size_t freedRows) {
    if (freedRows >= MANY_ROWS)
        malloc_trim(0);
}
