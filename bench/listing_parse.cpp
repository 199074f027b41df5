// Parses a generated 200,000-line listing into the remote list model and prints the time per
// line, against a plain std::getline split of the same text measured in the same run.

#include "bench_timing.h"
#include "generated_listing.h"

#include "session/main_view.h"

#include <QApplication>
#include <cstdio>
#include <sstream>
#include <string>

namespace {

constexpr int LINES = 200000;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The text is built before any timing, so generating it counts in neither figure.
    const std::string listing = CGeneratedListing(LINES).Rest();

    std::size_t splitLines = 0;
    // The reference splits at '\n' only, leaving each '\r' in place, and counts the non-empty
    // lines, including the "total" line.
    const double splitSeconds = Seconds([&] {
        std::istringstream stream(listing);
        std::string line;
        while (std::getline(stream, line))
            splitLines += line.empty() ? 0 : 1;
    });

    CMainView view;
    // Filling, EndFill and the name sort all lie inside the timed span.
    const double parseSeconds = Seconds([&] {
        const ListingClock clock = ListingClock::Now();
        view.m_pRemoteItems->BeginFill();
        std::size_t start = 0;
        while (start < listing.size()) {
            // A last line without "\r\n" runs to the end of the text, and end + 2 then moves start
            // past the size, which ends the loop.
            std::size_t end = listing.find("\r\n", start);
            if (end == std::string::npos)
                end = listing.size();
            view.ParseListLine(std::string_view(listing).substr(start, end - start), clock);
            start = end + 2;
        }
        view.m_pRemoteItems->EndFill();
        view.m_pRemoteItems->Sort(COL_NAME);
    });

    std::printf("lines: %zu, rows: %d\n", splitLines, view.m_pRemoteItems->rowCount());
    // Both per-line figures divide by LINES, not by the counted lines.
    std::printf("parse into the list model: %.1f ns per line (%.3f s)\n",
                parseSeconds * 1e9 / LINES, parseSeconds);
    std::printf("std::getline split:        %.1f ns per line (%.3f s)\n",
                splitSeconds * 1e9 / LINES, splitSeconds);
    std::printf("ratio parse/split:         %.2f\n", parseSeconds / splitSeconds);
    return 0;
}
