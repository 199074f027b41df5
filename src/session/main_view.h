#pragma once

#include "filelist/delete_question.h"
#include "filelist/file_items.h"
#include "filelist/file_list_model.h"
#include "net/connect_attempts.h"
#include "net/stream_socket.h"
#include "net/tls_context.h"
#include "net/winsock.h"
#include "platform/host_lookup.h"
#include "platform/window_message.h"
#include "profiles/profile_store.h"
#include "queue/transfer_queue.h"
#include "remote/browsing_session.h"
#include "session/control_channel.h"
#include "session/paint_pace.h"
#include "transfer/listing_parser.h"
#include "transfer/listing_rows.h"
#include "transfer/server_features.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CCopyJob;
class CQueuePane;
class CQueueRunner;
class CExistsPolicy;
enum class ExistsStep;
class CFileListView;
class CListComparison;
class CListFilterField;
class CListingFill;
struct CopyItem;
struct ExistsQuestion;
class CLogView;
class CTlsTransport;
class CTransferFile;
class CStatusPanes;
class QAbstractButton;
class QAction;
class QComboBox;
class QGroupBox;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSplitter;
class QUrl;

constexpr int TIMER_START = 1;

// The window title; a session adds " - <profile>".
inline const QString MAIN_TITLE = QStringLiteral("Pelko v. 1.0");

// The program's only view and the owner of all session state: the local list on the left,
// the remote list on the right, the log underneath.
class CMainView : public QWidget {
public:
    explicit CMainView(QWidget* parent = nullptr);
    ~CMainView() override;

    // Start-up, once the frame and its status bar exist.
    void OnInitialUpdate(CStatusPanes* statusBar);

    // Status bar and buttons.
    void UpdateStatusBar();
    void OnUpdatePaneStatus();
    void OnUpdatePaneBytes();
    void EnableRemoteButtons();
    void DisableRemoteButtons();

    // Buttons.
    void OnExit();
    void OnBinary();
    void OnAscii();
    void OnAuto();

    // Session.
    void OnConnect();

    // Command channel.
    void AddLog(const QString& text);
    // Logs "<text> ( <error text of the code>)".
    void LogWithError(const QString& text, int error);
    void SendCommand(const char* command, const std::string& argument);
    bool ReadReply();
    void OnControlNotify(WPARAM code, LPARAM lParam);

    // Creates and opens the control socket for a new connection; the Open result.
    int CreateControlSocket();
    // Closes and deletes the control socket; a reader waiting on it ends with FALSE.
    void DropControlSocket();

    // Data port and data connection.
    bool OpenDataPort();
    void OnListenNotify(WPARAM code, LPARAM lParam);
    void OnDataNotify(WPARAM code, LPARAM lParam);

    // Listing and file transfers.
    bool ListRemoteDirectory();
    void AppendListingBlock(std::string_view text);
    void FillRemoteList();
    void OnRetrieve();
    // Retrieves the remote entries of these names, one after the other, folders with all
    // they hold.
    void RetrieveNames(const std::vector<std::string>& names);
    void OnSend();
    void OnRemoteRefresh();
    bool IsTextTransfer() const;
    // Whether a file of this name moves as text, by the type buttons.
    bool IsTextTransferOf(std::string_view name) const;
    bool WriteFileBlock(const char* bytes, std::size_t length);

    // Local side.
    // Lists the directory entered last (EnterLocalDirectory) into the local list.
    void ListLocalDirectory(QString dir);
    void RefreshLocalList();
    void OnLocalRefresh();
    void OnLocalDirChange();
    void OnLocalDblClk();
    void OnLocalNewFolder();
    bool OnLocalBeginLabelEdit();
    void OnLocalEndLabelEdit(const std::optional<QString>& text);
    void OnLocalDelete();
    // The Delete key and the list's Delete entry: as the button, after the user has said yes.
    void OnLocalDeleteAction();

    // Remote side.
    void OnRemoteDblClk();
    void OnRemoteDirChange();
    void OnRemoteNewFolder();
    bool OnRemoteBeginLabelEdit();
    void OnRemoteEndLabelEdit(const std::optional<QString>& text);
    void OnRemoteDelete();
    // The Delete key and the list's Delete entry: as the button, after the user has said yes.
    void OnRemoteDeleteAction();

