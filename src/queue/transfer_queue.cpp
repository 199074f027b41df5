/*
 * Holds the transfer queue as a Qt table model whose items are kept sorted by an ever-growing id.
 * Tally keeps running counts per state and byte sums, so totals need no full scan. Items enter
 * through Add or AddSkipped and go to workers through TakeNext, which hands out given-back items
 * first and then scans waiting rows with a cursor. Workers report through Progress and leave the
 * Moving state through GiveBack or Finish. Tallied fields change through ChangeRow, which
 * untallies the row, changes it and tallies it again. RemoveRows compacts the vector in place,
 * keeps the cursor and persistent indexes in step, and returns the ids of removed items that were
 * moving.
 */
#include "transfer_queue.h"

#include "queue_texts.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace {

bool IsUnfinished(QueueState state) {
    // Waiting and Moving are unfinished; Done, Failed and Skipped are the end states that Finish
    // accepts.
    return state == QueueState::Waiting || state == QueueState::Moving;
}

std::uint64_t BytesLeft(const QueueItem& item) {
    // Gives zero once the moved count reaches or passes the size, so the tallies never wrap below
    // zero.
    return item.m_nSize > item.m_nMoved ? item.m_nSize - item.m_nMoved : 0;
}

// Rows to remove, as runs of neighbours [m_nFirst, m_nEnd), ascending.
class CRowRuns {
public:
    struct Run {
        std::size_t m_nFirst;
        std::size_t m_nEnd;
        std::size_t m_nRemovedBefore; // rows of the runs before this one
    };

    // rows: ascending, without repeats.
    explicit CRowRuns(const std::vector<std::size_t>& rows) {
        // For example, rows 2, 3 and 7 make the run [2,4) with 0 removed before it and the run
        // [7,8) with 2 removed before it.
        for (const std::size_t row : rows) {
            if (!m_runs.empty() && m_runs.back().m_nEnd == row)
                ++m_runs.back().m_nEnd;
            else
                m_runs.push_back({row, row + 1, m_nRemoved});
            ++m_nRemoved;
        }
    }

    const std::vector<Run>& Runs() const { return m_runs; }

    // The run that holds the row, or the nearest one before it; null when none lies at or
    // before it.
    const Run* RunAtOrBefore(std::size_t row) const {
        // upper_bound finds the first run starting after the row, so the run before it is the last
        // one starting at or before the row.
        const auto after =
            std::upper_bound(m_runs.begin(), m_runs.end(), row,
                             [](std::size_t r, const Run& run) { return r < run.m_nFirst; });
        return after == m_runs.begin() ? nullptr : &*std::prev(after);
    }

    bool Contains(std::size_t row) const {
        const Run* run = RunAtOrBefore(row);
        return run && row < run->m_nEnd;
    }

    // How many removed rows lie below the row.
    std::size_t RemovedBelow(std::size_t row) const {
        const Run* run = RunAtOrBefore(row);
        if (!run)
            return 0;
        // Adds the rows of earlier runs to this run's rows below the row, capped at the run's end.
        // With runs [2,4) and [7,8): row 5 gives 0 + 4 - 2 = 2, row 7 gives 2 + 7 - 7 = 2, and row
        // 9 gives 2 + 8 - 7 = 3.
        return run->m_nRemovedBefore + std::min(row, run->m_nEnd) - run->m_nFirst;
    }

private:
    std::vector<Run> m_runs;
    std::size_t m_nRemoved = 0;
};

} // namespace

CTransferQueue::CTransferQueue(QObject* parent) : QAbstractTableModel(parent) {}

std::uint64_t CTransferQueue::Add(std::vector<QueueItem> items) {
    for (QueueItem& item : items) {
        // Any incoming state is reset so that each item starts waiting, with its offset already
        // counted as moved.
        item.m_state = QueueState::Waiting;
        item.m_nMoved = item.m_nOffset;
        item.m_nBytesPerSecond = 0;
        item.m_nConnection = 0;
        item.m_strReason.clear();
    }
    // Returns the first new id, or 0 for an empty list; ids are consecutive, so the n-th item gets
    // the first id plus n.
    return Append(items);
}

