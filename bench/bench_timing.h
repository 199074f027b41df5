#pragma once

#include <QElapsedTimer>

// Wall-clock seconds that the work takes.
template <class Work> double Seconds(Work work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}
