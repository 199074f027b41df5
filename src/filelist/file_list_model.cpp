/*
 * Serves a file list's three columns to a Qt view through two hooks, RowImage and CellText, that
 * each concrete list model fills in. Optional comparison marks are held one per row and give a row
 * its tint and tooltip. SetMarks replaces the marks. ApplyOrder moves the marks, along with the
 * view's persistent indexes, through a reordering of the rows.
 */
#include "file_list_model.h"

#include "filelist/compare_marks.h"
#include "filelist/file_images.h"

#include <QBrush>

int CFileListModel::columnCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children, so any valid parent reports no columns.
    return parent.isValid() ? 0 : 3;
}

QVariant CFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return CellText(index.row(), index.column());
    case Qt::DecorationRole:
        return index.column() == COL_NAME ? QVariant(FileImage(RowImage(index.row()))) : QVariant();
    case Qt::TextAlignmentRole:
        // Cells take their column heading's alignment, so sizes sit right-aligned under Size.
        return headerData(index.column(), Qt::Horizontal, role);
    case Qt::BackgroundRole:
    case Qt::ToolTipRole: {
        const std::size_t row = std::size_t(index.row());
        // An empty or shorter marks vector, as when the comparison is off, leaves the row plain,
        // as does a None mark.
        if (row >= m_marks.size() || m_marks[row].m_mark == CompareMark::None)
            return QVariant();
        if (role == Qt::ToolTipRole)
            return CompareMarkText(m_marks[row]);
        return QBrush(CompareTint(m_marks[row].m_mark));
    }
    default:
        return QVariant();
    }
}

QVariant CFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return QVariant();
    static const char* headings[3] = {"File Name", "Size", "Last Modified"};
    static const Qt::Alignment alignments[3] = {Qt::AlignLeft | Qt::AlignVCenter,
                                                Qt::AlignRight | Qt::AlignVCenter, Qt::AlignCenter};
    if (section < 0 || section > 2)
        return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(headings[section]);
    if (role == Qt::TextAlignmentRole)
        return int(alignments[section]);
    return QVariant();
}

Qt::ItemFlags CFileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid())
        result |= Qt::ItemIsDragEnabled;
    // Every valid cell can start a drag, but only the name may be edited in place.
    if (index.isValid() && index.column() == COL_NAME)
        result |= Qt::ItemIsEditable;
    return result;
}

void CFileListModel::SetMarks(std::vector<RowMark> marks) {
    // Clearing marks that are already empty skips repainting every cell.
    if (marks.empty() && m_marks.empty())
        return;
    m_marks = std::move(marks);
    // An empty model has no index to name. The signal is limited to the tint and tooltip roles.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ToolTipRole});
}

void CFileListModel::ApplyOrder(const std::vector<int>& order) {
    emit layoutAboutToBeChanged();
    std::vector<int> newRowOf(order.size());
    // Inverts the permutation. For order {2,0,1}, old row 2 becomes row 0, so newRowOf ends as
    // {1,2,0}.
    for (std::size_t row = 0; row < order.size(); ++row)
        newRowOf[std::size_t(order[row])] = int(row);
    PermuteRows(order);
    // The marks go with their rows: a new order changes no comparison.
    if (m_marks.size() == order.size()) {
        std::vector<RowMark> marks(order.size());
        for (std::size_t row = 0; row < order.size(); ++row)
            marks[row] = m_marks[std::size_t(order[row])];
        m_marks = std::move(marks);
    }
    // Persistent indexes, such as the selection and current row, still hold old row numbers here.
    // Each is moved to its new row before layoutChanged, so the view keeps the same items
    // selected.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << this->index(newRowOf[std::size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}
