/*
 * Ties a filter line edit to its file list: each text change sets a new CNameFilter on the list,
 * and a Ctrl+F action added to the list focuses the field with its text selected.
 */
#include "list_filter_field.h"

#include "filelist/file_list_view.h"

#include <QAction>
#include <QKeyEvent>

CListFilterField::CListFilterField(CFileListView* list, QWidget* parent)
    : QLineEdit(parent), m_pList(list) {
    setPlaceholderText(QStringLiteral("Filter"));
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this,
            [list](const QString& text) { list->SetNameFilter(CNameFilter(text)); });
    auto* find = new QAction(QStringLiteral("Filter"), list);
    find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Only while the list itself has the focus: each list's key leads to its own field.
    find->setShortcutContext(Qt::WidgetShortcut);
    list->addAction(find);
    connect(find, &QAction::triggered, this, [this] {
        setFocus(Qt::ShortcutFocusReason);
        selectAll();
    });
}

void CListFilterField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        // Escape in an empty field goes on to QLineEdit; otherwise clearing also refilters through
        // textChanged.
        if (text().isEmpty())
            break;
        clear();
        return;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // These keys stop here, so QLineEdit never sees them.
        m_pList->setFocus(Qt::OtherFocusReason);
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}
