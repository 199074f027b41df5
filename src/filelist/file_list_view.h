#pragma once

#include "filelist/name_filter.h"

#include <QTreeView>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class CFileListModel;
class QAction;
class QItemSelection;
class QMenu;
class QMimeData;

// What a list offers through its keys and its context menu. The owner wires the ones it has;
// an action nobody wired has no key and no menu entry. Up is the view's own: it opens the ".."
// row with the owner's Open. Select All is always there.
enum class ListAction { Open, Up, Retrieve, Send, Rename, Delete, NewFolder, Refresh, SelectAll };

// A report-style file list: three columns, several rows selectable, no automatic sorting, the
// name label editable. The owner decides whether an edit may start and what its end does.
class CFileListView : public QTreeView {
public:
    CFileListView(CFileListModel* model, QWidget* parent = nullptr);

    // Asked when an edit of a row's name is about to start; false refuses it.
    std::function<bool(int row)> m_beginLabelEdit;
    // Told when the edit ends: the typed text, or nothing when it was cancelled.
    std::function<void(std::optional<QString> text)> m_endLabelEdit;
    // Told of a column-header click (the column's index) and of a row double-click.
    std::function<void(int column)> m_columnClick;
    std::function<void()> m_doubleClick;
    // Asked what a drop of the data would do; nothing when the list does not take it. The
    // answer runs once the drop has ended, so that no drag is under way while it waits.
    std::function<std::function<void()>(const QMimeData* data)> m_dropAction;

    // Rows selected and shown, from the top of the list down.
    QList<int> SelectedRows() const;
    int FirstSelectedRow() const;
    // Starts the label edit of the row, with the focus in the list, as the list would when the
    // user asks for it; nothing for no row (-1).
    void EditLabel(int row);

    // Gives the action its handler (once) and makes it available.
    void SetAction(ListAction action, std::function<void()> handler);
    // Enabling Open enables Up with it.
    void SetActionEnabled(ListAction action, bool enabled);
    QAction* Action(ListAction action) const { return m_actions[std::size_t(action)]; }
    // A setting the context menu offers at its end; the caller owns the action.
    void AddMenuOption(QAction* option) { m_options.push_back(option); }
    // The context menu: the row actions when rows are selected, then the list's own, then the
    // settings.
    void FillContextMenu(QMenu& menu) const;

    // Shows only the rows whose names the filter lets through; the ".." row, the roots and a
    // row being named always show. A selected row that the filter hides is unselected. The
    // rows keep their numbers: the others are only hidden.
    void SetNameFilter(const CNameFilter& filter);
    bool IsRowShown(int row) const { return !isRowHidden(row, QModelIndex()); }
    // Selects every row shown.
    void selectAll() override;

    // What a drag of the selected rows carries: which list they come from, nothing more (the
    // list's selection says which rows).
    QMimeData* CreateDragData() const;
    bool IsDragFromHere(const QMimeData* data) const;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether each row is selected, shown or not.
    std::vector<bool> SelectedRowFlags() const;
    void CreateActions();
    void OpenParentRow();
    // The name column takes what the other columns leave of the list's width.
    void FitNameColumn();
    // The whole name of the row at the point when its column cuts it, else nothing.
    std::optional<QString> CutNameAt(QPoint point) const;
    QByteArray DragToken() const;
    // Hides or shows the rows first to last by the name filter.
    void FilterRows(int first, int last);
    // Unselects the rows about to be hidden (hide tells it of the rows from first on).
    void UnselectRowsToHide(int first, const std::vector<bool>& hide);
    // A range for every run of rows that are true.
    QItemSelection RowRuns(const std::vector<bool>& rows) const;
    // Makes the runs the whole selection.
    void SelectOnly(const QItemSelection& runs);
    bool PassesNameFilter(int row) const;

    std::optional<QString> m_committedText;
    std::array<QAction*, 9> m_actions{};
    std::vector<QAction*> m_options;
    CNameFilter m_nameFilter;
};
