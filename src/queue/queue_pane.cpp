/*
 * Builds the window's view of the transfer queue: a row holding the totals label and a toolbar of
 * actions, above a tree view that shows the queue model directly. The actions only emit the pane's
 * signals; whoever owns the queue acts on them and then calls RefreshTotals. Enabled states and
 * the Pause/Resume wording follow the queue through UpdateActions, which runs on every selection
 * or model change and on each refresh. Selections are passed on as ids read through the queue's id
 * role.
 */
#include "queue_pane.h"

#include "queue_texts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Starting widths of the columns, in characters of the list's font; the paths take most.
constexpr int COLUMN_CHARACTERS[CTransferQueue::COLUMN_COUNT] = {9, 36, 36, 12, 16, 8, 11};

} // namespace

// The actions are made first because MakeList and MakeToolbar put them into the context menu and
// the toolbar; the list must exist before RefreshTotals, whose UpdateActions reads its selection.
CQueuePane::CQueuePane(CTransferQueue* queue, QWidget* parent) : QWidget(parent), m_pQueue(queue) {
    m_pCancel = AddAction(QStringLiteral("Cancel"),
                          QStringLiteral("Cancel the selected transfers and remove them from "
                                         "the queue."));
    // Delete in the list cancels too, as the context menu shows.
    m_pCancel->setShortcut(QKeySequence::Delete);
    // With a widget context the shortcut works only while a widget carrying the action has focus,
    // such as the list it joins in MakeList, so Delete typed elsewhere cancels nothing.
    m_pCancel->setShortcutContext(Qt::WidgetShortcut);
    m_pCancelAll = AddAction(QStringLiteral("Cancel all"),
                             QStringLiteral("Cancel every transfer and empty the queue."));
    // Its tool tip, and its text from then on, are set by UpdateActions, which tells Pause from
    // Resume.
    m_pPause = AddAction(QStringLiteral("Pause"), QString());
    m_pRetryFailed = AddAction(QStringLiteral("Retry failed"),
                               QStringLiteral("Let the failed transfers wait their turn again."));
    m_pRemoveFinished =
        AddAction(QStringLiteral("Remove finished"),
                  QStringLiteral("Remove the done and skipped files from the list."));
    m_pSettings = AddAction(QStringLiteral("Settings..."),
                            QStringLiteral("How many files move at a time, and on which "
                                           "connections."));
    connect(m_pSettings, &QAction::triggered, this, &CQueuePane::SettingsRequested);
    // An empty selection emits nothing, so no empty cancel request is ever sent.
    connect(m_pCancel, &QAction::triggered, this, [this] {
        const std::vector<std::uint64_t> ids = SelectedIds();
        if (!ids.empty())
            emit CancelRequested(ids);
    });
    connect(m_pCancelAll, &QAction::triggered, this, &CQueuePane::CancelAllRequested);
    // The pane does not change the queue: it asks for the opposite of the current state, and the
    // wording follows only after the next RefreshTotals.
    connect(m_pPause, &QAction::triggered, this,
            [this] { emit PauseRequested(!m_pQueue->IsPaused()); });
    connect(m_pRetryFailed, &QAction::triggered, this, &CQueuePane::RetryFailedRequested);
    connect(m_pRemoveFinished, &QAction::triggered, this, &CQueuePane::RemoveFinishedRequested);

    m_pTotals = new QLabel(this);
    m_pTotals->setTextFormat(Qt::PlainText);
    // Its name stays its text, so that what is read is what shows; what it is goes here.
    m_pTotals->setAccessibleDescription(QStringLiteral("Queue totals"));
    MakeList();
    auto* top = new QHBoxLayout;
    top->addWidget(m_pTotals, 1);
    top->addWidget(MakeToolbar());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_pList, 1);
    // The first totals show at once rather than waiting for the first refresh from outside.
    RefreshTotals(CTransferQueue::Clock::now());
}

void CQueuePane::RefreshTotals(CTransferQueue::Clock::time_point now) {
    const QString text = QueueTotalsText(m_pQueue->CurrentTotals(now), m_pQueue->IsPaused());
    // The label announces a new text itself; the same text again announces nothing.
    if (m_pTotals->text() != text)
        m_pTotals->setText(text);
    UpdateActions();
}

