/*
 * Sets up data ports for a control connection whose commands go through a caller's function.
 * AskPassivePort sends EPSV, and switches to PASV only when the reply marks EPSV as unknown and
 * the peer is not IPv6. epsvRefused is kept by the caller, and once set it skips EPSV on later
 * calls. PortCommandFor chooses PORT or EPRT by the family of the local address.
 */
#include "data_port_rules.h"

#include "net/socket_address.h"
#include "session/reply_parser.h"
#include "transfer/passive_reply.h"
#include "transfer/transfer_rules.h"

#include <arpa/inet.h>

namespace {

QString AddressText(const sockaddr_storage& address) {
    return QString::fromStdString(SocketAddressText(address));
}

// Notes where the server's PASV reply pointed elsewhere than the connection goes.
void NotePasvAddress(const PassiveAddress& named, const std::optional<sockaddr_storage>& peer,
                     const std::function<void(const QString&)>& log) {
    // htonl turns the PASV host into network order; the port stays 0 because only hosts are
    // compared.
    const sockaddr_storage address = Ipv4SocketAddress(htonl(named.m_nAddress), 0);
    // Without a known peer nothing is logged.
    if (peer && !SameHost(*peer, address))
        log(QStringLiteral("The server named %1 for its data port; connecting to %2 instead")
                .arg(AddressText(address), AddressText(*peer)));
}

} // namespace

std::optional<std::uint16_t> AskPassivePort(const DataPortCommand& command,
                                            const std::optional<sockaddr_storage>& peer,
                                            bool& epsvRefused,
                                            const std::function<void(const QString&)>& log) {
    if (!epsvRefused) {
        const std::optional<std::string> reply = command("EPSV");
        if (reply && IsPositiveReply(*reply)) {
            const std::optional<std::uint16_t> port = PortFromEpsvReply(*reply);
            // A positive EPSV reply without a port is a failure, with no fall back to PASV.
            if (!port)
                log(QStringLiteral("Passive mode failed: the EPSV reply names no port"));
            return port;
        }
        // Servers that do not know EPSV say so with these codes; PASV then serves the session.
        if (!reply || !IsCommandUnknownReply(*reply))
            return std::nullopt;
        // An unknown peer still gets PASV; an IPv6 one leaves epsvRefused false, so the next call
        // sends EPSV again.
        if (peer && !Ipv4Host(*peer)) {
            log(QStringLiteral("Passive mode failed: the server refuses EPSV, and PASV does not "
                               "work over IPv6"));
            return std::nullopt;
        }
        epsvRefused = true;
    }
    const std::optional<std::string> reply = command("PASV");
    if (!reply || !IsPositiveReply(*reply))
        return std::nullopt;
    const std::optional<PassiveAddress> named = AddressFromPasvReply(*reply);
    if (!named) {
        log(QStringLiteral("Passive mode failed: the PASV reply names no port"));
        return std::nullopt;
    }
    NotePasvAddress(*named, peer, log);
    return named->m_nPort;
}

ActivePortCommand PortCommandFor(const sockaddr_storage& local, std::uint16_t port) {
    // htons puts the port into network order for PortArgument.
    if (const std::optional<in_addr_t> ipv4 = Ipv4Host(local))
        return {"PORT ", PortArgument(*ipv4, htons(port))};
    // "|2|<address>|<port>|"
    return {"EPRT ", "|2|" + SocketAddressText(local) + "|" + std::to_string(port) + "|"};
}
