#include "control_channel.h"

#include <QCoreApplication>
#include <QTimer>

void CControlChannel::Begin() {
    m_replyParser.Clear();
    m_bClosed = false;
    m_bCommandRefused = false;
}

void CControlChannel::End() {
    ++m_nSession;
    m_bClosed = true; // no connection now: a wait that starts later ends at once too
}

bool CControlChannel::WaitUntil(const std::function<bool()>& condition) {
    const unsigned session = m_nSession;
    for (;;) {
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
    QObject::connect(&limit, &QTimer::timeout, [&timedOut] { timedOut = true; });
    limit.start(milliseconds);
    return WaitUntil([&] { return condition() || timedOut; }) && condition();
}

const std::string& CControlChannel::AddCommand(std::string line) {
    return m_commandsInFlight.emplace_back(std::move(line));
}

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
