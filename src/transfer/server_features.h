#pragma once

#include "filelist/file_time.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a server's FEAT reply says it can do, as far as the program uses it.
struct ServerFeatures {
    bool m_bMlst = false;       // FEAT lists MLST (then MLSD too)
    bool m_bRestStream = false; // "REST STREAM"
    bool m_bMfmt = false;
    bool m_bMdtm = false;
    bool m_bSize = false;
    bool m_bUtf8 = false;
};

// The lines of a FEAT reply as received (first "211-...", feature lines starting with a blank,
// last "211 End"); feature names case-insensitive; anything else ignored.
ServerFeatures ParseFeatReply(const std::vector<std::string>& lines);

// "YYYYMMDDHHMMSS" with optional ".fff" fraction, UTC, as MDTM's reply and MLSD's modify give it;
// nothing for anything else (wrong length, not digits, invalid date, year < 1601).
std::optional<FILETIME> ParseMachineTime(std::string_view text);

// The same form without fraction, for MFMT's argument: "YYYYMMDDHHMMSS". Empty for a time after
// the year 9999, which the form cannot hold.
std::string MachineTimeText(FILETIME utc);

// The size in a SIZE reply ("213 <bytes>"); nothing when it names none.
std::optional<std::uint64_t> SizeFromReply(std::string_view reply);

// The time in an MDTM reply ("213 YYYYMMDDHHMMSS[.fff]"), UTC; nothing when it names none.
std::optional<FILETIME> TimeFromMdtmReply(std::string_view reply);
