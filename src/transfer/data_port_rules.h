#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>

// How a data connection is set up, whichever connection asks: the rules of the passive and the
// active data port.

// One command of the passive-port exchange on the caller's control connection: sends it and
// returns the last line of its reply; nothing when no reply came.
using DataPortCommand = std::function<std::optional<std::string>(const char* command)>;

// Asks the server for the port of a passive data connection: EPSV (RFC 2428), or PASV once the
// server has refused EPSV as unknown, which epsvRefused remembers for the connection. PASV names
// an IPv4 address, so it cannot serve a control connection over IPv6 (peer: the control
// connection's peer, where known). The data connection goes to that peer whatever PASV names:
// the address in the reply is often a private one behind NAT, and following it would let a
// server send us to another host. log takes the lines for the log. Nothing when no port was had.
std::optional<std::uint16_t> AskPassivePort(const DataPortCommand& command,
                                            const std::optional<sockaddr_storage>& peer,
                                            bool& epsvRefused,
                                            const std::function<void(const QString&)>& log);

// The command that names an active data port at the control connection's local address: PORT
// for an IPv4 address, EPRT for an IPv6 one, which PORT cannot carry.
struct ActivePortCommand {
    const char* m_szCommand; // with its blank
    std::string m_strArgument;
};
ActivePortCommand PortCommandFor(const sockaddr_storage& local, std::uint16_t port);
