#pragma once

#include <QString>
#include <string_view>

// Text received from outside, made fit for one log line: bytes are read as UTF-8 and every
// control character is shown as an escape such as \x1b, so that no server can reformat the log.
QString LogTextFromBytes(std::string_view bytes);
