/*
 * Helpers over sockaddr_storage that branch on ss_family to reach the IPv4 or IPv6 fields,
 * converting ports between network and host order. IPv4-mapped IPv6 addresses count as their IPv4
 * host, so an IPv4 address and the same address seen through a dual-stack socket compare equal.
 */
#include "socket_address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>

namespace {

const sockaddr_in& AsIpv4(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr_in&>(address);
}

const sockaddr_in6& AsIpv6(const sockaddr_storage& address) {
    return reinterpret_cast<const sockaddr_in6&>(address);
}

} // namespace

std::optional<in_addr_t> Ipv4Host(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return AsIpv4(address).sin_addr.s_addr;
    if (address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&AsIpv6(address).sin6_addr)) {
        in_addr_t ipv4 = 0;
        // The last four bytes of a mapped address ::ffff:a.b.c.d hold the IPv4 address already in
        // network order, as s_addr expects.
        std::memcpy(&ipv4, &AsIpv6(address).sin6_addr.s6_addr[12], sizeof(ipv4));
        return ipv4;
    }
    return std::nullopt;
}

sockaddr_storage Ipv4SocketAddress(in_addr_t address, in_port_t port) {
    sockaddr_storage storage{};
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    ipv4.sin_addr.s_addr = address;
    // The port is stored as given, so the caller passes it in network order.
    ipv4.sin_port = port;
    return storage;
}

socklen_t SocketAddressLength(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return sizeof(sockaddr_in);
    if (address.ss_family == AF_INET6)
        return sizeof(sockaddr_in6);
    // Any other family gets the full storage size.
    return sizeof(address);
}

std::uint16_t SocketAddressPort(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(AsIpv4(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(AsIpv6(address).sin6_port);
    return 0;
}

void SetSocketAddressPort(sockaddr_storage& address, std::uint16_t port) {
    if (address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
    else if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
}

bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    const std::optional<in_addr_t> ipv4A = Ipv4Host(a);
    const std::optional<in_addr_t> ipv4B = Ipv4Host(b);
    // If either side is IPv4 or mapped, both must be, with equal addresses; an IPv4 address never
    // matches a plain IPv6 one.
    if (ipv4A || ipv4B)
        return ipv4A == ipv4B;
    return a.ss_family == AF_INET6 && b.ss_family == AF_INET6 &&
           IN6_ARE_ADDR_EQUAL(&AsIpv6(a).sin6_addr, &AsIpv6(b).sin6_addr);
}

std::string SocketAddressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &AsIpv4(address).sin_addr, text, sizeof(text));
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &AsIpv6(address).sin6_addr, text, sizeof(text));
    // An unknown family gives an empty string, because the buffer starts zeroed.
    return text;
}

std::optional<sockaddr_storage> NumericSocketAddress(const std::string& text) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(text.c_str(), nullptr, &hints, &found) != 0)
        return std::nullopt;
    sockaddr_storage address{};
    // Only the first result is used; its port stays 0 because no service was given.
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    return address;
}
