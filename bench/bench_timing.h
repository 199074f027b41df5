#pragma once

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

// Wall-clock seconds that the work takes.
template <class Work> double Seconds(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// The middle value of rounds' figures; of two in the middle, their mean. Not for an empty list.
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Calls run(operation, client) for every operation by every client once per round, operations in
// order, the clients' order turning by one each round so that none always goes first.
template <class Run>
void RunInRotation(std::size_t operations, std::size_t clients, int rounds, Run run) {
    for (int round = 0; round < rounds; ++round)
        for (std::size_t o = 0; o < operations; ++o)
            for (std::size_t k = 0; k < clients; ++k)
                run(o, (k + std::size_t(round)) % clients);
}
