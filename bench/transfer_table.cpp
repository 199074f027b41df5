/*
 * Times each operation by each contender over several rounds and prints the results as three
 * tables. RunRounds fills a grid of cells indexed by operation, then contender. Each cell gathers
 * the whole-run seconds, its first failure and, where the contender has a phase record, the
 * seconds of the transfer alone. A cell that has failed is skipped in later rounds. PrintTables
 * prints the medians with their ranges, the pairwise ratios and the transfer-only rates from that
 * grid, then reports whether any cell failed. TimedCopy times one copy and checks it against its
 * source.
 */
#include "transfer_table.h"

#include "pelko_window_run.h"
#include "transfer_files.h"

#include <QFile>
#include <algorithm>
#include <cstdio>

namespace {

// MB/s (10^6 bytes) for a transfer, seconds for a listing: the median, then the range.
std::string Figure(const Cell& cell, bool listing, double megabytes) {
    // A failed cell prints FAILED in place of any figure, even when it gathered seconds in rounds
    // before it failed.
    if (cell.m_failure)
        return "FAILED";
    // Fastest and slowest runs. For a transfer, the slowest run gives the lowest MB/s, so the
    // range divides by *high first: with 100 MB over {2, 4, 5} s the text is "25 MB/s (20-50)".
    const auto [low, high] = std::minmax_element(cell.m_seconds.begin(), cell.m_seconds.end());
    char text[96];
    if (listing)
        std::snprintf(text, sizeof(text), "%.3f s (%.3f-%.3f)", Median(cell.m_seconds), *low,
                      *high);
    else
        std::snprintf(text, sizeof(text), "%.0f MB/s (%.0f-%.0f)",
                      megabytes / Median(cell.m_seconds), megabytes / *high, megabytes / *low);
    return text;
}

// Rows are operations and columns are contenders, each padded to 28 characters so it lines up
// under its header name; cells[o] holds one cell per contender, in the same order as contenders.
void PrintTable(const std::vector<Operation>& operations, const std::vector<Contender>& contenders,
                const std::vector<std::vector<Cell>>& cells, double megabytes) {
    std::printf("%-18s", "operation");
    for (const Contender& contender : contenders)
        std::printf("%-28s", contender.m_strName.c_str());
    std::printf("\n");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        std::printf("%-18s", operations[o].m_strLabel.c_str());
        for (const Cell& cell : cells[o])
            std::printf("%-28s", Figure(cell, operations[o].m_bListing, megabytes).c_str());
        std::printf("\n");
    }
}

// Each contender against every one before it: transfers as MB/s over MB/s (above 1 is
// faster), listings as seconds over seconds (below 1 is faster).
void PrintRatios(const std::vector<Operation>& operations, const std::vector<Contender>& contenders,
                 const std::vector<std::vector<Cell>>& cells) {
    std::printf("\nratios: transfers MB/s over MB/s, listings seconds over seconds\n");
    std::printf("%-18s", "operation");
    // One header column for each pair (a, b) with b before a, in the same nested order as the rows
    // below, so n contenders give n(n-1)/2 columns: three contenders A, B, C give B / A, C / A, C
    // / B.
    for (std::size_t a = 1; a < contenders.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
            std::printf("%-28s",
                        (contenders[a].m_strName + " / " + contenders[b].m_strName).c_str());
    std::printf("\n");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        std::printf("%-18s", operations[o].m_strLabel.c_str());
        for (std::size_t a = 1; a < contenders.size(); ++a) {
            for (std::size_t b = 0; b < a; ++b) {
                const Cell& first = cells[o][a];
                const Cell& second = cells[o][b];
                // A pair with a failed side has no ratio; the dash keeps the later columns in
                // place.
                if (first.m_failure || second.m_failure) {
                    std::printf("%-28s", "-");
                    continue;
                }
                // Medians of seconds stand for both kinds, and megabytes cancels out of MB/s over
                // MB/s. If a took 2 s and b took 4 s, a transfer shows 4/2 = 2.00 and a listing
                // shows 2/4 = 0.50, both saying that a was faster.
                const double ratio = operations[o].m_bListing
                                         ? Median(first.m_seconds) / Median(second.m_seconds)
                                         : Median(second.m_seconds) / Median(first.m_seconds);
                std::printf("%-28.2f", ratio);
            }
        }
        std::printf("\n");
    }
}

