/*
 * Turns one MLSD or MLST line into a listing entry. ParseMlsdLine drops the line end and MLST's
 * leading blank, then splits the facts from the name at the first blank. ReadFacts keeps views of
 * the five facts it knows, and TypeOf decides the entry's kind or that the line gives nothing.
 * DecimalOf, OctalOf and ParseMachineTime turn the other facts into numbers, each giving 0 for a
 * fact that is missing or malformed.
 */
#include "mlsd_parser.h"

#include "ascii_case.h"
#include "filelist/file_items.h"
#include "transfer/server_features.h"

#include <limits>
#include <utility>

namespace {

constexpr std::string_view SLINK_TYPE = "OS.unix=slink";
constexpr std::string_view SYMLINK_TYPE = "OS.unix=symlink";
// Permission bits and the file type bits above them: "0100644" at the most.
constexpr std::size_t MAX_MODE_DIGITS = 7;

// Views into the line being parsed, not copies, so they are valid only while that text is. An
// empty view means the fact was absent or had an empty value.
struct Facts {
    std::string_view m_type;
    std::string_view m_size;
    std::string_view m_sizd;
    std::string_view m_modify;
    std::string_view m_mode;
};

// ReadFacts matches these names without regard to case; a fact not named here is read past and
// dropped.
constexpr std::pair<std::string_view, std::string_view Facts::*> FACT_NAMES[] = {
    {"type", &Facts::m_type},     {"size", &Facts::m_size},      {"sizd", &Facts::m_sizd},
    {"modify", &Facts::m_modify}, {"unix.mode", &Facts::m_mode},
};

// "fact=value;fact=value;": a later fact of the same name wins; a piece without '=' says nothing.
Facts ReadFacts(std::string_view text) {
    Facts facts;
    while (!text.empty()) {
        // With no ';' left, npos clamps to the text's end, so a last fact without ';' is still
        // read, and the prefix removal below then empties the text and ends the loop.
        const std::size_t end = std::min(text.find(';'), text.size());
        const std::string_view fact = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const std::size_t equals = fact.find('=');
        if (equals == std::string_view::npos)
            continue;
        for (const auto& [name, value] : FACT_NAMES) {
            // The value is everything after the first '=', so "type=OS.unix=slink:/x" gives the
            // type "OS.unix=slink:/x".
            if (EqualsIgnoringCase(fact.substr(0, equals), name))
                facts.*value = fact.substr(equals + 1);
        }
    }
    return facts;
}

struct EntryType {
    int m_nKind;
    std::string_view m_target; // a link's target; empty when not given
};

// A link's type: the name of the link type, then nothing or ':' and the target.
std::optional<EntryType> LinkType(std::string_view type, std::string_view linkName) {
    if (!StartsWithIgnoringCase(type, linkName))
        return std::nullopt;
    const std::string_view rest = type.substr(linkName.size());
    if (!rest.empty() && rest.front() != ':')
        return std::nullopt;
    // After the link name, nothing gives an empty target and ":/x" gives "/x"; "OS.unix=slinkx"
    // was refused above.
    return EntryType{KIND_LINK, rest.substr(std::min<std::size_t>(1, rest.size()))};
}

// cdir, pdir, devices and unknown types all give nullopt, and ParseMlsdLine then drops their
// lines.
std::optional<EntryType> TypeOf(std::string_view type) {
    if (EqualsIgnoringCase(type, "file"))
        return EntryType{KIND_FILE, {}};
    if (EqualsIgnoringCase(type, "dir"))
        return EntryType{KIND_DIRECTORY, {}};
    if (const std::optional<EntryType> link = LinkType(type, SLINK_TYPE))
        return link;
    return LinkType(type, SYMLINK_TYPE);
}

// Decimal digits that fit 64 bits; 0 for anything else.
std::uint64_t DecimalOf(std::string_view text) {
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = std::uint64_t(c - '0');
        // The bound keeps value * 10 + digit within 64 bits: "1234" gives 1234, while an empty
        // text, a sign, or twenty nines gives 0.
        if (c < '0' || c > '9' || value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

// Octal digits, also in Python's way ("0o644", as pyftpdlib writes it); 0 for anything else.
std::uint32_t OctalOf(std::string_view text) {
    if (text.starts_with("0o"))
        text.remove_prefix(2);
    // Seven octal digits hold at most 21 bits, so the value always fits: "0100644" gives 33188 and
    // "0o644" gives 420.
    if (text.size() > MAX_MODE_DIGITS)
        return 0;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '7')
            return 0;
        value = value * 8 + std::uint32_t(c - '0');
    }
    return value;
}

// Takes off one "\n" and then one "\r", so "\r\n", "\n" and a lone "\r" all go.
std::string_view WithoutLineEnd(std::string_view line) {
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::optional<ListingEntry> ParseMlsdLine(std::string_view line) {
    line = WithoutLineEnd(line);
    if (line.starts_with(' '))
        line.remove_prefix(1);
    // Only the first blank separates; any blanks after it, leading ones included, belong to the
    // name.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    const std::string_view name = line.substr(blank + 1);
    const Facts facts = ReadFacts(line.substr(0, blank));
    const std::optional<EntryType> type = TypeOf(facts.m_type);
    if (!type || name.empty() || name == "." || name == "..")
        return std::nullopt;
    ListingEntry entry{type->m_nKind, std::string(name), DecimalOf(facts.m_size),
                       ParseMachineTime(facts.m_modify).value_or(0), OctalOf(facts.m_mode)};
    // sizd counts only for a folder without size; a file without size keeps 0.
    if (facts.m_size.empty() && type->m_nKind == KIND_DIRECTORY)
        entry.m_nSize = DecimalOf(facts.m_sizd);
    if (!type->m_target.empty())
        entry.m_strName.append(" -> ").append(type->m_target);
    return entry;
}
