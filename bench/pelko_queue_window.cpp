/*
 * Drives Pelko's main view through its transfer queue and turns what the window does into Failure
 * texts. The constructor sets the number of queue connections and installs handlers that record
 * any message box text and any exists question. LogIn stores the view that every other method
 * dereferences, so it must succeed first. Move clicks Retrieve or Send through the row helpers,
 * waits until the queue has no work, then checks and clears it. Waits run nested event loops,
 * woken by the queue model's signals or by polling, and Surprises appends what the window said to
 * each failure.
 */
#include "pelko_queue_window.h"

#include "event_loop.h"
#include "list_rows.h"

#include "platform/message_box.h"
#include "platform/replaceable_dialog.h"
#include "queue/exists_dialog.h"
#include "queue/queue_pane.h"
#include "queue/queue_settings.h"
#include "queue/transfer_queue.h"
#include "session/main_view.h"

#include <QAction>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

namespace {

// 2,000 files on one connection or 512 MiB at a slow rate take a while; a stuck window fails.
constexpr int TIMEOUT_MS = 600000;

// The reason of the first failed item, if any.
std::optional<QString> FirstFailure(const CTransferQueue* queue) {
    // Rows are taken in view order and mapped to their items through the id stored under ID_ROLE;
    // a Skipped item counts as a failure too, and the first one found is the one reported.
    for (int row = 0; row < queue->rowCount(); ++row) {
        const QueueItem* item =
            queue->Find(queue->index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong());
        if (item->m_state == QueueState::Failed || item->m_state == QueueState::Skipped)
            return QString::fromStdString(item->m_strRemote) + ": " + item->m_strReason;
    }
    return std::nullopt;
}

// The condition at once (a handler that waited inside has made it hold), or once a check every
// millisecond finds it; false if the time ran out first.
bool Holds(const std::function<bool()>& condition) {
    // Checking once before polling returns at once when a handler that ran its own loop has
    // already made the condition true; only otherwise does WaitFor poll, for up to ten minutes.
    return condition() || WaitFor(condition, TIMEOUT_MS);
}

// Runs the event loop until the condition holds, checking it whenever a row of the queue changes
// rather than on a timer, so that the bench wakes Pelko's window no more often than the queue
// does; false if the time ran out first.
bool HoldsOnChange(const CTransferQueue* queue, const std::function<bool()>& condition) {
    // Without this check the loop could be entered for a condition that is already true and that
    // no later signal would ever re-check.
    if (condition())
        return true;
    // The nested loop keeps Pelko's sockets and timers running while this function waits.
    QEventLoop loop;
    const auto check = [&] {
        if (condition())
            loop.quit();
    };
    // Connected for as long as the loop lives.
    QObject::connect(queue, &QAbstractItemModel::dataChanged, &loop, check);
    QObject::connect(queue, &QAbstractItemModel::rowsInserted, &loop, check);
    QObject::connect(queue, &QAbstractItemModel::rowsRemoved, &loop, check);
    QObject::connect(queue, &QAbstractItemModel::layoutChanged, &loop, check);
    // Ends the loop after TIMEOUT_MS even if the queue never changes again; the final check then
    // decides, so a condition that came true on the last event still counts.
    QTimer::singleShot(TIMEOUT_MS, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

} // namespace

// The timer starts before login so that m_dSession covers the whole session, not just the
// transfer.
PelkoQueueWindow::PelkoQueueWindow(int connections) {
    m_made.start();
    SetSimultaneousTransfers(connections);
    m_window.UseTransferQueue();
    SetMessageBoxHandler(
        [this](const QString& text, const QString&) { m_strMessage = text.toStdString(); });
    // Every exists question is answered with Cancel and its target recorded; ClearDoneQueue then
    // fails with the Surprises text.
    DialogReplacement<ExistsDialogReplacement>() = [this](const ExistsQuestion& question) {
        m_strQuestion = question.m_strTarget.toStdString();
        return ExistsAnswer{ExistsAction::Cancel, false};
    };
}

PelkoQueueWindow::~PelkoQueueWindow() {
    // m_pView stays null when LogIn was never called or failed; a button reading Close means a
    // session is open, and it is closed here before the handlers are removed.
    if (m_pView && m_pView->m_pConnect->text() == QStringLiteral("Close"))
        m_pView->OnConnect();
    DialogReplacement<ExistsDialogReplacement>() = {};
    SetMessageBoxHandler({});
}

Failure PelkoQueueWindow::LogIn(std::uint16_t port, const std::string& localDir,
                                const std::string& remoteDir) {
    m_pView = m_window.LogIn(port, QString::fromStdString(remoteDir),
                             QString::fromStdString(localDir), true);
    if (!m_pView)
        return "Pelko did not log in" + Surprises();
    return std::nullopt;
}

Failure PelkoQueueWindow::Move(bool retrieve, const QList<QByteArray>& names, std::size_t files,
                               PelkoMoveTimes& times) {
    QElapsedTimer click;
    click.start();
    if (retrieve)
        RetrieveRows(m_pView, names);
    else
        SendRows(m_pView, names);
    // The job has planned and queued all its files when the click's handler returns.
    const std::size_t added = m_pView->m_pQueue->Count();
    if (Failure failure = AwaitQueueIdle())
        return failure;
    // Both times are read once the queue is idle but before Remove finished, so clearing the queue
    // is not timed.
    times.m_dSession = double(m_made.nsecsElapsed()) / 1e9;
    times.m_dClick = double(click.nsecsElapsed()) / 1e9;
    if (Failure failure = ClearDoneQueue())
        return failure;
    // The count is checked only after the queue has finished and been cleared, so a mismatch still
    // leaves an empty window for the next round.
    if (added != files)
        return "Pelko queued " + std::to_string(added) + " files of " + std::to_string(files);
    return std::nullopt;
}

// Exactly one new row is expected, appended at index before; if the row count changes by anything
// else, 0 is returned.
std::uint64_t PelkoQueueWindow::StartRetrieve(const QByteArray& name) {
    const CTransferQueue* queue = m_pView->m_pQueue;
    const int before = queue->rowCount();
    RetrieveRows(m_pView, {name});
    if (queue->rowCount() != before + 1)
        return 0;
    return queue->index(before, 0).data(CTransferQueue::ID_ROLE).toULongLong();
}

// Both waits also end when the item has been removed, so the final IsMoving check separates an
// item that is moving with bytes from one that ended or vanished meanwhile.
Failure PelkoQueueWindow::AwaitMoving(std::uint64_t id) {
    const CTransferQueue* queue = m_pView->m_pQueue;
    if (!HoldsOnChange(queue, [queue, id] {
            const QueueItem* item = queue->Find(id);
            return !item || item->m_state != QueueState::Waiting;
        }))
        return "the file did not start moving" + Surprises();
    if (!HoldsOnChange(queue, [queue, id] {
            const QueueItem* item = queue->Find(id);
            return !item || item->m_state != QueueState::Moving || item->m_nMoved > 0;
        }))
        return "the file's first bytes did not come" + Surprises();
    if (!IsMoving(id))
        return "the file was no longer moving once its first bytes had come" + Surprises();
    return std::nullopt;
}

bool PelkoQueueWindow::IsMoving(std::uint64_t id) const {
    const QueueItem* item = m_pView->m_pQueue->Find(id);
    return item && item->m_state == QueueState::Moving;
}

Failure PelkoQueueWindow::AwaitQueueIdle() {
    const CTransferQueue* queue = m_pView->m_pQueue;
    if (!HoldsOnChange(queue, [queue] { return !queue->HasWork(); }))
        return "Pelko's queue did not finish in time" + Surprises();
    return std::nullopt;
}

// A failed item is reported before a question; Count is zero after Remove finished only if every
// item had finished.
Failure PelkoQueueWindow::ClearDoneQueue() {
    const CTransferQueue* queue = m_pView->m_pQueue;
    if (const std::optional<QString> failed = FirstFailure(queue))
        return "Pelko's queue failed " + failed->toStdString() + Surprises();
    if (!m_strQuestion.empty())
        return Surprises();
    m_pView->m_pQueuePane->m_pRemoveFinished->trigger();
    if (queue->Count() != 0)
        return std::string("Remove finished left items in Pelko's queue");
    return std::nullopt;
}

// The double-click is emitted on the current index that SelectRemote set. For example, at "/data"
// with five rows, one of them "..", rows is 4; at "/" nothing is subtracted.
Failure PelkoQueueWindow::OpenRemoteRow(const QByteArray& name, const QString& path, int entries) {
    SelectRemote(m_pView, {name});
    if (m_pView->m_pRemoteList->FirstSelectedRow() < 0)
        return "Pelko does not list " + name.toStdString();
    emit m_pView->m_pRemoteList->doubleClicked(m_pView->m_pRemoteList->currentIndex());
    CMainView* view = m_pView;
    if (!Holds([view, &path] {
            return !view->IsBusy() && view->m_pRemoteDirBox->currentText() == path;
        }))
        return "Pelko did not enter " + path.toStdString() + Surprises();
    // The folder's own rows, without the one that leads up.
    const int rows = view->m_pRemoteItems->rowCount() - (path == QStringLiteral("/") ? 0 : 1);
    if (entries >= 0 && rows != entries)
        return "Pelko lists " + std::to_string(rows) + " entries of " + path.toStdString() +
               ", not " + std::to_string(entries);
    return std::nullopt;
}

// Each part starts with a space so the text can be appended straight to a failure sentence, as in
// "Pelko did not log in (status: …)".
std::string PelkoQueueWindow::Surprises() const {
    std::string text;
    if (m_pView)
        text += " (status: " + m_pView->m_strStatus.toStdString() + ")";
    if (!m_strMessage.empty())
        text += " (message: " + m_strMessage + ")";
    if (!m_strQuestion.empty())
        text += " (asked whether to replace " + m_strQuestion + ", which was new)";
    return text;
}
