/*
 * Runs a transfer queue over one to four worker connections, each a CTransferWorker numbered from
 * 1 per session. Begin stores the session factory and the count. Dispatch hands the next items to
 * idle connections or opens new ones up to the allowed count, and workers report back through
 * WorkerReport events handled in event(). A Finished report settles the item and dispatches again,
 * while an Unavailable report drops that connection and lowers the limit to those left. NoteChange
 * coalesces queue changes into at most one m_changed call per pace, except that an emptied queue
 * reports at once.
 */
#include "queue/queue_runner.h"

#include "engine/transfer_worker.h"

#include <QTimerEvent>
#include <algorithm>
#include <thread>

namespace {

// The totals are told at most this often while files move.
constexpr int CHANGE_PACE_MS = 250;

// keepTime is read when the task starts, so SetKeepTimes affects only tasks started afterwards.
TransferTask TaskOf(const QueueItem& item, bool keepTime) {
    TransferTask task;
    task.m_nId = item.m_nId;
    task.m_bRetrieve = item.m_bRetrieve;
    task.m_strLocal = item.m_strLocal;
    task.m_strRemote = item.m_strRemote;
    task.m_bText = item.m_bText;
    task.m_nOffset = item.m_nOffset;
    task.m_nSize = item.m_nSize;
    task.m_bSizeKnown = item.m_bSizeKnown;
    task.m_nSourceTime = item.m_nSourceTime;
    task.m_bKeepTime = keepTime;
    return task;
}

} // namespace

CQueueRunner::CQueueRunner(CTransferQueue& queue, Hooks hooks, QObject* parent)
    : QObject(parent), m_queue(queue), m_hooks(std::move(hooks)) {}

CQueueRunner::~CQueueRunner() {
    // Every worker is destroyed before the runner's own members are.
    CloseConnections();
}

void CQueueRunner::CloseConnections() {
    // Each worker cancels its transfer and says goodbye as it goes: all at once, so that closing
    // takes as long as the slowest, not as long as all of them together.
    std::vector<std::thread> closing;
    // Each worker is moved into its own thread and destroyed there, leaving only empty pointers in
    // the vector until the clear below.
    for (Connection& connection : m_connections)
        closing.emplace_back(
            [worker = std::move(connection.m_pWorker)]() mutable { worker.reset(); });
    for (std::thread& thread : closing)
        thread.join();
    m_connections.clear();
}

void CQueueRunner::Begin(SessionFactory factory, int connections) {
    CloseConnections();
    m_factory = std::move(factory);
    // Example: 0 becomes 1 and 7 becomes 4. The limit is reset too, so a limit lowered under an
    // earlier server is forgotten, and numbering starts again at 1.
    m_nWanted = std::clamp(connections, 1, 4);
    m_nLimit = m_nWanted;
    m_nNextNumber = 1;
    Dispatch();
}

void CQueueRunner::End(const QString& reason) {
    CloseConnections();
    m_factory = nullptr;
    // The files belong to this session's server: none may go to the next one unasked.
    std::vector<std::uint64_t> unfinished;
    for (int row = 0; row < m_queue.rowCount(); ++row) {
        const auto id = m_queue.index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong();
        const QueueItem* item = m_queue.Find(id);
        // Ids are gathered first and marked failed after the walk, so the queue is not changed
        // while its rows are being read.
        if (item->m_state == QueueState::Waiting || item->m_state == QueueState::Moving)
            unfinished.push_back(id);
    }
    for (const std::uint64_t id : unfinished)
        m_queue.Finish(id, QueueState::Failed, reason);
    NoteChange();
}

void CQueueRunner::SetConnections(int connections) {
    m_nWanted = std::clamp(connections, 1, 4);
    // A new setting also lifts a limit the server imposed earlier, so refused connections are
    // tried again.
    m_nLimit = m_nWanted;
    Dispatch();
}

void CQueueRunner::SetKeepTimes(bool keep) {
    m_bKeepTimes = keep;
}

void CQueueRunner::Add(std::vector<QueueItem> items) {
    m_queue.Add(std::move(items));
    NoteChange();
    Dispatch();
}

