#pragma once

#include "engine/remote_session.h"
#include "engine/transfer_task.h"
#include "engine/worker_report.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// One task of a transfer worker, run to its end on the worker's thread: the connection made
// where there is none, the file moved, a connection lost in the middle made again and the file
// resumed (binary: from what the target holds; text: from the start) up to MAX_RETRIES times
// after a growing pause, and the source's time kept. Progress goes out at most every
// PROGRESS_INTERVAL on the connection, its files together, and each file's last count always:
// a small file then costs the window one wake-up, for its end.
class CWorkerTask {
public:
    static constexpr int MAX_RETRIES = 3;
    static constexpr std::chrono::milliseconds PROGRESS_INTERVAL{50};

    // post: sends a report to the window; log: a line of the connection's log, which goes with
    // the connection's next report. pause: waits for so long; false when the task was
    // cancelled meanwhile. lastTold: when the connection last told progress, kept up to date.
    CWorkerTask(IRemoteSession& session, int worker, const TransferTask& task,
                std::function<void(WorkerReport*)> post, SessionLog log,
                std::function<bool(std::chrono::milliseconds)> pause,
                std::chrono::steady_clock::time_point& lastTold);

    // The report that ends the task: Finished, or Unavailable when the server took no
    // connection for it before anything moved.
    std::unique_ptr<WorkerReport> Run();

    // The pause before retry number (1 and up).
    static std::chrono::milliseconds RetryPause(int retry);

private:
    // Connects where needed and moves the file, from offset on or, for a retry, from where the
    // last attempt left it; connectFailed tells whether no connection could be had.
    SessionResult Attempt(int retry, std::uint64_t& offset, bool& connectFailed);
    // Where a retry goes on: the start for text, else what the target holds.
    SessionResult ResumeOffset(std::uint64_t& offset);
    SessionResult Move(std::uint64_t offset);
    void TellProgress(std::uint64_t bytes, bool final);
    void KeepRetrievedTime();
    void KeepSentTime();
    std::unique_ptr<WorkerReport> Finished(WorkerReport::Outcome outcome, const QString& reason);
    void Log(const QString& line);

    IRemoteSession& m_session;
    const int m_nWorker;
    const TransferTask m_task;
    const std::function<void(WorkerReport*)> m_post;
    const SessionLog m_log;
    const std::function<bool(std::chrono::milliseconds)> m_pause;
    std::uint64_t m_nAttemptStart = 0; // where the latest attempt started
    std::uint64_t m_nBytes = 0;        // the file's bytes there, as last reported by the session
    std::uint64_t m_nToldBytes = 0;    // as last told to the window
    bool m_bTold = false;              // this task's progress was told
    std::chrono::steady_clock::time_point& m_lastTold;
};
