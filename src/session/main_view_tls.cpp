// Explicit FTP over TLS: AUTH TLS on the control connection, the server's certificate, and
// protected data connections.

#include "session/main_view.h"

#include "net/tls_context.h"
#include "net/tls_transport.h"
#include "platform/certificate_dialog.h"
#include "platform/certificate_info.h"
#include "platform/certificate_trust.h"
#include "session/log_text.h"

namespace {

// Certificate texts come from the server: shown with their control characters escaped.
QString Escaped(const QString& text) {
    // Goes through the text's UTF-8 bytes, so a certificate field is escaped the same way as the
    // log's own lines.
    return LogTextFromBytes(text.toStdString());
}

} // namespace

// Builds the key under which a certificate fingerprint is stored and looked up: a host with a
// colon is bracketed, so "::1" on port 990 becomes "[::1]:990" and the port stays readable. The
// same host on another port is a different key.
QString CMainView::ServerName() const {
    const QString host = QString::fromStdString(m_strServerHost);
    return (host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2"))
        .arg(host)
        .arg(m_nServerPort);
}

// Sends AUTH TLS, runs the handshake and checks the certificate. True means the login may go on,
// which includes going on unencrypted when the server refuses TLS and the profile allows it. False
// means the login stops, either with a status already set or because the connection is gone.
bool CMainView::SecureControlConnection() {
    SendCommand("AUTH TLS", "");
    // Only the first three characters of the last reply line are compared, so "234 AUTH TLS OK"
    // and "234" both count.
    const bool accepted = ReadReply() && ReplyCodeIs(m_strReply, "234");
    if (!accepted) {
        // No reply at all means the connection is gone, not that TLS is missing.
        if (m_strReply.empty() || !m_pControlSocket)
            return false;
        return RefuseWithoutTls(QStringLiteral("the server does not support TLS"),
                                QStringLiteral("TLS not available; the password will be sent "
                                               "unencrypted"));
    }
    // The server speaks TLS next: anything it sent after its 234 was sent in the clear.
    if (m_control.Replies().BufferedSize() > 0)
        return StopLogin(QStringLiteral("TLS handshake failed"),
                         QStringLiteral("TLS handshake failed: the server sent more text after "
                                        "accepting TLS"));
    // The context is made once and kept for later logins. If it cannot be made, the handshake
    // counts as failed below instead of being started.
    if (!m_pTlsContext)
        m_pTlsContext = CTlsContext::Create();
    // Pending gives the wait below a state to leave; the handshake's outcome must be set to Ready
    // or Failed outside this method. The session number taken next lets the code tell whether the
    // control connection was replaced while it waited.
    m_controlTls = TlsState::Pending;
    const unsigned session = m_control.Session();
    const SocketResult started =
        m_pTlsContext
            ? m_pControlSocket->StartTls(CTlsTransport::ForServer(*m_pTlsContext, m_strServerHost))
            : SOCKET_NO_RESOURCES;
    // A start that fails at once skips the wait and goes straight to the handshake-failed path. A
    // wait that gives up returns false without a status.
    if (started != SOCKET_DONE)
        m_controlTls = TlsState::Failed;
    else if (!m_control.WaitUntil([this] { return m_controlTls != TlsState::Pending; }))
        return false;
    // A result that belongs to an older or dropped connection is ignored.
    if (session != m_control.Session() || !m_pControlSocket)
        return false;
    CTlsTransport* tls = m_pControlSocket->Tls();
    if (m_controlTls != TlsState::Ready) {
        const QString status = QStringLiteral("TLS handshake failed");
        // Example: with a transport error "certificate expired" the log reads "TLS handshake
        // failed: certificate expired", while the status keeps the short text.
        return StopLogin(status, tls && !tls->Error().isEmpty()
                                     ? status + QStringLiteral(": ") + tls->Error()
                                     : status);
    }
    if (!AcceptServerCertificate(*tls))
        return false;
    AddLog(QStringLiteral("TLS connection established: %1, %2").arg(tls->Version(), tls->Cipher()));
    const QString tlsMark = QStringLiteral(" (TLS)");
    if (!window()->windowTitle().endsWith(tlsMark)) // a login again keeps its title
        window()->setWindowTitle(window()->windowTitle() + tlsMark);
    return true;
}

// Always returns false, so callers can end a login step with a single return.
bool CMainView::StopLogin(const QString& status, const QString& logLine) {
    m_strStatus = status;
    AddLog(logLine);
    UpdateStatusBar();
    return false;
}

// Only a profile that requires encryption stops here. Otherwise the warning is logged and true
// lets the login continue in the clear.
bool CMainView::RefuseWithoutTls(const QString& missing, const QString& warning) {
    if (m_encryption == Encryption::Require)
        return StopLogin(
            QStringLiteral("Server does not support TLS"),
            QStringLiteral("Login stopped: %1, and this profile requires TLS").arg(missing));
    AddLog(warning);
    return true;
}

// Asks the user only when the stored fingerprint for this server name does not settle the matter.
// The dialog is told whether a fingerprint was trusted before (a changed certificate), and it gets
// subject and issuer escaped. A certificate without a fingerprint is never offered and ends the
// login.
bool CMainView::AcceptServerCertificate(const CTlsTransport& tls) {
    std::optional<CertificateInfo> certificate = tls.UnverifiedCertificate();
    const QString server = ServerName();
    const QString trusted = TrustedFingerprint(server);
    if (IsCertificateAccepted(certificate, trusted))
        return true;
    const QString fingerprint = certificate->m_strFingerprint;
    AddLog(QStringLiteral("The server's certificate could not be verified (%1)")
               .arg(Escaped(certificate->m_strProblem)));
    certificate->m_bChanged = !trusted.isEmpty();
    certificate->m_strSubject = Escaped(certificate->m_strSubject);
    certificate->m_strIssuer = Escaped(certificate->m_strIssuer);
    // The question can take a while; if the control connection was dropped or replaced meanwhile,
    // the answer no longer applies and nothing is stored.
    const unsigned session = m_control.Session();
    const bool trust = !fingerprint.isEmpty() && AskTrustCertificate(this, server, *certificate);
    if (session != m_control.Session() || !m_pControlSocket)
        return false;
    if (!trust)
        return StopLogin(QStringLiteral("Certificate not trusted"),
                         QStringLiteral("Login stopped: the server's certificate was not "
                                        "trusted"));
    // Stores the new fingerprint under the server name, replacing one trusted before.
    TrustFingerprint(server, fingerprint);
    AddLog(QStringLiteral("Certificate %1 trusted for %2").arg(fingerprint, server));
    return true;
}

// PROT P is sent only once PBSZ's reply was read. m_bProtectData then tells later data connections
// to start TLS.
bool CMainView::ProtectDataConnections() {
    SendCommand("PBSZ ", "0");
    bool accepted = ReadReply();
    if (accepted) {
        SendCommand("PROT ", "P");
        accepted = ReadReply();
    }
    if (accepted) {
        m_bProtectData = true;
        return true;
    }
    // As with AUTH TLS, a missing reply or socket means the connection is lost, not that the
    // server lacks the feature.
    if (m_strReply.empty() || !m_pControlSocket)
        return false;
    return RefuseWithoutTls(QStringLiteral("the server does not encrypt data connections"),
                            QStringLiteral("The server does not encrypt data connections; files "
                                           "will be sent unencrypted"));
}

// The data connection's TLS is built from the control connection's transport and the shared
// context. The method fails, with one log line, when there is no data socket or when starting TLS
// does not report SOCKET_DONE.
bool CMainView::StartDataTls() {
    const CTlsTransport* control = m_pControlSocket ? m_pControlSocket->Tls() : nullptr;
    std::unique_ptr<CTlsTransport> tls =
        control && m_pTlsContext ? CTlsTransport::ForData(*m_pTlsContext, *control) : nullptr;
    if (m_pDataSocket && m_pDataSocket->StartTls(std::move(tls)) == SOCKET_DONE)
        return true;
    AddLog(QStringLiteral("Couldn't start TLS on the data connection"));
    return false;
}

void CMainView::OnDataTlsFailed() {
    const CTlsTransport* tls = m_pDataSocket ? m_pDataSocket->Tls() : nullptr;
    // Without a data socket or transport the reason is empty and the log line ends after the
    // colon.
    const QString reason = tls ? tls->Error() : QString();
    AddLog(QStringLiteral("TLS on the data connection failed: %1").arg(reason));
    FailTransfer(QStringLiteral("TLS on the data connection failed"));
}
