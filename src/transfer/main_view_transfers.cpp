// Retrieving and sending files: one file at a time, each complete (end of its data and a
// positive final reply) or reported as failed before the next starts.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "local/local_directory.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "remote/remote_paths.h"
#include "session/log_text.h"
#include "transfer/transfer_file.h"
#include "transfer/transfer_rules.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

bool CMainView::IsTextTransfer() const {
    if (!m_bBinary)
        return true;
    return m_bAuto && HasTextEnding(m_strTransferFile);
}

std::string CMainView::LocalFilePath(const QByteArray& name) const {
    return JoinLocalPath(LocalPathBytes(m_strLocalDir), name).toStdString();
}

bool CMainView::WriteFileBlock(const char* bytes, std::size_t length) {
    return m_pFile && m_pFile->Write(bytes, length);
}

void CMainView::EndFileTransfer() {
    m_pFile.reset();
    RefreshLocalList();
}

void CMainView::OnRetrieve() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    // Names, not rows: the list may be refilled while a file is transferred.
    std::vector<std::string> names;
    for (const int row : m_pRemoteList->SelectedRows())
        names.push_back(m_pRemoteItems->At(row).m_strName);
    RetrieveNames(names);
}

void CMainView::RetrieveNames(const std::vector<std::string>& queue) {
    if (IsBusy() || !m_bRemoteReady)
        return;
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    m_strTransferMode = QStringLiteral("Receiving File");
    m_nBytesSent = 0;
    const unsigned session = m_control.Session();
    for (std::size_t next = 0; next < queue.size(); ++next) {
        if (!InterruptionReason(session).isEmpty()) {
            LogNotStarted(queue.size() - next);
            return;
        }
        RetrieveFile(queue[next]);
    }
}

void CMainView::LogNotStarted(std::size_t count) {
    AddLog(count == 1 ? QStringLiteral("Stopped: 1 more file not transferred")
                      : QStringLiteral("Stopped: %1 more files not transferred").arg(count));
}

QString CMainView::InterruptionReason(unsigned session) const {
    if (m_bQuitting)
        return QStringLiteral("closed by the user");
    if (session == m_control.Session() && !m_control.IsClosed() && m_pControlSocket)
        return {};
    return m_strSessionEndReason.isEmpty() ? QStringLiteral("connection closed")
                                           : m_strSessionEndReason;
}

