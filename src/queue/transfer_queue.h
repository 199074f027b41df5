#pragma once

#include "queue/rate_window.h"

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
// one row per item (direction, local path, remote path, size, state, progress, speed), in the
// order the items were added.
class CTransferQueue : public QAbstractTableModel {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int COLUMN_DIRECTION = 0;
    static constexpr int COLUMN_LOCAL = 1;
    static constexpr int COLUMN_REMOTE = 2;
    static constexpr int COLUMN_SIZE = 3;
    static constexpr int COLUMN_STATE = 4;
    static constexpr int COLUMN_PROGRESS = 5;
    static constexpr int COLUMN_SPEED = 6;
    static constexpr int COLUMN_COUNT = 7;
    // Every cell of a row gives its item's id (qulonglong) under this role.
    static constexpr int ID_ROLE = Qt::UserRole;

    explicit CTransferQueue(QObject* parent = nullptr);

    // Appends items (ids given here), in order, as waiting with their offset's bytes there;
    // returns the first id given (0 when there were none).
    std::uint64_t Add(std::vector<QueueItem> items);
    // Appends an item that is already finished (skipped, with its reason), so the list says so.
    std::uint64_t AddSkipped(QueueItem item, const QString& reason);
    // The next waiting item in order, now Moving on that connection; nothing when none waits or
    // the queue is paused.
    std::optional<QueueItem> TakeNext(int connection, Clock::time_point now);
    // An item taken back unstarted (its connection could not be had): Waiting again, first.
    void GiveBack(std::uint64_t id);
    // A moving item's file now holds fileBytes (its offset included); ids no longer moving are
    // ignored, as a report that comes after a cancel.
    void Progress(std::uint64_t id, std::uint64_t fileBytes, Clock::time_point now);
    // state: Done (its bytes all there), Failed or Skipped (with the reason). An id no longer in
    // the queue is ignored.
    void Finish(std::uint64_t id, QueueState state, const QString& reason);
    // Removes the items with these ids; returns those among them that were moving (their
    // transfers are to be cancelled).
    std::vector<std::uint64_t> Cancel(const std::vector<std::uint64_t>& ids);
    // Removes every item, finished ones too.
    std::vector<std::uint64_t> CancelAll();
    void SetPaused(bool paused);
    bool IsPaused() const;
    // Failed items wait again, from the start of their file's last resume point.
    void RetryFailed();
    // Removes the done and skipped items.
    void RemoveFinished();

    // Valid until the queue next changes.
    const QueueItem* Find(std::uint64_t id) const;
    std::size_t Count() const;
    std::size_t CountIn(QueueState state) const;
    bool HasWork() const; // an item waits or moves

    // Totals: files and bytes of the whole queue, done and left; speed; time left.
    struct Totals {
        std::size_t m_nFiles = 0, m_nDone = 0, m_nFailed = 0, m_nWaiting = 0, m_nMoving = 0;
        std::size_t m_nSkipped = 0;
        std::uint64_t m_nBytes = 0, m_nBytesDone = 0;
        // Bytes moved per second over the last few seconds; 0 while nothing moves.
        std::uint64_t m_nBytesPerSecond = 0;
        // The bytes of the waiting and moving items at that speed; none while the speed is 0 or
        // one of their sizes is unknown.
        std::optional<std::chrono::seconds> m_timeLeft;
    };
    Totals CurrentTotals(Clock::time_point now) const;

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // A moving item and its recent progress.
    struct Moving {
        std::uint64_t m_nId;
        CRateWindow m_rate;
    };

    // By halving: ids ascend with the rows.
    std::optional<std::size_t> RowOf(std::uint64_t id) const;
    Moving* MovingEntry(std::uint64_t id);
    void StopMoving(std::uint64_t id);
    // Adds an item's share to the counts and sums, or takes it out.
    void Tally(const QueueItem& item, bool add);
    // Changes the item of a row, keeping the counts and sums right.
    template <class Change> void ChangeRow(std::size_t row, Change change);
    void RowsChanged(std::size_t first, std::size_t last);
    // Gives the items their ids and appends them in one insertion; returns the first id.
    std::uint64_t Append(std::vector<QueueItem>& items);
    // Removes these rows (ascending, no repeats) in one pass; returns the moving ids among them.
    std::vector<std::uint64_t> RemoveRows(const std::vector<std::size_t>& rows);

    std::vector<QueueItem> m_items; // in the order added, so ids ascend
    std::uint64_t m_nNextId = 1;
    // No item before this row waits, except given back ones.
    std::size_t m_nCursor = 0;
    std::vector<std::uint64_t> m_givenBack; // ascending: they go first, in the order added
    std::vector<Moving> m_moving;
    bool m_bPaused = false;
    std::size_t m_counts[5] = {};
    std::uint64_t m_nBytes = 0;       // of every item
    std::uint64_t m_nDoneBytes = 0;   // of the done items
    std::uint64_t m_nWaitingLeft = 0; // what the waiting items' files still lack
    std::size_t m_nUnknownSizes = 0;  // waiting or moving items of unknown size
    // Bytes moved since the queue was made, and how fast that count grew lately.
    std::uint64_t m_nMovedBytes = 0;
    CRateWindow m_rate;
};
