#pragma once

#include "queue/transfer_queue.h"

#include <QWidget>
#include <cstdint>
#include <vector>

class QAction;
class QLabel;
class QTreeView;

// The transfer queue as the window shows it: the totals line, the list of items and the actions
// on them (also in the list's context menu; Delete cancels the selected items). The pane only
// asks: whoever runs the queue acts on its signals, changes the queue and then calls
// RefreshTotals.
class CQueuePane : public QWidget {
    Q_OBJECT
public:
    explicit CQueuePane(CTransferQueue* queue, QWidget* parent = nullptr);

    // Shows the totals at now and brings the actions up to date; a few times a second at most,
    // and after each change the pane asked for.
    void RefreshTotals(CTransferQueue::Clock::time_point now);
    // The ids of the selected rows, in list order.
    std::vector<std::uint64_t> SelectedIds() const;

    QTreeView* m_pList = nullptr;
    QLabel* m_pTotals = nullptr;
    QAction* m_pCancel = nullptr;
    QAction* m_pCancelAll = nullptr;
    QAction* m_pPause = nullptr; // "Pause", or "Resume" while the queue is paused
    QAction* m_pRetryFailed = nullptr;
    QAction* m_pRemoveFinished = nullptr;
    QAction* m_pSettings = nullptr; // opens the Settings dialog

signals:
    void CancelRequested(std::vector<std::uint64_t> ids);
    void CancelAllRequested();
    // paused: what the user asked the queue to become.
    void PauseRequested(bool paused);
    void RetryFailedRequested();
    void RemoveFinishedRequested();
    void SettingsRequested();

private:
    QAction* AddAction(const QString& text, const QString& description);
    QWidget* MakeToolbar();
    void MakeList();
    // Enables each action where it has something to act on; names Pause or Resume.
    void UpdateActions();

    CTransferQueue* m_pQueue;
};
