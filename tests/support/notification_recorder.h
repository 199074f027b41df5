#pragma once

#include "net/stream_socket.h"
#include "platform/window_message.h"

#include <QObject>
#include <string>
#include <vector>

// Owner of sockets under test: records every notification it is posted and, when given a
// socket, takes each received block the way the view does.
class NotificationRecorder : public QObject {
public:
    struct Notification {
        unsigned m_nMsg;
        WPARAM m_nCode;
        LPARAM m_lParam;
    };

    CStreamSocket* m_pTakeFrom = nullptr;
    std::vector<Notification> m_notifications;
    std::string m_received;

    int Count(WPARAM code) const;
    std::vector<LPARAM> Params(WPARAM code) const;

protected:
    bool event(QEvent* e) override;
};
