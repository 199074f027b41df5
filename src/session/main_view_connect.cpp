// Opening and closing a session: the Connect dialog, the control connection, the login.

#include "session/main_view.h"

#include "platform/host_lookup.h"
#include "platform/socket_errors.h"
#include "platform/wait_cursor.h"
#include "profiles/connect_dialog.h"
#include "profiles/profile_store.h"
#include "session/host_address.h"

#include <QComboBox>
#include <QHostInfo>
#include <QPushButton>
#include <arpa/inet.h>

namespace {

const QString TITLE = QStringLiteral("Pelko v. 1.0");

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
    const HostProfile profile = LoadProfile(CURRENT_PROFILE, QString());
    m_strHost = profile.m_strHost;
    m_strUser = profile.m_strUser;
    m_strPass = profile.m_strPass;
    m_strRemoteDir = profile.m_strRemoteDir;
    m_strProfileLocalDir = profile.m_strLocalDir;
    // A profile without a local directory stays in the folder shown now.
    if (!m_strProfileLocalDir.isEmpty())
        m_strLocalDir = m_strProfileLocalDir;
    RefreshLocalList();
    UpdateStatusBar();
    window()->setWindowTitle(TITLE + QStringLiteral(" - ") + profile.m_strProfile);
    if (!m_pControlSocket && CreateControlSocket() != 0) {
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
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(target->m_nPort));
    address.sin_addr.s_addr = ::inet_addr(target->m_strHost.c_str());
    if (address.sin_addr.s_addr != INADDR_NONE) {
        if (m_pControlSocket->ConnectAddr(address) != 0)
            FailConnection(m_pControlSocket->m_nLastError);
        return;
    }
    // A name is looked up without freezing the window; the answer counts only for the
    // connection that asked.
    const std::uint64_t connection = m_pControlSocket->Id();
    QHostInfo::lookupHost(QString::fromStdString(target->m_strHost), this,
                          [this, connection, address](const QHostInfo& info) mutable {
                              if (!m_pControlSocket || m_pControlSocket->Id() != connection)
                                  return;
                              const HostLookupResult found = FirstIPv4Address(info);
                              if (!found.m_bFound) {
                                  FailConnection(found.m_nError);
                                  return;
                              }
                              address.sin_addr.s_addr = found.m_dwAddress;
                              if (m_pControlSocket->ConnectAddr(address) != 0)
                                  FailConnection(m_pControlSocket->m_nLastError);
                          });
}

void CMainView::FailConnection(int error) {
    m_strStatus = QStringLiteral("Couldn't connect to the server");
    LogWithError(m_strStatus, error);
    m_pConnect->setText(QStringLiteral("Connect"));
    m_bSessionOpen = false;
    DropControlSocket();
    window()->setWindowTitle(TITLE);
    UpdateStatusBar();
}

void CMainView::OnControlConnected() {
    CWaitCursor waitCursor;
    CBusyScope busy(this);
    m_bConnected = true;
    m_strStatus = QStringLiteral("Connected to server");
    UpdateStatusBar();
    const unsigned session = m_nControlSession;
    const auto step = [this](const char* command, const QString& argument) {
        SendCommand(command, argument.toStdString());
        return ReadReply();
    };
    if (!ReadReply() || !step("USER ", m_strUser) || !step("PASS ", m_strPass) ||
        !step("CWD ", m_strRemoteDir)) {
        // A reply that never came because the user closed the session leaves the next
        // session's connection alone.
        if (session == m_nControlSession)
            DropControlSocket();
    }
}

void CMainView::CloseSession() {
    m_bSessionOpen = false;
    m_pConnect->setText(QStringLiteral("Connect"));
    FreeRemoteItems();
    m_pRemoteDirBox->clear();
    m_nBytesReceived = 0;
    DisableRemoteButtons();
    if (!m_pControlSocket)
        return;
    window()->setWindowTitle(TITLE);
    // A reader already waiting means the server is not answering: its QUIT answer would not
    // come either, so the connection is just closed.
    if (m_bConnected && m_nReaders == 0) {
        SendCommand("QUIT", "");
        ReadReply();
    }
    DropControlSocket();
    m_strStatus = QStringLiteral("Disconnected");
}
