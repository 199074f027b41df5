/*
 * Start-up, teardown, event routing and the upkeep of the status bar and buttons for the main
 * view. The constructor creates the socket library object and the status pace. OnInitialUpdate
 * reads the options, starts the socket library and the local host lookup, and arms a zero-interval
 * timer that clicks Connect once the event loop runs. Window messages come in through event():
 * host lookup answers go to OnHostResolved, and socket notices go to OnMessage, which drops news
 * from sockets no longer held. CBusyScope counts nested handlers that wait for the server; when
 * the outermost one unwinds, it runs a deferred session end, refreshes the buttons and carries out
 * a close that was asked for meanwhile.
 */
#include "session/main_view.h"

#include "queue/queue_runner.h"

#include "filelist/file_list_view.h"
#include "net/socket_address.h"
#include "platform/settings.h"
#include "platform/socket_errors.h"
#include "session/status_panes.h"
#include "transfer/transfer_file.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTimerEvent>
#include <algorithm>
#include <arpa/inet.h>
#include <unistd.h>

CMainView::CMainView(QWidget* parent)
    : QWidget(parent), m_pWinSock(std::make_unique<CWinSock>(257)),
      m_statusPace([this] { PaintStatusBar(); }) {
    CreateForm();
}

CMainView::~CMainView() {
    // Its connections end before anything they report to goes.
    delete m_pRunner;
    m_pRunner = nullptr;
    // Every socket is closed before Cleanup releases the socket library; the options are written
    // last, from the fields as the session left them.
    CloseDataConnection();
    CloseListenSocket();
    DropControlSocket(); // no QUIT: the program is going away
    m_pWinSock->Cleanup();
    WriteOptions();
}

void CMainView::OnInitialUpdate(CStatusPanes* statusBar) {
    m_pStatusBar = statusBar;
    m_nBytesReceived = 0;
    m_bControlData = false;
    m_bSessionOpen = false;
    m_bConnected = false;
    m_strBytes.clear();
    DisableRemoteButtons();
    m_progress = statusBar->Progress();
    m_ftYearStart = LocalYearStart();
    window()->setWindowTitle(MAIN_TITLE);
    CSettings settings;
    // A default of 1 means binary, Auto and keeping times are all on when nothing is stored yet.
    m_bBinary = settings.value(QStringLiteral("Options/Binary"), 1).toInt() != 0;
    m_bAuto = settings.value(QStringLiteral("Options/Auto"), 1).toInt() != 0;
    m_bKeepTimes = settings.value(QStringLiteral("Options/KeepTimes"), 1).toInt() != 0;
    m_pBinary->setChecked(m_bBinary);
    m_pAscii->setChecked(!m_bBinary);
    m_pAuto->setChecked(m_bAuto);
    {
        const QSignalBlocker unchanged(m_pKeepTimes); // read, not changed by the user
        m_pKeepTimes->setChecked(m_bKeepTimes);
    }
    // A negative stored value becomes 0, which means no limit; a stored -5 reads as 0.
    m_nTimeoutSeconds = std::max(0, settings.value(QStringLiteral("Options/Timeout"), 30).toInt());
    // The limit is given in milliseconds: the default 30 seconds gives 30000.
    m_control.SetInactivityLimit(m_nTimeoutSeconds * 1000, [this] { OnServerSilent(); });
    m_strLocalDir = QDir::homePath();
    RefreshLocalList();
    StartWinSockSession();
    // The timer fires only once the event loop turns; timerEvent stops it and clicks Connect, so
    // the first connection runs as an ordinary button press.
    m_startTimer.start(0, this);
}

void CMainView::StartWinSockSession() {
    // If Startup fails, or the library was already started, the method returns without logging or
    // looking anything up again.
    if (m_pWinSock->Startup() != 0 || m_bWinSockStarted)
        return;
    m_bWinSockStarted = true;
    m_strStatus = QStringLiteral("Winsock started OK");
    AddLog(QString::fromStdString(m_pWinSock->Description()) + QStringLiteral("    Started OK"));
    // The buffer is one byte longer than gethostname is allowed to fill, so a zero terminator
    // always remains.
    char name[65] = {};
    if (::gethostname(name, 64) != 0) {
        const int error = errno;
        m_strStatus = QStringLiteral("Local Host lookup failed");
        LogWithError(m_strStatus, SocketErrorFromErrno(error));
    } else {
        m_szLocalHost = name;
    }
    // The lookup runs even after gethostname failed, using m_szLocalHost as it stood. Its id is
    // kept so that OnHostResolved accepts only this lookup's answer.
    m_nLocalHostLookup = m_hostLookup.Start(m_szLocalHost, AF_INET);
}

