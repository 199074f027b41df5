#pragma once

#include <QString>
#include <optional>

// How much of one reply the log shows: its first MAX_SHOWN lines and its last line, which
// decides the reply; the lines between are left out and one marker says how many. The reply is
// still read to its end: only what the log shows is limited.
class CReplyLogLimit {
public:
    static constexpr int MAX_SHOWN = 1000;

    // Counts one more line of the reply: whether the log shows it.
    bool Shows(bool lastLine);
    // Once lines were left out, the marker that says how many; only the first time it is asked
    // for, so that it goes to the log once.
    std::optional<QString> TakeMarker();

private:
    int m_nShown = 0;
    long long m_nLeftOut = 0;
    bool m_bMarkerTaken = false;
};