    // Keys and context menus of the lists, each wired to the handler of its button or of the
    // list's double-click.
    void WireLocalListActions();
    void WireRemoteListActions();
    // The lists' menu entry that turns keeping modification times on and off.
    void CreateKeepTimesOption();
    // What a drop onto a list does; nothing when the list does not take it. Rows from the
    // other list transfer that list's selection, as the buttons do.
    std::function<void()> LocalDropAction(const QMimeData* data);
    std::function<void()> RemoteDropAction(const QMimeData* data);
    // Sends the dropped files that lie in the local directory shown; logs every other one.
    void SendDroppedFiles(const QList<QUrl>& urls);

    // File list rows.
    bool AddLocalItem(const LocalFileItem& entry);
    bool AddDriveItem(const QString& root, int image);
    // Every row goes in at the top, where the sort that follows a fill finds it.
    bool AddRemoteItem(std::string name, std::uint64_t size, FILETIME modified, int kind);
    // Adds the row of one listing line, if the line names an entry.
    void ParseListLine(std::string_view line, const ListingClock& clock);
    void FreeLocalItems();
    void FreeRemoteItems();

    // True while a handler waits for the server; closing must wait until it has unwound.
    bool IsBusy() const { return m_nBusyDepth > 0; }
    // Asks the view to let the window close as soon as no handler runs any more.
    void RequestQuit();

    // Controls, by their numbers: buttons 1001, 1003 to 1011, type buttons 1019, 1021, 1024,
    // directory boxes 1015 and 1016, lists 1013 and 1014, the log 1000.
    QPushButton* m_pConnect = nullptr;
    QPushButton* m_pExit = nullptr;
    QPushButton* m_pLocalRefresh = nullptr;
    QPushButton* m_pLocalNewFolder = nullptr;
    QPushButton* m_pLocalDelete = nullptr;
    QPushButton* m_pSend = nullptr;
    QPushButton* m_pRetrieve = nullptr;
    QPushButton* m_pRemoteRefresh = nullptr;
    QPushButton* m_pRemoteNewFolder = nullptr;
    QPushButton* m_pRemoteDelete = nullptr;
    QPushButton* m_pBinary = nullptr;
    QPushButton* m_pAscii = nullptr;
    QPushButton* m_pAuto = nullptr;
    QComboBox* m_pLocalDirBox = nullptr;
    QComboBox* m_pRemoteDirBox = nullptr;
    CFileListView* m_pLocalList = nullptr;
    CFileListView* m_pRemoteList = nullptr;
    CLogView* m_pLog = nullptr;
    QSplitter* m_pLogSplitter = nullptr; // the file lists above, the log below
    CLocalListModel* m_pLocalItems = nullptr;
    CRemoteListModel* m_pRemoteItems = nullptr;
    CStatusPanes* m_pStatusBar = nullptr;
    QProgressBar* m_progress = nullptr;
    QAction* m_pKeepTimes = nullptr;
    // The panes' options: hidden entries shown (one setting for both lists), a name filter
    // above each list, the comparison of the two folders with its legend.
    void CreatePaneOptions();
    void OnShowHidden(bool on);
    QAction* m_pShowHidden = nullptr;
    QAction* m_pCompare = nullptr;
    CListFilterField* m_pLocalFilter = nullptr;
    CListFilterField* m_pRemoteFilter = nullptr;
    CListComparison* m_pComparison = nullptr;
    QWidget* m_pCompareLegend = nullptr;
    bool m_bShowHidden = false;
    bool m_bListAllRefused = false; // this session's server refused "LIST -a"
    // The transfer queue, its list and what runs it.
    CTransferQueue* m_pQueue = nullptr;
    CQueuePane* m_pQueuePane = nullptr;
    CQueueRunner* m_pRunner = nullptr;

