/*
 * Builds the main window around the view and the status panes, restores the last run's geometry
 * and splitter, and holds off closing while the view is busy. The constructor's order matters. The
 * status panes exist before the view receives them in OnInitialUpdate, and the default size and
 * position are set before the restore, so a saved geometry overrides them.
 */
#include "main_frame.h"

#include "app/frame_size.h"
#include "app/window_state.h"
#include "net/socket_messages.h"
#include "platform/message_box.h"
#include "session/main_view.h"
#include "session/status_panes.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>

CMainFrame::CMainFrame() {
    Q_INIT_RESOURCE(resources); // the icon lives in this static library
    setWindowTitle(QStringLiteral("Pelko"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("pelko"), QIcon(QStringLiteral(":/pelko.svg"))));
    SetSocketMessageHandler([](const QString& text) { ShowMessageBox(nullptr, text); });
    setMenuBar(new QMenuBar(this)); // holds no commands
    m_statusBar = new CStatusPanes(this);
    setStatusBar(m_statusBar);
    m_pView = new CMainView(this);
    setCentralWidget(m_pView);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        resize(FrameSizeForScreen(screen->size()));
    move(0, 0);
    m_bStateRestored = RestoreWindowState(*this, *m_pView->m_pLogSplitter);
    m_pView->OnInitialUpdate(m_statusBar);
}

void CMainFrame::Show() {
    if (m_bStateRestored)
        show();
    else
        showMaximized();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // Never destroy the view under a handler that waits: it unwinds first, then closes us.
    if (m_pView->IsBusy()) {
        m_pView->RequestQuit();
        event->ignore();
        return;
    }
    // State is saved only on a close that goes through, so a refused close saves nothing.
    SaveWindowState(*this, *m_pView->m_pLogSplitter);
    event->accept();
}
