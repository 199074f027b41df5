// Opening and closing a session: the Connect dialog, the control connection, the login.

#include "session/main_view.h"

#include "net/socket_address.h"
#include "platform/socket_errors.h"
#include "platform/wait_cursor.h"
#include "profiles/connect_dialog.h"
#include "profiles/profile_store.h"
#include "session/host_address.h"
#include "transfer/transfer_file.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// How long Close lets a queued QUIT go out before it closes the connection under it.
constexpr int QUIT_FLUSH_MS = 1000;

} // namespace

void CMainView::OnConnect() {
    if (m_bSessionOpen)
        CloseSession();
    else
        OpenSession();
}

void CMainView::OpenSession() {
    m_strStatus = QStringLiteral("Starting new session...");
    UpdateStatusBar();
    CConnectDlg dialog(m_strLocalDir, this);
    if (dialog.exec() != QDialog::Accepted) {
        m_strStatus = QStringLiteral("Idle");
        return;
    }
    m_pConnect->setText(QStringLiteral("Close"));
    m_strStatus = QStringLiteral("Attempting to connect...");
    m_bSessionOpen = true;
    m_strSessionEndReason.clear();
    m_bEndSessionWhenIdle = false;
    const HostProfile profile = LoadProfile(CURRENT_PROFILE, QString());
    m_strHost = profile.m_strHost;
    m_strUser = profile.m_strUser;
    m_strPass = profile.m_strPass;
    m_strRemoteDir = profile.m_strRemoteDir;
    m_bPassive = profile.m_bPassive;
    m_bEpsvRefused = false;
    m_bListAllRefused = false;
    m_encryption = profile.m_encryption;
    m_bProtectData = false;
    m_controlTls = TlsState::None;
    m_strProfileLocalDir = profile.m_strLocalDir;
    // A profile without a local directory stays in the folder shown now.
    if (!m_strProfileLocalDir.isEmpty())
        m_strLocalDir = m_strProfileLocalDir;
    RefreshLocalList();
    UpdateStatusBar();
    window()->setWindowTitle(MAIN_TITLE + QStringLiteral(" - ") + profile.m_strProfile);
    // An SFTP session watches the server's silence itself, per call.
    const bool sftp = profile.m_protocol == Protocol::Sftp;
    m_control.SetInactivityLimit(sftp ? 0 : m_nTimeoutSeconds * 1000, [this] { OnServerSilent(); });
    if (sftp) {
        OpenSftpSession();
        return;
    }
    // A connection left over from the previous session (still closing, or closed by the
    // server) is never reused: the new session gets a connection of its own.
    if (CreateControlSocket() != SOCKET_DONE) {
        m_strStatus = QStringLiteral("Couldn't create the stream socket");
        AddLog(m_strStatus);
        m_pConnect->setText(QStringLiteral("Connect"));
        m_bSessionOpen = false;
        DropControlSocket();
        return;
    }
    StartConnection();
}

void CMainView::StartConnection() {
    const std::optional<HostAndPort> target = ParseHostAndPort(m_strHost);
    if (!target) {
        FailConnection(WSAEINVAL); // a port that is no port number
        return;
    }
    m_nServerPort = static_cast<std::uint16_t>(target->m_nPort);
    m_strServerHost = target->m_strHost;
    if (const std::optional<sockaddr_storage> literal = NumericSocketAddress(target->m_strHost)) {
        ConnectControlSocket({*literal});
        return;
    }
    // A name is looked up without freezing the window; the answer counts only for the
    // connection that asked.
    m_nServerLookupConnection = m_pControlSocket->Id();
    m_nServerLookup = m_hostLookup.Start(target->m_strHost, AF_UNSPEC);
}

void CMainView::OnServerResolved(const HostLookupResult& result) {
    if (!m_pControlSocket || m_pControlSocket->Id() != m_nServerLookupConnection)
        return;
    if (result.m_nError != 0) {
        FailConnection(result.m_nError);
        return;
    }
    ConnectControlSocket(result.m_addresses);
}

void CMainView::ConnectControlSocket(std::vector<sockaddr_storage> addresses) {
    for (sockaddr_storage& address : addresses)
        SetSocketAddressPort(address, m_nServerPort);
    m_serverAttempts.Reset(std::move(addresses));
    ConnectNextServerAddress();
}

void CMainView::ConnectNextServerAddress() {
    while (m_serverAttempts.ConnectNext(*m_pControlSocket) != SOCKET_DONE) {
        const int error = m_pControlSocket->m_nLastError;
        if (!m_serverAttempts.HasNext()) {
            FailConnection(error);
            return;
        }
        LogNextServerAddress(error);
    }
}

void CMainView::OnControlConnectFailed(int error) {
    if (!m_serverAttempts.HasNext()) {
        FailConnection(error);
        return;
    }
    LogNextServerAddress(error);
    ConnectNextServerAddress();
}

void CMainView::LogNextServerAddress(int error) {
    const std::string address = SocketAddressText(m_serverAttempts.LastTried());
    LogWithError(QStringLiteral("Couldn't connect to %1, trying the server's next address")
                     .arg(QString::fromStdString(address)),
                 error);
}

void CMainView::FailConnection(int error) {
    m_strStatus = QStringLiteral("Couldn't connect to the server");
    LogWithError(m_strStatus, error);
    ShowNoSession();
}

