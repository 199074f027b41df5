#include "file_list_view.h"

#include "filelist/file_items.h"
#include "filelist/file_list_model.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

CFileListView::CFileListView(CFileListModel* model, QWidget* parent) : QTreeView(parent) {
    setModel(model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setSortingEnabled(false);
    setIconSize(QSize(16, 16));
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    for (int column = 0; column < 3; ++column)
        setColumnWidth(column, CFileListModel::COLUMN_WIDTHS[column]);
    // The size and time columns must show a whole size (up to 13 digits: terabytes) and a
    // whole time whatever the font; the name column takes the rest.
    const int sizeWidth = fontMetrics().horizontalAdvance(QStringLiteral("0000000000000")) + 16;
    setColumnWidth(COL_SIZE, std::max(CFileListModel::COLUMN_WIDTHS[COL_SIZE], sizeWidth));
    const int timeWidth = fontMetrics().horizontalAdvance(QStringLiteral("00/00/00  00:00")) + 16;
    setColumnWidth(COL_MODIFIED, std::max(CFileListModel::COLUMN_WIDTHS[COL_MODIFIED], timeWidth));
    connect(header(), &QHeaderView::sectionResized, this, [this](int column) {
        if (column != COL_NAME)
            FitNameColumn();
    });
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (m_columnClick)
            m_columnClick(column);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_doubleClick)
            m_doubleClick();
    });
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    CreateActions();
    // A refill shows every row again (the list forgets hidden rows on a reset); new rows are
    // filtered as they come. Without a filter nothing is hidden: no row needs a look.
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        if (!m_nameFilter.IsEmpty())
            FilterRows(0, model->rowCount() - 1);
    });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                if (!m_nameFilter.IsEmpty())
                    FilterRows(first, last);
            });
}

QList<int> CFileListView::SelectedRows() const {
    const std::vector<bool> selected = SelectedRowFlags();
    QList<int> rows;
    for (std::size_t row = 0; row < selected.size(); ++row) {
        if (selected[row] && IsRowShown(int(row)))
            rows << int(row);
    }
    return rows;
}

std::vector<bool> CFileListView::SelectedRowFlags() const {
    // By the selection's ranges: a filtered list's selection holds a range for every run of
    // rows shown, too many for a search of them per row.
    std::vector<bool> selected(std::size_t(model()->rowCount()), false);
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            selected[std::size_t(row)] = true;
    }
    return selected;
}

int CFileListView::FirstSelectedRow() const {
    const QList<int> rows = SelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

void CFileListView::EditLabel(int row) {
    if (row < 0)
        return;
    setFocus();
    const QModelIndex index = model()->index(row, 0);
    setCurrentIndex(index);
    edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

bool CFileListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A click on a selected row only arms a delayed edit, which comes back here with
    // AllEditTriggers; the owner is asked then.
    const bool allowed = trigger == AllEditTriggers || (trigger & editTriggers()) != 0;
    if (index.column() != 0 || !allowed || trigger == SelectedClicked)
        return QTreeView::edit(index, trigger, event);
    if (state() == EditingState)
        return false;
    // The list makes the edited row the only selected one before it asks, as a list view does.
    selectionModel()->select(index,
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (m_beginLabelEdit && !m_beginLabelEdit(index.row()))
        return false;
    m_committedText.reset();
    return QTreeView::edit(index, trigger, event);
}

void CFileListView::commitData(QWidget* editor) {
    // The typed text goes to the owner, never into the row: the owner refreshes the list.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        m_committedText = line->text();
}

void CFileListView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTreeView::closeEditor(editor, hint);
    std::optional<QString> text = m_committedText;
    m_committedText.reset();
    if (hint == QAbstractItemDelegate::RevertModelCache)
        text.reset();
    if (m_endLabelEdit)
        m_endLabelEdit(text);
}

void CFileListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitNameColumn();
}

void CFileListView::FitNameColumn() {
    const int others = columnWidth(COL_SIZE) + columnWidth(COL_MODIFIED);
    setColumnWidth(COL_NAME,
                   std::max(CFileListModel::COLUMN_WIDTHS[COL_NAME], viewport()->width() - others));
}

bool CFileListView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTreeView::viewportEvent(event);
    // The whole name where its column cuts it, and why the comparison marks the row.
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    QStringList lines;
    if (const std::optional<QString> name = CutNameAt(help->pos()))
        lines << *name;
    if (const QString why = index.data(Qt::ToolTipRole).toString(); !why.isEmpty())
        lines << why;
    if (lines.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), lines.join(QLatin1Char('\n')), viewport(),
                           visualRect(index));
    return true;
}

std::optional<QString> CFileListView::CutNameAt(QPoint point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || index.column() != COL_NAME)
        return std::nullopt;
    if (sizeHintForIndex(index).width() <= visualRect(index).width())
        return std::nullopt;
    return index.data(Qt::DisplayRole).toString();
}