std::uint64_t CTransferQueue::AddSkipped(QueueItem item, const QString& reason) {
    // The given m_nMoved is kept. A skipped item adds only to the count, the total size and, if
    // done, the done bytes, since only waiting items add bytes left.
    item.m_state = QueueState::Skipped;
    item.m_nBytesPerSecond = 0;
    item.m_nConnection = 0;
    item.m_strReason = reason;
    std::vector<QueueItem> items;
    items.push_back(std::move(item));
    return Append(items);
}

std::uint64_t CTransferQueue::Append(std::vector<QueueItem>& items) {
    if (items.empty())
        return 0;
    // Ids only grow and new items go at the end, which keeps m_items sorted for the binary search
    // in RowOf.
    const std::uint64_t first = m_nNextId;
    for (QueueItem& item : items) {
        item.m_nId = m_nNextId++;
        Tally(item, true);
    }
    const int row = int(m_items.size());
    // Ids and tallies are set before the rows are announced, so views see complete items.
    beginInsertRows({}, row, row + int(items.size()) - 1);
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
    endInsertRows();
    return first;
}

std::optional<QueueItem> CTransferQueue::TakeNext(int connection, Clock::time_point now) {
    // While paused nothing new is handed out; items already moving carry on.
    if (m_bPaused)
        return std::nullopt;
    std::optional<std::size_t> row;
    // Given-back ids come out lowest first, since the list is kept sorted. Ids that were removed
    // or are no longer waiting are discarded on the way.
    while (!row && !m_givenBack.empty()) {
        row = RowOf(m_givenBack.front());
        m_givenBack.erase(m_givenBack.begin());
        if (row && m_items[*row].m_state != QueueState::Waiting)
            row.reset();
    }
    // The cursor only moves forward. A row before it becomes waiting again only through GiveBack,
    // which uses the given-back list, or RetryFailed, which moves the cursor back.
    while (!row && m_nCursor < m_items.size()) {
        if (m_items[m_nCursor].m_state == QueueState::Waiting)
            row = m_nCursor;
        ++m_nCursor;
    }
    if (!row)
        return std::nullopt;
    ChangeRow(*row, [connection](QueueItem& item) {
        item.m_state = QueueState::Moving;
        item.m_nConnection = connection;
        // Each hand-out restarts the moved count from the offset, so a retried or given-back file
        // drops its earlier progress.
        item.m_nMoved = item.m_nOffset;
        item.m_nBytesPerSecond = 0;
    });
    const QueueItem& item = m_items[*row];
    // Each moving item gets its own rate window, seeded with its starting count so that its first
    // Progress has a base.
    m_moving.push_back({item.m_nId, {}});
    m_moving.back().m_rate.Add(now, item.m_nMoved);
    // After a pause in the work the speed starts anew, not averaged over the pause.
    if (m_rate.IsStale(now))
        m_rate.Clear();
    // The queue-wide window samples m_nMovedBytes, which only grows, so its rate spans all files.
    m_rate.Add(now, m_nMovedBytes);
    RowsChanged(*row, *row);
    return item;
}

void CTransferQueue::GiveBack(std::uint64_t id) {
    const std::optional<std::size_t> row = RowOf(id);
    // Only a moving item can be given back; unknown or finished ids are ignored.
    if (!row || m_items[*row].m_state != QueueState::Moving)
        return;
    ChangeRow(*row, [](QueueItem& item) {
        // m_nMoved stays as it was, so the waiting tally counts only the bytes after it until
        // TakeNext resets it to the offset.
        item.m_state = QueueState::Waiting;
        item.m_nConnection = 0;
        item.m_nBytesPerSecond = 0;
    });
    StopMoving(id);
    // Inserted in order, so TakeNext hands out the lowest given-back id first.
    m_givenBack.insert(std::lower_bound(m_givenBack.begin(), m_givenBack.end(), id), id);
    RowsChanged(*row, *row);
}