void CQueueRunner::Cancel(const std::vector<std::uint64_t>& ids) {
    StopTransfers(m_queue.Cancel(ids));
    NoteChange();
}

void CQueueRunner::CancelAll() {
    StopTransfers(m_queue.CancelAll());
    NoteChange();
}

void CQueueRunner::SetPaused(bool paused) {
    m_queue.SetPaused(paused);
    NoteChange();
    Dispatch();
}

void CQueueRunner::RetryFailed() {
    m_queue.RetryFailed();
    NoteChange();
    Dispatch();
}

void CQueueRunner::StopTransfers(const std::vector<std::uint64_t>& ids) {
    for (Connection& connection : m_connections) {
        // Only connections working on one of the ids are told; their later Cancelled reports
        // change nothing in the queue.
        if (connection.m_nTask != 0 &&
            std::find(ids.begin(), ids.end(), connection.m_nTask) != ids.end())
            connection.m_pWorker->Cancel(connection.m_nTask);
    }
}

void CQueueRunner::Dispatch() {
    if (!IsRunning())
        return;
    // The limit reaches 0 only when DropUnavailable has set it to a connection count of zero.
    if (m_nLimit == 0) {
        // The server takes no transfer connection: the browsing connection moves the files.
        if (m_queue.HasWork() && !m_queue.IsPaused() && m_hooks.m_noConnections)
            m_hooks.m_noConnections();
        return;
    }
    DropSpareConnections();
    for (;;) {
        // An idle connection is reused only while the count does not exceed the allowed number,
        // and a new one is opened only below it. Example: allowed 2 with 2 busy connections gives
        // none, and the loop ends.
        Connection* connection =
            m_connections.size() <= ConnectionsAllowed() ? IdleConnection() : nullptr;
        if (!connection && m_connections.size() < ConnectionsAllowed()) {
            const int number = m_nNextNumber++;
            m_connections.push_back(
                {std::make_unique<CTransferWorker>(number, m_factory, this), 0});
            connection = &m_connections.back();
        }
        if (!connection)
            break;
        const std::optional<QueueItem> item =
            m_queue.TakeNext(connection->m_pWorker->Number(), CTransferQueue::Clock::now());
        if (!item)
            break;
        if (!connection->m_pWorker->Run(TaskOf(*item, m_bKeepTimes))) {
            m_queue.GiveBack(item->m_nId); // the worker has ended; its report is on the way
            break;
        }
        // Marking the connection busy keeps IdleConnection from handing it another item on the
        // next pass.
        connection->m_nTask = item->m_nId;
        NoteChange();
    }
}

std::size_t CQueueRunner::ConnectionsAllowed() const {
    return static_cast<std::size_t>(std::min(m_nWanted, m_nLimit));
}

void CQueueRunner::DropSpareConnections() {
    const std::size_t wanted = ConnectionsAllowed();
    for (auto it = m_connections.begin();
         it != m_connections.end() && m_connections.size() > wanted;) {
        // Only idle connections are dropped; a busy one stays until its task finishes and a later
        // Dispatch removes it.
        if (it->m_nTask == 0)
            it = m_connections.erase(it);
        else
            ++it;
    }
}

CQueueRunner::Connection* CQueueRunner::IdleConnection() {
    for (Connection& connection : m_connections) {
        if (connection.m_nTask == 0)
            return &connection;
    }
    return nullptr;
}

CQueueRunner::Connection* CQueueRunner::FindConnection(int number) {
    for (Connection& connection : m_connections) {
        if (connection.m_pWorker->Number() == number)
            return &connection;
    }
    return nullptr;
}

