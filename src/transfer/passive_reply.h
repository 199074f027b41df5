#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// What a PASV reply names: an IPv4 address and a port, both in host byte order.
struct PassiveAddress {
    std::uint32_t m_nAddress = 0;
    std::uint16_t m_nPort = 0;
};

// The port of an EPSV reply, "229 text (<d><d><d><port><d>)" with any printable delimiter
// <d>; none when the reply holds no such group or the port is not 1 to 65535.
std::optional<std::uint16_t> PortFromEpsvReply(std::string_view reply);

// The address and port of a PASV reply: the first six comma-separated numbers after the code,
// "h1,h2,h3,h4,p1,p2", each 0 to 255, the port not 0; servers differ on the parentheses.
std::optional<PassiveAddress> AddressFromPasvReply(std::string_view reply);
