// The browsing connection that the server closed while nothing ran: the session stays open, and
// the next command logs in again with the same profile and returns to the folder shown.

#include "session/main_view.h"

#include "session/log_text.h"

void CMainView::KeepSessionForLogInAgain() {
    DropControlSocket();
    m_bLogInAgainDue = true;
    AddLog(QStringLiteral("The next remote action logs in again"));
}

void CMainView::LogInAgainIfDue() {
    if (m_bLogInAgainDue && !m_bLoggingInAgain && m_bSessionOpen)
        LogInAgain();
}

bool CMainView::LogInAgain() {
    m_bLogInAgainDue = false;
    const std::string dir =
        m_strListedRemoteDir.empty() ? m_strRemoteDir.toStdString() : m_strListedRemoteDir;
    AddLog(QStringLiteral("Logging in again to return to %1").arg(LogTextFromBytes(dir)));
    m_bLoggingInAgain = true;
    m_bEpsvRefused = false;
    m_bProtectData = false;
    m_controlTls = TlsState::None;
    bool loggedIn = CreateControlSocket() == SOCKET_DONE;
    if (loggedIn) {
        StartConnection();
        loggedIn = m_control.WaitUntil([this] { return m_bConnected; }) && LogIn(dir);
    }
    m_bLoggingInAgain = false;
    if (loggedIn)
        return true;
    // The command that asked for the login fails with "not connected"; the session ends once
    // the handler that sent it has unwound.
    DropControlSocket();
    m_strSessionEndReason = QStringLiteral("could not log in again");
    if (IsBusy())
        m_bEndSessionWhenIdle = true;
    else
        EndSession(m_strSessionEndReason);
    return false;
}
