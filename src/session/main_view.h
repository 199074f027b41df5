#pragma once

#include "filelist/file_items.h"
#include "filelist/file_list_model.h"
#include "net/stream_socket.h"
#include "net/winsock.h"
#include "platform/window_message.h"
#include "session/reply_parser.h"
#include "transfer/listing_parser.h"

#include <QBasicTimer>
#include <QString>
#include <QWidget>
#include <list>
#include <memory>
#include <optional>
#include <string>

class CFileListView;
class CStatusPanes;
class QAbstractButton;
class QComboBox;
class QGroupBox;
class QHostInfo;
class QListWidget;
class QProgressBar;
class QPushButton;

constexpr int TIMER_START = 1;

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

    // Local side.
    void ListLocalDirectory(QString dir);
    void RefreshLocalList();
    void OnLocalRefresh();
    void OnLocalDirChange();
    void OnLocalDblClk();
    void OnLocalNewFolder();
    bool OnLocalBeginLabelEdit();
    void OnLocalEndLabelEdit(const std::optional<QString>& text);
    void OnLocalDelete();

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
    QListWidget* m_pLog = nullptr;
    CLocalListModel* m_pLocalItems = nullptr;
    CRemoteListModel* m_pRemoteItems = nullptr;
    CStatusPanes* m_pStatusBar = nullptr;
    QProgressBar* m_progress = nullptr;

    std::string m_szLocalHost;
    QByteArray m_szOldLocalName; // the bytes of the entry being renamed
    // The local list's directory; a byte that is not UTF-8 is held as in LocalPathText.
    QString m_strLocalDir;
    QString m_strProfileLocalDir;
    QString m_strHost;
    QString m_strUser;
    QString m_strPass;
    QString m_strRemoteDir;
    QString m_strStatus;
    QString m_strBytes;
    std::string m_strReply;
    std::uint64_t m_nBytesReceived = 0;
    std::uint32_t m_dwLocalAddr = 0; // network byte order
    FILETIME m_ftYearStart = 0;
    bool m_bWinSockStarted = false;
    bool m_bControlData = false;
    bool m_bLocalNewFolder = false;
    bool m_bBinary = true;
    bool m_bAuto = true;
    bool m_bSessionOpen = false;
    bool m_bConnected = false;
    bool m_bQuitting = false;

    std::unique_ptr<CWinSock> m_pWinSock;
    CStreamSocket* m_pControlSocket = nullptr;

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    friend class CBusyScope;

    void CreateForm();
    void OpenSession();
    void CloseSession();
    void StartConnection();
    void FailConnection(int error);
    void OnControlConnected();
    void StartWinSockSession();
    void OnHostResolved(const QHostInfo& info);
    void OnMessage(unsigned msg, WPARAM wParam, LPARAM lParam, std::uint64_t source);
    void LogSentCommand(LPARAM buffer, bool failed);
    bool WaitForControlData(unsigned session);
    void TakeControlBlocks();
    void WriteOptions() const;
    void RecordLocalDirectory(const QString& dir);
    // The directory the local list shows: the selected entry of the local directory box.
    QByteArray SelectedLocalDirectory() const;
    // The status bar shows the status texts at its next update, after the running handler.
    void UpdateStatusBarSoon();

    QBasicTimer m_startTimer;
    bool m_bStatusUpdateQueued = false;
    int m_nBusyDepth = 0;
    int m_nReaders = 0;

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