bool CQueueRunner::event(QEvent* e) {
    // A report whose worker is gone, or whose task is no longer that connection's, is ignored
    // below, which drops late reports after a cancel or a close.
    if (e->type() != WorkerReport::EventType())
        return QObject::event(e);
    const auto* report = static_cast<const WorkerReport*>(e);
    Connection* connection = FindConnection(report->m_nWorker);
    switch (report->m_kind) {
    case WorkerReport::Kind::Log:
        if (m_hooks.m_log) {
            const QString mark = QStringLiteral("[%1] ").arg(report->m_nWorker);
            for (const QString& line : report->m_lines)
                m_hooks.m_log(mark + line);
        }
        break;
    case WorkerReport::Kind::Connected:
        break;
    case WorkerReport::Kind::Unavailable:
        if (connection)
            DropUnavailable(report->m_nWorker, report->m_nTask, report->m_strText);
        break;
    case WorkerReport::Kind::Progress:
        if (connection && connection->m_nTask == report->m_nTask) {
            m_queue.Progress(report->m_nTask, ProgressOf(report->m_nTask, report->m_nBytes),
                             CTransferQueue::Clock::now());
            NoteChange();
        }
        break;
    case WorkerReport::Kind::Finished:
        if (connection && connection->m_nTask == report->m_nTask)
            Finish(*connection, report->m_outcome, report->m_strText);
        break;
    }
    // Every report is consumed here, the ignored ones included.
    return true;
}

std::uint64_t CQueueRunner::ProgressOf(std::uint64_t task, std::uint64_t wireBytes) const {
    // A text file's count has the line ends added on the way: the queue counts the file's size.
    const QueueItem* item = m_queue.Find(task);
    if (item && item->m_bText && item->m_bSizeKnown)
        return std::min(wireBytes, item->m_nSize);
    return wireBytes;
}

void CQueueRunner::DropUnavailable(int number, std::uint64_t task, const QString& reason) {
    // The item goes back to the queue, and the limit becomes the number of connections left; for
    // example, 3 open with one refused leaves a limit of 2.
    m_queue.GiveBack(task);
    m_connections.erase(std::find_if(m_connections.begin(), m_connections.end(),
                                     [number](const Connection& connection) {
                                         return connection.m_pWorker->Number() == number;
                                     }));
    m_nLimit = static_cast<int>(m_connections.size());
    if (m_hooks.m_log)
        m_hooks.m_log(QStringLiteral("[%1] The server takes no further connection (%2); %3 "
                                     "transfer connection(s) go on")
                          .arg(QString::number(number), reason, QString::number(m_nLimit)));
    NoteChange();
    Dispatch();
}

void CQueueRunner::Finish(Connection& connection, WorkerReport::Outcome outcome,
                          const QString& reason) {
    const std::uint64_t task = connection.m_nTask;
    // Cleared before Dispatch so that this connection counts as idle and can take the next item.
    connection.m_nTask = 0;
    switch (outcome) {
    case WorkerReport::Outcome::Done:
        m_queue.Finish(task, QueueState::Done, QString());
        // The item is looked up after Finish, so the hook sees it as Finish left it.
        if (const QueueItem* item = m_queue.Find(task); item && m_hooks.m_landed)
            m_hooks.m_landed(*item);
        break;
    case WorkerReport::Outcome::Failed:
        m_queue.Finish(task, QueueState::Failed, reason);
        break;
    case WorkerReport::Outcome::Cancelled:
        break; // the item left the queue when it was cancelled
    }
    NoteChange();
    Dispatch();
    // The end of the queue shows at once, not at the next pace.
    if (!m_queue.HasWork() && m_hooks.m_changed) {
        m_bChangePending = false;
        m_changeTimer.stop();
        m_hooks.m_changed();
    }
}

void CQueueRunner::NoteChange() {
    m_bChangePending = true;
    // The timer is started only when it is not running, so steady changes do not push the tick
    // back; changes at 0 ms and 100 ms give one m_changed at 250 ms.
    if (!m_changeTimer.isActive())
        m_changeTimer.start(CHANGE_PACE_MS, this);
}

void CQueueRunner::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_changeTimer.timerId()) {
        QObject::timerEvent(e);
        return;
    }
    // A tick with nothing new stops the timer, so an idle queue costs no ticks; the next change
    // starts it again.
    if (!m_bChangePending) {
        m_changeTimer.stop();
        return;
    }
    m_bChangePending = false;
    if (m_hooks.m_changed)
        m_hooks.m_changed();
}
