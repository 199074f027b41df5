#pragma once

#include <QTreeView>
#include <functional>
#include <optional>

class CFileListModel;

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

    // Rows selected, from the top of the list down.
    QList<int> SelectedRows() const;
    int FirstSelectedRow() const;
    // Starts the label edit of the row, as the list would when the user asks for it.
    void EditLabel(int row);

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    std::optional<QString> m_committedText;
};
