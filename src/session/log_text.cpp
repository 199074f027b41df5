#include "log_text.h"

#include "platform/utf8_text.h"
#include "session/reply_parser.h"

namespace {

// Characters that could move, hide or reorder the text around them in a log line: controls,
// bidirectional overrides, isolates and marks, line and paragraph separators, the byte order
// mark and the zero-width characters.
bool IsHiddenEffect(char16_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) ||
           c == 0xFEFF;
}

} // namespace

QString LogTextFromBytes(std::string_view bytes) {
    const QString text =
        Utf8ForDisplay(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    QString visible;
    visible.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!IsHiddenEffect(code))
            visible += c;
        else if (code < 0x80)
            visible += QStringLiteral("\\x%1").arg(unsigned(code), 2, 16, QLatin1Char('0'));
        else
            visible += QStringLiteral("\\u%1").arg(unsigned(code), 4, 16, QLatin1Char('0'));
    }
    return visible;
}

QString CommandLogText(std::string_view command) {
    const std::string_view line = command.substr(0, command.find("\r\n"));
    return line.substr(0, 4) == "PASS" ? QStringLiteral("PASS *****") : LogTextFromBytes(line);
}

QString ReplyLogText(std::string_view line, bool cut) {
    QString text = LogTextFromBytes(line);
    if (cut)
        text += QStringLiteral(" [line cut: longer than %1 bytes]").arg(CReplyParser::MAX_LINE);
    return text;
}
