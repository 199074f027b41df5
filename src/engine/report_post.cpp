#include "report_post.h"

#include "engine/worker_report.h"

#include <QCoreApplication>
#include <pthread.h>

CReportPost::CReportPost(QObject* receiver, int worker)
    : m_pReceiver(receiver), m_nWorker(worker), m_thread([this] { PostLate(); }) {}

CReportPost::~CReportPost() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    const std::lock_guard lock(m_mutex);
    PostLines();
}

void CReportPost::AddLine(const QString& line) {
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_lines.isEmpty())
            m_held = std::chrono::steady_clock::now();
        m_lines << line;
        // A thread that counts already needs no wake: the wait of the oldest line counts.
        wake = !m_bWatching;
    }
    if (wake)
        m_wake.notify_all();
}

void CReportPost::Post(WorkerReport* report) {
    const std::lock_guard lock(m_mutex);
    PostLines();
    QCoreApplication::postEvent(m_pReceiver, report);
}

void CReportPost::PostLines() {
    if (m_lines.isEmpty())
        return;
    auto report = new WorkerReport(WorkerReport::Kind::Log, m_nWorker, 0);
    report->m_lines = std::exchange(m_lines, {});
    QCoreApplication::postEvent(m_pReceiver, report);
}

void CReportPost::PostLate() {
    ::pthread_setname_np(::pthread_self(), "pelko-log-post"); // tells it apart in top and perf
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_lines.isEmpty(); });
        if (m_bStop)
            return;
        m_bWatching = true;
        // A report may take the lines meanwhile; newer lines then wait from their own start.
        while (!m_bStop && !m_lines.isEmpty() &&
               std::chrono::steady_clock::now() < m_held + MAX_WAIT)
            m_wake.wait_until(lock, m_held + MAX_WAIT);
        m_bWatching = false;
        PostLines();
    }
}
