/*
 * Shows the log model as rows of one fixed height, placed by arithmetic instead of QListView's
 * per-row layout. The vertical scroll bar's value is the top row, so every position, hit test and
 * paint follows from it, the row height and the viewport size. Appended lines reach the model at
 * once but the views only when m_showPace calls ShowPending, which then scrolls to the last row.
 * The horizontal range follows the widest line measured so far: rows are measured as they are
 * painted, remembered as one run of line numbers, and the width only grows until a font or style
 * change resets it.
 */
#include "session/log_view.h"

#include "session/log_model.h"

#include <QEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <algorithm>
#include <limits>

// The model has this view as parent; the row height is measured before anything divides by it.
CLogView::CLogView(QWidget* parent)
    : QListView(parent),
      m_pModel(new CLogModel(CLogLines::MAX_LINES, CLogLines::MAX_CHARACTERS, this)),
      m_showPace([this] { ShowPending(); }) {
    setModel(m_pModel);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    MeasureRowHeight();
}

void CLogView::Append(const QString& line) {
    m_pModel->Append(line);
    // Each line only asks the pace for a later ShowPending, so a burst of lines is shown in one
    // pass.
    m_showPace.Soon();
}

QStringList CLogView::Lines() const {
    return m_pModel->Lines();
}

void CLogView::ShowPending() {
    // The item view answers every move of the scroll bar by asking the display server where
    // the pointer is, a round trip that costs more than the lines; the log's own moves are
    // not the user's and need no answer.
    const QScopedValueRollback following(m_bFollowing, true);
    // The model goes first so that Rows() counts the new rows when updateGeometries sets the
    // range; the value at the maximum then puts the newest row at the bottom.
    m_pModel->ShowPending();
    updateGeometries();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
}

void CLogView::verticalScrollbarValueChanged(int value) {
    // Only moves made outside ShowPending reach the base handler.
    if (!m_bFollowing)
        QListView::verticalScrollbarValueChanged(value);
}

QRect CLogView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != m_pModel)
        return {};
    // A row is at least as wide as the visible area, so a short line's selection fills the width.
    // Row 12 with top row 10 and height 18 starts at y 36.
    const int width = std::max(m_nWidest, viewport()->width() + horizontalOffset());
    return {-horizontalOffset(), (index.row() - TopRow()) * m_nRowHeight, width, m_nRowHeight};
}

void CLogView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid())
        return;
    const int row = index.row();
    const int whole = WholeRows();
    int top = TopRow();
    // Works in rows, since the scroll bar value is the top row; the scroll bar clamps values
    // outside its range. EnsureVisible with top 10, 20 whole rows and row 35 gives top 16.
    switch (hint) {
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - whole + 1;
        break;
    case PositionAtCenter:
        top = row - whole / 2;
        break;
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + whole)
            top = row - whole + 1;
        break;
    }
    verticalScrollBar()->setValue(top);
}

QModelIndex CLogView::indexAt(const QPoint& point) const {
    // A y below the last row names a row past the end, for which the model gives an invalid index.
    return Row(RowAtY(point.y()));
}

// QListView's own versions of doItemsLayout, resizeEvent, dataChanged, rowsInserted and
// rowsAboutToBeRemoved lay out every row again; the item view's versions lay out nothing.
void CLogView::doItemsLayout() {
    QAbstractItemView::doItemsLayout();
}

QModelIndex CLogView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers) {
    const int rows = Rows();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current row, row is -1: down goes to 0 and up is clamped to 0. Left and right scroll
    // sideways and keep the row.
    const int row = current.isValid() ? current.row() : -1;
    int target = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        target = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        target = row + 1;
        break;
    case MovePageUp:
        target = row - WholeRows();
        break;
    case MovePageDown:
        target = row + WholeRows();
        break;
    case MoveHome:
        target = 0;
        break;
    case MoveEnd:
        target = rows - 1;
        break;
    case MoveLeft:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case MoveRight:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    }
    // Page down from row 95 with 20 whole rows out of 100 gives 115, clamped to 99.
    return Row(std::clamp(target, 0, rows - 1));
}

int CLogView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int CLogView::verticalOffset() const {
    return TopRow() * m_nRowHeight;
}

bool CLogView::isIndexHidden(const QModelIndex&) const {
    return false;
}

void CLogView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    const QRect area = rect.normalized();
    // A band that touches two rows selects both; a band wholly below the rows gives an empty
    // selection that is still passed on with the command, so clearing flags take effect.
    const int first = std::max(RowAtY(area.top()), 0);
    const int last = std::min(RowAtY(area.bottom()), Rows() - 1);
    QItemSelection selection;
    if (first <= last)
        selection.select(Row(first), Row(last));
    selectionModel()->select(selection, command);
}

QRegion CLogView::visualRegionForSelection(const QItemSelection& selection) const {
    // Only the rows in sight count: a selection can span the whole log.
    const int top = TopRow();
    // Also counts the row the viewport's bottom cuts.
    const int bottom = top + WholeRows();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (range.isValid() && first <= last)
            region += QRect(0, (first - top) * m_nRowHeight, viewport()->width(),
                            (last - first + 1) * m_nRowHeight);
    }
    return region;
}

