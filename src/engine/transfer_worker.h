#pragma once

#include "engine/remote_session.h"
#include "engine/transfer_task.h"

#include <functional>
#include <memory>

class QObject;

// One transfer connection: a session of its own on a thread of its own, which moves one task at
// a time and reports by posting WorkerReports to the receiver (progress at most every 50 ms).
// It connects at its first task; a connection lost in the middle of a file is made again and
// the file resumed (text: restarted) up to three times, with a growing pause, before the task
// fails. A server that takes no connection for it at a task's start ends the worker with an
// Unavailable report for that task. The session's log lines reach the receiver as Log reports,
// in batches (see CReportPost), each in its place among the other reports. The receiver must
// outlive the worker.
class CTransferWorker {
public:
    // number: the connection's number in the log, 1 and up; makeSession makes its session.
    CTransferWorker(int number, const SessionFactory& makeSession, QObject* receiver);
    // Cancels what runs, says goodbye briefly and ends the thread.
    ~CTransferWorker();
    CTransferWorker(const CTransferWorker&) = delete;
    CTransferWorker& operator=(const CTransferWorker&) = delete;

    int Number() const;
    // Whether a task runs; the receiver learns the end of each by its Finished report, or by
    // Unavailable, after which the worker takes no further task.
    bool IsBusy() const;
    // Hands the next task (its id 1 and up) to an idle worker; false when it is busy or has
    // ended (the task stays the caller's).
    bool Run(TransferTask task);
    // Ends the task with this id, if it is the one running, as Cancelled.
    void Cancel(std::uint64_t task);

private:
    class Impl;
    std::unique_ptr<Impl> m_pImpl;
};
