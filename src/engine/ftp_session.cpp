#include "ftp_session.h"

#include "net/tls_context.h"

namespace {

// How long a session that gave up waits for the replies still owed, and for the answer to QUIT:
// brief, so that ending a connection never hangs on a silent server.
constexpr int SETTLE_LIMIT_MS = 500;
constexpr int QUIT_LIMIT_MS = 300;

} // namespace

std::unique_ptr<IRemoteSession> CreateFtpSession(const SessionSettings& settings, SessionLog log) {
    return std::make_unique<CFtpSession>(settings, std::move(log));
}

CFtpSession::CFtpSession(SessionSettings settings, SessionLog log)
    : m_settings(std::move(settings)),
      m_control(m_cancel, std::move(log), m_settings.m_nTimeoutSeconds) {}

CFtpSession::~CFtpSession() = default;

bool CFtpSession::IsConnected() const {
    return m_control.IsIdle();
}

SessionResult CFtpSession::Run(const std::function<SessionResult()>& operation) {
    if (m_cancel.IsRaised())
        return SessionResult::Failure(SessionResult::Kind::Cancelled, QStringLiteral("cancelled"));
    if (!m_control.IsOpen())
        return SessionResult::Failure(SessionResult::Kind::Lost, QStringLiteral("not connected"));
    const SessionResult result = operation();
    Settle();
    return result;
}

void CFtpSession::Settle() {
    FtpReply reply;
    while (m_control.IsOpen() && m_control.AwaitedReplies() > 0) {
        if (!m_control.Read(reply, {SETTLE_LIMIT_MS, false}).Ok())
            return; // the connection is closed already
    }
}

SessionResult CFtpSession::SetType(bool text) {
    const char type = text ? 'A' : 'I';
    if (m_cType == type)
        return SessionResult::Success();
    const SessionResult set = m_control.Step(text ? "TYPE A" : "TYPE I", "");
    if (set.Ok())
        m_cType = type;
    return set;
}

std::optional<std::uint64_t> CFtpSession::ServerSize(const std::string& path) {
    std::uint64_t size = 0;
    return AskSize(path, size).Ok() ? std::optional(size) : std::nullopt;
}

void CFtpSession::Cancel() {
    m_cancel.Raise();
}

void CFtpSession::ClearCancel() {
    m_cancel.Clear();
}

void CFtpSession::Close() {
    // A connection out of step would not answer QUIT in its turn: it is just closed.
    if (m_control.IsOpen() && m_control.AwaitedReplies() == 0 && m_control.Send("QUIT", "").Ok()) {
        FtpReply reply;
        (void)m_control.Read(reply, {QUIT_LIMIT_MS, false}); // whatever it says, it is goodbye
    }
    m_control.Close();
}
