#pragma once

#include <QString>
#include <string_view>

// Text received from outside, made fit for one log line: bytes are read as UTF-8 (bytes that
// are not show as replacement marks) and every character that could hide or reorder text is
// shown as an escape: C0 controls and DEL as \x1b, C1 controls, bidirectional controls, line
// and paragraph separators, U+FEFF and the zero-width characters as \u202e. So no server can
// reformat the log or make one name read as another.
QString LogTextFromBytes(std::string_view bytes);

// A command line as the log shows it: the text before its line end, escaped; a password never
// reaches the log ("PASS *****").
QString CommandLogText(std::string_view command);

// A reply line as the log shows it, escaped: a line cut short says so.
QString ReplyLogText(std::string_view line, bool cut);