void CTransferQueue::Progress(std::uint64_t id, std::uint64_t fileBytes, Clock::time_point now) {
    Moving* moving = MovingEntry(id);
    // Reports for items that are no longer moving, such as cancelled or finished ones, are
    // dropped.
    if (!moving)
        return;
    // Each path that removes a row or ends a move also drops the moving entry, so an entry always
    // has a row here.
    const std::size_t row = *RowOf(id);
    QueueItem& item = m_items[row];
    // The texts as shown before the update, compared with the new ones below.
    const QString shownBefore[] = {QueueCellText(item, COLUMN_PROGRESS),
                                   QueueCellText(item, COLUMN_SPEED)};
    if (fileBytes < item.m_nMoved) {
        // The file starts again (a text file after a lost connection): so does its speed.
        moving->m_rate.Clear();
    } else {
        // Only growth adds to the queue-wide count, so a restarting file never lowers
        // m_nMovedBytes.
        m_nMovedBytes += fileBytes - item.m_nMoved;
    }
    // Written outside ChangeRow, which is allowed because no tally of a moving item depends on
    // m_nMoved.
    item.m_nMoved = fileBytes;
    moving->m_rate.Add(now, fileBytes);
    item.m_nBytesPerSecond = moving->m_rate.Rate(now, fileBytes);
    m_rate.Add(now, m_nMovedBytes);
    // Only the cells whose text changed, each alone: a view repaints a single cell, but all it
    // shows for a range, and most reports change neither the percentage nor the speed shown.
    for (const int column : {COLUMN_PROGRESS, COLUMN_SPEED}) {
        const QModelIndex cell = index(int(row), column);
        // Indexing by column minus COLUMN_PROGRESS needs COLUMN_SPEED to be COLUMN_PROGRESS + 1.
        if (QueueCellText(item, column) != shownBefore[column - COLUMN_PROGRESS])
            emit dataChanged(cell, cell);
    }
}

void CTransferQueue::Finish(std::uint64_t id, QueueState state, const QString& reason) {
    Q_ASSERT(!IsUnfinished(state));
    const std::optional<std::size_t> row = RowOf(id);
    // A Waiting or Moving end state trips the assertion in debug builds and is ignored otherwise.
    if (!row || IsUnfinished(state))
        return;
    ChangeRow(*row, [this, state, &reason](QueueItem& item) {
        if (state == QueueState::Done) {
            // A file of unknown size takes the bytes moved as its size, so it then counts in the
            // byte totals and no longer blocks the time left.
            if (!item.m_bSizeKnown) {
                item.m_nSize = item.m_nMoved;
                item.m_bSizeKnown = true;
            }
            // The bytes not yet reported join the running count, so that size 1000 with 800 moved
            // adds 200. A waiting item's bytes never entered that count, so none are added for it.
            if (item.m_state == QueueState::Moving)
                m_nMovedBytes += BytesLeft(item);
            item.m_nMoved = item.m_nSize;
        }
        item.m_state = state;
        item.m_nBytesPerSecond = 0;
        // Done clears any reason; the other end states keep the one given.
        item.m_strReason = state == QueueState::Done ? QString() : reason;
    });
    StopMoving(id);
    RowsChanged(*row, *row);
}

std::vector<std::uint64_t> CTransferQueue::Cancel(const std::vector<std::uint64_t>& ids) {
    std::vector<std::size_t> rows;
    rows.reserve(ids.size());
    // Unknown ids are skipped, and the sort and unique below give CRowRuns the ascending,
    // repeat-free rows it requires.
    for (const std::uint64_t id : ids) {
        if (const std::optional<std::size_t> row = RowOf(id))
            rows.push_back(*row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return RemoveRows(rows);
}

std::vector<std::uint64_t> CTransferQueue::CancelAll() {
    // Every row from 0 to size minus 1, already ascending and without repeats.
    std::vector<std::size_t> rows(m_items.size());
    std::iota(rows.begin(), rows.end(), std::size_t(0));
    return RemoveRows(rows);
}

void CTransferQueue::SetPaused(bool paused) {
    // This flag only blocks TakeNext; nothing moving is stopped.
    m_bPaused = paused;
}

bool CTransferQueue::IsPaused() const {
    return m_bPaused;
}

void CTransferQueue::RetryFailed() {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        if (m_items[row].m_state != QueueState::Failed)
            continue;
        // The reason is cleared, but m_nMoved stays until TakeNext resets it.
        ChangeRow(row, [](QueueItem& item) {
            item.m_state = QueueState::Waiting;
            item.m_strReason.clear();
        });
        first = first.value_or(row);
        last = row;
    }
    if (!first)
        return;
    // The cursor goes back to the first retried row so that TakeNext reaches it; rows between
    // there and the old cursor are scanned again.
    m_nCursor = std::min(m_nCursor, *first);
    // One signal covers the span from the first to the last retried row, including unchanged rows
    // in between.
    RowsChanged(*first, last);
}

void CTransferQueue::RemoveFinished() {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < m_items.size(); ++row) {
        const QueueState state = m_items[row].m_state;
        // Failed rows stay so that RetryFailed can still reach them.
        if (state == QueueState::Done || state == QueueState::Skipped)
            rows.push_back(row);
    }
    RemoveRows(rows);
}

