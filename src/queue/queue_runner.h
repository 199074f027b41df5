#pragma once

#include "engine/remote_session.h"
#include "engine/worker_report.h"
#include "queue/transfer_queue.h"

#include <QBasicTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class CTransferWorker;

// Runs the transfer queue on connections of its own to the server the browsing connection is
// logged in to: hands each idle connection the next waiting file, keeps the queue's rows up to
// date from the connections' reports, and goes on with fewer connections when the server takes
// no more. Lives on the window's thread.
class CQueueRunner : public QObject {
public:
    struct Hooks {
        std::function<void(const QString& line)> m_log;
        // A file has arrived complete.
        std::function<void(const QueueItem& item)> m_landed;
        // The totals changed (a file started, moved on or ended); at most every 250 ms.
        std::function<void()> m_changed;
        // Files wait, but the server takes no transfer connection: the browsing connection may
        // move them.
        std::function<void()> m_noConnections;
    };

    CQueueRunner(CTransferQueue& queue, Hooks hooks, QObject* parent = nullptr);
    ~CQueueRunner() override;

    // A session has logged in: files go to its server, at most connections at a time.
    void Begin(SessionFactory factory, int connections);
    // The session has ended: every transfer stops; the files not done fail with the reason.
    void End(const QString& reason);
    bool IsRunning() const { return static_cast<bool>(m_factory); }
    // Whether no transfer connection can be had: the last ones the server refused.
    bool HasNoConnections() const { return IsRunning() && m_nLimit == 0; }
    void SetConnections(int connections);
    // Whether targets get their source's modification time.
    void SetKeepTimes(bool keep);
    void Add(std::vector<QueueItem> items);
    void Cancel(const std::vector<std::uint64_t>& ids);
    void CancelAll();
    void SetPaused(bool paused);
    void RetryFailed();
    // Hands waiting files to idle connections, opening connections up to the limit.
    void Dispatch();

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    struct Connection {
        std::unique_ptr<CTransferWorker> m_pWorker;
        std::uint64_t m_nTask = 0; // the item it moves; 0: idle
    };
    Connection* IdleConnection();
    // Ends every connection: transfers cancelled, threads ended.
    void CloseConnections();
    // As many as the user chose, and the server takes as far as is known.
    std::size_t ConnectionsAllowed() const;
    // Closes idle connections beyond the number wanted (the user chose fewer).
    void DropSpareConnections();
    Connection* FindConnection(int number);
    void StopTransfers(const std::vector<std::uint64_t>& ids);
    // The server took no further connection: the item waits again, the connection goes.
    void DropUnavailable(int number, std::uint64_t task, const QString& reason);
    std::uint64_t ProgressOf(std::uint64_t task, std::uint64_t wireBytes) const;
    void Finish(Connection& connection, WorkerReport::Outcome outcome, const QString& reason);
    void NoteChange();

    CTransferQueue& m_queue;
    Hooks m_hooks;
    SessionFactory m_factory;
    int m_nWanted = 2;
    // How many connections the server takes, as far as is known: lowered at each refusal.
    int m_nLimit = 2;
    int m_nNextNumber = 1;
    bool m_bKeepTimes = true;
    std::vector<Connection> m_connections;
    QBasicTimer m_changeTimer;
    bool m_bChangePending = false;
};
