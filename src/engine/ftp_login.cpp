// Connect: the server's address, the greeting, TLS, the login, the server's features and the
// start folder.

#include "engine/ftp_session.h"

#include "engine/server_connect.h"
#include "engine/socket_error_text.h"
#include "net/tls_context.h"
#include "net/tls_transport.h"
#include "platform/certificate_trust.h"
#include "session/log_text.h"

namespace {

// A reply that says the server takes no more connections now: the browsing connection logged
// in with the same values, so a 530 here means a limit too.
bool SaysUnavailable(const FtpReply& reply) {
    return reply.Is("421") || reply.Is("530");
}

} // namespace

// The seven steps run in a fixed order, each relying on the one before: TLS before USER and PASS
// so the password is encrypted, PBSZ and PROT after login, FEAT then the start folder. The first
// failing step ends Connect with its result.
SessionResult CFtpSession::Connect() {
    // Every wait polls the cancel signal's descriptor, so without one no wait could be interrupted
    // and the session does not connect at all.
    if (!m_cancel.IsValid())
        return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                      QStringLiteral("no descriptor to cancel with could be made"));
    // State from an earlier connection is dropped, so a reconnect inherits nothing the previous
    // server said; m_cType 0 makes the next SetType send TYPE again.
    m_control.Close();
    m_bProtectData = false;
    m_features = {};
    m_cType = 0;
    m_bEpsvRefused = false;
    using Step = SessionResult (CFtpSession::*)();
    for (const Step step :
         {&CFtpSession::OpenConnection, &CFtpSession::Greet, &CFtpSession::SecureControlConnection,
          &CFtpSession::LogIn, &CFtpSession::ProtectDataConnections, &CFtpSession::ReadFeatures,
          &CFtpSession::EnterStartFolder}) {
        // Cancel is checked only between steps: a step already running stops through its own
        // waits.
        const SessionResult result = m_cancel.IsRaised()
                                         ? SessionResult::Failure(SessionResult::Kind::Cancelled,
                                                                  QStringLiteral("cancelled"))
                                         : (this->*step)();
        if (!result.Ok()) {
            // A connection left half set up is closed, so the next Connect starts from a clean
            // control connection.
            m_control.Close();
            return result;
        }
    }
    return SessionResult::Success();
}

SessionResult CFtpSession::OpenConnection() {
    std::vector<sockaddr_storage> addresses;
    const SessionResult found =
        ServerAddresses(m_settings.m_strHost, m_settings.m_nPort, addresses);
    // The whole resolved address list goes to the control connection; a resolve failure is
    // returned as it is.
    return found.Ok() ? m_control.Connect(addresses) : found;
}

SessionResult CFtpSession::Greet() {
    FtpReply reply;
    SessionResult greeted = m_control.ReadGreeting(reply);
    // "120 ready in a while" comes before the greeting itself.
    while (greeted.Ok() && reply.IsPreliminary())
        greeted = m_control.Read(reply);
    if (!greeted.Ok())
        return greeted;
    // 421 is checked before IsPositive, so a busy server comes back as Unavailable rather than
    // Refused.
    if (reply.Is("421"))
        return SessionResult::Failure(SessionResult::Kind::Unavailable, reply.Text());
    return reply.IsPositive() ? greeted
                              : SessionResult::Failure(SessionResult::Kind::Refused, reply.Text());
}

