// The browsing connection over SFTP: the login with its questions (the server's key, the
// passphrase of the user's key), and every remote step of the window as a call of the session,
// made on its thread while the window waits on its event loop.

#include "session/main_view.h"

#include "platform/host_key_dialog.h"
#include "platform/passphrase_dialog.h"
#include "platform/wait_cursor.h"
#include "remote/browsing_session.h"
#include "remote/remote_paths.h"
#include "session/host_address.h"
#include "transfer/copy_job.h"

#include <QDir>
#include <atomic>

namespace {

// A key file as the user knows it: under "~" where it lies in the home folder.
QString ShownKeyPath(const QString& path) {
    const QString home = QDir::homePath() + QLatin1Char('/');
    return path.startsWith(home) ? QStringLiteral("~/") + path.mid(home.size()) : path;
}

} // namespace

std::optional<SessionSettings> CMainView::SftpSettings() const {
    std::optional<SessionSettings> settings = ProfileSessionSettings(SSH_PORT);
    if (!settings)
        return std::nullopt;
    settings->m_strAcceptedHostKey = m_strAcceptedHostKey;
    settings->m_strKeyPassphrase = m_strKeyPassphrase;
    settings->m_bPassphraseDeclined = m_bPassphraseDeclined;
    return settings;
}

void CMainView::OpenSftpSession() {
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    // A connection left over from the previous session is never reused.
    DropControlSocket();
    m_control.Begin();
    m_features = {};
    m_strAcceptedHostKey.clear();
    const std::optional<SessionSettings> settings = SftpSettings();
    if (!settings) {
        FailSftpLogin(QStringLiteral("Couldn't connect to the server"),
                      QStringLiteral("the host names no valid port"));
        return;
    }
    m_strServerHost = settings->m_strHost;
    m_nServerPort = static_cast<std::uint16_t>(settings->m_nPort);
    const unsigned session = m_control.Session();
    if (!ConnectSftp(*settings) || session != m_control.Session())
        return;
    m_bConnected = true;
    m_strStatus = QStringLiteral("Connected to server");
    UpdateStatusBar();
    auto folder = std::make_shared<std::string>();
    const SessionResult found =
        RunOnSftp([folder](IRemoteSession& remote) { return remote.CurrentFolder(*folder); });
    if (found.Ok() && ListSftpFolder(*folder) && session == m_control.Session()) {
        EnableRemoteButtons();
        BeginTransferQueue();
    }
}

bool CMainView::ConnectSftp(SessionSettings settings) {
    const unsigned session = m_control.Session();
    for (;;) {
        m_pSftp = std::make_unique<CBrowsingSession>(
            [settings](SessionLog log) { return CreateSftpSession(settings, std::move(log)); },
            [this](const QString& line) { AddLog(line); });
        const SessionResult connected =
            RunOnSftp([](IRemoteSession& remote) { return remote.Connect(); });
        if (session != m_control.Session())
            return false;
        if (connected.Ok())
            return true;
        if (!AnswerSftpQuestion(connected, settings)) {
            FailSftpLogin(connected.m_kind == SessionResult::Kind::Refused
                              ? QStringLiteral("Login failed")
                              : QStringLiteral("Couldn't connect to the server"),
                          connected.m_strReason);
            return false;
        }
    }
}

bool CMainView::AnswerSftpQuestion(const SessionResult& result, SessionSettings& settings) {
    switch (result.m_kind) {
    case SessionResult::Kind::HostKeyUnknown:
    case SessionResult::Kind::HostKeyChanged: {
        const HostKeyQuestion question{ServerName(), result.m_hostKey.m_strType,
                                       result.m_hostKey.m_strFingerprint,
                                       result.m_hostKey.m_strKnownFingerprint,
                                       result.m_kind == SessionResult::Kind::HostKeyChanged};
        if (!AskTrustHostKey(this, question))
            return false;
        m_strAcceptedHostKey = result.m_hostKey.m_strFingerprint;
        settings.m_strAcceptedHostKey = m_strAcceptedHostKey;
        return true;
    }
    case SessionResult::Kind::PassphraseNeeded: {
        // Asked once per run: an answer, or no answer, holds for every later login.
        const std::optional<QString> passphrase =
            AskKeyPassphrase(this, ShownKeyPath(result.m_strReason));
        if (passphrase && !passphrase->isEmpty())
            m_strKeyPassphrase = passphrase->toStdString();
        else
            m_bPassphraseDeclined = true;
        settings.m_strKeyPassphrase = m_strKeyPassphrase;
        settings.m_bPassphraseDeclined = m_bPassphraseDeclined;
        return true;
    }
    default:
        return false;
    }
}

