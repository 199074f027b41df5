#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QObject;
class WorkerReport;

// Posts the reports of one transfer connection to the window, in the order they are made, with
// its log lines gathered into batches: a line waits for the connection's next report, which
// takes it along in a Log report of its own just before, or for at most MAX_WAIT. A file of a
// few milliseconds then wakes the window once for its ending, not once for each of its lines.
// Any thread may add lines and post reports.
class CReportPost {
public:
    static constexpr std::chrono::milliseconds MAX_WAIT{40};

    CReportPost(QObject* receiver, int worker);
    // Posts the lines still held.
    ~CReportPost();
    CReportPost(const CReportPost&) = delete;
    CReportPost& operator=(const CReportPost&) = delete;

    void AddLine(const QString& line);
    // Takes the report; the lines held go first.
    void Post(WorkerReport* report);

private:
    // The thread that posts lines that have waited MAX_WAIT.
    void PostLate();
    // Under m_mutex.
    void PostLines();

    QObject* const m_pReceiver;
    const int m_nWorker;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    QStringList m_lines;                          // held, oldest first
    std::chrono::steady_clock::time_point m_held; // when the oldest came
    bool m_bWatching = false;                     // the thread counts the lines' wait
    bool m_bStop = false;
    std::thread m_thread;
};