const QueueItem* CTransferQueue::Find(std::uint64_t id) const {
    const std::optional<std::size_t> row = RowOf(id);
    return row ? &m_items[*row] : nullptr;
}

std::size_t CTransferQueue::Count() const {
    return m_items.size();
}

std::size_t CTransferQueue::CountIn(QueueState state) const {
    return m_counts[std::size_t(state)];
}

bool CTransferQueue::HasWork() const {
    // Both counts come from the tallies, so this needs no scan.
    return CountIn(QueueState::Waiting) + CountIn(QueueState::Moving) > 0;
}

CTransferQueue::Totals CTransferQueue::CurrentTotals(Clock::time_point now) const {
    Totals totals;
    totals.m_nFiles = m_items.size();
    totals.m_nDone = CountIn(QueueState::Done);
    totals.m_nFailed = CountIn(QueueState::Failed);
    totals.m_nWaiting = CountIn(QueueState::Waiting);
    totals.m_nMoving = CountIn(QueueState::Moving);
    totals.m_nSkipped = CountIn(QueueState::Skipped);
    totals.m_nBytes = m_nBytes;
    std::uint64_t movingLeft = 0;
    // Done bytes come from the tallies. Moving items add their moved bytes here because their
    // tallies hold no progress.
    totals.m_nBytesDone = m_nDoneBytes;
    for (const Moving& moving : m_moving) {
        const QueueItem& item = m_items[*RowOf(moving.m_nId)];
        totals.m_nBytesDone += item.m_nMoved;
        movingLeft += BytesLeft(item);
    }
    if (m_moving.empty())
        return totals;
    totals.m_nBytesPerSecond = m_rate.Rate(now, m_nMovedBytes);
    // A single unfinished item of unknown size leaves the time left empty.
    if (totals.m_nBytesPerSecond > 0 && m_nUnknownSizes == 0) {
        // For example, 2,500,000 bytes left at 1,000,000 per second gives 2 with a remainder, so 3
        // seconds.
        const std::uint64_t left = m_nWaitingLeft + movingLeft;
        // Whole seconds, rounded up: "0:00 left" only once nothing is left.
        totals.m_timeLeft = std::chrono::seconds(left / totals.m_nBytesPerSecond +
                                                 (left % totals.m_nBytesPerSecond != 0 ? 1 : 0));
    }
    return totals;
}

int CTransferQueue::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_items.size());
}

int CTransferQueue::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant CTransferQueue::data(const QModelIndex& index, int role) const {
    // checkIndex turns away invalid indexes and child indexes before the row is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QueueItem& item = m_items[std::size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return QueueCellText(item, column);
    case Qt::ToolTipRole:
        // Paths and reasons are often longer than their cells.
        if (column == COLUMN_LOCAL || column == COLUMN_REMOTE || column == COLUMN_STATE)
            return QueueCellText(item, column);
        return {};
    case Qt::TextAlignmentRole:
        // A cell takes its column header's alignment, so size, progress and speed align right in
        // both places.
        return headerData(column, Qt::Horizontal, role);
    case ID_ROLE:
        // The id stays stable while rows shift on removal.
        return qulonglong(item.m_nId);
    default:
        return {};
    }
}