    std::string m_szLocalHost;
    QByteArray m_szOldLocalName;   // the bytes of the entry being renamed
    std::string m_szOldRemoteName; // the server's bytes of the entry being renamed
    // The local list's directory; a byte that is not UTF-8 is held as in LocalPathText.
    QString m_strLocalDir;
    QString m_strProfileLocalDir;
    QString m_strHost;
    QString m_strUser;
    QString m_strPass;
    QString m_strRemoteDir;
    QString m_strStatus;
    QString m_strBytes;
    QString m_strJob; // where a copy job of several files stands
    std::string m_strReply;
    std::uint64_t m_nBytesReceived = 0;
    std::uint32_t m_dwLocalAddr = 0; // network byte order
    FILETIME m_ftYearStart = 0;
    bool m_bWinSockStarted = false;
    bool m_bControlData = false;
    bool m_bLocalNewFolder = false;
    bool m_bRemoteNewFolder = false;
    bool m_bBinary = true;
    bool m_bAuto = true;
    bool m_bSessionOpen = false;
    bool m_bConnected = false;
    bool m_bQuitting = false;

    std::unique_ptr<CWinSock> m_pWinSock;
    CStreamSocket* m_pControlSocket = nullptr;
    CStreamSocket* m_pListenSocket = nullptr;
    CStreamSocket* m_pDataSocket = nullptr;
    sockaddr_storage m_dataAddr{};
    // TLS: what the profile asks for, and whether data connections are protected.
    Encryption m_encryption = Encryption::Plain;
    bool m_bProtectData = false;
    // Passive mode: the profile asks for it; EPSV refused once means PASV for the session.
    bool m_bPassive = false;
    bool m_bEpsvRefused = false;
    std::unique_ptr<CTransferFile> m_pFile;
    QString m_strTransferMode;
    std::string m_strTransferFile; // the server's bytes
    std::uint64_t m_nTransferSize = 0;
    std::uint64_t m_nBytesSent = 0;
    // What the server said it can do (FEAT), for this session.
    ServerFeatures m_features;
    // The server refused REST in this session: no resume is offered any more.
    bool m_bRestRefused = false;
    // Retrieved files get the server's time, sent files keep theirs on the server.
    bool m_bKeepTimes = true;
    // The lines of the last reply read, at most MAX_REPLY_LINES of them.
    std::vector<std::string> m_replyLines;
    static constexpr std::size_t MAX_REPLY_LINES = 1000;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    friend class CBusyScope;

