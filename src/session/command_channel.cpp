// The conversation on the control connection: one command line at a time, complete replies
// read while the event loop keeps running, every line in the log.

#include "session/log_text.h"
#include "session/main_view.h"
#include "session/reply_log_limit.h"

#include "platform/message_box.h"
#include "platform/wait_cursor.h"

#include <cstdlib>

namespace {

// Says, once, how many lines of a long reply the log left out.
void LogLeftOutLines(CMainView& view, CReplyLogLimit& shown) {
    if (const std::optional<QString> marker = shown.TakeMarker())
        view.AddLog(*marker);
}

} // namespace

void CMainView::SendCommand(const char* command, const std::string& argument) {
    m_strCommandError.clear();
    if (argument.find_first_of("\r\n") != std::string::npos) {
        // A line break would let the argument smuggle in a command of its own.
        AddLog(QStringLiteral("Command not sent: its argument contains a line break"));
        m_strCommandError = QStringLiteral("the name contains a line break");
        m_control.RefuseCommand();
        return;
    }
    LogInAgainIfDue();
    if (!m_pControlSocket) {
        m_strCommandError = QStringLiteral("not connected");
        m_control.RefuseCommand();
        return;
    }
    DiscardUnexpectedReplies();
    const std::string& line = m_control.AddCommand(command + argument + "\r\n");
    if (m_pControlSocket->QueueSend(static_cast<int>(line.size()), line.data()) != SOCKET_DONE) {
        m_strCommandError = QStringLiteral("the command could not be sent");
        m_control.RefuseCommand();
    }
}

void CMainView::DiscardUnexpectedReplies() {
    std::string line;
    bool cut = false;
    while (m_control.Replies().TakeLine(line, cut))
        AddLog(ReplyLogText(line, cut) + QStringLiteral(" (unexpected reply)"));
    m_control.Replies().StartReply();
}

bool CMainView::ReadReply() {
    // A read that ends without a reply must not leave an earlier one to be taken for its answer.
    m_strReply.clear();
    m_replyLines.clear();
    if (m_control.TakeRefusal() || !m_pControlSocket)
        return false;
    CWaitCursor waitCursor;
    CBusyScope busy(this);
    const CControlChannel::CReader reader(m_control);
    CReplyParser& replies = m_control.Replies();
    replies.StartReply();
    std::string line;
    bool cut = false;
    CReplyLogLimit shown;
    for (;;) {
        while (replies.TakeLine(line, cut)) {
            if (m_replyLines.size() < MAX_REPLY_LINES)
                m_replyLines.push_back(line);
            if (m_bAwaitingGreeting && replies.AtReplyStart() && !IsReplyStart(line)) {
                AddLog(ReplyLogText(line, cut));
                m_strReply = line; // no FTP reply: the caller tells what it was
                return false;
            }
            const bool ends = replies.EndsReply(line);
            if (ends)
                LogLeftOutLines(*this, shown);
            if (shown.Shows(ends))
                AddLog(ReplyLogText(line, cut));
            if (ends) {
                m_strReply = line;
                return IsPositiveReply(line);
            }
        }
        m_bControlData = false;
        if (!m_control.WaitUntil([this] { return m_bControlData; })) {
            LogLeftOutLines(*this, shown);
            return false;
        }
    }
}

void CMainView::TakeControlBlocks() {
    int length = 0;
    while (m_pControlSocket) {
        char* block = m_pControlSocket->TakeReceived(&length);
        if (!block)
            return;
        const CReplyParser::Overflow overflow =
            m_control.Replies().Append(std::string_view(block, static_cast<std::size_t>(length)));
        std::free(block);
        if (overflow == CReplyParser::Overflow::None)
            continue;
        m_strStatus = overflow == CReplyParser::Overflow::EndlessLine
                          ? QStringLiteral("Connection closed: the server sent a line longer "
                                           "than 1 MiB")
                          : QStringLiteral("Connection closed: the server sent more than 1 MiB "
                                           "of replies that nobody asked for");
        AddLog(m_strStatus);
        UpdateStatusBar();
        DropControlSocket();
    }
}

void CMainView::OnControlNotify(WPARAM code, LPARAM lParam) {
    switch (code) {
    case SOCK_SENT:
        LogSentCommand(lParam, false);
        break;
    case SOCK_SEND_FAILED:
        LogSentCommand(lParam, true);
        break;
    case SOCK_RECEIVED:
        // Taken at once, so that what waits for a reader is bounded by the parser.
        TakeControlBlocks();
        m_bControlData = true;
        break;
    case SOCK_RECV_ERROR:
        ShowMessageBox(this, QStringLiteral("Error Reading"));
        break;
    case SOCK_CONNECTED:
        // Only a session the user opened logs in.
        if (m_bSessionOpen && !m_bLoggingInAgain)
            OnControlConnected();
        else
            m_bConnected = true;
        break;
    case SOCK_CONNECT_FAILED:
        OnControlConnectFailed(int(lParam));
        break;
    case SOCK_CLOSED:
        OnControlClosed(int(lParam));
        break;
    case SOCK_TLS_READY:
        m_controlTls = TlsState::Ready;
        break;
    case SOCK_TLS_FAILED:
        m_controlTls = TlsState::Failed;
        break;
    default:
        break;
    }
}

void CMainView::OnControlClosed(int error) {
    m_bConnected = false;
    m_control.MarkClosed();
    if (error != 0) {
        m_strStatus = QStringLiteral("Connection to the server lost");
        LogWithError(m_strStatus, error);
    } else if (m_bSessionOpen) {
        m_strStatus = QStringLiteral("Connection closed by the server");
        AddLog(m_strStatus);
    } else {
        return;
    }
    UpdateStatusBar();
    if (!m_bSessionOpen)
        return;
    m_strSessionEndReason = error != 0 ? QStringLiteral("connection to the server lost")
                                       : QStringLiteral("connection closed by the server");
    // A handler waiting on the connection still reads what the server sent before it closed;
    // the session ends once that handler has unwound.
    if (IsBusy())
        m_bEndSessionWhenIdle = true;
    else if (m_bRemoteReady)
        KeepSessionForLogInAgain();
    else
        EndSession(m_strSessionEndReason);
}

void CMainView::LogSentCommand(LPARAM buffer, bool failed) {
    const std::optional<std::string> command =
        m_control.TakeCommand(reinterpret_cast<const char*>(buffer));
    if (!command)
        return;
    const QString line = CommandLogText(*command);
    if (!failed) {
        AddLog(line);
        return;
    }
    m_strStatus = QStringLiteral("Error sending data (%1)").arg(line);
    AddLog(m_strStatus);
    UpdateStatusBar();
}
