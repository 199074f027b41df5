/*
 * Compares bytes with only A–Z folded to lower case, so any other byte, including those of UTF-8
 * letters, matches only itself. Strings of different lengths never match.
 */
#include "ascii_case.h"

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

bool EqualsIgnoringCase(std::string_view one, std::string_view other) {
    if (one.size() != other.size())
        return false;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (LowerAscii(one[i]) != LowerAscii(other[i]))
            return false;
    }
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && EqualsIgnoringCase(text.substr(0, start.size()), start);
}
