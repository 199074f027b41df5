#pragma once

#include <string_view>

// Protocol words (FEAT's features, MLSD's facts, month names) compare without regard to the case
// of ASCII letters; other bytes compare as they are.
bool EqualsIgnoringCase(std::string_view one, std::string_view other);
bool StartsWithIgnoringCase(std::string_view text, std::string_view start);
