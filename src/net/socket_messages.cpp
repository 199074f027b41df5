/*
 * Holds one process-wide handler in a function-local static; ShowSocketMessage calls it when set,
 * and otherwise writes the text through qWarning.
 */
#include "socket_messages.h"

#include <QtGlobal>

namespace {

SocketMessageHandler& Handler() {
    static SocketMessageHandler handler;
    return handler;
}

} // namespace

void SetSocketMessageHandler(SocketMessageHandler handler) {
    Handler() = std::move(handler);
}

void ShowSocketMessage(const QString& text) {
    if (Handler())
        Handler()(text);
    else
        qWarning("%s", qUtf8Printable(text));
}