QVariant CTransferQueue::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const HEADINGS[COLUMN_COUNT] = {
        "Direction", "Local file", "Remote file", "Size", "State", "Progress", "Speed"};
    // Vertical headers and sections out of range go to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= COLUMN_COUNT)
        return QAbstractTableModel::headerData(section, orientation, role);
    const bool number =
        section == COLUMN_SIZE || section == COLUMN_PROGRESS || section == COLUMN_SPEED;
    if (role == Qt::TextAlignmentRole)
        return int(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(HEADINGS[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

std::optional<std::size_t> CTransferQueue::RowOf(std::uint64_t id) const {
    // A binary search that relies on the id order kept by Append; removal keeps that order because
    // it only compacts the vector.
    const auto found = std::lower_bound(
        m_items.begin(), m_items.end(), id,
        [](const QueueItem& item, std::uint64_t wanted) { return item.m_nId < wanted; });
    if (found == m_items.end() || found->m_nId != id)
        return std::nullopt;
    return std::size_t(found - m_items.begin());
}

CTransferQueue::Moving* CTransferQueue::MovingEntry(std::uint64_t id) {
    const auto found = std::find_if(m_moving.begin(), m_moving.end(),
                                    [id](const Moving& moving) { return moving.m_nId == id; });
    return found == m_moving.end() ? nullptr : &*found;
}

void CTransferQueue::StopMoving(std::uint64_t id) {
    // Removes every entry with the id; there is at most one.
    std::erase_if(m_moving, [id](const Moving& moving) { return moving.m_nId == id; });
}

void CTransferQueue::Tally(const QueueItem& item, bool add) {
    // ChangeRow calls this with add false, makes its change, then calls it with add true. Totals
    // stay right only if every change to the state, size or moved count of a non-moving item goes
    // through ChangeRow.
    const auto apply = [add](auto& total, auto amount) {
        if (add)
            total += amount;
        else
            total -= amount;
    };
    apply(m_counts[std::size_t(item.m_state)], std::size_t(1));
    apply(m_nBytes, item.m_nSize);
    if (item.m_state == QueueState::Done)
        apply(m_nDoneBytes, item.m_nSize);
    if (item.m_state == QueueState::Waiting)
        apply(m_nWaitingLeft, BytesLeft(item));
    // Only unfinished items of unknown size count here, so such an item stops counting once it
    // ends.
    if (IsUnfinished(item.m_state) && !item.m_bSizeKnown)
        apply(m_nUnknownSizes, std::size_t(1));
}

template <class Change> void CTransferQueue::ChangeRow(std::size_t row, Change change) {
    QueueItem& item = m_items[row];
    Tally(item, false);
    change(item);
    Tally(item, true);
}

void CTransferQueue::RowsChanged(std::size_t first, std::size_t last) {
    emit dataChanged(index(int(first), 0), index(int(last), COLUMN_COUNT - 1));
}

std::vector<std::uint64_t> CTransferQueue::RemoveRows(const std::vector<std::size_t>& rows) {
    std::vector<std::uint64_t> moving;
    if (rows.empty())
        return moving;
    const CRowRuns runs(rows);
    // One run is told as removed rows; several at once as a new layout, since one removal per
    // run would make a view lay out its rows again for each.
    const bool oneRun = runs.Runs().size() == 1;
    // A single run uses begin and end removal around the whole change; several runs use a layout
    // change and remap the persistent indexes below.
    if (oneRun)
        beginRemoveRows({}, int(rows.front()), int(rows.back()));
    else
        emit layoutAboutToBeChanged();
    // Rows below the first removed one stay in place; from there, in one pass, each kept item
    // moves down to the next free slot.
    std::size_t kept = rows.front();
    for (std::size_t row = rows.front(); row < m_items.size(); ++row) {
        QueueItem& item = m_items[row];
        if (!runs.Contains(row)) {
            m_items[kept++] = std::move(item);
            continue;
        }
        Tally(item, false);
        // A removed moving item's id is returned and its rate entry dropped.
        if (item.m_state == QueueState::Moving) {
            moving.push_back(item.m_nId);
            StopMoving(item.m_nId);
        }
    }
    m_items.erase(m_items.begin() + std::ptrdiff_t(kept), m_items.end());
    // What a large removal freed goes back, not only at the next growth.
    if (m_items.capacity() > 4 * m_items.size() + 1024)
        m_items.shrink_to_fit();
    // The cursor drops by the removed rows below it, so it still points at the same next row:
    // cursor 9 with rows 2, 3 and 7 removed becomes 6.
    m_nCursor -= runs.RemovedBelow(m_nCursor);
    // Given-back ids of removed items are dropped.
    std::erase_if(m_givenBack, [this](std::uint64_t id) { return !RowOf(id); });
    if (oneRun) {
        endRemoveRows();
        return moving;
    }
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        const auto row = std::size_t(index.row());
        // Removed rows map to invalid indexes, and kept rows shift down by the number of removed
        // rows below them.
        after << (runs.Contains(row)
                      ? QModelIndex()
                      : createIndex(int(row - runs.RemovedBelow(row)), index.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();
    // The returned ids are those of removed items that were moving, in row order.
    return moving;
}
