// The conversation on the control connection: one command line at a time, complete replies
// read while the event loop keeps running, every line in the log.

#include "session/log_text.h"
#include "session/main_view.h"

#include "platform/message_box.h"
#include "platform/wait_cursor.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QListWidget>
#include <cstdlib>

namespace {

// The line of a command buffer without its line end; a password never reaches the log.
std::string VisibleCommand(const std::string& buffer) {
    const std::string line = buffer.substr(0, buffer.find("\r\n"));
    return line.compare(0, 4, "PASS") == 0 ? std::string("PASS *****") : line;
}

// Counts the readers waiting on the control connection for as long as one runs.
class CReaderCount {
public:
    explicit CReaderCount(int& count) : m_nCount(count) { ++m_nCount; }
    ~CReaderCount() { --m_nCount; }
    CReaderCount(const CReaderCount&) = delete;
    CReaderCount& operator=(const CReaderCount&) = delete;

private:
    int& m_nCount;
};

} // namespace

void CMainView::AddLog(const QString& text) {
    auto* item = new QListWidgetItem(text, m_pLog);
    m_pLog->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void CMainView::SendCommand(const char* command, const std::string& argument) {
    if (argument.find_first_of("\r\n") != std::string::npos) {
        // A line break would let the argument smuggle in a command of its own.
        AddLog(QStringLiteral("Command not sent: its argument contains a line break"));
        m_bCommandRefused = true;
        return;
    }
    if (!m_pControlSocket) {
        m_bCommandRefused = true;
        return;
    }
    const std::string& line = m_commandsInFlight.emplace_back(command + argument + "\r\n");
    m_pControlSocket->QueueSend(static_cast<int>(line.size()), line.data());
}

bool CMainView::ReadReply() {
    if (m_bCommandRefused) {
        m_bCommandRefused = false;
        return false;
    }
    CWaitCursor waitCursor;
    CBusyScope busy(this);
    const CReaderCount reader(m_nReaders);
    const unsigned session = m_nControlSession;
    m_replyParser.StartReply();
    std::string line;
    for (;;) {
        while (m_replyParser.TakeLine(line)) {
            AddLog(LogTextFromBytes(line));
            if (m_replyParser.EndsReply(line)) {
                m_strReply = line;
                return IsPositiveReply(line);
            }
        }
        if (!WaitForControlData(session))
            return false;
        TakeControlBlocks();
    }
}

bool CMainView::WaitForControlData(unsigned session) {
    for (;;) {
        if (session != m_nControlSession || m_bQuitting || !m_pControlSocket)
            return false;
        if (m_bControlData)
            return true;
        if (m_bControlClosed)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void CMainView::TakeControlBlocks() {
    m_bControlData = false;
    int length = 0;
    while (char* block = m_pControlSocket->TakeReceived(&length)) {
        m_replyParser.Append(std::string_view(block, static_cast<std::size_t>(length)));
        std::free(block);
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
        m_bControlData = true;
        break;
    case SOCK_RECV_ERROR:
        ShowMessageBox(this, QStringLiteral("Error Reading"));
        break;
    case SOCK_CONNECTED:
        // Only a session the user opened logs in.
        if (m_bSessionOpen)
            OnControlConnected();
        else
            m_bConnected = true;
        break;
    case SOCK_CONNECT_FAILED:
        FailConnection(int(lParam));
        break;
    case SOCK_CLOSED:
        m_bConnected = false;
        m_bControlClosed = true;
        if (lParam != 0) {
            m_strStatus = QStringLiteral("Connection to the server lost");
            LogWithError(m_strStatus, int(lParam));
            UpdateStatusBar();
        }
        break;
    default:
        break;
    }
}

void CMainView::LogSentCommand(LPARAM buffer, bool failed) {
    const auto* data = reinterpret_cast<const char*>(buffer);
    for (auto it = m_commandsInFlight.begin(); it != m_commandsInFlight.end(); ++it) {
        if (it->data() != data)
            continue;
        const QString line = LogTextFromBytes(VisibleCommand(*it));
        m_commandsInFlight.erase(it);
        if (!failed) {
            AddLog(line);
            return;
        }
        m_strStatus = QStringLiteral("Error sending data (%1)").arg(line);
        AddLog(m_strStatus);
        UpdateStatusBar();
        return;
    }
}
