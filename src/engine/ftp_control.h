#pragma once

#include "engine/blocking_socket.h"
#include "engine/remote_session.h"
#include "session/reply_log_limit.h"
#include "session/reply_parser.h"

#include <string>
#include <string_view>
#include <vector>

class CCancelSignal;

// A reply of the server: its lines (the first MAX_KEPT_LINES of them) and its last line, which
// carries the code.
struct FtpReply {
    static constexpr std::size_t MAX_KEPT_LINES = 1000;

    std::vector<std::string> m_lines;
    std::string m_strLast;

    bool IsPreliminary() const { return !m_strLast.empty() && m_strLast[0] == '1'; }
    bool IsPositive() const { return IsPositiveReply(m_strLast); }
    bool Is(std::string_view code) const { return ReplyCodeIs(m_strLast, code); }
    // The last line as a reason, escaped as the log shows it.
    QString Text() const;
};

// The control connection of an FTP session: command lines out, complete replies in (RFC 959's
// rules within the reply parser's bounds), every line in the log with the password masked. It
// counts the replies that its commands still await, so that a caller that gives up can tell
// whether the connection is in step again.
class CFtpControl {
public:
    // timeoutSeconds: how long a wait may hear nothing; 0: no limit.
    CFtpControl(const CCancelSignal& cancel, SessionLog log, int timeoutSeconds);

    // Reports what it does to the session's log.
    void Log(const QString& line) const;

    // Connects to the first of the addresses that takes the connection (all are tried in turn).
    // Unavailable when the last one refused it.
    SessionResult Connect(const std::vector<sockaddr_storage>& addresses);
    SessionResult StartTls(std::unique_ptr<CTlsTransport> tls);
    bool IsOpen() const { return m_socket.IsOpen(); }
    // Open, no reply awaited, and nothing from the server waiting unasked: a connection that
    // the server has closed or is closing shows here.
    bool IsIdle() const;
    CBlockingSocket& Socket() { return m_socket; }
    CReplyParser& Parser() { return m_parser; }
    int AwaitedReplies() const { return m_nAwaited; }
    // The session's own limit for a wait.
    WaitLimit Limit() const { return {m_nTimeoutMs, true}; }
    int TimeoutSeconds() const { return m_nTimeoutSeconds; }

    // Sends one command line; an argument with a line break is refused (Refused), since it
    // could smuggle in a command of its own.
    SessionResult Send(const char* command, const std::string& argument);
    // Reads the next complete reply: Ok once one came, whatever its code.
    SessionResult Read(FtpReply& reply, const WaitLimit& limit);
    SessionResult Read(FtpReply& reply) { return Read(reply, Limit()); }
    // The first reply of a connection; Refused when the server's first line is no FTP reply.
    SessionResult ReadGreeting(FtpReply& reply);
    // Send, then Read: Ok for a positive reply, Refused with its text for a negative one.
    SessionResult Step(const char* command, const std::string& argument, FtpReply& reply);
    SessionResult Step(const char* command, const std::string& argument);
    // After a poll found the connection readable: takes what came, without waiting.
    SessionResult Take();
    // Takes the next reply if it is complete already; false while it is not.
    bool TakeReply(FtpReply& reply);

    // Closes at once; the next connection starts with nothing of this one.
    void Close();
    // Ends the connection for the reason (logged), as Lost.
    SessionResult Lose(const QString& reason);
    // The result of a socket call that did not succeed within limit: Cancelled, or the
    // connection lost.
    SessionResult Failed(CBlockingSocket::Status status, const WaitLimit& limit);

private:
    // Takes the next block from the socket into the parser, waiting within limit.
    SessionResult Fill(const WaitLimit& limit);
    SessionResult TakeBlock(CBlockingSocket::Status received, std::size_t count);
    void LogUnexpectedReplies();

    const SessionLog m_log;
    const int m_nTimeoutSeconds;
    const int m_nTimeoutMs; // -1: no limit
    CBlockingSocket m_socket;
    CReplyParser m_parser;
    FtpReply m_current;     // the reply being read
    CReplyLogLimit m_shown; // the lines of m_current that the log shows
    bool m_bGreeting = false;
    int m_nAwaited = 0;
};
