#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class QueueState { Waiting, Moving, Done, Failed, Skipped };

// One file of the transfer queue.
struct QueueItem {
    std::uint64_t m_nId = 0; // given by the queue
    bool m_bRetrieve = true;
    std::string m_strLocal;  // the file system's bytes, absolute
    std::string m_strRemote; // the server's bytes, absolute
    std::uint64_t m_nSize = 0;
    bool m_bSizeKnown = true;
    std::uint64_t m_nOffset = 0; // resume from here
    bool m_bText = false;
    std::int64_t m_nSourceTime = 0; // seconds since 1970 UTC; 0: unknown
    QueueState m_state = QueueState::Waiting;
    std::uint64_t m_nMoved = 0;          // bytes of the file there now
    std::uint64_t m_nBytesPerSecond = 0; // while moving
    int m_nConnection = 0;               // which connection moves it; 0: none yet
    QString m_strReason;                 // why it failed or was skipped
};

// The files waiting, moving and finished, and the totals above the list. Also the list's model:
// one row per item (direction, local path, remote path, size, state, progress, speed).
class CTransferQueue : public QAbstractTableModel {
public:
    using Clock = std::chrono::steady_clock;

    explicit CTransferQueue(QObject* parent = nullptr);

    // Appends items (ids given here), in order; returns the first id given.
    std::uint64_t Add(std::vector<QueueItem> items);
    // Appends an item that is already finished (skipped, with its reason), so the list says so.
    // The next waiting item in order, now Moving on that connection; nothing when none waits or
    // the queue is paused.
    std::optional<QueueItem> TakeNext(int connection, Clock::time_point now);
    // An item taken back unstarted (its connection could not be had): Waiting again, first.
    void GiveBack(std::uint64_t id);
    void Progress(std::uint64_t id, std::uint64_t fileBytes, Clock::time_point now);
    void Finish(std::uint64_t id, QueueState state, const QString& reason);
    // Removes the items with these ids; returns those among them that were moving (their
    // transfers are to be cancelled).
    std::vector<std::uint64_t> Cancel(const std::vector<std::uint64_t>& ids);
    std::vector<std::uint64_t> CancelAll();
    void SetPaused(bool paused);
    bool IsPaused() const;
    // Failed items wait again, from the start of their file's last resume point.
    void RetryFailed();
    // Removes the done and skipped items.
    void RemoveFinished();

    const QueueItem* Find(std::uint64_t id) const;
    std::size_t Count() const;
    bool HasWork() const; // an item waits or moves

    // Totals: files and bytes of the whole queue, done and left; speed; time left.
    struct Totals {
        std::size_t m_nFiles = 0, m_nDone = 0, m_nFailed = 0, m_nWaiting = 0, m_nMoving = 0;
        std::uint64_t m_nBytes = 0, m_nBytesDone = 0;
        std::uint64_t m_nBytesPerSecond = 0;
        std::optional<std::chrono::seconds> m_timeLeft;
    };
    Totals CurrentTotals(Clock::time_point now) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
};