    void CreateForm();
    // Transfers.
    void BeginDataTransfer(bool accepted);
    bool AwaitTransferEnd();
    void AcceptTransfer();
    void FailTransfer(const QString& reason);
    void CloseDataConnection();
    // Closes a data connection whose transfer did not end: a send's with a reset, so that the
    // server sees a cut transfer, not a complete file.
    void CutDataConnection();
    void CloseListenSocket();
    // Passive mode: asks the server for a data port and connects to it at the control
    // connection's peer; false, logged, if that cannot be done.
    bool OpenPassiveConnection();
    std::optional<std::uint16_t> AskPassivePort();
    bool ConnectPassivePort(std::uint16_t port);
    void TakeDataBlocks();
    void StartReceiveThread();
    void HandBlocksToFile();
    void OnDataClosed(int error);
    // The send thread has sent the whole file (SOCK_FILE_DONE), or the file failed.
    void OnFileSendEnded(WPARAM code, LPARAM lParam);
    // One file of a copy job: its end, or the REST that the server refused before anything
    // moved; Stop where the job cannot go on (the local file cannot be opened for a send).
    enum class FileOutcome { Done, Failed, RestRefused, Stop };
    FileOutcome RetrieveFile(const CopyItem& item, const std::string& localPath,
                             std::uint64_t offset);
    FileOutcome SendFile(const CopyItem& item, const std::string& remotePath, std::uint64_t offset);
    bool StreamFile(std::uint64_t offset);
    // Closes a file transfer's connections (those of the session it began in) and its file.
    void ReleaseFileTransfer(unsigned session);
    // The end of one file's transfer: its final count shown, all released, its end reported.
    FileOutcome EndFileTransfer(bool completed, unsigned session, std::uint64_t moved,
                                const char* verb);
    // The retrieve's bytes match the file's size where it is known; false (failed) otherwise.
    bool CheckRetrievedSize(const CopyItem& item, bool text);
    // Copy jobs: the steps of a selection, found by walking folders, then run in order.
    void PlanRetrieve(const std::vector<std::string>& names, CCopyJob& job);
    void PlanRemoteFolder(const std::string& remote, const std::string& local, int depth,
                          CCopyJob& job);
    void PlanRemoteEntry(const RemoteFileItem& entry, const std::string& folder,
                         const std::string& localFolder, int depth, CCopyJob& job);
    void PlanSend(const QList<QByteArray>& names, CCopyJob& job);
    // What the server holds, by path relative to the directory shown.
    using RemoteFiles = std::map<std::string, RemoteFileItem>;
    void RunRetrieveJob(const CCopyJob& job);
    void RunSendJob(const CCopyJob& job);
    enum class JobStep { Next, Stop };
    // Runs a job's steps in order until it ends or cannot go on; logs the files never started.
    void RunJobSteps(const CCopyJob& job,
                     const std::function<void(const CopyItem& folder)>& makeFolder,
                     const std::function<JobStep(const CopyItem& file)>& moveFile);
    JobStep RetrieveJobFile(const CopyItem& item, CExistsPolicy& policy);
    JobStep SendJobFile(const CopyItem& item, CExistsPolicy& policy, RemoteFiles& existing);
    // Makes the remote folder of a send; where it exists already, learns the files it holds.
    // False when it exists and what it holds cannot be learnt.
    bool MakeSendFolder(const CopyItem& item, RemoteFiles& existing);
    // What to do with an existing target: the job's earlier answer, else the user's.
    ExistsStep DecideExisting(const ExistsQuestion& question, CExistsPolicy& policy);
    void MakeLocalFolder(const CopyItem& item);
    JobStep SkipJobFile(const CopyItem& item, const QString& logLine);
    // Where one file of a job goes: what is there already, whether a name is taken, how a
    // path shows, the transfer itself and what follows a complete one.
    struct JobTarget {
        struct Found {
            std::uint64_t m_nSize;
            FILETIME m_ftModified;
            std::string m_strPartial; // what an earlier retrieve left, when that is what is there
        };
        bool m_bRetrieve = true;
        bool m_bResumable = false; // as far as the file and the transfer type go
        std::function<std::optional<Found>(const std::string& path)> m_find;
        std::function<bool(const std::string& path)> m_taken;
        std::function<QString(const std::string& path)> m_shown;
        std::function<FileOutcome(const std::string& path, std::uint64_t offset)> m_move;
        // The source's time, to the second, or 0.
        std::function<FILETIME()> m_sourceTime;
        // Where a resume goes on: the target's exact size, or nothing where it is not known.
        std::function<std::optional<std::uint64_t>(const std::string& path, const Found& found)>
            m_resumeFrom;
        std::function<void(const std::string& path)> m_done;
    };
    // Moves one file of a job to path, after asking what to do with a target that is there, and
    // asking again when the server cannot resume.
    JobStep RunJobFile(const CopyItem& item, std::string path, CExistsPolicy& policy,
                       const JobTarget& target);
    // The transfer queue: its list in the window, and the runner that moves its files.
    void CreateTransferQueue();
    void WireQueuePane();
    void OnSettings();
    // Stops the browsing connection's transfer of a queue item among ids.
    void CancelQueueItemOnBrowsing(const std::vector<std::uint64_t>& ids);
    // Whether a job's files go to the queue (transfer connections for this session).
    bool TransfersQueued() const;
    // The session has logged in: the queue moves files to its server from now on.
    void BeginTransferQueue();
    void EndTransferQueue(const QString& reason);
    // One file of a job for the queue, to path (the target: local for a retrieve, relative
    // remote for a send), from offset on.
    void QueueJobFile(const CopyItem& item, const std::string& path, std::uint64_t offset,
                      bool retrieve);
    void FlushQueueBatch();
    // A file of a job that was skipped shows in the queue with the reason.
    void QueueSkippedFile(const CopyItem& item, const QString& reason);
    // A file the queue moved has arrived: the list of its folder is read again, if shown.
    void NoteLandedFile(const QueueItem& item);
    void RefreshLandedLists();
    void ShowQueueProgress();
    // The server takes no transfer connection: the browsing connection moves the waiting files.
    void RunQueueOnBrowsingConnection();
    void FailQueueWithoutConnections();
    void BeginJobProgress(const CCopyJob& job);
    void ShowJobProgress(std::uint64_t fileBytes);
    void EndJobProgress();
    // The rows of a remote folder, by its path relative to the directory shown; nothing (logged)
    // when it cannot be listed. The list shown stays as it is.
    std::optional<std::vector<RemoteRow>> ListRemoteFolder(const std::string& remote);
    // MLSD of the path where the server has it, else LIST of the current directory, over a
    // data connection; the rows go to the remote list or to m_walkRows.
    bool ReceiveListing(const std::string& path, bool toPane);
    // Server facts.
    void ReadServerFeatures();
    // The facts MLST gives for a remote path; nothing when it is refused or says nothing.
    std::optional<ListingEntry> RemoteFacts(const std::string& remote);
    std::optional<std::uint64_t> RemoteSize(const std::string& remote);
    // The size the server gives now (SIZE, else MLST); nothing where it gives none.
    std::optional<std::uint64_t> ExactRemoteSize(const std::string& remote);
    // A remote file's time to the second: MLSD's, else MDTM's; 0 where neither is to be had.
    FILETIME ExactRemoteTime(const std::string& remote, const RemoteFileItem& listed);
    FILETIME ExactRemoteTime(const std::string& remote, const CopyItem& item);
    // Whether the job may take its next step: the session goes on and the job was not lost.
    bool JobGoesOn(unsigned session) const {
        return InterruptionReason(session).isEmpty() && !m_bJobLost;
    }
    // The modification time MDTM gives; 0 when refused or unreadable.
    FILETIME RemoteModifiedTime(const std::string& remote);
    void KeepRetrievedTime(const CopyItem& item, const std::string& localPath);
    void KeepSentTime(const CopyItem& item, const std::string& remotePath);
    bool SendRest(std::uint64_t offset);
    void ReportTransferEnd(bool completed, unsigned session);
    QString TransferFailureReason(unsigned session) const;
    // The transfer's local file could not be had; logged as the transfer's failure.
    void ReportLocalFileRefused(int error);
    // moved: this transfer's bytes; a resumed file's earlier ones are added to them.
    void ShowTransferProgress(std::uint64_t moved, const char* verb, bool now);
    // The count of received bytes: a listing's in the status bar, a retrieve's progress.
    void ShowReceivedCount();
    // Waits until the rows of the listing that has ended are in the list.
    bool AwaitListingRows();
    // Puts the sorted rows into the list, if the listing is still the one wanted.
    void ShowListingRows(const std::weak_ptr<CListingFill>& finished);
    // Puts a listing's rows in the remote list, without hidden ones unless they are shown.
    void ShowRemoteRows(std::vector<RemoteRow> rows);
    void ApplyButtonStates();
    // Sends a change of directory and lists the directory it leads to; false if it is refused.
    bool ChangeRemoteDirectory(const char* command, const std::string& argument);
    // Selects the remote directory box's entry of the directory listed last.
    void ShowListedRemoteDirectory();
    // Adds the directory listed last to the remote directory box, and selects it.
    void NoteListedRemoteDirectory();
    // The profile's values for a session of the engine; nothing when the host names no valid
    // port.
    std::optional<SessionSettings> ProfileSessionSettings(int defaultPort) const;
    // The same for SFTP, with what this run was told for its logins.
    std::optional<SessionSettings> SftpSettings() const;
    void OpenSftpSession();
    // Connects and logs in, asking the user what the session cannot decide alone; false
    // (logged, the session closed) when no login came of it.
    bool ConnectSftp(SessionSettings settings);
    // Asks the user about the server's key or the passphrase of a key; true when the login is
    // to be tried again with the answer.
    bool AnswerSftpQuestion(const SessionResult& result, SessionSettings& settings);
    void FailSftpLogin(const QString& status, const QString& reason);
    // Runs one call of the session while the window waits; a connection lost ends the session
    // once the handler has unwound.
    SessionResult RunOnSftp(CBrowsingSession::Call call);
    // The same for a step of the user's, after logging in again where the server had closed the
    // idle connection.
    SessionResult RunSftpStep(CBrowsingSession::Call call);
    // Lists the absolute folder into the remote list; it becomes the folder shown.
    bool ListSftpFolder(const std::string& folder);
    bool ChangeSftpFolder(const char* command, const std::string& argument);
    // The rows of a folder by its path relative to the folder shown.
    std::optional<std::vector<RemoteRow>> ListSftpRows(const std::string& remote);
    std::optional<std::uint64_t> SftpSize(const std::string& remote);
    // Whether the server's listings give times to the second (MLSD, SFTP), not LIST's minutes.
    bool RemoteTimesExact() const { return m_features.m_bMlst || m_pSftp; }
    // Whether a link can be deleted as a link: SFTP says what a link is, FTP does not.
    bool RemovesLinks() const { return m_pSftp != nullptr; }
    // The label edit's typed name, if it is one to send: not empty, not the old one, one line.
    std::optional<std::string> TypedRemoteName(const std::optional<QString>& text);
    bool MakeRemoteFolder(const std::string& name);
    bool RenameRemoteEntry(const std::string& from, const std::string& to);
    void RemoveNamelessRemoteRow();
    // Deletes the named entries; each is found again by name, a name no longer listed skipped.
    void DeleteLocalEntries(const QByteArray& dir,
                            const std::vector<DeleteEntry<QByteArray>>& entries);
    void DeleteRemoteEntries(const std::vector<DeleteEntry<std::string>>& entries);
    // The path of an entry of the local directory, as the file system's bytes.
    std::string LocalFilePath(const QByteArray& name) const;
    void OpenSession();
    void CloseSession();
    // Ends the session without QUIT (the server closed it, or went silent): the remote side is
    // cleared, the sockets dropped, and the button reads "Connect" again.
    void EndSession(const QString& reason);
    // What every end of a session does to the window and the transfer in progress.
    void ReleaseSession();
    // Why the session that an operation began in can carry it no further; empty while it can.
    QString InterruptionReason(unsigned session) const;
    // Logs how many names of a selection were never started once an operation stopped.
    void LogNotStarted(std::size_t count);
    // The server sent nothing for as long as the inactivity limit allows: the operation waiting
    // for it fails and the session ends.
    void OnServerSilent();
    // The server's greeting; false (logged) for no greeting or one that is no FTP reply.
    bool ReadGreeting();
    void StartConnection();
    void FailConnection(int error);
    // A connection attempt has ended without a session: the button reads "Connect" again.
    void ShowNoSession();
    void OnControlConnected();
    // Greeting, AUTH TLS where the profile asks for it, USER, PASS (unless USER was enough),
    // PBSZ and PROT over TLS, and CWD startDir; false at the first failure.
    bool LogIn(const std::string& startDir);
    // The server closed the idle browsing connection: the next command logs in again.
    void KeepSessionForLogInAgain();
    // Connects and logs in again, back in the folder listed last; false (the session ends once
    // no handler runs) when that fails.
    bool LogInAgain();
    // Logs in again where the server closed the idle connection; the first step of every
    // command and data connection.
    void LogInAgainIfDue();
    // TLS.
    // AUTH TLS, the handshake and the server's certificate; false ends the login.
    bool SecureControlConnection();
    // A server without (part of) TLS: false ends the login when the profile requires TLS, else
    // the warning is logged and the login goes on.
    bool RefuseWithoutTls(const QString& missing, const QString& warning);
    // Shows the status, logs the line and returns false, which ends the login.
    bool StopLogin(const QString& status, const QString& logLine);
    // True when the trust store vouches for the certificate, or its fingerprint is trusted for
    // this server, or the user trusts it now.
    bool AcceptServerCertificate(const CTlsTransport& tls);
    bool ProtectDataConnections();
    // Makes the new data connection the client end of a TLS connection; false, logged, if not.
    bool StartDataTls();
    void OnDataTlsFailed();
    // Ends a sent file's data: over TLS close_notify goes first, then the connection closes.
    void EndSentData();
    // "host:port" of the server, with an IPv6 literal in brackets.
    QString ServerName() const;
    // Tries the server's addresses in turn, at the port of the Host field.
    void ConnectControlSocket(std::vector<sockaddr_storage> addresses);
    void ConnectNextServerAddress();
    // A failed connect moves on to the server's next address; after the last the session fails.
    void OnControlConnectFailed(int error);
    void LogNextServerAddress(int error);
    void StartWinSockSession();
    void OnHostResolved(const HostResolvedEvent& resolved);
    void OnLocalHostResolved(const HostLookupResult& result);
    void OnServerResolved(const HostLookupResult& result);
    // Takes the control socket's received blocks into the reply parser; ends a connection whose
    // server sends more than the parser keeps.
    void TakeControlBlocks();
    // Logs replies that arrived although no command asked for them, and drops them, so that
    // the next reply read answers the next command.
    void DiscardUnexpectedReplies();
    void OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, std::uint64_t source);
    void LogSentCommand(LPARAM buffer, bool failed);
    void OnControlClosed(int error);
    void WriteOptions() const;
    void RecordLocalDirectory(const QString& dir);
    // Enters m_strLocalDir, or else the home directory with a message saying so.
    void EnterLocalDirectory();
    // The directory the local list shows: the selected entry of the local directory box.
    QByteArray SelectedLocalDirectory() const;
    // The status bar shows the status texts at its next paint, which comes at most every 40 ms.
    void UpdateStatusBarSoon();
    // Shows the status texts and the progress bar's value now.
    void PaintStatusBar();

    // The data connection of the running listing or transfer.
    bool m_bDataEnded = false;
    bool m_bReceiveThreadTried = false; // for this transfer's data connection
    bool m_bTransferAccepted = false;
    bool m_bTransferFailed = false;
    QString m_strTransferError;
    std::vector<std::string> m_heldBlocks; // data that came before the server accepted
    std::size_t m_nHeldBytes = 0;
    std::shared_ptr<CListingFill> m_pListing; // being received or sorted
    bool m_bListingToPane = true;             // else its rows go to m_walkRows
    std::vector<RemoteRow> m_walkRows;
    // A resumed transfer's bytes that were there before it started.
    std::uint64_t m_nTransferOffset = 0;
    // The copy job running: its files and bytes, and those done before the current file.
    bool m_bJobShown = false;
    // The job cannot go on (the server's directory was lost, or the walk grew too large).
    bool m_bJobLost = false;
    std::size_t m_nJobFile = 0;
    std::size_t m_nJobFiles = 0;
    std::uint64_t m_nJobBytesDone = 0;
    std::uint64_t m_nJobBytes = 0;
    int m_nProgressPercent = 0; // the progress bar's value at the next paint
    bool m_bRemoteReady = false;
    // The session's end, as a transfer interrupted by it reports it.
    QString m_strSessionEndReason;
    // The server closed the connection while a handler ran: the session ends once it unwinds.
    bool m_bEndSessionWhenIdle = false;
    // Why the last command was not sent; empty once one is.
    QString m_strCommandError;
    bool m_bAwaitingGreeting = false;
    bool m_bLogInAgainDue = false;
    bool m_bLoggingInAgain = false;
    // How long a wait for the server may see nothing from it; 0: no limit.
    int m_nTimeoutSeconds = 30;
    std::string m_strListedRemoteDir; // the server's bytes, from its last PWD reply
    // A passive data connection being made: connected, or the error code that ended it.
    bool m_bDataConnected = false;
    int m_nDataConnectError = 0;

    QBasicTimer m_startTimer;
    CPaintPace m_statusPace;
    int m_nBusyDepth = 0;

    CControlChannel m_control;
    CHostLookup m_hostLookup{this};
    std::uint64_t m_nLocalHostLookup = 0;
    // The lookup of the server's name, and the connection it is for.
    std::uint64_t m_nServerLookup = 0;
    std::uint64_t m_nServerLookupConnection = 0;
    std::uint16_t m_nServerPort = 0;
    std::string m_strServerHost; // as the Host field names it
    std::unique_ptr<CTlsContext> m_pTlsContext;
    enum class TlsState { None, Pending, Ready, Failed };
    TlsState m_controlTls = TlsState::None;
    CConnectAttempts m_serverAttempts;

    std::vector<QueueItem> m_queueBatch;
    QTimer m_landedRefresh;
    bool m_bLocalLanded = false;
    bool m_bRemoteLanded = false;
    bool m_bQueueOnBrowsing = false;
    bool m_bJobRetrieves = true; // the direction of the job being planned
    std::uint64_t m_nQueueItemOnBrowsing = 0;

    // SFTP: the browsing connection's session, and what this run was told for its logins.
    std::unique_ptr<CBrowsingSession> m_pSftp;
    QString m_strAcceptedHostKey; // for this session
    std::string m_strKeyPassphrase;
    bool m_bPassphraseDeclined = false;
};

// Marks a handler that may wait for the server: while one runs, the window does not close
// under it; once the last one has unwound, a close asked for meanwhile goes ahead.
class CBusyScope {
public:
    explicit CBusyScope(CMainView* view);
    ~CBusyScope();
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

private:
    CMainView* const m_pView;
};
