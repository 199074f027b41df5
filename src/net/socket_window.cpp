/*
 * Bridges Qt's event loop to CStreamSocket. QSocketNotifiers on the descriptors call the socket's
 * OnReadReady, OnWriteReady or OnAcceptReady. WindowMessageEvents carrying WM_SOCKET_EVENT are
 * passed to OnSocketEvent. The notifiers are children of this object, so deleting it deletes them
 * too.
 */
#include "socket_window.h"

#include "net/stream_socket.h"

#include <QSocketNotifier>

CSocketWindow::CSocketWindow(CStreamSocket* pSocket) : m_pSocket(pSocket) {}

void CSocketWindow::WatchConnection(int fd) {
    m_pRead = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_pWrite = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Write readiness is wanted only while connecting or after a send blocked; left on, an idle
    // connected socket would report writable on every loop pass.
    m_pWrite->setEnabled(false);
    // Each notifier switches itself off before reporting: the socket switches it on again once
    // it has handled the event, as the asynchronous-select model re-arms after recv/send.
    connect(m_pRead, &QSocketNotifier::activated, this, [this] {
        m_pRead->setEnabled(false);
        m_pSocket->OnReadReady();
    });
    connect(m_pWrite, &QSocketNotifier::activated, this, [this] {
        m_pWrite->setEnabled(false);
        m_pSocket->OnWriteReady();
    });
}

void CSocketWindow::WatchListener(int fd) {
    m_pAccept = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pAccept, &QSocketNotifier::activated, this, [this] {
        m_pAccept->setEnabled(false);
        m_pSocket->OnAcceptReady();
    });
}

void CSocketWindow::SetReadWatch(bool on) {
    if (m_pRead)
        m_pRead->setEnabled(on);
}

void CSocketWindow::SetWriteWatch(bool on) {
    if (m_pWrite)
        m_pWrite->setEnabled(on);
}

void CSocketWindow::SetAcceptWatch(bool on) {
    if (m_pAccept)
        m_pAccept->setEnabled(on);
}

bool CSocketWindow::event(QEvent* e) {
    if (e->type() != WindowMessageEvent::EventType())
        return QObject::event(e);
    const auto* message = static_cast<WindowMessageEvent*>(e);
    // Other message numbers are swallowed: returning true still marks the event handled.
    if (message->m_nMsg == WM_SOCKET_EVENT)
        m_pSocket->OnSocketEvent(message->m_wParam, message->m_lParam);
    return true;
}
