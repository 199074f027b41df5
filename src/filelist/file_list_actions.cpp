// The keys and the context menu of a file list, as desktop file managers have them.

#include "file_list_view.h"

#include "filelist/file_items.h"
#include "filelist/file_list_model.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

namespace {

// ActionLook holds the menu text and the shortcuts of one list action.
struct ActionLook {
    const char* text;
    QList<QKeySequence> keys;
};

// An action gets no shortcut when its slot in this switch lists no keys. A value outside the
// listed ones falls through to an empty look.
ActionLook LookOf(ListAction action) {
    switch (action) {
    case ListAction::Open:
        return {"Open", {Qt::Key_Return, Qt::Key_Enter}};
    case ListAction::Up:
        return {"Up", {Qt::Key_Backspace}};
    case ListAction::Retrieve:
        return {"Retrieve", {}};
    case ListAction::Send:
        return {"Send", {}};
    case ListAction::Rename:
        return {"Rename", {Qt::Key_F2}};
    case ListAction::Delete:
        return {"Delete", {Qt::Key_Delete}};
    case ListAction::NewFolder:
        return {"New Folder", {}};
    case ListAction::Refresh:
        return {"Refresh", {Qt::Key_F5}};
    case ListAction::SelectAll:
        return {"Select All", {QKeySequence(Qt::CTRL | Qt::Key_A)}};
    }
    return {"", {}};
}

} // namespace

void CFileListView::CreateActions() {
    // Slot i of m_actions gets the action for ListAction(i), so the enum's numbering is the index.
    for (std::size_t i = 0; i < m_actions.size(); ++i) {
        const ActionLook look = LookOf(ListAction(i));
        auto* action = new QAction(QString::fromLatin1(look.text), this);
        action->setShortcuts(look.keys);
        // Only while the list itself has the focus: an open label editor keeps its keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        // An action stays hidden until SetAction gives it a handler. Until then the context menu
        // does not show it.
        action->setVisible(false);
        addAction(action);
        m_actions[i] = action;
    }
    // Up and Select All need no outside handler: Up works by triggering Open on the parent row, so
    // Select All is the only one made visible here.
    connect(Action(ListAction::Up), &QAction::triggered, this, [this] { OpenParentRow(); });
    connect(Action(ListAction::SelectAll), &QAction::triggered, this,
            &QAbstractItemView::selectAll);
    Action(ListAction::SelectAll)->setVisible(true);
}

void CFileListView::SetAction(ListAction action, std::function<void()> handler) {
    // An edit starts once the event that chose it is done: picked from the context menu, it
    // would otherwise open its editor while the menu still hands the focus back, and lose it.
    const bool startsEdit = action == ListAction::Rename || action == ListAction::NewFolder;
    connect(
        Action(action), &QAction::triggered, this, [handler = std::move(handler)] { handler(); },
        startsEdit ? Qt::QueuedConnection : Qt::AutoConnection);
    Action(action)->setVisible(true);
    // Up becomes visible together with Open because it depends on Open's handler.
    if (action == ListAction::Open)
        Action(ListAction::Up)->setVisible(true);
}

void CFileListView::SetActionEnabled(ListAction action, bool enabled) {
    Action(action)->setEnabled(enabled);
    // Up follows Open's enabled state for the same reason.
    if (action == ListAction::Open)
        Action(ListAction::Up)->setEnabled(enabled);
}

// The first parent row is made the sole selection, and then Open runs on it. A list with no parent
// row, such as one at its root, does nothing.
void CFileListView::OpenParentRow() {
    const auto* items = static_cast<const CFileListModel*>(model());
    for (int row = 0; row < items->rowCount(); ++row) {
        if (items->RowImage(row) != IMG_PARENT)
            continue;
        const QModelIndex index = items->index(row, COL_NAME);
        setCurrentIndex(index);
        selectionModel()->select(index,
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        Action(ListAction::Open)->trigger();
        return;
    }
}

void CFileListView::FillContextMenu(QMenu& menu) const {
    // The actions that work on the selection appear only when rows are selected. Actions that are
    // still hidden stay invisible in the menu.
    if (!selectionModel()->selectedRows().isEmpty()) {
        for (ListAction action : {ListAction::Open, ListAction::Retrieve, ListAction::Send})
            menu.addAction(Action(action));
        menu.addSeparator();
        for (ListAction action : {ListAction::Rename, ListAction::Delete})
            menu.addAction(Action(action));
        menu.addSeparator();
    }
    for (ListAction action : {ListAction::Up, ListAction::NewFolder, ListAction::Refresh})
        menu.addAction(Action(action));
    menu.addSeparator();
    menu.addAction(Action(ListAction::SelectAll));
    // A separator comes before the extra options only when there are options to show.
    if (!m_options.empty())
        menu.addSeparator();
    for (QAction* option : m_options)
        menu.addAction(option);
}

void CFileListView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu lives on the stack. exec blocks until the menu closes, so the menu is destroyed
    // after the chosen action has been triggered.
    QMenu menu(this);
    FillContextMenu(menu);
    menu.exec(event->globalPos());
}
