/*
 * Finds the server's data port in EPSV and PASV replies. Both functions scan the reply for the
 * first place that fits the expected shape and move on to later candidates when one fails. They
 * share ReadNumber, which bounds each number as it reads it, so no value can overflow.
 */
#include "passive_reply.h"

#include <array>
#include <cctype>

namespace {

constexpr std::size_t REPLY_CODE_LENGTH = 3;

// Reads a decimal number of at most max at pos; pos moves past its digits.
std::optional<unsigned> ReadNumber(std::string_view text, std::size_t& pos, unsigned max) {
    // Checking after each digit keeps value at most max * 10 + 9. Leading zeros are accepted, so
    // "0080" gives 80. On failure pos is left partway, and both callers then discard it.
    const std::size_t start = pos;
    unsigned value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + unsigned(text[pos] - '0');
        if (value > max)
            return std::nullopt;
        ++pos;
    }
    if (pos == start)
        return std::nullopt;
    return value;
}

// Six numbers joined by commas (blanks allowed around them) starting at pos.
std::optional<std::array<unsigned, 6>> ReadSixNumbers(std::string_view text, std::size_t pos) {
    // Text after the sixth number is not looked at, so a closing ')' or a trailing '.' makes no
    // difference.
    std::array<unsigned, 6> numbers{};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        const std::optional<unsigned> number = ReadNumber(text, pos, 255);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
        while (pos < text.size() && text[pos] == ' ')
            ++pos;
        if (i + 1 < numbers.size()) {
            if (pos >= text.size() || text[pos] != ',')
                return std::nullopt;
            ++pos;
        }
    }
    return numbers;
}

} // namespace

std::optional<std::uint16_t> PortFromEpsvReply(std::string_view reply) {
    for (std::size_t open = reply.find('('); open != std::string_view::npos;
         open = reply.find('(', open + 1)) {
        std::size_t pos = open + 1;
        // Three delimiters and at least one more character must follow '('. A later '(' is nearer
        // the end, so it could not fit either.
        if (pos + 3 >= reply.size())
            return std::nullopt;
        const char delimiter = reply[pos];
        if (delimiter < 33 || delimiter > 126 ||
            std::isdigit(static_cast<unsigned char>(delimiter)) || reply[pos + 1] != delimiter ||
            reply[pos + 2] != delimiter)
            continue;
        pos += 3;
        const std::optional<unsigned> port = ReadNumber(reply, pos, 65535);
        // "(|||6446|)" gives 6446.
        if (port && *port != 0 && pos + 1 < reply.size() && reply[pos] == delimiter &&
            reply[pos + 1] == ')')
            return static_cast<std::uint16_t>(*port);
    }
    return std::nullopt;
}

std::optional<PassiveAddress> AddressFromPasvReply(std::string_view reply) {
    for (std::size_t pos = REPLY_CODE_LENGTH; pos < reply.size(); ++pos) {
        // A candidate starts only at a digit that has no digit before it, so no number is read
        // from its middle. Starting after the code keeps the reply code out.
        if (!std::isdigit(static_cast<unsigned char>(reply[pos])) ||
            std::isdigit(static_cast<unsigned char>(reply[pos - 1])))
            continue;
        const std::optional<std::array<unsigned, 6>> numbers = ReadSixNumbers(reply, pos);
        if (!numbers)
            continue;
        const auto& n = *numbers;
        PassiveAddress address;
        // "(10,0,0,1,19,137)" gives the address 0x0A000001 and the port 19 * 256 + 137 = 5001.
        // Each part is at most 255, so the shifts stay within 32 bits.
        address.m_nAddress = (n[0] << 24) | (n[1] << 16) | (n[2] << 8) | n[3];
        address.m_nPort = static_cast<std::uint16_t>((n[4] << 8) | n[5]);
        // A zero port ends the search rather than letting later numbers be tried.
        if (address.m_nPort == 0)
            return std::nullopt;
        return address;
    }
    return std::nullopt;
}
