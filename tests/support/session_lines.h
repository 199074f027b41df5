#pragma once

#include "engine/remote_session.h"

#include <QStringList>
#include <mutex>

// The lines a session logs, from whichever thread it runs on.
class SessionLines {
public:
    SessionLog Log() {
        return [this](const QString& line) {
            const std::lock_guard lock(m_mutex);
            m_lines << line;
        };
    }
    QStringList Lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
