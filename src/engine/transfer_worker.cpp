#include "transfer_worker.h"

#include "engine/report_post.h"
#include "engine/worker_report.h"
#include "engine/worker_task.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

class CTransferWorker::Impl {
public:
    Impl(int number, const SessionFactory& makeSession, QObject* receiver);
    ~Impl();

    const int m_nNumber;

    bool IsBusy() const;
    bool Run(TransferTask task);
    void Cancel(std::uint64_t task);

private:
    // The thread: one task after another until the worker ends.
    void Serve();
    // Waits for the next task; nothing once the worker is to stop.
    std::optional<TransferTask> NextTask();
    // Waits for so long; false when the task was cancelled or the worker stops meanwhile.
    bool Pause(std::chrono::milliseconds pause);
    void Post(WorkerReport* report);

    // Before the session, which logs to it until its end.
    CReportPost m_post;
    const std::unique_ptr<IRemoteSession> m_pSession;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::chrono::steady_clock::time_point m_lastProgress; // the thread's own
    std::optional<TransferTask> m_next; // handed over, not yet taken by the thread
    std::uint64_t m_nRunning = 0;       // the task handed over or running; 0: none
    bool m_bCancelled = false;          // that task is to end as Cancelled
    bool m_bEnded = false;              // the server took no connection: no task is taken
    bool m_bStop = false;
    std::thread m_thread;
};

CTransferWorker::Impl::Impl(int number, const SessionFactory& makeSession, QObject* receiver)
    : m_nNumber(number), m_post(receiver, number),
      m_pSession(makeSession([this](const QString& line) { m_post.AddLine(line); })),
      m_thread([this] { Serve(); }) {}

CTransferWorker::Impl::~Impl() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
        m_pSession->Cancel();
    }
    m_wake.notify_all();
    m_thread.join();
}

bool CTransferWorker::Impl::IsBusy() const {
    const std::lock_guard lock(m_mutex);
    return m_nRunning != 0;
}

bool CTransferWorker::Impl::Run(TransferTask task) {
    {
        const std::lock_guard lock(m_mutex);
        if (task.m_nId == 0 || m_nRunning != 0 || m_bEnded || m_bStop)
            return false;
        m_nRunning = task.m_nId;
        m_bCancelled = false;
        m_next = std::move(task);
    }
    m_wake.notify_all();
    return true;
}

void CTransferWorker::Impl::Cancel(std::uint64_t task) {
    {
        const std::lock_guard lock(m_mutex);
        if (task == 0 || task != m_nRunning)
            return;
        m_bCancelled = true;
        m_pSession->Cancel();
    }
    m_wake.notify_all();
}

void CTransferWorker::Impl::Serve() {
    ::pthread_setname_np(::pthread_self(), "pelko-transfer"); // tells it apart in top and perf
    while (const std::optional<TransferTask> task = NextTask()) {
        CWorkerTask run(
            *m_pSession, m_nNumber, *task, [this](WorkerReport* report) { Post(report); },
            [this](const QString& line) { m_post.AddLine(line); },
            [this](std::chrono::milliseconds pause) { return Pause(pause); }, m_lastProgress);
        std::unique_ptr<WorkerReport> end = run.Run();
        const bool unavailable = end->m_kind == WorkerReport::Kind::Unavailable;
        {
            // Idle before the report arrives, so that its receiver can hand over the next task.
            const std::lock_guard lock(m_mutex);
            m_nRunning = 0;
            m_bEnded = unavailable;
        }
        Post(end.release());
        if (unavailable)
            break;
    }
    m_pSession->Close();
}

std::optional<TransferTask> CTransferWorker::Impl::NextTask() {
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_bStop || m_next; });
    if (m_bStop)
        return std::nullopt;
    // Under the lock: a Cancel for this task cannot be lost between here and its start.
    if (!m_bCancelled)
        m_pSession->ClearCancel();
    return std::exchange(m_next, std::nullopt);
}

bool CTransferWorker::Impl::Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, pause, [this] { return m_bStop || m_bCancelled; });
}

void CTransferWorker::Impl::Post(WorkerReport* report) {
    m_post.Post(report);
}

CTransferWorker::CTransferWorker(int number, const SessionFactory& makeSession, QObject* receiver)
    : m_pImpl(std::make_unique<Impl>(number, makeSession, receiver)) {}

CTransferWorker::~CTransferWorker() = default;

int CTransferWorker::Number() const {
    return m_pImpl->m_nNumber;
}

bool CTransferWorker::IsBusy() const {
    return m_pImpl->IsBusy();
}

bool CTransferWorker::Run(TransferTask task) {
    return m_pImpl->Run(std::move(task));
}

void CTransferWorker::Cancel(std::uint64_t task) {
    m_pImpl->Cancel(task);
}
