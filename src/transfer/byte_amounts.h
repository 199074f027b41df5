#pragma once

#include <QString>
#include <cstdint>

// "1.2 of 3.4 GB": both amounts in the unit of the total (decimal units); "12 of 340 bytes"
// below 1 kB.
QString ByteAmountsText(std::uint64_t doneBytes, std::uint64_t totalBytes);

// "1.2 MB/s" in the unit of the rate (decimal units); "340 bytes/s" below 1 kB/s.
QString ByteRateText(std::uint64_t bytesPerSecond);
