/*
 * Builds the listing text from an mt19937 seeded with 42, so every run yields the same lines.
 * AppendPiece writes the "total" header once and then whole lines until its goal; Rest calls it in
 * 1 MiB steps until the listing is done. AppendLine draws its fields from the generator in a fixed
 * order, so any change to the draws changes every later line.
 */
#include "generated_listing.h"

#include <cstdio>

bool CGeneratedListing::AppendPiece(std::string& into, std::size_t bytes) {
    if (!m_bTotalGiven) {
        into += "total 123456\r\n";
        m_bTotalGiven = true;
    }
    // The goal counts from the current size, so a piece can overshoot bytes by up to one line.
    const std::size_t goal = into.size() + bytes;
    while (m_nNext < m_nLines && into.size() < goal)
        AppendLine(into);
    return m_nNext < m_nLines;
}

std::string CGeneratedListing::Rest() {
    std::string listing;
    // Empty body: each call appends about 1 MiB, and the loop ends once AppendPiece reports that
    // no lines are left.
    while (AppendPiece(listing, std::size_t(1) << 20)) {
    }
    return listing;
}

void CGeneratedListing::AppendLine(std::string& into) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The running line number ends every name, so all names are unique.
    const auto i = static_cast<unsigned long>(m_nNext++);
    // pick runs from 0 to 19: 0 makes a folder, 1 a link and the other 18 a plain file. A pick of
    // 3 adds blanks to the name; a pick of 1 adds a link target, but only in the year form.
    const unsigned pick = m_random() % 20;
    const char* type = pick == 0 ? "drwxr-xr-x" : pick == 1 ? "lrwxrwxrwx" : "-rw-r--r--";
    const char* month = months[m_random() % 12];
    const unsigned day = 1 + m_random() % 28;
    const unsigned long long size = m_random() % 100000000ull;
    char line[256];
    // About half the lines carry a time of day and half a year, as ls prints recent and older
    // dates.
    if (m_random() % 2) {
        const unsigned hour = unsigned(m_random() % 24);
        const unsigned minute = unsigned(m_random() % 60);
        std::snprintf(line, sizeof(line),
                      "%s %3u owner%-3u group%-3u %10llu %s %2u %02u:%02u %s%lu.dat\r\n", type,
                      1 + pick, pick, pick, size, month, day, hour, minute,
                      pick == 3 ? "name with blanks " : "file", i);
    } else {
        const unsigned year = 1995 + unsigned(m_random() % 30);
        std::snprintf(line, sizeof(line), "%s %3u owner%-3u group%-3u %10llu %s %2u  %4u %s%lu\r\n",
                      type, 1 + pick, pick, pick, size, month, day, year,
                      pick == 1 ? "link -> target" : "entry", i);
    }
    into += line;
}
