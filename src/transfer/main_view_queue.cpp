// The transfer queue as the window drives it: a job's files go to the queue, which moves them on
// connections of their own while the user browses; the lists show what lands in them.

#include "session/main_view.h"

#include "engine/remote_session.h"
#include "platform/certificate_trust.h"
#include "queue/queue_pane.h"
#include "queue/queue_runner.h"
#include "queue/queue_settings.h"
#include "queue/settings_dialog.h"
#include "queue/transfer_queue.h"
#include "remote/remote_paths.h"
#include "session/host_address.h"
#include "transfer/copy_job.h"

#include <QSplitter>
#include <QTimer>

namespace {

// A list is read again at most this often while files land in its folder.
constexpr int LANDED_REFRESH_MS = 1000;
// Items go to the queue in batches while a job is planned, so that the first ones start early.
constexpr std::size_t QUEUE_BATCH = 200;

std::int64_t UnixSeconds(FILETIME time) {
    return time == 0 ? 0 : UnixFromFileTime(time);
}

} // namespace

void CMainView::CreateTransferQueue() {
    m_pQueue = new CTransferQueue(this);
    CQueueRunner::Hooks hooks;
    hooks.m_log = [this](const QString& line) { AddLog(line); };
    hooks.m_landed = [this](const QueueItem& item) { NoteLandedFile(item); };
    hooks.m_changed = [this] { ShowQueueProgress(); };
    hooks.m_noConnections = [this] { RunQueueOnBrowsingConnection(); };
    m_pRunner = new CQueueRunner(*m_pQueue, std::move(hooks), this);
    m_pQueuePane = new CQueuePane(m_pQueue, this);
    // Between the lists and the log: both stay in view.
    m_pLogSplitter->insertWidget(1, m_pQueuePane);
    m_pLogSplitter->setStretchFactor(1, 1);
    m_pLogSplitter->setStretchFactor(2, 1);
    WireQueuePane();
    m_landedRefresh.setSingleShot(true);
    m_landedRefresh.setInterval(LANDED_REFRESH_MS);
    connect(&m_landedRefresh, &QTimer::timeout, this, [this] { RefreshLandedLists(); });
}

void CMainView::WireQueuePane() {
    connect(m_pQueuePane, &CQueuePane::CancelRequested, this,
            [this](std::vector<std::uint64_t> ids) {
                CancelQueueItemOnBrowsing(ids);
                m_pRunner->Cancel(ids);
            });
    connect(m_pQueuePane, &CQueuePane::CancelAllRequested, this, [this] {
        CancelQueueItemOnBrowsing({m_nQueueItemOnBrowsing});
        m_pRunner->CancelAll();
    });
    connect(m_pQueuePane, &CQueuePane::PauseRequested, this,
            [this](bool paused) { m_pRunner->SetPaused(paused); });
    connect(m_pQueuePane, &CQueuePane::RetryFailedRequested, this,
            [this] { m_pRunner->RetryFailed(); });
    connect(m_pQueuePane, &CQueuePane::SettingsRequested, this, [this] { OnSettings(); });
    connect(m_pQueuePane, &CQueuePane::RemoveFinishedRequested, this, [this] {
        m_pQueue->RemoveFinished();
        ShowQueueProgress();
    });
}

void CMainView::OnSettings() {
    CSettingsDlg dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The count applies at once; where the files move, from the next login.
    if (m_pRunner->IsRunning())
        m_pRunner->SetConnections(SimultaneousTransfers());
}

void CMainView::CancelQueueItemOnBrowsing(const std::vector<std::uint64_t>& ids) {
    // The browsing connection's transfer stops as Close stops one: its data connection cut.
    if (m_nQueueItemOnBrowsing != 0 &&
        std::find(ids.begin(), ids.end(), m_nQueueItemOnBrowsing) != ids.end())
        FailTransfer(QStringLiteral("cancelled"));
}

bool CMainView::TransfersQueued() const {
    // The transfer connections reach files by absolute paths: without the folder the server
    // named, the files go on the browsing connection, where the relative paths hold.
    return m_pRunner && m_pRunner->IsRunning() && !m_strListedRemoteDir.empty() &&
           m_strListedRemoteDir.front() == '/';
}

