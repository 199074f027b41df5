#pragma once

#include "session/paint_pace.h"

#include <QAccessible>
#include <QListView>
#include <QStringList>
#include <cstdint>

class CLogModel;
class QPainter;

// The log: one line per row, all rows of one height, so that every place is arithmetic and
// neither adding a line nor scrolling touches more rows than the view shows. Lines added
// reach the view together, at the next turn of the event loop and then at most every
// CPaintPace interval, however many come meanwhile (files of a queue add a few each); the view
// then follows the newest. Rows can be selected as in a list of several selections.
//
// It is a list view to the rest of the program and to assistive technology (which reads its
// rows through the list's accessible interface), but none of its layout runs: every function
// of QListView that would lay out all rows again is replaced here.
class CLogView : public QListView {
    Q_OBJECT
public:
    explicit CLogView(QWidget* parent = nullptr);

    void Append(const QString& line);
    // Every line added so far, those the view does not show yet included, oldest first.
    QStringList Lines() const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void verticalScrollbarValueChanged(int value) override;

private:
    void ShowPending();
    int Rows() const;
    int TopRow() const;
    // Rows that fit whole into the viewport, at least one.
    int WholeRows() const;
    // The row at a height in the viewport, counted from the top row; may lie outside the rows.
    int RowAtY(int y) const;
    QModelIndex Row(int row) const;
    void MeasureRowHeight();
    void PaintRow(QPainter& painter, QStyleOptionViewItem option, int row) const;
    // Widens the rows to the widest line in sight; a line is measured once while it stays in
    // sight, not at every paint.
    void MeasureRows(const QStyleOptionViewItem& option, int first, int last);
    void WidenTo(int width);
    // Tells assistive technology of a change at a row.
    void NotifyAccessibility(QAccessible::Event event, const QModelIndex& index);

    CLogModel* m_pModel;
    int m_nRowHeight = 1;
    int m_nWidest = 0; // the widest line painted so far
    // The lines [m_nMeasuredFrom, m_nMeasuredEnd) are measured: m_nWidest counts them.
    std::uint64_t m_nMeasuredFrom = 0;
    std::uint64_t m_nMeasuredEnd = 0;
    CPaintPace m_showPace;     // shows the pending lines
    bool m_bFollowing = false; // the view moves itself to the newest line
};
