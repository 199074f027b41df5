/*
 * Sets up the data connection for one transfer in two phases around the transfer command: Prepare
 * before it, Establish once the server has accepted it. Passive mode asks for a port through
 * AskPassivePort, whose callback sends each command on the control connection, then connects to
 * that port at the control connection's peer. Active mode listens on the control connection's
 * local address and names that port with the command PortCommandFor builds; Establish then waits
 * for the server's connection while still reading the control connection, where a reply can come
 * instead. TLS on the data connection is derived from the control connection's transport.
 */
#include "ftp_data_connection.h"

#include "engine/ftp_control.h"
#include "engine/socket_error_text.h"
#include "net/socket_address.h"
#include "net/tls_transport.h"
#include "transfer/data_port_rules.h"

#include <cerrno>

namespace {

QString AddressText(const sockaddr_storage& address) {
    return QString::fromStdString(SocketAddressText(address));
}

} // namespace

CFtpDataConnection::CFtpDataConnection(CFtpControl& control, const CCancelSignal& cancel)
    : m_control(control), m_cancel(cancel), m_listen(cancel), m_data(cancel) {}

SessionResult CFtpDataConnection::Prepare(bool passive, bool& epsvRefused) {
    return passive ? PreparePassive(epsvRefused) : PrepareActive();
}

SessionResult CFtpDataConnection::PreparePassive(bool& epsvRefused) {
    sockaddr_storage server{};
    if (!m_control.Socket().PeerAddress(server))
        return m_control.Lose(
            QStringLiteral("the server's address cannot be read (%1)").arg(SocketErrorText(errno)));
    SessionResult exchanged = SessionResult::Success();
    // The callback keeps its last result in exchanged: a failure there means the control
    // connection is gone, while no port with exchanged still Ok means the server offered none.
    const std::optional<std::uint16_t> port = AskPassivePort(
        [this, &exchanged](const char* command) -> std::optional<std::string> {
            FtpReply reply;
            exchanged = m_control.Send(command, "");
            if (exchanged.Ok())
                exchanged = m_control.Read(reply);
            // A 421 closes the control connection, and the empty answer stops AskPassivePort.
            if (exchanged.Ok() && reply.Is("421"))
                exchanged = m_control.Lose(reply.Text());
            if (!exchanged.Ok())
                return std::nullopt;
            return reply.m_strLast;
        },
        server, epsvRefused, [this](const QString& line) { m_control.Log(line); });
    if (!exchanged.Ok())
        return exchanged;
    if (!port)
        return SessionResult::Failure(SessionResult::Kind::Refused,
                                      QStringLiteral("the server offers no passive data port"));
    // Only the port comes from the reply; the host is the control connection's peer, so the reply
    // cannot send the data connection to another host.
    SetSocketAddressPort(server, *port);
    const CBlockingSocket::Status connected = m_data.Connect(server, m_control.Limit());
    if (connected == CBlockingSocket::Status::Done)
        return SessionResult::Success();
    // Cancellation stays Cancelled; any other failure closes the data socket and returns Lost with
    // the port and the socket error, ETIMEDOUT for a timeout.
    if (connected == CBlockingSocket::Status::Cancelled)
        return m_control.Failed(connected, m_control.Limit());
    const QString reason =
        QStringLiteral("couldn't connect to data port %1 (%2)")
            .arg(*port)
            .arg(SocketErrorText(connected == CBlockingSocket::Status::TimedOut ? ETIMEDOUT
                                                                                : m_data.Error()));
    m_control.Log(QStringLiteral("Couldn't connect to the data port: %1").arg(reason));
    m_data.Close();
    return SessionResult::Failure(SessionResult::Kind::Lost, reason);
}

SessionResult CFtpDataConnection::PrepareActive() {
    // The port listens only where the server reaches us: the control connection's address.
    sockaddr_storage local{};
    if (!m_control.Socket().LocalAddress(local) || !m_listen.Listen(local)) {
        const QString reason =
            QStringLiteral("the data port cannot be opened (%1)").arg(SocketErrorText(errno));
        m_control.Log(QStringLiteral("Listen socket creation failed: %1").arg(reason));
        return SessionResult::Failure(SessionResult::Kind::Lost, reason);
    }
    sockaddr_storage port{};
    (void)m_listen.LocalAddress(port);
    const ActivePortCommand command = PortCommandFor(local, SocketAddressPort(port));
    return m_control.Step(command.m_szCommand, command.m_strArgument);
}

