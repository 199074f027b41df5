#pragma once

#include <QCoreApplication>

// Handles every event that is already due, posted ones and ready sockets, without waiting for
// more: what a check that nothing further arrived needs, with no sleep in it.
inline void DrainEvents() {
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
