/*
 * Reads and writes the queue's two stored options through a temporary CSettings per call. The
 * count is clamped both when read and when written, so callers never see a value outside 1 to 4.
 */
#include "queue_settings.h"

#include "platform/settings.h"

#include <algorithm>

namespace {

const QString KEY = QStringLiteral("Options/Simultaneous Transfers");
const QString BROWSING_KEY = QStringLiteral("Options/Transfer On Browsing Connection");

int Clamped(int count) {
    return std::clamp(count, MIN_SIMULTANEOUS_TRANSFERS, MAX_SIMULTANEOUS_TRANSFERS);
}

} // namespace

int SimultaneousTransfers() {
    bool number = false;
    // A missing or non-numeric value leaves number false and gives the default rather than 0.
    const int stored = CSettings().value(KEY).toInt(&number);
    return number ? Clamped(stored) : DEFAULT_SIMULTANEOUS_TRANSFERS;
}

void SetSimultaneousTransfers(int count) {
    CSettings().setValue(KEY, Clamped(count));
}

bool TransfersOnBrowsingConnection() {
    return CSettings().value(BROWSING_KEY, 0).toInt() != 0;
}

void SetTransfersOnBrowsingConnection(bool on) {
    CSettings().setValue(BROWSING_KEY, on ? 1 : 0);
}
