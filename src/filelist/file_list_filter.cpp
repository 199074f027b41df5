// The name filter of a file list: rows are hidden, never taken out of the model, so that every
// row keeps the number the rest of the program knows it by.

#include "file_list_view.h"

#include "filelist/file_items.h"
#include "filelist/file_list_model.h"

#include <QItemSelection>
#include <algorithm>

void CFileListView::SetNameFilter(const CNameFilter& filter) {
    m_nameFilter = filter;
    FilterRows(0, model()->rowCount() - 1);
}

bool CFileListView::PassesNameFilter(int row) const {
    if (m_nameFilter.IsEmpty())
        return true;
    const auto* items = static_cast<const CFileListModel*>(model());
    const int image = items->RowImage(row);
    if (image == IMG_PARENT || image < IMG_FOLDER)
        return true;
    const QString name = items->CellText(row, COL_NAME);
    return name.isEmpty() || m_nameFilter.Matches(name);
}

void CFileListView::FilterRows(int first, int last) {
    std::vector<bool> hide(std::size_t(std::max(0, last - first + 1)));
    for (int row = first; row <= last; ++row)
        hide[std::size_t(row - first)] = !PassesNameFilter(row);
    UnselectRowsToHide(first, hide);
    for (int row = first; row <= last; ++row) {
        if (hide[std::size_t(row - first)] != isRowHidden(row, QModelIndex()))
            setRowHidden(row, QModelIndex(), hide[std::size_t(row - first)]);
    }
}

void CFileListView::UnselectRowsToHide(int first, const std::vector<bool>& hide) {
    // Typing into the filter does this for every row: most often nothing is selected or hidden.
    if (!selectionModel()->hasSelection() ||
        std::find(hide.begin(), hide.end(), true) == hide.end())
        return;
    std::vector<bool> selected = SelectedRowFlags();
    bool changed = false;
    for (std::size_t i = 0; i < hide.size(); ++i) {
        if (hide[i] && selected[std::size_t(first) + i]) {
            selected[std::size_t(first) + i] = false;
            changed = true;
        }
    }
    // While the rows still show: the list finds rows it shows at once, but searches all its
    // rows for each hidden one whose selection changes.
    if (changed)
        SelectOnly(RowRuns(selected));
}

void CFileListView::SelectOnly(const QItemSelection& runs) {
    // Emptied first, then filled: the selection model compares every range before a change with
    // every range after it, which takes long when both are many.
    selectionModel()->clearSelection();
    selectionModel()->select(runs, QItemSelectionModel::Select);
}

QItemSelection CFileListView::RowRuns(const std::vector<bool>& rows) const {
    const int lastColumn = model()->columnCount() - 1;
    QItemSelection runs;
    for (std::size_t row = 0; row < rows.size();) {
        if (!rows[row]) {
            ++row;
            continue;
        }
        const std::size_t first = row;
        while (row < rows.size() && rows[row])
            ++row;
        runs.append(QItemSelectionRange(model()->index(int(first), 0),
                                        model()->index(int(row - 1), lastColumn)));
    }
    return runs;
}

void CFileListView::selectAll() {
    // The list's own way takes long over a large list that the filter has cut into many runs.
    std::vector<bool> shown(std::size_t(model()->rowCount()));
    for (std::size_t row = 0; row < shown.size(); ++row)
        shown[row] = IsRowShown(int(row));
    SelectOnly(RowRuns(shown));
}
