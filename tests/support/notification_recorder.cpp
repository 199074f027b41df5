/*
 * Records every WindowMessageEvent posted to this object and answers queries over the records by
 * their code. On a SOCK_RECEIVED code it also drains the block waiting in m_pTakeFrom into
 * m_received.
 */
#include "notification_recorder.h"

#include <cstdlib>

int NotificationRecorder::Count(WPARAM code) const {
    int count = 0;
    for (const Notification& n : m_notifications)
        count += n.m_nCode == code ? 1 : 0;
    return count;
}

std::vector<LPARAM> NotificationRecorder::Params(WPARAM code) const {
    std::vector<LPARAM> params;
    for (const Notification& n : m_notifications) {
        if (n.m_nCode == code)
            params.push_back(n.m_lParam);
    }
    return params;
}

bool NotificationRecorder::event(QEvent* e) {
    // Any other event keeps QObject's handling.
    if (e->type() != WindowMessageEvent::EventType())
        return QObject::event(e);
    const auto* message = static_cast<WindowMessageEvent*>(e);
    m_notifications.push_back({message->m_nMsg, message->m_wParam, message->m_lParam});
    if (message->m_wParam == SOCK_RECEIVED && m_pTakeFrom) {
        int length = 0;
        // A returned block is freed here with std::free. A null one adds nothing.
        if (char* block = m_pTakeFrom->TakeReceived(&length)) {
            m_received.append(block, static_cast<std::size_t>(length));
            std::free(block);
        }
    }
    return true;
}
