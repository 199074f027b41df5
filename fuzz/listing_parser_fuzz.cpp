// libFuzzer target for the listing-line parser: any bytes, under a few fixed clocks.

#include "transfer/listing_parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ListingClock clocks[] = {
        {{2005, 3, 10, 12, 0, 30}, 3600},
        {{2024, 1, 1, 0, 0, 0}, -36000},
        {{2024, 12, 31, 23, 59, 59}, 50400},
    };
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    for (const ListingClock& clock : clocks) {
        const auto entry = ParseListingLine(line, clock);
        if (entry && entry->m_strName.size() > line.size())
            __builtin_trap(); // a name can only come from the line itself
    }
    return 0;
}