void CMainView::OnHostResolved(const HostResolvedEvent& resolved) {
    // Only the latest lookup of each kind counts.
    if (resolved.m_wParam == m_nLocalHostLookup)
        OnLocalHostResolved(resolved.m_result);
    else if (resolved.m_wParam == m_nServerLookup)
        OnServerResolved(resolved.m_result);
}

void CMainView::OnLocalHostResolved(const HostLookupResult& result) {
    if (result.m_nError != 0) {
        m_strStatus = QStringLiteral("Local Host lookup failed");
        LogWithError(m_strStatus, result.m_nError);
    } else {
        // value_or(0) leaves the address at 0 when the first address yields no IPv4 host.
        m_dwLocalAddr = Ipv4Host(result.m_addresses.front()).value_or(0); // an IPv4 lookup
        const QString name = QString::fromStdString(result.m_strOfficialName);
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &m_dwLocalAddr, dotted, sizeof(dotted));
        const QString address = QString::fromLatin1(dotted);
        AddLog(QStringLiteral("Local Host name:  %1              Local IP address: %2")
                   .arg(name, address));
        m_strStatus = QStringLiteral("  %1   %2").arg(name, address);
    }
    UpdateStatusBarSoon();
}

bool CMainView::event(QEvent* e) {
    if (e->type() != WindowMessageEvent::EventType())
        return QWidget::event(e);
    const auto* message = static_cast<WindowMessageEvent*>(e);
    // Host lookup answers travel as a kind of window message and are recognised by their message
    // number before being cast down.
    if (message->m_nMsg == WM_HOST_RESOLVED)
        OnHostResolved(*static_cast<const HostResolvedEvent*>(message));
    else
        OnMessage(message->m_nMsg, message->m_wParam, message->m_lParam, message->m_nSource);
    // A message only asks for a paint: painting after every one would take the processor
    // from the transfers that send them.
    UpdateStatusBarSoon();
    return true;
}

void CMainView::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_startTimer.timerId())
        return QWidget::timerEvent(e);
    m_startTimer.stop();
    // Any other timer passes on to QWidget; this one is single-use, so it stops before the click.
    m_pConnect->click();
}

void CMainView::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, std::uint64_t source) {
    // Only news from one of the three sockets now held counts as activity for the inactivity
    // limit. Notices from sockets already dropped do not extend the wait.
    const bool current = (m_pControlSocket && source == m_pControlSocket->Id()) ||
                         (m_pDataSocket && source == m_pDataSocket->Id()) ||
                         (m_pListenSocket && source == m_pListenSocket->Id());
    if (current)
        m_control.NoteActivity();
    switch (msg) {
    case WM_CONTROL_NOTIFY:
        // Sent and failed buffers are ours whichever connection reports them; any other news
        // of a connection already dropped is stale.
        if (wParam == SOCK_SENT || wParam == SOCK_SEND_FAILED ||
            (m_pControlSocket && source == m_pControlSocket->Id()))
            OnControlNotify(wParam, lParam);
        break;
    case WM_LISTEN_NOTIFY:
        if (m_pListenSocket && source == m_pListenSocket->Id())
            OnListenNotify(wParam, lParam);
        break;
    case WM_DATA_NOTIFY:
        if (m_pDataSocket && source == m_pDataSocket->Id())
            OnDataNotify(wParam, lParam);
        break;
    default:
        break;
    }
}

void CMainView::LogWithError(const QString& text, int error) {
    AddLog(QStringLiteral("%1 ( %2)")
               .arg(text, QString::fromLatin1(m_pWinSock->ErrorText(error, ""))));
}

void CMainView::UpdateStatusBar() {
    // This is the immediate counterpart of UpdateStatusBarSoon, used where an operation's end
    // should show without delay.
    m_statusPace.Now();
}

void CMainView::PaintStatusBar() {
    OnUpdatePaneStatus();
    OnUpdatePaneBytes();
    if (m_progress)
        m_progress->setValue(m_nProgressPercent);
}

void CMainView::OnUpdatePaneStatus() {
    if (m_pStatusBar)
        m_pStatusBar->SetPaneText(0, m_strStatus);
}

void CMainView::OnUpdatePaneBytes() {
    // Pane 2 shows the byte count; the job text shows how far a copy job of several files has got.
    if (m_pStatusBar)
        m_pStatusBar->SetPaneText(2, m_strBytes);
    if (m_pStatusBar)
        m_pStatusBar->SetJobText(m_strJob);
}

void CMainView::UpdateStatusBarSoon() {
    m_statusPace.Soon();
}