bool CMainView::RetrieveFile(const std::string& listedName) {
    // Names are bytes: a row that differs only in case is another file.
    const int row = m_pRemoteItems->RowNamed(listedName);
    if (row < 0)
        return false;
    const int image = m_pRemoteItems->RowImage(row);
    m_nTransferSize = m_pRemoteItems->At(row).m_nSize;
    // A link is read by its own name, which the server resolves; its target may lie elsewhere.
    const std::string name = image == IMG_LINK ? RemoteLinkName(listedName) : listedName;
    m_strTransferFile = name;
    if (image == IMG_FOLDER) {
        AddLog(QStringLiteral("Can't retrieve directory \"%1\"- Directory transfers not allowed")
                   .arg(LogTextFromBytes(name)));
        return false;
    }
    if (!IsPlainRemoteName(name)) {
        // A name with a path in it would write outside the local directory.
        AddLog(QStringLiteral("Skipped \"%1\": not a plain file name").arg(LogTextFromBytes(name)));
        return false;
    }
    m_nBytesReceived = 0;
    const unsigned session = m_control.Session();
    const bool text = IsTextTransfer();
    BeginDataTransfer(false);
    m_pFile = CTransferFile::ForRetrieve(LocalFilePath(QByteArray::fromStdString(name)), text);
    if (!m_pFile) {
        ReportLocalFileRefused(errno);
        return false;
    }
    SendCommand(text ? "TYPE A" : "TYPE I", "");
    bool completed = ReadReply() && OpenDataPort() && !m_bTransferFailed;
    if (completed) {
        SendCommand("RETR ", name);
        completed = ReadReply();
    }
    if (completed) {
        AcceptTransfer();
        completed = AwaitTransferEnd();
    }
    // An empty file has sent no block: it is made now that the server says it is complete. A
    // file that replaces another takes its place only now.
    if (completed && m_pFile && !m_pFile->Create())
        FailTransfer(QStringLiteral("the local file cannot be created"));
    if (completed && m_pFile && !m_bTransferFailed && !m_pFile->Commit())
        FailTransfer(QStringLiteral("the local file cannot be replaced (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
    completed = completed && !m_bTransferFailed && InterruptionReason(session).isEmpty();
    if (completed)
        ShowTransferProgress(m_nBytesReceived, "received", true);
    // After the session's end the sockets are gone already, and may be a new session's.
    if (session == m_control.Session()) {
        CloseDataConnection();
        CloseListenSocket();
    }
    ReportTransferEnd(completed, session);
    EndFileTransfer();
    return completed;
}

void CMainView::ReportLocalFileRefused(int error) {
    m_bTransferFailed = true;
    m_strTransferError = error == EINVAL ? QStringLiteral("the local name is not a regular file")
                                         : QStringLiteral("the local file cannot be used (%1)")
                                               .arg(QString::fromLocal8Bit(std::strerror(error)));
    ReportTransferEnd(false, m_control.Session());
}

void CMainView::OnSend() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    m_strTransferMode = QStringLiteral("Sending File");
    QList<QByteArray> queue;
    for (const int row : m_pLocalList->SelectedRows())
        queue << m_pLocalItems->At(row).m_strName;
    if (queue.isEmpty())
        return;
    const unsigned session = m_control.Session();
    for (qsizetype next = 0; next < queue.size(); ++next) {
        if (!InterruptionReason(session).isEmpty()) {
            LogNotStarted(static_cast<std::size_t>(queue.size() - next));
            return;
        }
        if (SendFile(queue[next]) == SendOutcome::Stop)
            return;
    }
    if (InterruptionReason(session).isEmpty())
        ListRemoteDirectory();
}

CMainView::SendOutcome CMainView::SendFile(const QByteArray& name) {
    const int row = m_pLocalItems->RowNamed(name);
    if (row < 0)
        return SendOutcome::Skipped;
    m_strTransferFile = name.toStdString();
    m_nTransferSize = m_pLocalItems->At(row).m_dwSize;
    m_nBytesReceived = 0;
    m_nBytesSent = 0;
    if (m_pLocalItems->RowImage(row) == IMG_FOLDER) {
        AddLog(QStringLiteral("Can't send directory \"%1\"- Directory transfers not allowed")
                   .arg(LocalPathText(name)));
        return SendOutcome::Stop;
    }
    BeginDataTransfer(true);
    m_pFile = CTransferFile::OpenForSend(LocalFilePath(name));
    if (!m_pFile && errno == EINVAL) {
        // A named pipe or device: opening it could wait for ever, and it has no size to send.
        ReportLocalFileRefused(errno);
        return SendOutcome::Skipped;
    }
    if (!m_pFile) {
        ShowMessageBox(this,
                       QStringLiteral("Cannot open the file %1 (%2)")
                           .arg(LocalPathText(name), QString::fromLocal8Bit(std::strerror(errno))));
        return SendOutcome::Stop;
    }
    m_nTransferSize = m_pFile->Size();
    const unsigned session = m_control.Session();
    bool completed = OpenDataPort();
    if (completed) {
        SendCommand(m_bBinary ? "TYPE I" : "TYPE A", "");
        completed = ReadReply();
    }
    // A data connection that has failed already would leave the server waiting for another.
    completed = completed && !m_bTransferFailed;
    if (completed) {
        SendCommand("STOR ", m_strTransferFile);
        completed = ReadReply();
    }
    if (completed) {
        const bool streamed = StreamFile();
        // A server that could not open the data connection says so with its final reply; the
        // session's end says why itself.
        if (!streamed && !m_bTransferFailed && !m_control.Replies().HasLine() &&
            InterruptionReason(session).isEmpty())
            FailTransfer(QStringLiteral("the data connection ended early"));
        // The final reply is read whatever happened, so that it answers no later command.
        completed = ReadReply() && streamed && !m_bTransferFailed;
    }
    completed = completed && InterruptionReason(session).isEmpty();
    if (completed)
        ShowTransferProgress(m_nBytesSent, "sent", true);
    if (session == m_control.Session()) {
        CloseDataConnection();
        CloseListenSocket();
    }
    ReportTransferEnd(completed, session);
    m_pFile.reset();
    return completed ? SendOutcome::Sent : SendOutcome::Skipped;
}

bool CMainView::StreamFile() {
    // The server may answer instead of connecting (425 after its 150, in active mode).
    const auto connected = [this] {
        return m_pDataSocket != nullptr || m_bDataEnded || m_control.Replies().HasLine();
    };
    if (!m_control.WaitUntil(connected) || m_bDataEnded || !m_pDataSocket)
        return false;
    if (m_pFile->Size() == 0) {
        EndSentData();
    } else if (const SocketResult started =
                   m_pDataSocket->SendFileOnThread(m_pFile->Fd(), 0, m_pFile->Size());
               started != SOCKET_DONE) {
        // A connection that has ended meanwhile says so itself.
        if (started == SOCKET_CALL_FAILED)
            FailTransfer(QStringLiteral("the file cannot be sent (%1)")
                             .arg(QString::fromLatin1(
                                 m_pWinSock->ErrorText(m_pDataSocket->m_nLastError, ""))));
        return false;
    }
    // The file is out once SOCK_FILE_DONE has ended the data connection; over TLS the server
    // closes it then, or says with its final reply that it has it all.
    return m_control.WaitUntil([this] { return m_bDataEnded || m_control.Replies().HasLine(); });
}

void CMainView::OnFileSendEnded(WPARAM code, LPARAM lParam) {
    if (code == SOCK_FILE_DONE) {
        ShowTransferProgress(m_nBytesSent, "sent", false);
        EndSentData();
        return;
    }
    const int error = static_cast<int>(lParam);
    FailTransfer(error == 0 ? QStringLiteral("the local file became shorter while it was sent")
                            : QStringLiteral("the local file cannot be read (%1)")
                                  .arg(QString::fromLocal8Bit(std::strerror(error))));
}

void CMainView::EndSentData() {
    // The end of the data connection tells the server that the file is complete; over TLS a
    // close without close_notify could be taken for a cut connection, and the connection stays
    // open until the server has read the end.
    if (m_pDataSocket && m_pDataSocket->Tls() && m_pDataSocket->QueueEndOfStream() == SOCKET_DONE)
        return;
    CloseDataConnection();
}

QString CMainView::TransferFailureReason(unsigned session) const {
    if (m_bTransferFailed && !m_strTransferError.isEmpty())
        return m_strTransferError;
    const QString interrupted = InterruptionReason(session);
    if (!interrupted.isEmpty())
        return interrupted;
    if (!m_strReply.empty())
        return LogTextFromBytes(m_strReply);
    return m_strCommandError.isEmpty() ? QStringLiteral("no reply from the server")
                                       : m_strCommandError;
}

void CMainView::ReportTransferEnd(bool completed, unsigned session) {
    m_nProgressPercent = 0;
    if (completed) {
        m_strStatus = QStringLiteral("Transfer complete.");
    } else {
        m_strStatus = QStringLiteral("Transfer of %1 failed (%2)")
                          .arg(LogTextFromBytes(m_strTransferFile), TransferFailureReason(session));
        AddLog(m_strStatus);
    }
    UpdateStatusBar();
}
