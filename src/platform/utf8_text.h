#pragma once

#include <QByteArrayView>
#include <QString>

// The length of the well-formed UTF-8 sequence that bytes begin with; 0 where there is none
// (a stray, overlong, cut or surrogate sequence, or one above U+10FFFF).
inline qsizetype Utf8SequenceLength(QByteArrayView bytes) {
    const auto at = [bytes](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80; // the second byte's range, narrower after some leads
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF)
            return 0;
    }
    return length;
}

// Reads bytes as UTF-8 and drops none: each well-formed sequence gives its character (a byte
// order mark too, wherever it stands, which QString::fromUtf8 drops) and each byte that is not
// part of one gives the character invalid(byte) returns.
template <class Invalid> QString Utf8ToText(QByteArrayView bytes, Invalid invalid) {
    static constexpr unsigned char LEAD_BITS[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const qsizetype length = Utf8SequenceLength(bytes.sliced(i));
        if (length == 0) {
            text += QChar(invalid(static_cast<unsigned char>(bytes[i++])));
            continue;
        }
        char32_t code = static_cast<unsigned char>(bytes[i]) & LEAD_BITS[length];
        for (qsizetype k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        // Not QString::fromUcs4, which drops a byte order mark too.
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(char16_t(code));
        }
        i += length;
    }
    return text;
}

// How bytes that should be UTF-8 are shown: a replacement mark for each byte that is not.
inline QString Utf8ForDisplay(QByteArrayView bytes) {
    return Utf8ToText(bytes, [](unsigned char) { return char16_t(0xFFFD); });
}