SessionResult CFtpSession::SecureControlConnection() {
    if (m_settings.m_encryption == Encryption::Plain)
        return SessionResult::Success();
    FtpReply reply;
    const SessionResult asked = m_control.Step("AUTH TLS", "", reply);
    // A Refused step, or a reply that completed without 234, both mean no TLS; WithoutTls then
    // fails the login or logs the warning.
    if (asked.m_kind == SessionResult::Kind::Refused || (asked.Ok() && !reply.Is("234")))
        return WithoutTls(QStringLiteral("the server does not support TLS"),
                          QStringLiteral("TLS not available; the password will be sent "
                                         "unencrypted"));
    // Other failures, such as a lost connection or a cancel, pass through unchanged.
    if (!asked.Ok())
        return asked;
    // The server speaks TLS next: anything it sent after its 234 was sent in the clear.
    if (m_control.Parser().BufferedSize() > 0)
        return m_control.Lose(QStringLiteral("TLS handshake failed: the server sent more text "
                                             "after accepting TLS"));
    // The context is made once and kept in m_pTlsContext across reconnects; a null from Create is
    // reported as out of memory.
    if (!m_pTlsContext)
        m_pTlsContext = CTlsContext::Create();
    if (!m_pTlsContext)
        return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                      QStringLiteral("TLS cannot be set up (out of memory)"));
    const SessionResult started =
        m_control.StartTls(CTlsTransport::ForServer(*m_pTlsContext, m_settings.m_strHost));
    if (!started.Ok())
        return started;
    const CTlsTransport& tls = *m_control.Socket().Tls();
    const std::optional<CertificateInfo> unverified = tls.UnverifiedCertificate();
    if (!IsCertificateAccepted(unverified, m_settings.m_strTrustedFingerprint)) {
        m_control.Log(QStringLiteral("The server's certificate could not be verified (%1)")
                          .arg(LogTextFromBytes(unverified->m_strProblem.toStdString())));
        // Closing here ends the connection before any password is sent; Connect closes it again
        // when it sees the failure, which does no harm.
        m_control.Close();
        return SessionResult::Failure(
            SessionResult::Kind::Refused,
            QStringLiteral("the server's certificate is not the one trusted for it"));
    }
    m_control.Log(
        QStringLiteral("TLS connection established: %1, %2").arg(tls.Version(), tls.Cipher()));
    return SessionResult::Success();
}

SessionResult CFtpSession::WithoutTls(const QString& missing, const QString& warning) {
    if (m_settings.m_encryption == Encryption::Require)
        return SessionResult::Failure(
            SessionResult::Kind::Refused,
            QStringLiteral("%1, and this profile requires TLS").arg(missing));
    m_control.Log(warning);
    return SessionResult::Success();
}

SessionResult CFtpSession::LogIn() {
    FtpReply reply;
    SessionResult step = m_control.Step("USER ", m_settings.m_strUser, reply);
    // No ACCT is ever sent, so a server that wants an account cannot be logged in to.
    if (reply.Is("332"))
        return SessionResult::Failure(SessionResult::Kind::Refused,
                                      QStringLiteral("the server asks for an account, which "
                                                     "Pelko does not support"));
    // A server that needs no password says so with 230; the password is not sent then.
    if (step.Ok() && !reply.Is("230"))
        step = m_control.Step("PASS ", m_settings.m_strPass, reply);
    // reply holds the last reply read, from PASS or from USER: for example USER 331 then PASS 530
    // gives Unavailable, not just a failure.
    if (!step.Ok() && SaysUnavailable(reply))
        return SessionResult::Failure(SessionResult::Kind::Unavailable, reply.Text());
    return step;
}

SessionResult CFtpSession::ProtectDataConnections() {
    // Without TLS on the control connection m_bProtectData stays false and data connections stay
    // plain.
    if (!m_control.Socket().Tls())
        return SessionResult::Success();
    // PBSZ 0 must come before PROT P, as RFC 4217 orders them.
    SessionResult protect = m_control.Step("PBSZ ", "0");
    if (protect.Ok())
        protect = m_control.Step("PROT ", "P");
    if (protect.Ok()) {
        // StartTransfer hands the TLS context to data connections only while this flag is set.
        m_bProtectData = true;
        return protect;
    }
    // Only a refusal falls back to WithoutTls; a lost connection or a cancel ends Connect.
    if (protect.m_kind != SessionResult::Kind::Refused)
        return protect;
    return WithoutTls(QStringLiteral("the server does not encrypt data connections"),
                      QStringLiteral("The server does not encrypt data connections; files will "
                                     "be sent unencrypted"));
}

SessionResult CFtpSession::ReadFeatures() {
    FtpReply reply;
    const SessionResult asked = m_control.Step("FEAT", "", reply);
    // A failed FEAT leaves m_features as reset in Connect, so m_bMlst stays off and List uses
    // LIST.
    if (asked.Ok())
        m_features = ParseFeatReply(reply.m_lines);
    // A server without FEAT offers nothing beyond RFC 959.
    return asked.m_kind == SessionResult::Kind::Refused ? SessionResult::Success() : asked;
}

SessionResult CFtpSession::EnterStartFolder() {
    if (m_settings.m_strStartDir.empty())
        return SessionResult::Success();
    return m_control.Step("CWD ", m_settings.m_strStartDir);
}