SessionResult CFtpDataConnection::Establish(const CTlsContext* tls,
                                            std::optional<FtpReply>& final) {
    // A passive connection is open already; only an active one waits for the server here.
    if (!m_data.IsOpen()) {
        const SessionResult accepted = AcceptServer(final);
        if (!accepted.Ok())
            return accepted;
    }
    return tls ? StartTls(*tls) : SessionResult::Success();
}

SessionResult CFtpDataConnection::AcceptServer(std::optional<FtpReply>& final) {
    sockaddr_storage server{};
    if (!m_control.Socket().PeerAddress(server))
        return m_control.Lose(
            QStringLiteral("the server's address cannot be read (%1)").arg(SocketErrorText(errno)));
    for (;;) {
        // The server may answer instead of connecting (425 after its 150).
        FtpReply reply;
        // Replies already parsed are handled before each wait: preliminary ones are skipped, a
        // negative one ends the wait as Refused, and a positive final one goes to final while the
        // wait for the connection goes on.
        while (m_control.TakeReply(reply)) {
            if (reply.IsPreliminary())
                continue;
            if (!reply.IsPositive())
                return SessionResult::Failure(SessionResult::Kind::Refused, reply.Text());
            final = std::move(reply);
        }
        pollfd watched[2] = {{m_listen.Fd(), POLLIN, 0}, {m_control.Socket().Fd(), POLLIN, 0}};
        // Both the listening port and the control connection are watched, under the session's
        // limit.
        switch (WaitForAny(watched, 2, m_cancel, m_control.Limit())) {
        case WaitEnd::Ready:
            break;
        case WaitEnd::Cancelled:
            return m_control.Failed(CBlockingSocket::Status::Cancelled, m_control.Limit());
        case WaitEnd::TimedOut:
            return SessionResult::Failure(
                SessionResult::Kind::Lost,
                QStringLiteral("the server did not connect to the data port within %1 s")
                    .arg(m_control.TimeoutSeconds()));
        case WaitEnd::Failed:
            return SessionResult::Failure(SessionResult::Kind::Lost, SocketErrorText(errno));
        }
        // Control bytes are taken without waiting; the replies among them are handled at the top
        // of the next round.
        if (watched[1].revents != 0) {
            const SessionResult taken = m_control.Take();
            if (!taken.Ok())
                return taken;
        }
        // A connection that vanished or came from elsewhere returns false, and the loop keeps
        // waiting.
        if (watched[0].revents != 0 && TakeConnection(server))
            return SessionResult::Success();
    }
}

bool CFtpDataConnection::TakeConnection(const sockaddr_storage& server) {
    sockaddr_storage peer{};
    if (m_listen.Accept(m_data, peer) != CBlockingSocket::Status::Done)
        return false; // gone again before it was taken: the port keeps waiting
    // Only the server may connect: anyone else is turned away.
    if (!SameHost(server, peer)) {
        m_control.Log(QStringLiteral("Refused a data connection from %1").arg(AddressText(peer)));
        m_data.Close();
        return false;
    }
    // The port closes once the server has connected, so no second connection can be taken.
    m_listen.Close();
    return true;
}

SessionResult CFtpDataConnection::StartTls(const CTlsContext& context) {
    const CTlsTransport* control = m_control.Socket().Tls();
    std::unique_ptr<CTlsTransport> tls =
        control ? CTlsTransport::ForData(context, *control) : nullptr;
    const CBlockingSocket::Status started = m_data.StartTls(std::move(tls), m_control.Limit());
    if (started == CBlockingSocket::Status::Done)
        return SessionResult::Success();
    if (started == CBlockingSocket::Status::Cancelled)
        return m_control.Failed(started, m_control.Limit());
    const CTlsTransport* failed = m_data.Tls();
    const QString reason =
        QStringLiteral("TLS on the data connection failed: %1")
            .arg(failed && !failed->Error().isEmpty() ? failed->Error()
                                                      : SocketErrorText(m_data.Error()));
    m_control.Log(reason);
    return SessionResult::Failure(SessionResult::Kind::Lost, reason);
}

void CFtpDataConnection::Cut(bool sending) {
    m_listen.Close();
    if (sending)
        m_data.Reset();
    else
        m_data.Close();
}