void CMainView::FailSftpLogin(const QString& status, const QString& reason) {
    m_strStatus = status;
    AddLog(QStringLiteral("%1: %2").arg(status, reason));
    ShowNoSession();
}

SessionResult CMainView::RunOnSftp(CBrowsingSession::Call call) {
    CBusyScope busy(this);
    CBrowsingSession* const running = m_pSftp.get();
    if (!running)
        return SessionResult::Failure(SessionResult::Kind::Lost, QStringLiteral("not connected"));
    const unsigned session = m_control.Session();
    // A session that has ended takes no further call, also within the handler that saw it end.
    if (const QString ended = InterruptionReason(session); !ended.isEmpty())
        return SessionResult::Failure(SessionResult::Kind::Cancelled, ended);
    running->Start(std::move(call));
    const bool ended = m_control.WaitUntil(
        [this, running] { return m_pSftp.get() != running || running->IsDone(); });
    if (!ended || session != m_control.Session() || m_pSftp.get() != running)
        return SessionResult::Failure(SessionResult::Kind::Cancelled, InterruptionReason(session));
    const SessionResult result = running->Result();
    if (result.m_kind == SessionResult::Kind::Lost && m_bConnected) {
        // The session ends once the handler that waits has unwound.
        m_strStatus = QStringLiteral("Connection closed: %1").arg(result.m_strReason);
        AddLog(m_strStatus);
        m_strSessionEndReason = result.m_strReason;
        m_bEndSessionWhenIdle = true;
        m_control.MarkClosed(); // a job stops at its next step
    }
    return result;
}

SessionResult CMainView::RunSftpStep(CBrowsingSession::Call call) {
    // A connection the server closed while the user looked is made again first, back to the
    // same paths (every path given is absolute).
    auto again = std::make_shared<std::atomic<bool>>(false);
    const SessionResult result = RunOnSftp([call, again](IRemoteSession& remote) {
        SessionResult step = call(remote);
        if (step.m_kind != SessionResult::Kind::Lost || remote.IsConnected())
            return step;
        *again = true;
        step = remote.Connect();
        return step.Ok() ? call(remote) : step;
    });
    // A call the window stopped waiting for may still run: its flag is not read then.
    if (result.m_kind != SessionResult::Kind::Cancelled && *again &&
        result.m_kind != SessionResult::Kind::Lost)
        AddLog(QStringLiteral("The server had closed the connection; logged in again"));
    return result;
}

bool CMainView::ListSftpFolder(const std::string& folder) {
    auto rows = std::make_shared<std::vector<RemoteRow>>();
    const SessionResult listed = RunSftpStep([rows, folder](IRemoteSession& remote) {
        SessionResult step = remote.List(folder, *rows);
        if (step.Ok())
            *rows = PaneRows(std::move(*rows));
        return step;
    });
    if (!listed.Ok())
        return false;
    m_strListedRemoteDir = folder;
    NoteListedRemoteDirectory();
    ShowRemoteRows(std::move(*rows));
    return true;
}

bool CMainView::ChangeSftpFolder(const char* command, const std::string& argument) {
    std::string target =
        std::string_view(command) == "CDUP" ? ParentPath(m_strListedRemoteDir) : argument;
    // One spelling per folder: "/pub", never "/pub/".
    while (target.size() > 1 && target.back() == '/')
        target.pop_back();
    return ListSftpFolder(target.empty() ? "/" : target);
}

std::optional<std::vector<RemoteRow>> CMainView::ListSftpRows(const std::string& remote) {
    auto rows = std::make_shared<std::vector<RemoteRow>>();
    const std::string path = RemoteFilePath(m_strListedRemoteDir, remote);
    const SessionResult listed =
        RunSftpStep([rows, path](IRemoteSession& session) { return session.List(path, *rows); });
    if (!listed.Ok())
        return std::nullopt;
    return std::move(*rows);
}

std::optional<std::uint64_t> CMainView::SftpSize(const std::string& remote) {
    auto size = std::make_shared<std::uint64_t>(0);
    const std::string path = RemoteFilePath(m_strListedRemoteDir, remote);
    if (!RunSftpStep([size, path](IRemoteSession& session) {
             return session.Size(path, *size);
         }).Ok())
        return std::nullopt;
    return *size;
}
