#pragma once

#include <QObject>

class CStreamSocket;
class QSocketNotifier;

// The hidden message target of a CStreamSocket: receives WM_SOCKET_EVENT and owns the
// notifiers that watch the socket's descriptors. Deleting it discards every event still
// posted to it.
class CSocketWindow : public QObject {
public:
    explicit CSocketWindow(CStreamSocket* pSocket);

    // Watches a connected or connecting socket (read side on, write side off).
    void WatchConnection(int fd);
    void WatchListener(int fd);

    void SetReadWatch(bool on);
    void SetWriteWatch(bool on);
    void SetAcceptWatch(bool on);

protected:
    bool event(QEvent* e) override;

private:
    CStreamSocket* const m_pSocket;
    QSocketNotifier* m_pRead = nullptr;
    QSocketNotifier* m_pWrite = nullptr;
    QSocketNotifier* m_pAccept = nullptr;
};
