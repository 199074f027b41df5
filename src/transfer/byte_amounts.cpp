/*
 * Turns byte counts into text with decimal units from kB to TB. The unit is picked from the total
 * or the rate, and amounts are shown with one decimal.
 */
#include "byte_amounts.h"

#include <array>
#include <optional>

namespace {

struct ByteUnit {
    double m_dScale;
    const char* m_szName;
};

// The largest decimal unit, kB to TB, that bytes reach; none below 1 kB.
std::optional<ByteUnit> UnitOf(std::uint64_t bytes) {
    static constexpr std::array<const char*, 4> UNITS = {"kB", "MB", "GB", "TB"};
    if (bytes < 1000)
        return std::nullopt;
    double scale = 1000;
    std::size_t unit = 0;
    // Example: 3,400,000,000 bytes step from a scale of 1000 to 1e9, which gives GB. Beyond TB the
    // scale stops growing, so 5e15 bytes show as "5000.0 TB".
    while (unit + 1 < UNITS.size() && double(bytes) >= scale * 1000) {
        scale *= 1000;
        ++unit;
    }
    return ByteUnit{scale, UNITS[unit]};
}

QString Scaled(std::uint64_t bytes, double scale) {
    return QString::number(double(bytes) / scale, 'f', 1);
}

} // namespace

QString ByteAmountsText(std::uint64_t doneBytes, std::uint64_t totalBytes) {
    const std::optional<ByteUnit> unit = UnitOf(totalBytes);
    // The done amount takes the total's unit: 999 of 1500 bytes reads "1.0 of 1.5 kB".
    if (!unit)
        return QStringLiteral("%1 of %2 bytes").arg(doneBytes).arg(totalBytes);
    return QStringLiteral("%1 of %2 %3")
        .arg(Scaled(doneBytes, unit->m_dScale), Scaled(totalBytes, unit->m_dScale),
             QLatin1String(unit->m_szName));
}

QString ByteRateText(std::uint64_t bytesPerSecond) {
    const std::optional<ByteUnit> unit = UnitOf(bytesPerSecond);
    if (!unit)
        return QStringLiteral("%1 bytes/s").arg(bytesPerSecond);
    return QStringLiteral("%1 %2/s").arg(Scaled(bytesPerSecond, unit->m_dScale),
                                         QLatin1String(unit->m_szName));
}