std::vector<std::uint64_t> CQueuePane::SelectedIds() const {
    QModelIndexList rows = m_pList->selectionModel()->selectedRows();
    // selectedRows() lists rows in the order they were selected, so they are sorted into list
    // order; for example, rows 7, 2 and 5 picked in that order give the ids of rows 2, 5 and 7.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<std::uint64_t> ids;
    ids.reserve(std::size_t(rows.size()));
    for (const QModelIndex& row : rows)
        ids.push_back(row.data(CTransferQueue::ID_ROLE).toULongLong());
    return ids;
}

QAction* CQueuePane::AddAction(const QString& text, const QString& description) {
    auto* action = new QAction(text, this);
    action->setToolTip(description);
    return action;
}

QWidget* CQueuePane::MakeToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    for (QAction* action :
         {m_pCancel, m_pCancelAll, m_pPause, m_pRetryFailed, m_pRemoveFinished, m_pSettings}) {
        auto* button = new QToolButton(bar);
        // The button takes the action's text, tool tip and enabled state, so UpdateActions changes
        // the toolbar and the context menu together.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        row->addWidget(button);
    }
    return bar;
}

void CQueuePane::MakeList() {
    m_pList = new QTreeView(this);
    m_pList->setAccessibleName(QStringLiteral("Transfer queue"));
    // One height for every row: laying out 100,000 rows is then arithmetic.
    m_pList->setUniformRowHeights(true);
    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    m_pList->setAllColumnsShowFocus(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No proxy sits between view and model, so a view row is a queue row.
    m_pList->setModel(m_pQueue);
    // Widths from the font's own digits and headings, so that no heading or figure is cut; the
    // two paths share what is left.
    QHeaderView* header = m_pList->header();
    const int digit = m_pList->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int margin = 2 * m_pList->style()->pixelMetric(QStyle::PM_HeaderMargin) +
                       m_pList->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
    for (int column = 0; column < CTransferQueue::COLUMN_COUNT; ++column) {
        const int heading = header->fontMetrics().horizontalAdvance(
            m_pQueue->headerData(column, Qt::Horizontal).toString());
        // Example: with a 7-pixel digit, a 9-character column wants 63 pixels; a 70-pixel heading
        // wins instead, and the margin is added to whichever is larger.
        header->resizeSection(column,
                              std::max(COLUMN_CHARACTERS[column] * digit, heading) + margin);
    }
    // Otherwise the last column would take the spare width; here only the two path columns
    // stretch.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(CTransferQueue::COLUMN_LOCAL, QHeaderView::Stretch);
    header->setSectionResizeMode(CTransferQueue::COLUMN_REMOTE, QHeaderView::Stretch);
    // The list's menu shows the actions added to it just below, which are the toolbar's without
    // Settings.
    m_pList->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pList->addActions({m_pCancel, m_pCancelAll, m_pPause, m_pRetryFailed, m_pRemoveFinished});
    connect(m_pList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CQueuePane::UpdateActions);
    // Rows come and go, and items fail or finish, between two refreshes of the totals.
    connect(m_pQueue, &QAbstractItemModel::rowsInserted, this, &CQueuePane::UpdateActions);
    connect(m_pQueue, &QAbstractItemModel::rowsRemoved, this, &CQueuePane::UpdateActions);
    connect(m_pQueue, &QAbstractItemModel::layoutChanged, this, &CQueuePane::UpdateActions);
    connect(m_pQueue, &QAbstractItemModel::modelReset, this, &CQueuePane::UpdateActions);
    connect(m_pQueue, &QAbstractItemModel::dataChanged, this, &CQueuePane::UpdateActions);
}

void CQueuePane::UpdateActions() {
    m_pCancel->setEnabled(m_pList->selectionModel()->hasSelection());
    m_pCancelAll->setEnabled(m_pQueue->Count() > 0);
    m_pRetryFailed->setEnabled(m_pQueue->CountIn(QueueState::Failed) > 0);
    // Example: 3 done and 0 skipped items enable it; it is off only when both counts are 0.
    m_pRemoveFinished->setEnabled(
        m_pQueue->CountIn(QueueState::Done) + m_pQueue->CountIn(QueueState::Skipped) > 0);
    const bool paused = m_pQueue->IsPaused();
    // Text and tool tip describe what pressing does now, so a paused queue offers Resume.
    m_pPause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pPause->setToolTip(paused
                             ? QStringLiteral("Start the waiting transfers again.")
                             : QStringLiteral("Start no further transfer; those under way go on."));
}
