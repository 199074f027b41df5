#pragma once

#include "transfer/listing_parser.h"

#include <optional>
#include <string_view>

// One MLSD line or MLST fact line ("fact=value;fact=value; name"; MLST's lines start with a blank,
// which is not part of the facts). Facts are case-insensitive. type: file, dir, cdir/pdir (skipped:
// nothing), OS.unix=slink[:target] / OS.unix=symlink (a link: name "name -> target" when the target
// is given, else the name as it stands, kind KIND_LINK), other types (devices, unknown) give
// nothing. size (or sizd for folders), modify (YYYYMMDDHHMMSS[.fff], UTC), unix.mode (octal). The
// name is everything after the first blank that follows the facts, kept exactly (blanks,
// leading/trailing blanks of the name included; only the line end is not part of it).
// Nothing too for a line without type, without a blank after its facts, with an empty name, or
// named "." or "..".
std::optional<ListingEntry> ParseMlsdLine(std::string_view line);