std::optional<SessionSettings> CMainView::ProfileSessionSettings(int defaultPort) const {
    const std::optional<HostAndPort> target = ParseHostAndPort(m_strHost, defaultPort);
    if (!target)
        return std::nullopt;
    SessionSettings settings;
    settings.m_strHost = target->m_strHost;
    settings.m_nPort = target->m_nPort;
    settings.m_strUser = m_strUser.toStdString();
    settings.m_strPass = m_strPass.toStdString();
    settings.m_strStartDir = m_strRemoteDir.toStdString();
    settings.m_nTimeoutSeconds = m_nTimeoutSeconds;
    return settings;
}

void CMainView::BeginTransferQueue() {
    m_pRunner->SetKeepTimes(m_bKeepTimes);
    // SFTP files always move on connections of their own.
    if (m_pSftp) {
        if (const std::optional<SessionSettings> session = SftpSettings())
            m_pRunner->Begin(
                [session = *session](SessionLog log) {
                    return CreateSftpSession(session, std::move(log));
                },
                SimultaneousTransfers());
        return;
    }
    if (TransfersOnBrowsingConnection())
        return;
    std::optional<SessionSettings> settings = ProfileSessionSettings(FTP_PORT);
    if (!settings)
        return;
    SessionSettings& session = *settings;
    session.m_bPassive = m_bPassive;
    // Where the browsing connection got TLS with protected data, a transfer connection with
    // less is refused: the password and the files never go in the clear there. A login without
    // TLS (allowed by the profile) means the transfer connections go without too.
    const bool tls = m_pControlSocket && m_pControlSocket->Tls();
    session.m_encryption = !tls             ? Encryption::Plain
                           : m_bProtectData ? Encryption::Require
                                            : Encryption::Auto;
    session.m_strTrustedFingerprint = TrustedFingerprint(ServerName());
    m_pRunner->Begin(
        [session](SessionLog log) { return CreateFtpSession(session, std::move(log)); },
        SimultaneousTransfers());
}

void CMainView::EndTransferQueue(const QString& reason) {
    // Files of a job cut short by the end go nowhere.
    m_queueBatch.clear();
    if (m_pRunner)
        m_pRunner->End(reason);
}

void CMainView::QueueJobFile(const CopyItem& item, const std::string& path, std::uint64_t offset,
                             bool retrieve) {
    QueueItem queued;
    queued.m_bRetrieve = retrieve;
    queued.m_strLocal = retrieve ? path : item.m_strLocal;
    queued.m_strRemote = RemoteFilePath(m_strListedRemoteDir, retrieve ? item.m_strRemote : path);
    queued.m_nSize = item.m_nSize;
    queued.m_bSizeKnown = item.m_bSizeKnown;
    queued.m_nOffset = offset;
    queued.m_bText = IsTextTransferOf(item.m_strRemote);
    // A retrieve asks the server for the time where the listing gave none to the second.
    queued.m_nSourceTime = item.m_bExactTime ? UnixSeconds(item.m_ftModified) : 0;
    m_queueBatch.push_back(std::move(queued));
    if (m_queueBatch.size() >= QUEUE_BATCH)
        FlushQueueBatch();
}

void CMainView::QueueSkippedFile(const CopyItem& item, const QString& reason) {
    // In its place among the job's files.
    FlushQueueBatch();
    QueueItem skipped;
    skipped.m_bRetrieve = m_bJobRetrieves;
    skipped.m_strLocal = item.m_strLocal;
    skipped.m_strRemote = RemoteFilePath(m_strListedRemoteDir, item.m_strRemote);
    skipped.m_nSize = item.m_nSize;
    skipped.m_bSizeKnown = item.m_bSizeKnown;
    // The row says "Skipped" itself.
    const QString prefix = QStringLiteral("Skipped ");
    m_pQueue->AddSkipped(std::move(skipped),
                         reason.startsWith(prefix) ? reason.mid(prefix.size()) : reason);
}

void CMainView::FlushQueueBatch() {
    if (m_queueBatch.empty())
        return;
    m_pRunner->Add(std::move(m_queueBatch));
    m_queueBatch.clear();
}

void CMainView::NoteLandedFile(const QueueItem& item) {
    if (item.m_bRetrieve && ParentPath(item.m_strLocal) == ParentPath(LocalFilePath("name")))
        m_bLocalLanded = true;
    else if (!item.m_bRetrieve && ParentPath(item.m_strRemote) == m_strListedRemoteDir)
        m_bRemoteLanded = true;
    if (!m_pQueue->HasWork())
        RefreshLandedLists();
    else if (!m_landedRefresh.isActive())
        m_landedRefresh.start();
}

