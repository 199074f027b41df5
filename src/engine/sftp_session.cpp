/*
 * Runs SFTP operations over a blocking libssh connection. Each operation goes through Run, which
 * closes a connection left cut or lost, refuses to start when cancelled or disconnected, and
 * brackets the work with the socket watch's Begin and End. When a libssh call fails, Failed sorts
 * the cause in a fixed order: cancel, then an expired watch, then a dead SSH connection, then the
 * SFTP status. The first three set m_bLost, so Run closes the connection once the operation
 * returns. Close frees the watch's hold, the SFTP session, the SSH session and the socket, in that
 * order, and resets the flags.
 */
#include "sftp_session.h"

#include "session/log_text.h"

#include <libssh/sftp.h>
#include <unistd.h>

namespace {

// The status codes of SFTP version 3 and the ones later versions added, as the log shows them.
QString StatusText(int code) {
    static const char* const texts[] = {"OK",
                                        "end of file",
                                        "no such file",
                                        "permission denied",
                                        "failure",
                                        "bad message",
                                        "no connection",
                                        "connection lost",
                                        "operation unsupported",
                                        "invalid handle",
                                        "no such path",
                                        "file already exists",
                                        "write protected",
                                        "no media"};
    // The table index is the code, so 3 gives "permission denied", while 42 or -1 falls back to
    // "status 42" or "status -1".
    if (code >= 0 && code < static_cast<int>(std::size(texts)))
        return QString::fromLatin1(texts[code]);
    return QStringLiteral("status %1").arg(code);
}

} // namespace

std::unique_ptr<IRemoteSession> CreateSftpSession(const SessionSettings& settings, SessionLog log) {
    return std::make_unique<CSftpSession>(settings, std::move(log));
}

// m_watch reads the timeout from m_settings, which works because m_settings is declared first and
// so is built first. A timeout of 0 starts no watcher thread.
CSftpSession::CSftpSession(SessionSettings settings, SessionLog log)
    : m_settings(std::move(settings)), m_log(std::move(log)),
      m_watch(m_settings.m_nTimeoutSeconds) {}

CSftpSession::~CSftpSession() {
    Close();
}

bool CSftpSession::IsConnected() const {
    return m_sftp && !m_bCut && !m_bLost && ssh_is_connected(m_ssh) != 0;
}

void CSftpSession::Log(const QString& line) const {
    if (m_log)
        m_log(line);
}

void CSftpSession::LogOperation(const char* what, const std::string& path) const {
    Log(QStringLiteral("SFTP: %1 %2").arg(QLatin1String(what), LogTextFromBytes(path)));
}

// An empty path names the current folder, and a leading slash keeps the path as it is. Otherwise
// the path is joined to the folder: "/" and "a" give "/a", and "/home/u" and "a" give "/home/u/a".
std::string CSftpSession::Absolute(const std::string& path) const {
    if (path.empty())
        return m_strFolder;
    if (path.front() == '/')
        return path;
    return m_strFolder == "/" ? '/' + path : m_strFolder + '/' + path;
}

SessionResult CSftpSession::Cancelled() {
    return SessionResult::Failure(SessionResult::Kind::Cancelled, QStringLiteral("cancelled"));
}

SessionResult CSftpSession::Run(const std::function<SessionResult()>& operation) {
    // Closing clears both flags and the SFTP session, so a connection cut or lost in the last
    // operation is reported below as Lost, unless a Cancel is still raised.
    if (m_bCut || m_bLost)
        Close();
    if (m_cancel.IsRaised())
        return Cancelled();
    if (!IsConnected()) {
        Close();
        return SessionResult::Failure(SessionResult::Kind::Lost, QStringLiteral("not connected"));
    }
    m_watch.Begin();
    // A Cancel before Begin found no call to cut: it is seen here.
    const SessionResult result = m_cancel.IsRaised() ? Cancelled() : operation();
    m_watch.End();
    if (m_bLost)
        Close();
    return result;
}

SessionResult CSftpSession::Status(bool ok) {
    if (!ok)
        return Failed();
    Log(QStringLiteral("SFTP: status OK"));
    return SessionResult::Success();
}

SessionResult CSftpSession::Failed() {
    // The connection is closed once the handles the operation holds are given back.
    if (m_cancel.IsRaised()) {
        m_bLost = true;
        return Cancelled();
    }
    // This is checked before the connection's state, since the watch's own shutdown is what ended
    // the call.
    if (m_watch.Expired()) {
        m_bLost = true;
        return SessionResult::Failure(SessionResult::Kind::Lost,
                                      QStringLiteral("the server sent nothing for %1 seconds")
                                          .arg(m_settings.m_nTimeoutSeconds));
    }
    if (!m_ssh || ssh_is_connected(m_ssh) == 0 || ssh_get_error_code(m_ssh) == SSH_FATAL) {
        const QString why = m_ssh ? LogTextFromBytes(ssh_get_error(m_ssh)) : QString();
        m_bLost = true;
        Log(QStringLiteral("SSH: connection lost (%1)").arg(why));
        return SessionResult::Failure(SessionResult::Kind::Lost,
                                      QStringLiteral("the connection was lost (%1)").arg(why));
    }
    // With no SFTP session the code is -1, which never equals SSH_FX_OP_UNSUPPORTED, so such a
    // failure is Refused.
    const int code = m_sftp ? sftp_get_error(m_sftp) : -1;
    // Without an SFTP session (the server refused its channel or subsystem) libssh says why.
    const QString text = m_sftp ? StatusText(code) : LogTextFromBytes(ssh_get_error(m_ssh));
    Log(QStringLiteral("SFTP: status %1").arg(text));
    return SessionResult::Failure(code == SSH_FX_OP_UNSUPPORTED ? SessionResult::Kind::Unsupported
                                                                : SessionResult::Kind::Refused,
                                  text);
}

void CSftpSession::Cancel() {
    m_cancel.Raise();
    // Cut shuts the socket down only while a call is between Begin and End. m_bCut is atomic
    // because Cancel may come from another thread than the operation.
    if (m_watch.Cut())
        m_bCut = true;
}

void CSftpSession::ClearCancel() {
    m_cancel.Clear();
}

void CSftpSession::Close() {
    // The watch lets go of the socket before libssh closes it, so it never cuts another.
    m_watch.Forget();
    if (m_sftp) {
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_ssh) {
        if (!m_bCut && !m_bLost && ssh_is_connected(m_ssh) != 0)
            Log(QStringLiteral("SSH: disconnecting"));
        ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
        m_ssh = nullptr;
    }
    if (m_nSocket >= 0) {
        ::close(m_nSocket);
        m_nSocket = -1;
    }
    // Every step checks before it frees, so Close may run twice. The reset leaves no cut, loss or
    // folder for a later Connect.
    m_bCut = false;
    m_bLost = false;
    m_strFolder.clear();
}