void CMainView::ShowNoSession() {
    m_pConnect->setText(QStringLiteral("Connect"));
    m_bSessionOpen = false;
    DropControlSocket();
    window()->setWindowTitle(MAIN_TITLE);
    UpdateStatusBar();
}

void CMainView::OnControlConnected() {
    CWaitCursor waitCursor;
    CBusyScope busy(this);
    m_bConnected = true;
    m_strStatus = QStringLiteral("Connected to server");
    UpdateStatusBar();
    const unsigned session = m_control.Session();
    if (!LogIn(m_strRemoteDir.toStdString())) {
        // A reply that never came because the user closed the session leaves the next
        // session's connection alone.
        if (session == m_control.Session())
            DropControlSocket();
        return;
    }
    if (ListRemoteDirectory() && session == m_control.Session()) {
        EnableRemoteButtons();
        BeginTransferQueue();
    }
}

bool CMainView::LogIn(const std::string& startDir) {
    const auto step = [this](const char* command, const QString& argument) {
        SendCommand(command, argument.toStdString());
        return ReadReply();
    };
    if (!ReadGreeting())
        return false;
    if (m_encryption != Encryption::Plain && !SecureControlConnection())
        return false;
    const bool userAccepted = step("USER ", m_strUser);
    if (ReplyCodeIs(m_strReply, "332")) {
        AddLog(QStringLiteral("Login failed: the server asks for an account, which Pelko does "
                              "not support"));
        return false;
    }
    if (!userAccepted)
        return false;
    // A server that needs no password says so with 230; the password is not sent then.
    if (!ReplyCodeIs(m_strReply, "230") && !step("PASS ", m_strPass))
        return false;
    if (m_pControlSocket && m_pControlSocket->Tls() && !ProtectDataConnections())
        return false;
    ReadServerFeatures();
    SendCommand("CWD ", startDir);
    return ReadReply();
}

bool CMainView::ReadGreeting() {
    m_bAwaitingGreeting = true;
    const unsigned session = m_control.Session();
    const bool greeted = ReadReply();
    m_bAwaitingGreeting = false;
    if (greeted || session != m_control.Session() || m_strReply.empty() || IsReplyStart(m_strReply))
        return greeted;
    // Something else listens on the port: waiting on would only wait for its own time limit.
    const QString logLine =
        m_strReply.compare(0, 4, "SSH-") == 0
            ? QStringLiteral("The server speaks SSH, not FTP: this profile needs SFTP (SSH), or "
                             "the server's FTP port")
            : QStringLiteral("The server's greeting is not an FTP reply: is this the server's "
                             "FTP port?");
    StopLogin(QStringLiteral("Not an FTP server"), logLine);
    EndSession(QStringLiteral("not an FTP server"));
    return false;
}

void CMainView::OnServerSilent() {
    const QString reason =
        m_bAwaitingGreeting
            ? QStringLiteral("no greeting from the server within %1 s").arg(m_nTimeoutSeconds)
            : QStringLiteral("no data from the server for %1 s").arg(m_nTimeoutSeconds);
    if (!m_bTransferFailed) {
        m_bTransferFailed = true;
        m_strTransferError = reason;
    }
    m_strStatus = QStringLiteral("Connection closed: %1").arg(reason);
    AddLog(m_strStatus);
    UpdateStatusBar();
    EndSession(reason);
}

void CMainView::ReleaseSession() {
    m_bSessionOpen = false;
    m_bLogInAgainDue = false;
    EndTransferQueue(m_strSessionEndReason.isEmpty() ? QStringLiteral("the session has ended")
                                                     : m_strSessionEndReason);
    m_bEndSessionWhenIdle = false;
    m_pConnect->setText(QStringLiteral("Connect"));
    FreeRemoteItems();
    m_pRemoteDirBox->clear();
    m_nBytesReceived = 0;
    m_nBytesSent = 0;
    DisableRemoteButtons();
    CloseListenSocket();
    CutDataConnection(); // before the file: its receive thread may be writing it
    m_pFile.reset();
}

void CMainView::EndSession(const QString& reason) {
    m_strSessionEndReason = reason;
    ReleaseSession();
    window()->setWindowTitle(MAIN_TITLE);
    DropControlSocket();
}

void CMainView::CloseSession() {
    m_strSessionEndReason = QStringLiteral("closed by the user");
    ReleaseSession();
    if (!m_pControlSocket && !m_pSftp)
        return;
    window()->setWindowTitle(MAIN_TITLE);
    const unsigned session = m_control.Session();
    // An operation still waiting (for a reply or for data) means the server is not done: its
    // QUIT answer would not come either, so the connection is just closed. An SFTP session
    // says goodbye as it ends.
    if (m_pControlSocket && m_bConnected && !m_control.HasReaders() && !IsBusy()) {
        SendCommand("QUIT", "");
        ReadReply();
        // The QUIT line may still be queued (a stray reply ended the read early): let it out.
        if (session == m_control.Session())
            m_control.WaitUntil([this] { return !m_control.HasCommandsInFlight(); }, QUIT_FLUSH_MS);
    }
    // A Connect pressed while QUIT was awaited has already replaced this connection.
    if (session != m_control.Session())
        return;
    DropControlSocket();
    m_strStatus = QStringLiteral("Disconnected");
}
