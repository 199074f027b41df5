#pragma once

#include <QString>
#include <optional>
#include <string>

// Where the Host field points: "host", "host:port", "[literal]" or "[literal]:port", or a bare
// IPv6 literal (more than one colon, so no port); without a port, defaultPort. Nothing for empty or
// unclosed brackets, text after them, or a port that is no number from 1 to 65535.
struct HostAndPort {
    std::string m_strHost;
    int m_nPort;
};

constexpr int FTP_PORT = 21;
constexpr int SSH_PORT = 22;

std::optional<HostAndPort> ParseHostAndPort(const QString& field, int defaultPort = FTP_PORT);
