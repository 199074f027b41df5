#include "log_text.h"

QString LogTextFromBytes(std::string_view bytes) {
    std::string visible;
    visible.reserve(bytes.size());
    static const char digits[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            visible += "\\x";
            visible += digits[byte >> 4];
            visible += digits[byte & 0xF];
        } else {
            visible += c;
        }
    }
    return QString::fromUtf8(visible.data(), static_cast<qsizetype>(visible.size()));
}
