/*
 * Blocks callers on the Qt event loop until a condition holds or the connection they wait on is
 * gone, and keeps the command lines the socket still holds. End bumps a session counter that each
 * WaitUntil captured on entry, so every wait begun on the old connection returns false. WaitUntil
 * runs processEvents, so socket handlers run inside it and may note activity, close, end or wait
 * again.
 */
#include "control_channel.h"

#include <QCoreApplication>
#include <QTimer>

void CControlChannel::Begin() {
    m_replyParser.Clear();
    NoteActivity();
    m_bClosed = false;
    m_bCommandRefused = false;
}

void CControlChannel::End() {
    ++m_nSession;
    m_bClosed = true; // no connection now: a wait that starts later ends at once too
}

void CControlChannel::SetInactivityLimit(int milliseconds, std::function<void()> onSilence) {
    m_nInactivityLimit = milliseconds;
    m_onSilence = std::move(onSilence);
}

bool CControlChannel::WaitUntil(const std::function<bool()>& condition) {
    const unsigned session = m_nSession;
    // The time the server may take counts from the start of what the program waits for, not
    // from whatever it last did while the program was idle.
    if (m_nWaitDepth == 0)
        NoteActivity();
    // Counts nested waits so only the outermost one restarts the activity clock; the guard undoes
    // the count on every return.
    ++m_nWaitDepth;
    struct DepthGuard {
        int& depth;
        ~DepthGuard() { --depth; }
    } guard{m_nWaitDepth};
    QTimer silence;
    silence.setSingleShot(true);
    if (m_nInactivityLimit > 0) {
        // Activity may have come after the timer started, so the quiet time is checked again: with
        // a 30000 ms limit and the last activity 12000 ms ago it re-arms for 18000 ms. The handler
        // runs only for the session this wait began on.
        QObject::connect(&silence, &QTimer::timeout, [this, &silence, session] {
            const qint64 quiet = m_activity.elapsed();
            if (quiet < m_nInactivityLimit) {
                silence.start(static_cast<int>(m_nInactivityLimit - quiet));
            } else if (session == m_nSession && m_onSilence) {
                m_onSilence();
            }
        });
        silence.start(m_nInactivityLimit);
    }
    for (;;) {
        // Session and quitting come before the condition, and closed after it, so a reply already
        // parsed is still taken after the server closed.
        if (session != m_nSession || m_bQuitting)
            return false;
        if (condition())
            return true;
        if (m_bClosed)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool CControlChannel::WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    bool timedOut = false;
    QTimer limit;
    limit.setSingleShot(true);
    // The flag ends the inner wait; the final condition() makes a time-out return false unless the
    // condition holds by then.
    QObject::connect(&limit, &QTimer::timeout, [&timedOut] { timedOut = true; });
    limit.start(milliseconds);
    return WaitUntil([&] { return condition() || timedOut; }) && condition();
}

const std::string& CControlChannel::AddCommand(std::string line) {
    return m_commandsInFlight.emplace_back(std::move(line));
}

// Matches by buffer address, not by text, so two equal lines stay apart; the std::list keeps each
// string in place while others come and go.
std::optional<std::string> CControlChannel::TakeCommand(const char* buffer) {
    for (auto it = m_commandsInFlight.begin(); it != m_commandsInFlight.end(); ++it) {
        if (it->data() != buffer)
            continue;
        std::string line = std::move(*it);
        m_commandsInFlight.erase(it);
        return line;
    }
    return std::nullopt;
}

bool CControlChannel::TakeRefusal() {
    const bool refused = m_bCommandRefused;
    m_bCommandRefused = false;
    return refused;
}