void CMainView::EnableRemoteButtons() {
    m_bRemoteReady = true;
    ApplyButtonStates();
}

void CMainView::DisableRemoteButtons() {
    m_bRemoteReady = false;
    ApplyButtonStates();
}

void CMainView::ApplyButtonStates() {
    // While a command sequence waits for the server, nothing may start a second one.
    const bool ready = m_bRemoteReady && !IsBusy();
    // These remote controls are enabled only with a ready remote side and no handler running. For
    // example, during a transfer both Send and Retrieve stay disabled.
    for (QPushButton* button :
         {m_pRetrieve, m_pRemoteRefresh, m_pRemoteNewFolder, m_pRemoteDelete, m_pSend})
        button->setEnabled(ready);
    m_pRemoteDirBox->setEnabled(ready);
    for (ListAction action : {ListAction::Open, ListAction::Retrieve, ListAction::Rename,
                              ListAction::Delete, ListAction::NewFolder, ListAction::Refresh})
        m_pRemoteList->SetActionEnabled(action, ready);
    m_pLocalList->SetActionEnabled(ListAction::Send, ready);
    // A running transfer takes each file's local path from the directory shown: it stays put.
    m_pLocalDirBox->setEnabled(!IsBusy());
    m_pLocalList->SetActionEnabled(ListAction::Open, !IsBusy());
}

void CMainView::OnExit() {
    window()->close();
}

void CMainView::OnBinary() {
    m_pBinary->setChecked(true);
    m_pAscii->setChecked(false);
    m_bBinary = true;
}

void CMainView::OnAscii() {
    m_pBinary->setChecked(false);
    m_pAscii->setChecked(true);
    m_bBinary = false;
}

void CMainView::OnAuto() {
    m_bAuto = !m_bAuto;
    m_pAuto->setChecked(m_bAuto);
}

void CMainView::WriteOptions() const {
    CSettings settings;
    // Each flag is stored as 1 or 0, the form OnInitialUpdate reads back with toInt.
    settings.setValue(QStringLiteral("Options/Binary"), m_bBinary ? 1 : 0);
    settings.setValue(QStringLiteral("Options/Auto"), m_bAuto ? 1 : 0);
    settings.setValue(QStringLiteral("Options/KeepTimes"), m_bKeepTimes ? 1 : 0);
    settings.setValue(QStringLiteral("Options/Timeout"), m_nTimeoutSeconds);
    settings.setValue(QStringLiteral("Options/Show Hidden Files"), m_bShowHidden ? 1 : 0);
}

void CMainView::RequestQuit() {
    m_bQuitting = true;
    m_control.Quit();
}

CBusyScope::CBusyScope(CMainView* view) : m_pView(view) {
    // Only the outermost scope, as the depth goes from 0 to 1, applies the button states; nested
    // scopes only count.
    if (++m_pView->m_nBusyDepth == 1)
        m_pView->ApplyButtonStates();
}

CBusyScope::~CBusyScope() {
    // Inner scopes return here; the rest runs only when the depth drops back to 0.
    if (--m_pView->m_nBusyDepth != 0)
        return;
    // The flag is cleared before EndSession so the deferred end runs once. The buttons are applied
    // after it, so they reflect the ended session.
    if (m_pView->m_bEndSessionWhenIdle) {
        m_pView->m_bEndSessionWhenIdle = false;
        m_pView->EndSession(m_pView->m_strSessionEndReason);
    }
    m_pView->ApplyButtonStates();
    m_pView->UpdateStatusBar(); // an operation's end shows at once
    // The close is posted with zero delay, so it happens after the handler holding this scope has
    // returned, not inside its call stack.
    if (m_pView->m_bQuitting)
        QTimer::singleShot(0, m_pView->window(), &QWidget::close);
}

int CMainView::CreateControlSocket() {
    // Any earlier control socket is closed and its channel ended before the new socket and
    // m_control.Begin.
    DropControlSocket();
    m_pControlSocket = new CStreamSocket(this, WM_CONTROL_NOTIFY);
    m_bControlData = false;
    m_control.Begin();
    return m_pControlSocket->Open();
}

void CMainView::DropControlSocket() {
    // End is called only when a control socket or SFTP session was held, so a second drop (the
    // destructor after a session end) does not end the channel twice.
    const bool hadSession = m_pControlSocket || m_pSftp;
    if (m_pControlSocket) {
        m_pControlSocket->Close();
        delete m_pControlSocket;
        m_pControlSocket = nullptr;
    }
    m_pSftp.reset();
    if (hadSession)
        m_control.End();
    m_bConnected = false;
}
