/*
 * Reads what FEAT, SIZE and MDTM replies say, and writes the time that MFMT takes. ParseFeatReply
 * sets a flag in ServerFeatures for each listed feature that the FEATURES table knows; flags start
 * false and are only ever set. ParseMachineTime reads the 14-digit machine time with up to 9
 * fraction digits into FILETIME, and MachineTimeText writes a time back without any fraction.
 */
#include "server_features.h"

#include "ascii_case.h"

#include <charconv>
#include <cstdio>

namespace {

// "213 ": what precedes the value of a SIZE or MDTM reply.
constexpr std::size_t VALUE_START = 4;
// "YYYYMMDDHHMMSS".
constexpr std::size_t MACHINE_TIME_DIGITS = 14;
// Digits of a fraction of a second kept: FILETIME counts 100 ns.
constexpr std::size_t TICK_DIGITS = 7;
// More digits than that say nothing more; a fraction this long is no time.
constexpr std::size_t MAX_FRACTION_DIGITS = 9;
constexpr int LAST_MACHINE_YEAR = 9999;

bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    // An empty text is not all digits, which lets ParseMachineTime refuse a '.' with nothing after
    // it.
    return !text.empty();
}

// Expects digits already checked by AllDigits and does no checking itself.
int NumberAt(std::string_view digits, std::size_t start, std::size_t count) {
    int value = 0;
    for (const char c : digits.substr(start, count))
        value = value * 10 + (c - '0');
    return value;
}

// Blanks are removed from the front, but blanks, CR and LF from the back, so a line still ending
// in "\r\n" trims to its feature.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

struct Feature {
    std::string_view m_name;
    std::string_view m_parameters; // the only parameters that count; empty: any
    bool ServerFeatures::*m_flag;
};

// REST counts only with the parameter STREAM, in any case, so "REST STREAM X" sets nothing; every
// other feature counts whatever its parameters.
constexpr Feature FEATURES[] = {
    {"MLST", {}, &ServerFeatures::m_bMlst}, {"REST", "STREAM", &ServerFeatures::m_bRestStream},
    {"MFMT", {}, &ServerFeatures::m_bMfmt}, {"MDTM", {}, &ServerFeatures::m_bMdtm},
    {"SIZE", {}, &ServerFeatures::m_bSize}, {"UTF8", {}, &ServerFeatures::m_bUtf8},
};

void ReadFeature(std::string_view name, std::string_view parameters, ServerFeatures& features) {
    for (const Feature& feature : FEATURES) {
        if (EqualsIgnoringCase(name, feature.m_name) &&
            (feature.m_parameters.empty() || EqualsIgnoringCase(parameters, feature.m_parameters)))
            features.*feature.m_flag = true;
    }
}

} // namespace

ServerFeatures ParseFeatReply(const std::vector<std::string>& lines) {
    ServerFeatures features;
    for (const std::string& line : lines) {
        // RFC 2389: a feature line begins with a blank; the reply's first and last lines do not.
        if (line.empty() || line.front() != ' ')
            continue;
        const std::string_view feature = TrimBlanks(line);
        // The name ends at the first blank, and the rest, trimmed, are its parameters: " REST
        // STREAM" gives "REST" and "STREAM".
        const std::size_t blank = feature.find(' ');
        const std::string_view name = feature.substr(0, blank);
        const std::string_view parameters = blank == std::string_view::npos
                                                ? std::string_view()
                                                : TrimBlanks(feature.substr(blank));
        ReadFeature(name, parameters, features);
    }
    return features;
}

std::optional<FILETIME> ParseMachineTime(std::string_view text) {
    const std::string_view whole = text.substr(0, MACHINE_TIME_DIGITS);
    if (whole.size() != MACHINE_TIME_DIGITS || !AllDigits(whole))
        return std::nullopt;
    std::string_view fraction;
    if (text.size() > MACHINE_TIME_DIGITS) {
        // A text of exactly 15 characters leaves an empty fraction, which AllDigits refuses, so 14
        // digits followed by a lone '.' are no time.
        fraction = text.substr(MACHINE_TIME_DIGITS + 1);
        if (text[MACHINE_TIME_DIGITS] != '.' || fraction.size() > MAX_FRACTION_DIGITS ||
            !AllDigits(fraction))
            return std::nullopt;
    }
    const CivilTime time{NumberAt(whole, 0, 4), NumberAt(whole, 4, 2),  NumberAt(whole, 6, 2),
                         NumberAt(whole, 8, 2), NumberAt(whole, 10, 2), NumberAt(whole, 12, 2)};
    // RFC 3659 allows second 60 for a leap second; it counts as the next minute's start.
    if (!IsValidCivilDate(time.m_nYear, time.m_nMonth, time.m_nDay) || time.m_nHour > 23 ||
        time.m_nMinute > 59 || time.m_nSecond > 60)
        return std::nullopt;
    // The first seven fraction digits, padded with zeros, become 100 ns ticks: ".5" gives 5000000,
    // and ".123456789" gives 1234567 with its last two digits dropped.
    FILETIME ticks = 0;
    for (std::size_t i = 0; i < TICK_DIGITS; ++i)
        ticks = ticks * 10 + FILETIME(i < fraction.size() ? fraction[i] - '0' : 0);
    return FileTimeFromCivil(time) + ticks;
}

std::string MachineTimeText(FILETIME utc) {
    const CivilTime time = CivilFromFileTime(utc);
    // Four digits cannot hold a later year. KeepSentTime then sends no MFMT, because the result is
    // empty.
    if (time.m_nYear > LAST_MACHINE_YEAR)
        return {};
    // Room for six ints of any value, which the compiler cannot rule out.
    char text[6 * 12];
    std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", time.m_nYear, time.m_nMonth,
                  time.m_nDay, time.m_nHour, time.m_nMinute, time.m_nSecond);
    return text;
}

std::optional<std::uint64_t> SizeFromReply(std::string_view reply) {
    if (reply.size() <= VALUE_START)
        return std::nullopt;
    std::uint64_t size = 0;
    const char* start = reply.data() + VALUE_START;
    // from_chars takes only decimal digits here, with no sign or blank, and stops at the first
    // other character, so "213 1048576\r\n" gives 1048576. A value beyond 64 bits fails with
    // result_out_of_range, which gives nullopt.
    const auto [next, error] = std::from_chars(start, reply.data() + reply.size(), size);
    if (error != std::errc() || next == start)
        return std::nullopt;
    return size;
}

std::optional<FILETIME> TimeFromMdtmReply(std::string_view reply) {
    if (reply.size() <= VALUE_START)
        return std::nullopt;
    // Everything after "213 " must be the time itself, followed by nothing but an optional '.' and
    // its fraction digits.
    return ParseMachineTime(reply.substr(VALUE_START));
}