void CMainView::RefreshLandedLists() {
    if (m_bLocalLanded) {
        m_bLocalLanded = false;
        RefreshLocalList();
    }
    if (!m_bRemoteLanded)
        return;
    // The browsing connection is in use: the list is read once it is free.
    if (IsBusy() || !m_bRemoteReady) {
        m_landedRefresh.start();
        return;
    }
    m_bRemoteLanded = false;
    OnRemoteRefresh();
}

void CMainView::FailQueueWithoutConnections() {
    // The browsing connection moves no SFTP file: the waiting ones fail, and can be retried.
    const QString reason = QStringLiteral("the server takes no further connection");
    while (const std::optional<QueueItem> next =
               m_pQueue->TakeNext(0, CTransferQueue::Clock::now()))
        m_pQueue->Finish(next->m_nId, QueueState::Failed, reason);
    ShowQueueProgress();
}

void CMainView::ShowQueueProgress() {
    const CTransferQueue::Totals totals = m_pQueue->CurrentTotals(CTransferQueue::Clock::now());
    m_pQueuePane->RefreshTotals(CTransferQueue::Clock::now());
    m_nProgressPercent =
        totals.m_nBytes == 0 ? 0 : static_cast<int>(totals.m_nBytesDone * 100 / totals.m_nBytes);
    m_strJob = totals.m_nFiles == 0 ? QString()
                                    : CopyJobProgressText(totals.m_nDone, totals.m_nFiles,
                                                          totals.m_nBytesDone, totals.m_nBytes);
    UpdateStatusBarSoon();
}

void CMainView::RunQueueOnBrowsingConnection() {
    if (m_bQueueOnBrowsing)
        return;
    if (m_pSftp) {
        FailQueueWithoutConnections();
        return;
    }
    if (IsBusy() || !m_bRemoteReady) {
        // Another handler holds the connection: the queue goes on once it is free.
        QTimer::singleShot(LANDED_REFRESH_MS, this, [this] {
            if (m_pRunner->HasNoConnections())
                RunQueueOnBrowsingConnection();
        });
        return;
    }
    CBusyScope busy(this);
    m_bQueueOnBrowsing = true;
    const unsigned session = m_control.Session();
    while (InterruptionReason(session).isEmpty()) {
        const std::optional<QueueItem> next = m_pQueue->TakeNext(0, CTransferQueue::Clock::now());
        if (!next)
            break;
        m_nQueueItemOnBrowsing = next->m_nId;
        CopyItem item;
        item.m_strRemote = next->m_strRemote;
        item.m_strLocal = next->m_strLocal;
        item.m_nSize = next->m_nSize;
        item.m_bSizeKnown = next->m_bSizeKnown;
        item.m_ftModified = next->m_nSourceTime == 0 ? 0 : FileTimeFromUnix(next->m_nSourceTime);
        item.m_bExactTime = next->m_nSourceTime != 0;
        m_strTransferMode =
            next->m_bRetrieve ? QStringLiteral("Receiving File") : QStringLiteral("Sending File");
        const FileOutcome outcome = next->m_bRetrieve
                                        ? RetrieveFile(item, next->m_strLocal, next->m_nOffset)
                                        : SendFile(item, next->m_strRemote, next->m_nOffset);
        m_nQueueItemOnBrowsing = 0;
        if (!m_pQueue->Find(next->m_nId))
            continue; // cancelled meanwhile
        if (outcome == FileOutcome::Done) {
            if (next->m_bRetrieve)
                KeepRetrievedTime(item, next->m_strLocal);
            else
                KeepSentTime(item, next->m_strRemote);
            // Cancelled while its time was set: the file is there, the row is not.
            m_pQueue->Finish(next->m_nId, QueueState::Done, QString());
            if (const QueueItem* landed = m_pQueue->Find(next->m_nId))
                NoteLandedFile(*landed);
        } else {
            m_pQueue->Finish(next->m_nId, QueueState::Failed, TransferFailureReason(session));
        }
        ShowQueueProgress();
    }
    m_bQueueOnBrowsing = false;
}
