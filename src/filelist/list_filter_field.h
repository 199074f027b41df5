#pragma once

#include <QLineEdit>

class CFileListView;

// The filter field above a file list: what is typed narrows the list's rows (CNameFilter).
// Ctrl+F in the list comes here; Escape clears the field, Down and Return go back to the list.
class CListFilterField : public QLineEdit {
public:
    explicit CListFilterField(CFileListView* list, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CFileListView* m_pList;
};
