// Retrieving and sending one file: complete (end of its data, a positive final reply and the
// size it should have) or reported as failed before the next starts.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "local/local_directory.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"
#include "remote/remote_paths.h"
#include "session/log_text.h"
#include "transfer/copy_job.h"
#include "transfer/size_check.h"
#include "transfer/transfer_file.h"
#include "transfer/transfer_rules.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

bool CMainView::IsTextTransfer() const {
    return IsTextTransferOf(m_strTransferFile);
}

bool CMainView::IsTextTransferOf(std::string_view name) const {
    if (!m_bBinary)
        return true;
    return m_bAuto && HasTextEnding(name);
}

std::string CMainView::LocalFilePath(const QByteArray& name) const {
    return JoinLocalPath(LocalPathBytes(m_strLocalDir), name).toStdString();
}

bool CMainView::WriteFileBlock(const char* bytes, std::size_t length) {
    return m_pFile && m_pFile->Write(bytes, length);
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

void CMainView::LogNotStarted(std::size_t count) {
    AddLog(count == 1 ? QStringLiteral("Stopped: 1 more file not transferred")
                      : QStringLiteral("Stopped: %1 more files not transferred").arg(count));
}

QString CMainView::InterruptionReason(unsigned session) const {
    if (m_bQuitting)
        return QStringLiteral("closed by the user");
    if (session == m_control.Session() && !m_control.IsClosed() && (m_pControlSocket || m_pSftp))
        return {};
    return m_strSessionEndReason.isEmpty() ? QStringLiteral("connection closed")
                                           : m_strSessionEndReason;
}

CMainView::FileOutcome CMainView::RetrieveFile(const CopyItem& item, const std::string& localPath,
                                               std::uint64_t offset) {
    m_strTransferFile = item.m_strRemote;
    m_nTransferSize = item.m_bSizeKnown ? item.m_nSize : 0;
    m_nTransferOffset = offset;
    m_nBytesReceived = 0;
    const unsigned session = m_control.Session();
    const bool text = IsTextTransfer();
    BeginDataTransfer(false);
    m_pFile = CTransferFile::ForRetrieve(localPath, text, offset);
    if (!m_pFile) {
        ReportLocalFileRefused(errno);
        return FileOutcome::Failed;
    }
    SendCommand(text ? "TYPE A" : "TYPE I", "");
    bool completed = ReadReply() && OpenDataPort() && !m_bTransferFailed;
    if (completed && offset > 0 && !SendRest(offset)) {
        if (InterruptionReason(session).isEmpty()) {
            ReleaseFileTransfer(session);
            return FileOutcome::RestRefused;
        }
        return EndFileTransfer(false, session, 0, "received");
    }
    if (completed) {
        SendCommand("RETR ", item.m_strRemote);
        completed = ReadReply();
    }
    if (completed) {
        AcceptTransfer();
        completed = AwaitTransferEnd();
    }
    // An empty file has sent no block: it is made now that the server says it is complete. A
    // file that replaces another takes its place only now, and only with every byte.
    if (completed && m_pFile && !m_pFile->Create())
        FailTransfer(QStringLiteral("the local file cannot be created"));
    completed = completed && !m_bTransferFailed && InterruptionReason(session).isEmpty() &&
                CheckRetrievedSize(item, text);
    if (completed && m_pFile && !m_pFile->Commit())
        FailTransfer(QStringLiteral("the local file cannot be replaced (%1)")
                         .arg(QString::fromLocal8Bit(std::strerror(errno))));
    completed = completed && !m_bTransferFailed;
    return EndFileTransfer(completed, session, m_nBytesReceived, "received");
}

void CMainView::ReleaseFileTransfer(unsigned session) {
    // After the session's end the sockets are gone already, and may be a new session's.
    if (session == m_control.Session()) {
        CloseDataConnection();
        CloseListenSocket();
    }
    m_pFile.reset();
}

CMainView::FileOutcome CMainView::EndFileTransfer(bool completed, unsigned session,
                                                  std::uint64_t moved, const char* verb) {
    if (completed)
        ShowTransferProgress(moved, verb, true);
    ReleaseFileTransfer(session);
    ReportTransferEnd(completed, session);
    return completed ? FileOutcome::Done : FileOutcome::Failed;
}

bool CMainView::CheckRetrievedSize(const CopyItem& item, bool text) {
    const QString problem = RetrievedSizeProblem(
        m_nTransferOffset + m_nBytesReceived, text,
        item.m_bSizeKnown ? std::optional(item.m_nSize) : std::nullopt,
        [this, &item] { return m_features.m_bSize ? RemoteSize(item.m_strRemote) : std::nullopt; });
    if (problem.isEmpty())
        return true;
    FailTransfer(problem);
    return false;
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
    QList<QByteArray> names;
    for (const int row : m_pLocalList->SelectedRows())
        names << m_pLocalItems->At(row).m_strName;
    if (names.isEmpty())
        return;
    m_bJobLost = false;
    CCopyJob job;
    PlanSend(names, job);
    RunSendJob(job);
}

CMainView::FileOutcome CMainView::SendFile(const CopyItem& item, const std::string& remotePath,
                                           std::uint64_t offset) {
    m_strTransferFile = remotePath;
    m_nTransferSize = item.m_nSize;
    m_nTransferOffset = offset;
    m_nBytesReceived = 0;
    m_nBytesSent = 0;
    BeginDataTransfer(true);
    m_pFile = CTransferFile::OpenForSend(item.m_strLocal);
    if (!m_pFile && errno == EINVAL) {
        // A named pipe or device: opening it could wait for ever, and it has no size to send.
        ReportLocalFileRefused(errno);
        return FileOutcome::Failed;
    }
    if (!m_pFile) {
        ShowMessageBox(this, QStringLiteral("Cannot open the file %1 (%2)")
                                 .arg(LocalPathText(QByteArray::fromStdString(item.m_strRemote)),
                                      QString::fromLocal8Bit(std::strerror(errno))));
        return FileOutcome::Stop;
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
    // Where REST is refused, APPE adds to the server's file as well.
    const char* store = "STOR ";
    if (completed && offset > 0 && !SendRest(offset)) {
        completed = InterruptionReason(session).isEmpty();
        store = "APPE ";
    }
    if (completed) {
        SendCommand(store, remotePath);
        completed = ReadReply();
        // Only an APPE that follows a refused REST says that the server cannot resume.
        if (!completed && std::string_view(store) == "APPE " &&
            InterruptionReason(session).isEmpty() && !m_bTransferFailed) {
            ReleaseFileTransfer(session);
            return FileOutcome::RestRefused;
        }
    }
    if (completed) {
        const bool streamed = StreamFile(offset);
        // A server that could not open the data connection says so with its final reply; the
        // session's end says why itself.
        if (!streamed && !m_bTransferFailed && !m_control.Replies().HasLine() &&
            InterruptionReason(session).isEmpty())
            FailTransfer(QStringLiteral("the data connection ended early"));
        // The final reply is read whatever happened, so that it answers no later command.
        completed = ReadReply() && streamed && !m_bTransferFailed;
    }
    completed = completed && InterruptionReason(session).isEmpty();
    const QString sizeProblem = SentSizeProblem(offset + m_nBytesSent, m_nTransferSize);
    if (completed && !sizeProblem.isEmpty()) {
        FailTransfer(sizeProblem);
        completed = false;
    }
    return EndFileTransfer(completed, session, m_nBytesSent, "sent");
}

bool CMainView::StreamFile(std::uint64_t offset) {
    // The server may answer instead of connecting (425 after its 150, in active mode).
    const auto connected = [this] {
        return m_pDataSocket != nullptr || m_bDataEnded || m_control.Replies().HasLine();
    };
    if (!m_control.WaitUntil(connected) || m_bDataEnded || !m_pDataSocket)
        return false;
    if (m_pFile->Size() == offset) {
        EndSentData();
    } else if (const SocketResult started =
                   m_pDataSocket->SendFileOnThread(m_pFile->Fd(), offset, m_pFile->Size());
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
