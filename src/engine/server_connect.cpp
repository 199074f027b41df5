/*
 * Turns a host and port into socket addresses, then connects a blocking socket to the first
 * address that takes the connection, and maps lookup and connect errors onto session results. An
 * address literal skips the name lookup. A name is looked up for any family (AF_UNSPEC), so IPv4
 * and IPv6 results are both tried, in the order the lookup gives them. Each address that fails is
 * logged with its error before the next one is tried.
 */
#include "server_connect.h"

#include "engine/socket_error_text.h"
#include "net/socket_address.h"
#include "platform/host_lookup.h"

#include <cerrno>

namespace {

QString AddressAndPort(const sockaddr_storage& address) {
    return QStringLiteral("%1 port %2")
        .arg(QString::fromStdString(SocketAddressText(address)))
        .arg(SocketAddressPort(address));
}

void Log(const SessionLog& log, const QString& line) {
    if (log)
        log(line);
}

} // namespace

SessionResult ServerAddresses(const std::string& host, int port,
                              std::vector<sockaddr_storage>& addresses) {
    addresses.clear();
    if (const std::optional<sockaddr_storage> literal = NumericSocketAddress(host)) {
        addresses.push_back(*literal);
    } else {
        HostLookupResult found = LookUpHost(host, AF_UNSPEC);
        if (found.m_nError != 0)
            return SessionResult::Failure(SessionResult::Kind::Lost,
                                          QStringLiteral("couldn't find the server (%1)")
                                              .arg(SocketCodeText(found.m_nError)));
        addresses = std::move(found.m_addresses);
    }
    // Both the literal and the looked-up addresses come without the port, so it is set on each
    // here; the cast keeps only 16 bits of port.
    for (sockaddr_storage& address : addresses)
        SetSocketAddressPort(address, static_cast<std::uint16_t>(port));
    return SessionResult::Success();
}

SessionResult ConnectToFirst(CBlockingSocket& socket,
                             const std::vector<sockaddr_storage>& addresses, const WaitLimit& limit,
                             const SessionLog& log) {
    // This value survives only when addresses is empty, so an empty list fails as Lost without any
    // connect.
    int error = EHOSTUNREACH;
    for (const sockaddr_storage& address : addresses) {
        const CBlockingSocket::Status status = socket.Connect(address, limit);
        if (status == CBlockingSocket::Status::Done) {
            Log(log, QStringLiteral("Connected to %1").arg(AddressAndPort(address)));
            return SessionResult::Success();
        }
        // A cancel ends the whole attempt; the addresses after this one are not tried.
        if (status == CBlockingSocket::Status::Cancelled) {
            socket.Close();
            return SessionResult::Failure(SessionResult::Kind::Cancelled,
                                          QStringLiteral("cancelled"));
        }
        // A timeout leaves no socket error of its own, so ETIMEDOUT stands for it. Only the last
        // address's error decides the kind: refused there gives Unavailable, anything else gives
        // Lost.
        error = status == CBlockingSocket::Status::TimedOut ? ETIMEDOUT : socket.Error();
        Log(log, QStringLiteral("Couldn't connect to %1 (%2)")
                     .arg(AddressAndPort(address), SocketErrorText(error)));
    }
    socket.Close();
    // A server that turns connections away at the door takes no more of them now.
    return SessionResult::Failure(
        error == ECONNREFUSED ? SessionResult::Kind::Unavailable : SessionResult::Kind::Lost,
        QStringLiteral("couldn't connect to the server (%1)").arg(SocketErrorText(error)));
}
