/*
 * Keeps the log lines in a bounded deque numbered from the first line ever added, and shows them
 * through a list model that lags behind until ShowPending. CLogLines::Append drops from the front
 * as it adds; CLogModel learns of that only in ShowPending, whose three steps run in order so each
 * begin/end call names rows as the views know them at that moment.
 */
#include "session/log_model.h"

#include <algorithm>

// A line bound of 0 becomes 1, so the newest line always has room.
CLogLines::CLogLines(std::size_t maxLines, std::size_t maxCharacters)
    : m_nMaxLines(std::max<std::size_t>(maxLines, 1)), m_nMaxCharacters(maxCharacters) {}

void CLogLines::Append(QString line) {
    m_nCharacters += std::size_t(line.size());
    m_lines.push_back(std::move(line));
    // The size test keeps the newest line even when it alone exceeds the character bound. With a
    // bound of 3 lines holding a, b and c, adding d drops a and m_nFirst becomes 1.
    while (m_lines.size() > 1 &&
           (m_lines.size() > m_nMaxLines || m_nCharacters > m_nMaxCharacters)) {
        m_nCharacters -= std::size_t(m_lines.front().size());
        m_lines.pop_front();
        ++m_nFirst;
    }
}

QStringList CLogLines::Shown() const {
    QStringList shown;
    shown.reserve(qsizetype(m_lines.size()) + 1);
    if (m_nFirst > 0)
        shown << DroppedNote(m_nFirst);
    for (const QString& line : m_lines)
        shown << line;
    return shown;
}

QString CLogLines::DroppedNote(std::uint64_t dropped) const {
    return QStringLiteral("[%1 older lines dropped: the log keeps at most %2 lines and %3 "
                          "characters]")
        .arg(dropped)
        .arg(m_nMaxLines)
        .arg(m_nMaxCharacters);
}

CLogModel::CLogModel(std::size_t maxLines, std::size_t maxCharacters, QObject* parent)
    : QAbstractListModel(parent), m_lines(maxLines, maxCharacters) {}

void CLogModel::Append(QString line) {
    m_lines.Append(std::move(line));
}

void CLogModel::ShowPending() {
    RemoveDroppedRows();
    ShowDroppedNote();
    AppendNewRows();
}

void CLogModel::RemoveDroppedRows() {
    const std::uint64_t first = m_lines.First();
    const std::uint64_t removedEnd = std::min(first, m_nShownEnd);
    if (removedEnd > m_nShownFirst) {
        const int from = NoteRows();
        beginRemoveRows(QModelIndex(), from, from + int(removedEnd - m_nShownFirst) - 1);
        m_nShownFirst = removedEnd;
        endRemoveRows();
    }
    // Lines dropped before they were ever shown need no rows of their own.
    if (m_nShownFirst == m_nShownEnd)
        m_nShownFirst = m_nShownEnd = std::max(m_nShownEnd, first);
}

void CLogModel::ShowDroppedNote() {
    // Once set, the note count follows m_nShownFirst, so equality means nothing new was dropped;
    // both are 0 while nothing was.
    if (m_nShownFirst == m_nNoteCount)
        return;
    if (m_nNoteCount == 0) {
        beginInsertRows(QModelIndex(), 0, 0);
        m_nNoteCount = m_nShownFirst;
        endInsertRows();
        return;
    }
    m_nNoteCount = m_nShownFirst;
    emit dataChanged(index(0), index(0), {Qt::DisplayRole});
}

void CLogModel::AppendNewRows() {
    const std::uint64_t end = m_lines.End();
    if (end == m_nShownEnd)
        return;
    // rowCount still counts the old rows, the note included, so the new ones start right after
    // them.
    const int from = rowCount();
    beginInsertRows(QModelIndex(), from, from + int(end - m_nShownEnd) - 1);
    m_nShownEnd = end;
    endInsertRows();
}

int CLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : NoteRows() + int(m_nShownEnd - m_nShownFirst);
}

std::optional<std::uint64_t> CLogModel::LineNumber(int row) const {
    if (row < NoteRows() || row >= rowCount())
        return std::nullopt;
    return m_nShownFirst + std::uint64_t(row - NoteRows());
}

QVariant CLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const std::optional<std::uint64_t> number = LineNumber(index.row());
    if (!number)
        return m_lines.DroppedNote(m_nNoteCount);
    // A row whose line went since the views last heard of it shows nothing until they do.
    if (*number < m_lines.First())
        return QString();
    return m_lines.At(*number);
}
