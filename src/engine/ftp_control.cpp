/*
 * Sends command lines on a blocking socket and builds the server's replies from the bytes a reply
 * parser takes in, keeping in m_nAwaited the number of final replies that sent commands still owe.
 * Connect sets that count to one for the greeting, Send raises it and TakeReply lowers it at each
 * reply that is not preliminary. Read alternates TakeReply and Fill until a whole reply has come,
 * and Step pairs Send with Read, reading past 1xx replies. Socket failures pass through Failed,
 * and Lose logs the reason, closes the connection and returns Lost. Close resets every piece of
 * reading state, so a new connection starts empty.
 */
#include "ftp_control.h"

#include "engine/cancel_signal.h"
#include "engine/server_connect.h"
#include "engine/socket_error_text.h"
#include "net/socket_address.h"
#include "net/tls_transport.h"
#include "session/log_text.h"

#include <cerrno>

namespace {

constexpr std::size_t CONTROL_BLOCK_SIZE = 4096;

} // namespace

QString FtpReply::Text() const {
    return LogTextFromBytes(m_strLast);
}

// A timeout of 0 or below becomes -1 ms, which Limit hands to the socket as no limit; 30 s becomes
// 30000 ms.
CFtpControl::CFtpControl(const CCancelSignal& cancel, SessionLog log, int timeoutSeconds)
    : m_log(std::move(log)), m_nTimeoutSeconds(timeoutSeconds),
      m_nTimeoutMs(timeoutSeconds > 0 ? timeoutSeconds * 1000 : -1), m_socket(cancel) {}

void CFtpControl::Log(const QString& line) const {
    if (m_log)
        m_log(line);
}

SessionResult CFtpControl::Connect(const std::vector<sockaddr_storage>& addresses) {
    // Closing first drops any half-read reply and the awaited count of the previous connection.
    Close();
    const SessionResult connected = ConnectToFirst(m_socket, addresses, Limit(), m_log);
    if (connected.Ok())
        m_nAwaited = 1; // the greeting
    else
        Close();
    return connected;
}

SessionResult CFtpControl::StartTls(std::unique_ptr<CTlsTransport> tls) {
    const CBlockingSocket::Status status = m_socket.StartTls(std::move(tls), Limit());
    if (status == CBlockingSocket::Status::Done)
        return SessionResult::Success();
    // Timeouts, cancellation and the end of the connection get the same handling as in any other
    // socket call; only a plain failure looks for the TLS transport's own error text.
    if (status != CBlockingSocket::Status::Failed)
        return Failed(status, Limit());
    const CTlsTransport* failed = m_socket.Tls();
    return Lose(failed && !failed->Error().isEmpty()
                    ? QStringLiteral("TLS handshake failed: %1").arg(failed->Error())
                    : QStringLiteral("TLS handshake failed"));
}

bool CFtpControl::IsIdle() const {
    // Bytes still in the parser or a reply still owed mean the connection is not in step; after
    // that, only a poll that finds nothing ready counts as idle, so a pending close or error shows
    // as not idle.
    if (!IsOpen() || m_nAwaited != 0 || m_parser.BufferedSize() > 0)
        return false;
    pollfd watched{m_socket.Fd(), POLLIN, 0};
    return ::poll(&watched, 1, 0) == 0;
}

SessionResult CFtpControl::Send(const char* command, const std::string& argument) {
    // The check comes before anything is sent, so a refused argument leaves the connection and the
    // count unchanged.
    if (argument.find_first_of("\r\n") != std::string::npos) {
        Log(QStringLiteral("Command not sent: its argument contains a line break"));
        return SessionResult::Failure(SessionResult::Kind::Refused,
                                      QStringLiteral("the name contains a line break"));
    }
    if (!IsOpen())
        return SessionResult::Failure(SessionResult::Kind::Lost, QStringLiteral("not connected"));
    // With no reply owed, whatever the parser holds came unasked; it is logged and dropped so it
    // cannot pass for this command's reply.
    if (m_nAwaited == 0)
        LogUnexpectedReplies();
    // The command carries its own trailing space: "MKD " and "docs" give "MKD docs\r\n".
    const std::string line = command + argument + "\r\n";
    // Not cancellable: half a command line would leave the connection out of step.
    const CBlockingSocket::Status sent = m_socket.SendAll(line, {m_nTimeoutMs, false});
    if (sent != CBlockingSocket::Status::Done)
        return Failed(sent, Limit());
    Log(CommandLogText(line));
    // The count rises only after the whole line went out, so a failed send owes no reply.
    ++m_nAwaited;
    return SessionResult::Success();
}

void CFtpControl::LogUnexpectedReplies() {
    std::string line;
    bool cut = false;
    while (m_parser.TakeLine(line, cut))
        Log(ReplyLogText(line, cut) + QStringLiteral(" (unexpected reply)"));
    m_parser.StartReply();
    m_current = {};
    m_shown = {};
}

SessionResult CFtpControl::Read(FtpReply& reply, const WaitLimit& limit) {
    // One block from Fill may hold several replies; the rest stay in the parser for the next
    // TakeReply.
    while (!TakeReply(reply)) {
        const SessionResult filled = Fill(limit);
        if (!filled.Ok())
            return filled;
    }
    return SessionResult::Success();
}