void CLogView::updateGeometries() {
    const int whole = WholeRows();
    QScrollBar* vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(whole);
    // The range is in rows: 100 rows with 20 whole rows in sight give 0 to 80, so the last
    // position shows the last row at the bottom.
    vertical->setRange(0, std::max(0, Rows() - whole));
    QScrollBar* horizontal = horizontalScrollBar();
    // The horizontal bar works in pixels, with a step of two average characters and a range set by
    // the widest line measured.
    horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth() * 2));
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, std::max(0, m_nWidest - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

void CLogView::scrollContentsBy(int, int) {
    // Nothing is shifted in place: paintEvent works everything out from the scroll values, so a
    // repaint is enough.
    viewport()->update();
}

void CLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The rows in sight, with the one the viewport's bottom cuts.
    const int first = TopRow();
    const int last = std::min(Rows() - 1, first + WholeRows());
    for (int row = first; row <= last; ++row)
        PaintRow(painter, option, row);
    MeasureRows(option, first, last);
}

void CLogView::PaintRow(QPainter& painter, QStyleOptionViewItem option, int row) const {
    const QModelIndex index = Row(row);
    option.rect = visualRect(index);
    if (selectionModel()->isSelected(index))
        option.state |= QStyle::State_Selected;
    if (index == currentIndex() && hasFocus())
        option.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(&painter, option, index);
}

void CLogView::MeasureRows(const QStyleOptionViewItem& option, int first, int last) {
    // Only rows whose line lies outside the run already measured are measured; the note row has no
    // number and is measured each time. The numbers are those of CLogLines, so the run stays right
    // as dropped lines shift the rows.
    int widest = m_nWidest;
    std::uint64_t from = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t end = 0;
    for (int row = first; row <= last; ++row) {
        const std::optional<std::uint64_t> number = m_pModel->LineNumber(row);
        if (number) {
            from = std::min(from, *number);
            end = std::max(end, *number + 1);
            if (*number >= m_nMeasuredFrom && *number < m_nMeasuredEnd)
                continue;
        }
        const QModelIndex index = Row(row);
        widest = std::max(widest, itemDelegateForIndex(index)->sizeHint(option, index).width());
    }
    // The lines measured stay one run: the rows in sight join it where they touch it.
    if (from <= m_nMeasuredEnd && end >= m_nMeasuredFrom) {
        m_nMeasuredFrom = std::min(from, m_nMeasuredFrom);
        m_nMeasuredEnd = std::max(end, m_nMeasuredEnd);
    } else if (end > 0) {
        // Reached when the rows in sight hold a numbered line but do not touch the run; the old
        // run's widths are already in m_nWidest.
        m_nMeasuredFrom = from;
        m_nMeasuredEnd = end;
    }
    WidenTo(widest);
}

void CLogView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font or style changes every row's height and width, so the widest width and the
        // measured run start over and the next paint measures again.
        MeasureRowHeight();
        m_nWidest = 0;
        m_nMeasuredFrom = m_nMeasuredEnd = 0;
        updateGeometries();
    }
    QListView::changeEvent(event);
}

void CLogView::resizeEvent(QResizeEvent* event) {
    QAbstractItemView::resizeEvent(event);
}

void CLogView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles) {
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void CLogView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsInserted(parent, start, end);
}

void CLogView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void CLogView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    // The first row of each change only, as the list view tells it: a selection can hold
    // every row of the log.
    if (!selected.isEmpty())
        NotifyAccessibility(QAccessible::SelectionAdd, selected.first().topLeft());
    if (!deselected.isEmpty())
        NotifyAccessibility(QAccessible::SelectionRemove, deselected.first().topLeft());
    QAbstractItemView::selectionChanged(selected, deselected);
}

void CLogView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (hasFocus())
        NotifyAccessibility(QAccessible::Focus, current);
    QAbstractItemView::currentChanged(current, previous);
}

int CLogView::Rows() const {
    return m_pModel->rowCount();
}

int CLogView::TopRow() const {
    return verticalScrollBar()->value();
}

int CLogView::WholeRows() const {
    // At least 1, so page steps and scrollTo never work with zero rows in a view shorter than one
    // row.
    return std::max(1, viewport()->height() / m_nRowHeight);
}

int CLogView::RowAtY(int y) const {
    // Rounds down for negative y: y -1 with height 18 gives -18 / 18 = -1, the row above the top,
    // where plain division would give 0.
    const int rows = y >= 0 ? y / m_nRowHeight : (y - m_nRowHeight + 1) / m_nRowHeight;
    return TopRow() + rows;
}

QModelIndex CLogView::Row(int row) const {
    return m_pModel->index(row, 0);
}

void CLogView::MeasureRowHeight() {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Xg");
    // Measures a sample with a capital and a descender through the style; the result is at least 1
    // pixel, since positions divide by it.
    const QSize size = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this);
    m_nRowHeight = std::max(1, size.height());
}

void CLogView::WidenTo(int width) {
    // The width never shrinks here, so the horizontal range does not jump as wide lines scroll out
    // of sight.
    if (width <= m_nWidest)
        return;
    m_nWidest = width;
    // Not from inside the paint event: the scroll bar may appear and resize the viewport.
    QMetaObject::invokeMethod(
        this,
        [this] {
            updateGeometries();
            viewport()->update();
        },
        Qt::QueuedConnection);
}

void CLogView::NotifyAccessibility(QAccessible::Event event, const QModelIndex& index) {
    if (!QAccessible::isActive() || !index.isValid())
        return;
    QAccessibleEvent accessibleEvent(this, event);
    accessibleEvent.setChild(index.row());
    QAccessible::updateAccessibility(&accessibleEvent);
}
