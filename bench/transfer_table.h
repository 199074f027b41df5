#pragma once

// The tables of bench_transfer: operations timed by each contender in rotating order, their
// medians and ranges, and the ratios between the contenders.

#include "transfer_contender.h"

#include <functional>
#include <string>
#include <vector>

// One timed operation: runs the contender once, returns the seconds it took or what went wrong.
struct Operation {
    std::string m_strLabel;
    bool m_bListing = false; // shown in seconds, not MB/s
    std::function<Failure(const Contender&, double& seconds)> m_run;
};

struct Cell {
    std::vector<double> m_seconds;
    Failure m_failure;
    std::vector<double> m_phaseSeconds; // the transfer alone, where the client tells it apart
};

// Times a transfer whose copy lands at target, then compares the copy with the source.
[[nodiscard]] Failure TimedCopy(const std::function<Failure()>& transfer, const std::string& source,
                                const std::string& target, double& seconds);

// cells[operation][contender], each operation by each contender once per round.
std::vector<std::vector<Cell>> RunRounds(const std::vector<Operation>& operations,
                                         const std::vector<Contender>& contenders, int rounds);

// Prints the heading, the figures, their ratios and the transfers alone; true if any of them
// failed.
bool PrintTables(const std::string& heading, const std::vector<Operation>& operations,
                 const std::vector<Contender>& contenders,
                 const std::vector<std::vector<Cell>>& cells, double megabytes);

// Drops every contender not named in names (comma-separated), unless names is empty.
void KeepOnly(const std::string& names, std::vector<Contender>& contenders);
