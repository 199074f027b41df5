#pragma once

#include "net/stream_socket.h"
#include "net/winsock.h"
#include "platform/window_message.h"
#include "session/reply_parser.h"

#include <QString>
#include <QWidget>
#include <list>
#include <memory>
#include <string>

class CStatusPanes;
class QListWidget;

// The program's only view and the owner of all session state.
class CMainView : public QWidget {
public:
    explicit CMainView(QWidget* parent = nullptr);
    ~CMainView() override;

    // Command channel.
    void AddLog(const QString& text);
    void SendCommand(const char* command, const std::string& argument);
    bool ReadReply();
    void OnControlNotify(WPARAM code, LPARAM lParam);
    void UpdateStatusBar();

    // Creates and opens the control socket for a new connection; the Open result.
    int CreateControlSocket();
    // Closes and deletes the control socket; a reader waiting on it ends with FALSE.
    void DropControlSocket();

    QListWidget* m_pLog = nullptr; // list 1000
    CStatusPanes* m_pStatusBar = nullptr;

    QString m_strStatus;
    std::string m_strReply;
    bool m_bControlData = false;
    bool m_bConnected = false;
    bool m_bQuitting = false;

    std::unique_ptr<CWinSock> m_pWinSock;
    CStreamSocket* m_pControlSocket = nullptr;

protected:
    bool event(QEvent* e) override;

private:
    void OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, std::uint64_t source);
    void LogSentCommand(LPARAM buffer, bool failed);
    bool WaitForControlData(unsigned session);
    void TakeControlBlocks();

    // Command lines queued on the control socket, kept until the socket reports them sent or
    // failed: a command formatted while another is still queued must not overwrite its buffer.
    std::list<std::string> m_commandsInFlight;
    bool m_bCommandRefused = false;
    bool m_bControlClosed = false;
    // Counts the control connections dropped so far, so that a reader notices that its
    // connection was replaced while it waited.
    unsigned m_nControlSession = 0;
    CReplyParser m_replyParser;
};
