#pragma once

#include <QHostInfo>
#include <cstdint>

// The outcome of a host lookup: its first IPv4 address (network byte order), or the lookup
// error code of the error texts (host not found, failure, or no IPv4 address).
struct HostLookupResult {
    bool m_bFound;
    std::uint32_t m_dwAddress;
    int m_nError;
};

HostLookupResult FirstIPv4Address(const QHostInfo& info);
