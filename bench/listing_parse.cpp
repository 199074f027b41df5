// Parses a generated 200,000-line listing into the remote list model and prints the time per
// line, against a plain std::getline split of the same text measured in the same run.

#include "bench_timing.h"

#include "session/main_view.h"

#include <QApplication>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

namespace {

constexpr int LINES = 200000;

std::string GenerateListing() {
    std::mt19937 random(42);
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string listing = "total 123456\r\n";
    char line[256];
    for (int i = 0; i < LINES; ++i) {
        const unsigned pick = random() % 20;
        const char* type = pick == 0 ? "drwxr-xr-x" : pick == 1 ? "lrwxrwxrwx" : "-rw-r--r--";
        const char* month = months[random() % 12];
        const unsigned day = 1 + random() % 28;
        const unsigned long long size = random() % 100000000ull;
        if (random() % 2)
            std::snprintf(line, sizeof(line),
                          "%s %3u owner%-3u group%-3u %10llu %s %2u %02u:%02u %s%d.dat\r\n", type,
                          1 + pick, pick, pick, size, month, day, unsigned(random() % 24),
                          unsigned(random() % 60), pick == 3 ? "name with blanks " : "file", i);
        else
            std::snprintf(line, sizeof(line),
                          "%s %3u owner%-3u group%-3u %10llu %s %2u  %4u %s%d\r\n", type, 1 + pick,
                          pick, pick, size, month, day, 1995 + unsigned(random() % 30),
                          pick == 1 ? "link -> target" : "entry", i);
        listing += line;
    }
    return listing;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string listing = GenerateListing();

    std::size_t splitLines = 0;
    const double splitSeconds = Seconds([&] {
        std::istringstream stream(listing);
        std::string line;
        while (std::getline(stream, line))
            splitLines += line.empty() ? 0 : 1;
    });

    CMainView view;
    const double parseSeconds = Seconds([&] {
        const ListingClock clock = ListingClock::Now();
        view.m_pRemoteItems->BeginFill();
        std::size_t start = 0;
        while (start < listing.size()) {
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
    std::printf("parse into the list model: %.1f ns per line (%.3f s)\n",
                parseSeconds * 1e9 / LINES, parseSeconds);
    std::printf("std::getline split:        %.1f ns per line (%.3f s)\n",
                splitSeconds * 1e9 / LINES, splitSeconds);
    std::printf("ratio parse/split:         %.2f\n", parseSeconds / splitSeconds);
    return 0;
}
