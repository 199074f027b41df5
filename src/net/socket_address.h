#pragma once

#include <cstdint>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>

// Addresses of either family travel as sockaddr_storage; these read and build them.

// An IPv4 address and port, both in network byte order.
sockaddr_storage Ipv4SocketAddress(in_addr_t address, in_port_t port);
// What connect, bind and the like are given as the address's length.
socklen_t SocketAddressLength(const sockaddr_storage& address);
// The port in host byte order; 0 for an address of no known family.
std::uint16_t SocketAddressPort(const sockaddr_storage& address);
void SetSocketAddressPort(sockaddr_storage& address, std::uint16_t port);
// The IPv4 address (network byte order) an address stands for: its own, or the one an
// IPv4-mapped IPv6 address carries. None for any other IPv6 address.
std::optional<in_addr_t> Ipv4Host(const sockaddr_storage& address);
// Whether both name the same host, whatever their ports; an IPv4-mapped IPv6 address is the
// IPv4 address it carries.
bool SameHost(const sockaddr_storage& a, const sockaddr_storage& b);
// The address without its port: dotted for IPv4, the usual text form for IPv6.
std::string SocketAddressText(const sockaddr_storage& address);
// An IPv4 or IPv6 address literal (an IPv6 one may carry a scope, "fe80::1%eth0"), port 0.
std::optional<sockaddr_storage> NumericSocketAddress(const std::string& text);