SessionResult CFtpControl::ReadGreeting(FtpReply& reply) {
    // The flag lets TakeReply return a first line that is no FTP reply, and it is cleared whatever
    // Read returns.
    m_bGreeting = true;
    const SessionResult read = Read(reply);
    m_bGreeting = false;
    if (!read.Ok() || IsReplyStart(reply.m_strLast))
        return read;
    // Something else listens on the port: waiting on would only wait for its own limit.
    const QString reason = reply.m_strLast.compare(0, 4, "SSH-") == 0
                               ? QStringLiteral("the server speaks SSH, not FTP")
                               : QStringLiteral("the server's greeting is not an FTP reply");
    Close();
    return SessionResult::Failure(SessionResult::Kind::Refused, reason);
}

bool CFtpControl::TakeReply(FtpReply& reply) {
    std::string line;
    bool cut = false;
    while (m_parser.TakeLine(line, cut)) {
        // During the greeting, a first line that does not start a reply is returned alone as the
        // whole reply, so a server that is not FTP is refused at once.
        if (m_bGreeting && m_parser.AtReplyStart() && !IsReplyStart(line)) {
            Log(ReplyLogText(line, cut));
            reply = {{line}, line};
            return true;
        }
        // Lines beyond MAX_KEPT_LINES are not kept, but they are still parsed and may still be
        // logged, so a very long reply still ends normally.
        if (m_current.m_lines.size() < FtpReply::MAX_KEPT_LINES)
            m_current.m_lines.push_back(line);
        const bool ends = m_parser.EndsReply(line);
        if (ends) {
            if (const std::optional<QString> marker = m_shown.TakeMarker())
                Log(*marker);
        }
        if (m_shown.Shows(ends))
            Log(ReplyLogText(line, cut));
        if (ends) {
            m_current.m_strLast = std::move(line);
            reply = std::move(m_current);
            m_current = {};
            m_shown = {};
            // Only a final reply settles a command: 150 then 226 lowers the count once, and the
            // check keeps unasked replies from driving it below zero.
            if (!reply.IsPreliminary() && m_nAwaited > 0)
                --m_nAwaited;
            return true;
        }
    }
    return false;
}

SessionResult CFtpControl::Step(const char* command, const std::string& argument, FtpReply& reply) {
    reply = {};
    SessionResult result = Send(command, argument);
    do {
        // A failed Send skips Read; otherwise reading goes on past every 1xx reply to the final
        // one.
        if (result.Ok())
            result = Read(reply);
    } while (result.Ok() && reply.IsPreliminary());
    if (!result.Ok())
        return result;
    // A negative reply keeps the connection and returns Refused, but 421 closes it and returns
    // Lost.
    if (reply.Is("421")) // the server is closing the connection
        return Lose(reply.Text());
    return reply.IsPositive() ? result
                              : SessionResult::Failure(SessionResult::Kind::Refused, reply.Text());
}

SessionResult CFtpControl::Step(const char* command, const std::string& argument) {
    FtpReply reply;
    return Step(command, argument, reply);
}

SessionResult CFtpControl::Take() {
    // A limit of zero makes Fill treat finding nothing as success, so a readiness that came to
    // nothing costs no wait.
    return Fill({0, false});
}

SessionResult CFtpControl::Fill(const WaitLimit& limit) {
    char block[CONTROL_BLOCK_SIZE];
    std::size_t count = 0;
    const CBlockingSocket::Status received = m_socket.Receive(block, sizeof(block), count, limit);
    if (received == CBlockingSocket::Status::TimedOut && limit.m_nMilliseconds == 0)
        return SessionResult::Success(); // a look without waiting found nothing
    if (received != CBlockingSocket::Status::Done)
        return Failed(received, limit);
    // Both kinds of overflow end the connection.
    switch (m_parser.Append(std::string_view(block, count))) {
    case CReplyParser::Overflow::None:
        return SessionResult::Success();
    case CReplyParser::Overflow::EndlessLine:
        return Lose(QStringLiteral("the server sent a line longer than 1 MiB"));
    case CReplyParser::Overflow::TooMuchUnread:
        break;
    }
    return Lose(QStringLiteral("the server sent more than 1 MiB of replies that nobody asked for"));
}

SessionResult CFtpControl::Failed(CBlockingSocket::Status status, const WaitLimit& limit) {
    switch (status) {
    case CBlockingSocket::Status::Cancelled:
        return SessionResult::Failure(SessionResult::Kind::Cancelled, QStringLiteral("cancelled"));
    case CBlockingSocket::Status::TimedOut:
        // The limit is shown in seconds: 30000 ms gives "30 s".
        return Lose(QStringLiteral("no data from the server for %1 s")
                        .arg(QString::number(limit.m_nMilliseconds / 1000.0)));
    case CBlockingSocket::Status::Ended:
        return Lose(QStringLiteral("connection closed by the server"));
    case CBlockingSocket::Status::Done:
    case CBlockingSocket::Status::Failed:
        break;
    }
    const CTlsTransport* tls = m_socket.Tls();
    return Lose(QStringLiteral("connection to the server lost (%1)")
                    .arg(tls && !tls->Error().isEmpty() ? tls->Error()
                                                        : SocketErrorText(m_socket.Error())));
}

SessionResult CFtpControl::Lose(const QString& reason) {
    Log(QStringLiteral("Connection closed: %1").arg(reason));
    Close();
    return SessionResult::Failure(SessionResult::Kind::Lost, reason);
}

void CFtpControl::Close() {
    m_socket.Close();
    m_parser.Clear();
    m_current = {};
    m_shown = {};
    m_bGreeting = false;
    m_nAwaited = 0;
}
