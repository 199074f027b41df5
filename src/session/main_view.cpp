#include "session/main_view.h"

#include "session/status_panes.h"

#include <QListWidget>
#include <QVBoxLayout>

CMainView::CMainView(QWidget* parent) : QWidget(parent) {
    m_pLog = new QListWidget(this);
    m_pLog->setObjectName(QStringLiteral("1000"));
    m_pLog->setAccessibleName(QStringLiteral("Log"));
    m_pLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pLog->setUniformItemSizes(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pLog);
    m_pWinSock = std::make_unique<CWinSock>(257);
}

CMainView::~CMainView() { DropControlSocket(); }

bool CMainView::event(QEvent* e) {
    if (e->type() != WindowMessageEvent::EventType())
        return QWidget::event(e);
    const auto* message = static_cast<WindowMessageEvent*>(e);
    OnMessage(message->m_nMsg, message->m_wParam, message->m_lParam, message->m_nSource);
    return true;
}

void CMainView::OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, std::uint64_t source) {
    switch (msg) {
    case WM_CONTROL_NOTIFY:
        // Sent and failed buffers are ours whichever connection reports them; any other news
        // of a connection already dropped is stale.
        if (wParam == SOCK_SENT || wParam == SOCK_SEND_FAILED ||
            (m_pControlSocket && source == m_pControlSocket->Id()))
            OnControlNotify(wParam, lParam);
        break;
    default:
        break;
    }
}

void CMainView::UpdateStatusBar() {
    if (!m_pStatusBar)
        return;
    m_pStatusBar->SetPaneText(0, m_strStatus);
}

void CMainView::DropControlSocket() {
    if (m_pControlSocket) {
        m_pControlSocket->Close();
        delete m_pControlSocket;
        m_pControlSocket = nullptr;
        ++m_nControlSession;
    }
    m_bConnected = false;
}

int CMainView::CreateControlSocket() {
    DropControlSocket();
    m_pControlSocket = new CStreamSocket(this, WM_CONTROL_NOTIFY);
    m_bControlData = false;
    m_bControlClosed = false;
    m_replyParser.Clear();
    return m_pControlSocket->Open();
}
