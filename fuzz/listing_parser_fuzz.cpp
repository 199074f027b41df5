// libFuzzer target for what a server's listing and replies are read with: any bytes as a listing
// line under a few fixed clocks, as an MLSD line, as a machine time and as the lines of a FEAT
// reply.

#include "transfer/listing_parser.h"
#include "transfer/mlsd_parser.h"
#include "transfer/server_features.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void ReadAsListingLine(std::string_view line) {
    static const ListingClock clocks[] = {
        {{2005, 3, 10, 12, 0, 30}, 3600},
        {{2024, 1, 1, 0, 0, 0}, -36000},
        {{2024, 12, 31, 23, 59, 59}, 50400},
    };
    for (const ListingClock& clock : clocks) {
        const auto entry = ParseListingLine(line, clock);
        if (entry && entry->m_strName.size() > line.size())
            __builtin_trap(); // a name can only come from the line itself
    }
}

void ReadAsMlsdLine(std::string_view line) {
    // A link's " -> " takes the place of at least its type's name.
    const auto entry = ParseMlsdLine(line);
    if (entry && (entry->m_strName.empty() || entry->m_strName.size() > line.size()))
        __builtin_trap();
}

void ReadAsMachineTime(std::string_view text) {
    const auto time = ParseMachineTime(text);
    if (!time)
        return;
    const FILETIME whole = *time - *time % TICKS_PER_SECOND;
    if (ParseMachineTime(MachineTimeText(*time)) != whole)
        __builtin_trap(); // written and read again, a time loses only its fraction
}

void ReadAsFeatReply(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    ParseFeatReply(lines);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadAsListingLine(text);
    ReadAsMlsdLine(text);
    ReadAsMachineTime(text);
    ReadAsFeatReply(text);
    return 0;
}
