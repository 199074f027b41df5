#pragma once

#include <QString>
#include <functional>

// Messages the socket layer has for the user. The socket layer shows no window itself: the GUI
// installs a handler at start-up; without one the message goes to the error output.
using SocketMessageHandler = std::function<void(const QString& text)>;
void SetSocketMessageHandler(SocketMessageHandler handler);
void ShowSocketMessage(const QString& text);