// The transfers again, timed from the transfer's command to its end: what the data path
// moves, without the costs of a session (connecting, logging in, Pelko's window and listing).
void PrintTransferPhases(const std::vector<Operation>& operations,
                         const std::vector<Contender>& contenders,
                         const std::vector<std::vector<Cell>>& cells, double megabytes) {
    // Only contenders with a phase record get a column here, and a last column holds the ratio of
    // the last shown rate to the first.
    std::printf("\ntransfer alone (command to end), MB/s\n%-18s", "operation");
    for (const Contender& contender : contenders)
        if (contender.m_pPhase)
            std::printf("%-28s", contender.m_strName.c_str());
    std::printf("ratio last / first\n");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        // Listings have no separate transfer phase, so they get no row.
        if (operations[o].m_bListing)
            continue;
        std::printf("%-18s", operations[o].m_strLabel.c_str());
        std::vector<double> rates;
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            if (!contenders[c].m_pPhase)
                continue;
            const std::vector<double>& seconds = cells[o][c].m_phaseSeconds;
            // Empty when no run of this cell recorded a phase time; the dash is printed and no
            // rate goes into the ratio.
            if (seconds.empty()) {
                std::printf("%-28s", "-");
                continue;
            }
            rates.push_back(megabytes / Median(seconds));
            std::printf("%-28.0f", rates.back());
        }
        // rates holds only the contenders that had a figure, so when one is missing the ratio
        // compares the last and first figures present, not the last and first columns.
        if (rates.size() >= 2)
            std::printf("%.2f", rates.back() / rates.front());
        std::printf("\n");
    }
}

} // namespace

Failure TimedCopy(const std::function<Failure()>& transfer, const std::string& source,
                  const std::string& target, double& seconds) {
    // Any copy already at target is removed first, so a file left by an earlier run cannot be
    // compared in place of this one. The copy is removed again afterwards, whether the run
    // succeeded or not.
    QFile::remove(QString::fromStdString(target));
    Failure failure;
    // Only the transfer is timed. The comparison runs outside the clock, and only when the
    // transfer reported no failure.
    seconds = Seconds([&] { failure = transfer(); });
    if (!failure)
        failure = CompareFiles(source, target);
    QFile::remove(QString::fromStdString(target));
    return failure;
}

std::vector<std::vector<Cell>> RunRounds(const std::vector<Operation>& operations,
                                         const std::vector<Contender>& contenders, int rounds) {
    std::vector<std::vector<Cell>> cells(operations.size(), std::vector<Cell>(contenders.size()));
    // The lambda runs once for each operation and contender pair in every round; RunInRotation
    // chooses the order.
    RunInRotation(operations.size(), contenders.size(), rounds, [&](std::size_t o, std::size_t c) {
        Cell& cell = cells[o][c];
        // A cell keeps its first failure and is not run again, so its seconds hold only the rounds
        // before it failed.
        if (cell.m_failure)
            return;
        double seconds = 0;
        // -1 marks the phase as unmeasured. A run that leaves it negative adds no phase time, so a
        // value left by an earlier run cannot be counted for this one.
        if (contenders[c].m_pPhase)
            contenders[c].m_pPhase->m_dSeconds = -1;
        cell.m_failure = operations[o].m_run(contenders[c], seconds);
        if (cell.m_failure)
            std::fprintf(stderr, "%s by %s failed: %s\n", operations[o].m_strLabel.c_str(),
                         contenders[c].m_strName.c_str(), cell.m_failure->c_str());
        else
            cell.m_seconds.push_back(seconds);
        if (!cell.m_failure && contenders[c].m_pPhase && contenders[c].m_pPhase->m_dSeconds >= 0)
            cell.m_phaseSeconds.push_back(contenders[c].m_pPhase->m_dSeconds);
    });
    return cells;
}

bool PrintTables(const std::string& heading, const std::vector<Operation>& operations,
                 const std::vector<Contender>& contenders,
                 const std::vector<std::vector<Cell>>& cells, double megabytes) {
    std::printf("%s\n\n", heading.c_str());
    PrintTable(operations, contenders, cells, megabytes);
    PrintRatios(operations, contenders, cells);
    PrintTransferPhases(operations, contenders, cells, megabytes);
    // All three tables are printed before the failure result is returned.
    return AnyFailed(cells);
}

// Wrapping both the list and each name in commas matches whole names only. With names "ab,c" the
// list is ",ab,c,": a contender "a" searches for ",a,", finds nothing and is dropped, while "c" is
// kept.
void KeepOnly(const std::string& names, std::vector<Contender>& contenders) {
    if (names.empty())
        return;
    const std::string list = "," + names + ",";
    std::erase_if(contenders, [&](const Contender& contender) {
        return list.find("," + contender.m_strName + ",") == std::string::npos;
    });
}
