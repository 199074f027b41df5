#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// Message numbers shared by the view and its sockets.
constexpr unsigned WM_HOST_RESOLVED = 1025;
constexpr unsigned WM_SOCKET_EVENT = 1026;
constexpr unsigned WM_CONTROL_NOTIFY = 1027;
constexpr unsigned WM_LISTEN_NOTIFY = 1028;
constexpr unsigned WM_DATA_NOTIFY = 1029;

// A posted window message: one Qt event type carries every message number.
class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(unsigned msg, WPARAM wParam, LPARAM lParam, std::uint64_t source = 0);

    static QEvent::Type EventType();

    const unsigned m_nMsg;
    const WPARAM m_wParam;
    const LPARAM m_lParam;
    // Which connection posted it (0: none named), so that a receiver can tell a notification
    // of a connection it has already dropped from one of the connection it now holds.
    const std::uint64_t m_nSource;
};

// Queues the message for target; it is dispatched later by the event loop, after every message
// posted before it. Messages for a target that is deleted in the meantime are discarded.
void PostMessage(QObject* target, unsigned msg, WPARAM wParam, LPARAM lParam,
                 std::uint64_t source = 0);
