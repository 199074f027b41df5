/*
 * Carries a window-style message through Qt's event queue: PostMessage wraps the numbers in a
 * WindowMessageEvent and posts it to the target.
 */
#include "window_message.h"

#include <QCoreApplication>

WindowMessageEvent::WindowMessageEvent(unsigned msg, WPARAM wParam, LPARAM lParam,
                                       std::uint64_t source)
    : QEvent(EventType()), m_nMsg(msg), m_wParam(wParam), m_lParam(lParam), m_nSource(source) {}

QEvent::Type WindowMessageEvent::EventType() {
    // Registered on the first call only, so every WindowMessageEvent shares one type and receivers
    // tell messages apart by m_nMsg.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void PostMessage(QObject* target, unsigned msg, WPARAM wParam, LPARAM lParam,
                 std::uint64_t source) {
    QCoreApplication::postEvent(target, new WindowMessageEvent(msg, wParam, lParam, source));
}
