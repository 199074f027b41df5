/*
 * Tests the transfer queue model, the texts of its cells and totals, the queue pane and the
 * simultaneous-transfers setting under QtTest. CScriptedQueue turns short step strings into calls
 * on CTransferQueue at times the script sets. It logs what TakeNext and Cancel return and renders
 * the rows as compact text, and the data-driven slots compare both with expected strings. A
 * QAbstractItemModelTester watches each scripted queue, so every model signal is checked against
 * the rows as the steps run. The widget tests build a CQueuePane over a scripted queue and record
 * the requests its actions emit, and the settings tests remove the stored key first so each row
 * starts from nothing stored.
 */
#include "context_menu.h"
#include "dialog_driver.h"
#include "open_dialog.h"

#include "platform/settings.h"
#include "queue/queue_pane.h"
#include "queue/queue_settings.h"
#include "queue/queue_texts.h"
#include "queue/settings_dialog.h"
#include "queue/transfer_queue.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

// Lets QueueItem travel in a QVariant, which QTest::addColumn<QueueItem> in cellTexts_data needs.
Q_DECLARE_METATYPE(QueueItem)

namespace {

using Clock = CTransferQueue::Clock;
using std::chrono::seconds;

// A default-constructed time point, the clock's epoch; every "at" step and every direct TakeNext
// call counts from it.
const Clock::time_point START{};

// A queue driven by a script of steps separated by "; ", as the code that runs the queue would
// drive it, with the times the script gives. Every step's answer goes into a log.
//   add N [SIZE]          N files of SIZE bytes (1000), retrieves of /pub/fN into /home/u/fN
//   addoffset SIZE OFFSET one file to resume from OFFSET
//   addunknown            one file whose size is not known
//   addskipped REASON     one file already skipped
//   at SECONDS            the time from now on, after the start
//   take CONNECTION       TakeNext: logs "took ID" or "took none"
//   give ID | progress ID BYTES | done ID | fail ID REASON | skip ID REASON
//   pause | resume | retry | clean (RemoveFinished)
//   cancel ID,ID... | cancelall       log "moving ID,ID..." (the ids returned) or "moving -"
class CScriptedQueue {
public:
    // m_queue is declared before m_tester, so the queue exists before the tester attaches to it;
    // QtTest reporting makes a bad signal fail the running test function.
    CScriptedQueue() : m_tester(&m_queue, QAbstractItemModelTester::FailureReportingMode::QtTest) {}

    // Steps are split on "; " exactly and words on single spaces, so "add 2; take 1" gives
    // ["add","2"] and ["take","1"]; an empty script runs no step.
    void Run(const QString& script) {
        for (const QString& step : script.split(QStringLiteral("; "), Qt::SkipEmptyParts))
            Step(step.split(QLatin1Char(' ')));
    }

    // Gives the queue itself, so a test can call SetPaused, build a pane over it or read its
    // totals while the script keeps driving it.
    CTransferQueue& Queue() { return m_queue; }
    Clock::time_point Now() const { return m_now; }
    // Only take, cancel and cancelall write to the log, so a script such as "add 3" logs nothing
    // and yields an empty string.
    QString Log() const { return m_log.join(QStringLiteral("; ")); }

    // Every row in list order: "ID State MOVED", with " @OFFSET" for a resume and " (REASON)".
    QString Rows() const {
        // Each row's id comes from ID_ROLE and its item from Find, so the text shows the queue's
        // stored fields rather than the cells' display text.
        QStringList rows;
        for (int row = 0; row < m_queue.rowCount(); ++row) {
            const auto id = m_queue.index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong();
            const QueueItem* item = m_queue.Find(id);
            // Indexed by the integer value of m_state, so these names must follow the order of
            // QueueState's values.
            static const char* const STATES[] = {"Waiting", "Moving", "Done", "Failed", "Skipped"};
            QString text = QStringLiteral("%1 %2 %3")
                               .arg(id)
                               .arg(STATES[int(item->m_state)])
                               .arg(item->m_nMoved);
            // The offset and the reason appear only when set; for example a resumed, retried item
            // reads "1 Waiting 700 @400".
            if (item->m_nOffset != 0)
                text += QStringLiteral(" @%1").arg(item->m_nOffset);
            if (!item->m_strReason.isEmpty())
                text += QStringLiteral(" (%1)").arg(item->m_strReason);
            rows << text;
        }
        return rows.join(QStringLiteral(", "));
    }

private:
    // The counter is static and never reset, so it keeps counting across every queue in the run:
    // paths stay distinct, but their numbers need not match the ids a queue gives.
    static QueueItem File(std::uint64_t size, std::uint64_t offset = 0, bool sizeKnown = true) {
        static int number = 0;
        ++number;
        QueueItem item;
        item.m_strLocal = "/home/u/f" + std::to_string(number);
        item.m_strRemote = "/pub/f" + std::to_string(number);
        item.m_nSize = size;
        item.m_nOffset = offset;
        item.m_bSizeKnown = sizeKnown;
        return item;
    }

    // Splits on commas and keeps duplicates in order, so "9,1,1" gives {9,1,1}; text that is not a
    // number reads as 0.
    static std::vector<std::uint64_t> Ids(const QString& text) {
        std::vector<std::uint64_t> ids;
        for (const QString& id : text.split(QLatin1Char(',')))
            ids.push_back(id.toULongLong());
        return ids;
    }

    // Lists the ids in the order Cancel or CancelAll returned them, or "-" when none was moving;
    // cancelling 1,3,2 while 1 and 2 move logs "moving 1,2".
    void LogMoving(const std::vector<std::uint64_t>& ids) {
        QStringList texts;
        for (const std::uint64_t id : ids)
            texts << QString::number(id);
        m_log << QStringLiteral("moving ") +
                     (texts.isEmpty() ? QStringLiteral("-") : texts.join(','));
    }

    // words.value() yields an empty string past the end, so a missing number reads as 0; rest
    // holds everything after the id, so "fail 1 550 No such file" gives the reason "550 No such
    // file".
    void Step(const QStringList& words) {
        const QString& verb = words[0];
        const auto number = [&words](int at) { return words.value(at).toULongLong(); };
        const QString rest = words.mid(2).join(QLatin1Char(' '));
        if (verb == QLatin1String("add")) {
            std::vector<QueueItem> items;
            // The count comes from the second word and the size from the third, or 1000 when it is
            // missing; all the files go to the queue in a single Add call.
            for (std::uint64_t i = 0; i < number(1); ++i)
                items.push_back(File(words.size() > 2 ? number(2) : 1000));
            m_queue.Add(std::move(items));
        } else if (verb == QLatin1String("addoffset")) {
            m_queue.Add({File(number(1), number(2))});
        } else if (verb == QLatin1String("addunknown")) {
            m_queue.Add({File(0, 0, false)});
        } else if (verb == QLatin1String("addskipped")) {
            // No id precedes the reason here, so the reason starts at the second word, as in
            // "addskipped target exists".
            m_queue.AddSkipped(File(1000), words.mid(1).join(QLatin1Char(' ')));
        } else if (verb == QLatin1String("at")) {
            // Times are absolute seconds after START, not steps from the previous time, and may be
            // fractional, as in "at 0.5"; duration_cast truncates to the clock's tick.
            m_now = START + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(words[1].toDouble()));
        } else if (verb == QLatin1String("take")) {
            // The connection number comes from the script, and the item handed out must carry that
            // same connection.
            const std::optional<QueueItem> item = m_queue.TakeNext(int(number(1)), m_now);
            m_log << (item ? QStringLiteral("took %1").arg(item->m_nId)
                           : QStringLiteral("took none"));
            if (item)
                QCOMPARE(item->m_nConnection, int(number(1)));
        } else if (verb == QLatin1String("give")) {
            m_queue.GiveBack(number(1));
        } else if (verb == QLatin1String("progress")) {
            m_queue.Progress(number(1), number(2), m_now);
        } else if (verb == QLatin1String("done")) {
            // A done item carries an empty reason, so Rows shows no parenthesis for it.
            m_queue.Finish(number(1), QueueState::Done, QString());
        } else if (verb == QLatin1String("fail")) {
            m_queue.Finish(number(1), QueueState::Failed, rest);
        } else if (verb == QLatin1String("skip")) {
            m_queue.Finish(number(1), QueueState::Skipped, rest);
        } else if (verb == QLatin1String("pause") || verb == QLatin1String("resume")) {
            m_queue.SetPaused(verb == QLatin1String("pause"));
        } else if (verb == QLatin1String("retry")) {
            m_queue.RetryFailed();
        } else if (verb == QLatin1String("clean")) {
            m_queue.RemoveFinished();
        } else if (verb == QLatin1String("cancel")) {
            LogMoving(m_queue.Cancel(Ids(words[1])));
        } else if (verb == QLatin1String("cancelall")) {
            LogMoving(m_queue.CancelAll());
        } else {
            // QFAIL returns from Step only, so later steps still run, but the test is already
            // marked failed and a misspelled verb cannot pass unnoticed.
            QFAIL(qPrintable(QStringLiteral("unknown step ") + words.join(' ')));
        }
    }

    CTransferQueue m_queue;
    // Checks every signal of the model against its rows as the script runs.
    QAbstractItemModelTester m_tester;
    // Starts at START and changes only on an "at" step; take and progress pass it to the queue.
    Clock::time_point m_now = START;
    QStringList m_log;
};

// Prints every field of the totals in a fixed order, with the time left as whole seconds or "-"
// when the queue gives none.
QString TotalsText(const CTransferQueue::Totals& totals) {
    return QStringLiteral("files %1: done %2, failed %3, waiting %4, moving %5, skipped %6; "
                          "bytes %7 of %8; speed %9; left %10")
        .arg(totals.m_nFiles)
        .arg(totals.m_nDone)
        .arg(totals.m_nFailed)
        .arg(totals.m_nWaiting)
        .arg(totals.m_nMoving)
        .arg(totals.m_nSkipped)
        .arg(totals.m_nBytesDone)
        .arg(totals.m_nBytes)
        .arg(totals.m_nBytesPerSecond)
        .arg(totals.m_timeLeft ? QString::number(totals.m_timeLeft->count()) : QStringLiteral("-"));
}

// Builds a bare item with the other fields left at their defaults, for cell tests that need only
// state, size and bytes moved.
QueueItem Item(QueueState state, std::uint64_t size, std::uint64_t moved) {
    QueueItem item;
    item.m_state = state;
    item.m_nSize = size;
    item.m_nMoved = moved;
    return item;
}

// Returns the first tool button whose text matches exactly, or nullptr so that the caller's
// QVERIFY fails cleanly.
QToolButton* ToolButton(QWidget* parent, const QString& text) {
    for (auto* button : parent->findChildren<QToolButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// Each slot with a _data partner runs once per row that the partner adds.
class TestTransferQueue : public QObject {
    Q_OBJECT
private slots:
    void stateChanges_data();
    void stateChanges();
    void totals_data();
    void totals();
    void cellTexts_data();
    void cellTexts();
    void totalsLine_data();
    void totalsLine();
    void rowsFollowTheItems();
    void progressChangesItsCellsOnly();
    void nameNotUtf8KeepsItsRow();
    void removalKeepsOtherRowsSelected();
    void settings_data();
    void settings();
    void paneActions_data();
    void paneActions();
    void paneActionsFollowTheQueue();
    void paneTotalsLine();
    void settingsDialog_data();
    void settingsDialog();
};

// Every row runs on a fresh CScriptedQueue, so ids start at 1 in each row; the log and rows
// columns are matched as whole strings.
void TestTransferQueue::stateChanges_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("rows");
    QTest::newRow("added items wait in order") << "add 3"
                                               << ""
                                               << "1 Waiting 0, 2 Waiting 0, 3 Waiting 0";
    // Three files and four takes: the fourth finds nothing waiting and logs "took none", whichever
    // connection asks.
    QTest::newRow("taken in order, then none") << "add 3; take 1; take 2; take 1; take 2"
                                               << "took 1; took 2; took 3; took none"
                                               << "1 Moving 0, 2 Moving 0, 3 Moving 0";
    QTest::newRow("added while moving: taken after") << "add 1; take 1; add 2; take 2"
                                                     << "took 1; took 2"
                                                     << "1 Moving 0, 2 Moving 0, 3 Waiting 0";
    QTest::newRow("pause stops taking") << "add 2; pause; take 1"
                                        << "took none"
                                        << "1 Waiting 0, 2 Waiting 0";
    QTest::newRow("resume takes again") << "add 2; pause; take 1; resume; take 1"
                                        << "took none; took 1"
                                        << "1 Moving 0, 2 Waiting 0";
    QTest::newRow("pause lets moving items finish")
        << "add 2; take 1; pause; progress 1 400; done 1; take 1"
        << "took 1; took none"
        << "1 Done 1000, 2 Waiting 0";
    // After give 2, item 2 goes ahead of item 3, so the next take hands out 2 again and the one
    // after it hands out 3.
    QTest::newRow("given back goes first") << "add 4; take 1; take 2; give 2; take 1; take 2"
                                           << "took 1; took 2; took 2; took 3"
                                           << "1 Moving 0, 2 Moving 0, 3 Moving 0, 4 Waiting 0";
    QTest::newRow("given back ones go in the order added")
        << "add 3; take 1; take 2; give 2; give 1; take 1; take 2; take 1"
        << "took 1; took 2; took 1; took 2; took 3"
        << "1 Moving 0, 2 Moving 0, 3 Moving 0";
    // Item 1 fails and retry sets it waiting again, yet the given-back item 2 still comes before
    // it, so item 1 ends the row waiting.
    QTest::newRow("given back goes before retried")
        << "add 3; take 1; fail 1 421 Busy; take 1; retry; give 2; take 1"
        << "took 1; took 2; took 2"
        << "1 Waiting 0, 2 Moving 0, 3 Waiting 0";
    // Item 1 is waiting again when cancelled, so Cancel reports nothing moving and the next take
    // skips to item 2.
    QTest::newRow("given back and cancelled: not taken")
        << "add 2; take 1; give 1; cancel 1; take 1"
        << "took 1; moving -; took 2"
        << "2 Moving 0";
    // Giving back an item that was never taken changes nothing; the next take still hands out item
    // 1.
    QTest::newRow("a waiting item cannot be given back") << "add 2; give 2; take 1"
                                                         << "took 1"
                                                         << "1 Moving 0, 2 Waiting 0";
    QTest::newRow("progress moves the bytes") << "add 2; take 1; progress 1 250; progress 1 600"
                                              << "took 1"
                                              << "1 Moving 600, 2 Waiting 0";
    QTest::newRow("progress of a waiting item is ignored") << "add 2; progress 2 250"
                                                           << ""
                                                           << "1 Waiting 0, 2 Waiting 0";
    QTest::newRow("progress after the finish is ignored") << "add 1; take 1; done 1; progress 1 10"
                                                          << "took 1"
                                                          << "1 Done 1000";
    QTest::newRow("done: all its bytes there") << "add 1; take 1; progress 1 10; done 1"
                                               << "took 1"
                                               << "1 Done 1000";
    // With the size unknown, finishing sets the shown bytes to the 777 that actually arrived.
    QTest::newRow("done of unknown size: its size is what came")
        << "addunknown; take 1; progress 1 777; done 1"
        << "took 1"
        << "1 Done 777";
    QTest::newRow("failed keeps its bytes and reason")
        << "add 1; take 1; progress 1 300; fail 1 550 No such file"
        << "took 1"
        << "1 Failed 300 (550 No such file)";
    QTest::newRow("skipped keeps its reason") << "add 2; take 1; skip 1 exists; take 1"
                                              << "took 1; took 2"
                                              << "1 Skipped 0 (exists), 2 Moving 0";
    QTest::newRow("a waiting item skipped is not taken") << "add 2; skip 1 exists; take 1; take 1"
                                                         << "took 2; took none"
                                                         << "1 Skipped 0 (exists), 2 Moving 0";
    QTest::newRow("added as skipped: never taken")
        << "addskipped target exists; add 1; take 1; take 1"
        << "took 2; took none"
        << "1 Skipped 0 (target exists), 2 Moving 0";
    // Progress counts bytes from the file's start, so 500 is shown as moved while @400 keeps the
    // offset the resume began from.
    QTest::newRow("resume: the offset's bytes are there")
        << "addoffset 1000 400; take 1; progress 1 500"
        << "took 1"
        << "1 Moving 500 @400";
    QTest::newRow("retry: failed wait again, before later items")
        << "add 3; take 1; take 2; fail 1 425 No data connection; done 2; retry; take 1"
        << "took 1; took 2; took 1"
        << "1 Moving 0, 2 Done 1000, 3 Waiting 0";
    QTest::newRow("retry keeps the offset and the bytes there")
        << "addoffset 1000 400; take 1; progress 1 700; fail 1 lost; retry"
        << "took 1"
        << "1 Waiting 700 @400";
    QTest::newRow("retry leaves done and skipped alone")
        << "add 3; take 1; done 1; take 1; skip 2 exists; retry; take 1"
        << "took 1; took 2; took 3"
        << "1 Done 1000, 2 Skipped 0 (exists), 3 Moving 0";
    QTest::newRow("cancel waiting: nothing to stop") << "add 3; cancel 2"
                                                     << "moving -"
                                                     << "1 Waiting 0, 3 Waiting 0";
    // Items 1 and 2 are moving and item 3 is waiting; all three rows go, but the log lists only
    // the moving ones the caller must stop.
    QTest::newRow("cancel gives the moving ones") << "add 4; take 1; take 2; cancel 1,3,2"
                                                  << "took 1; took 2; moving 1,2"
                                                  << "4 Waiting 0";
    QTest::newRow("cancel apart: the rest keep their order")
        << "add 5; cancel 2,4; take 1; take 1; take 1"
        << "moving -; took 1; took 3; took 5"
        << "1 Moving 0, 3 Moving 0, 5 Moving 0";
    // Two takes leave item 3 next; removing row 1 above it does not change that, so the next take
    // hands out 3.
    QTest::newRow("cancel below the next: it is still next")
        << "add 4; take 1; take 1; cancel 1; take 1"
        << "took 1; took 2; moving 1; took 3"
        << "2 Moving 0, 3 Moving 0, 4 Waiting 0";
    QTest::newRow("cancel a failed item removes it") << "add 2; take 1; fail 1 550 Denied; cancel 1"
                                                     << "took 1; moving -"
                                                     << "2 Waiting 0";
    // Id 9 is unknown and id 1 is repeated; item 1 goes once, nothing was moving, and item 2
    // stays.
    QTest::newRow("cancel unknown and repeated ids") << "add 2; cancel 9,1,1"
                                                     << "moving -"
                                                     << "2 Waiting 0";
    // After the cancel, the finish and the progress reported for item 1 find no item, so no row
    // comes back.
    QTest::newRow("cancelled while moving: its end is ignored")
        << "add 2; take 1; cancel 1; done 1; progress 1 5; take 1"
        << "took 1; moving 1; took 2"
        << "2 Moving 0";
    // Item 1 is done, items 2 and 3 are moving and item 4 is waiting; every row goes, only 2 and 3
    // are logged, and nothing is left to take.
    QTest::newRow("cancel all") << "add 4; take 1; done 1; take 1; take 2; cancelall; take 1"
                                << "took 1; took 2; took 3; moving 2,3; took none"
                                << "";
    QTest::newRow("cancel all of an empty queue") << "cancelall"
                                                  << "moving -"
                                                  << "";
    // clean drops the done items 1 and 4 and the skipped item 2, and keeps the failed item 3 and
    // the moving item 5.
    QTest::newRow("remove finished: done and skipped go")
        << "add 5; take 1; done 1; take 1; skip 2 exists; take 1; fail 3 550 Denied; take 1; "
           "done 4; clean; take 1"
        << "took 1; took 2; took 3; took 4; took 5"
        << "3 Failed 0 (550 Denied), 5 Moving 0";
    // Ids keep counting after removal, so the file added after clean becomes 4 and no earlier id
    // is used again.
    QTest::newRow("remove finished, then add and take")
        << "add 3; take 1; take 1; done 1; done 2; clean; add 1; take 1; take 1"
        << "took 1; took 2; took 3; took 4"
        << "3 Moving 0, 4 Moving 0";
}

// Each step of the code that runs the queue changes the items as the rows say; the model's
// signals fit its rows all along (the tester fails the test otherwise).
void TestTransferQueue::stateChanges() {
    QFETCH(QString, script);
    QFETCH(QString, log);
    QFETCH(QString, rows);
    CScriptedQueue queue;
    queue.Run(script);
    QCOMPARE(queue.Log(), log);
    QCOMPARE(queue.Rows(), rows);
}

// Each script ends at the time its totals are read; files count by state, done bytes include
// moving items so far, and time left is the remaining bytes over the speed, rounded up.
void TestTransferQueue::totals_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("totals");
    QTest::newRow("empty") << ""
                           << "files 0: done 0, failed 0, waiting 0, moving 0, skipped 0; bytes 0 "
                              "of 0; speed 0; left -";
    QTest::newRow("waiting only: no speed")
        << "add 2 5000"
        << "files 2: done 0, failed 0, waiting 2, moving 0, skipped 0; bytes 0 of "
           "10000; speed 0; left -";
    // Between 1 s and 2 s, 4000 bytes arrived over 2 s, giving 2000/s; the 16000 of 20000 bytes
    // left take 8 s.
    QTest::newRow("one file moving")
        << "add 2 10000; take 1; at 1; progress 1 2000; at 2; progress 1 4000"
        << "files 2: done 0, failed 0, waiting 1, moving 1, skipped 0; bytes 4000 of 20000; speed "
           "2000; left 8";
    // 3000 bytes in 1 s gives 3000/s; 7000 left over 3000/s is 2.33 s, shown as 3.
    QTest::newRow("time left rounds up")
        << "add 1 10000; take 1; at 1; progress 1 3000"
        << "files 1: done 0, failed 0, waiting 0, moving 1, skipped 0; bytes 3000 of 10000; speed "
           "3000; left 3";
    // From 4 s to 10 s, 6000 bytes arrived in 6 s, giving 1000/s; 93600 left over 1000/s is 93.6
    // s, shown as 94.
    QTest::newRow("the speed forgets what is older than the window")
        << "add 1 100000; take 1; at 4; progress 1 400; at 10; progress 1 6400"
        << "files 1: done 0, failed 0, waiting 0, moving 1, skipped 0; bytes 6400 of 100000; "
           "speed 1000; left 94";
    // No progress between 1 s and 20 s leaves no recent bytes, so both the speed and the time left
    // are absent.
    QTest::newRow("stalled past the window: no speed, no time left")
        << "add 1 10000; take 1; at 1; progress 1 1000; at 20"
        << "files 1: done 0, failed 0, waiting 0, moving 1, skipped 0; bytes 1000 of 10000; speed "
           "0; left -";
    // 1000 plus 3000 bytes by 2 s gives 2000/s; 26000 left over 2000/s is 13 s.
    QTest::newRow("two moving: their bytes add up")
        << "add 3 10000; take 1; take 2; at 1; progress 1 1000; progress 2 3000; at 2"
        << "files 3: done 0, failed 0, waiting 1, moving 2, skipped 0; bytes 4000 of 30000; speed "
           "2000; left 13";
    // The two finished files give 2000 bytes by 2 s, or 1000/s, though neither reported progress;
    // the last 1000 bytes take 1 s.
    QTest::newRow("finished files count in the speed")
        << "add 3 1000; take 1; at 0.5; done 1; take 1; at 1; done 2; take 1; at 2"
        << "files 3: done 2, failed 0, waiting 0, moving 1, skipped 0; bytes 2000 of 3000; speed "
           "1000; left 1";
    // Only the 5000 bytes between 100 s and 101 s count, giving 5000/s; the 5000 bytes left take 1
    // s.
    QTest::newRow("after a long pause the speed starts anew")
        << "add 2 10000; take 1; at 1; progress 1 10000; done 1; at 100; take 1; at 101; "
           "progress 2 5000"
        << "files 2: done 1, failed 0, waiting 0, moving 1, skipped 0; bytes 15000 of 20000; "
           "speed 5000; left 1";
    QTest::newRow("nothing moving: no speed")
        << "add 2 1000; take 1; at 1; done 1; at 2"
        << "files 2: done 1, failed 0, waiting 1, moving 0, skipped 0; bytes 1000 of 2000; speed "
           "0; left -";
    // The failed file's 500 bytes are not done; left are the waiting 1000 plus the moving 500,
    // 1500 at 500/s, which is 3 s.
    QTest::newRow("failed and skipped: counted, not done, not left")
        << "add 4 1000; take 1; at 1; progress 1 500; fail 1 lost; skip 2 exists; take 1; at 2; "
           "progress 3 500"
        << "files 4: done 0, failed 1, waiting 1, moving 1, skipped 1; bytes 500 of 4000; speed "
           "500; left 3";
    // The resume starts with 6000 bytes there, so 7000 at 1 s adds 1000 in 1 s; the second file is
    // 0 bytes, so 3000 left take 3 s.
    QTest::newRow("a resume lacks only the rest")
        << "addoffset 10000 6000; add 1 0; take 1; at 1; progress 1 7000"
        << "files 2: done 0, failed 0, waiting 1, moving 1, skipped 0; bytes 7000 of 10000; speed "
           "1000; left 3";
    QTest::newRow("a size unknown: no time left")
        << "add 1 10000; addunknown; take 1; at 1; progress 1 1000"
        << "files 2: done 0, failed 0, waiting 1, moving 1, skipped 0; bytes 1000 of 10000; speed "
           "1000; left -";
    // 4294967296 bytes over 4 s is 1073741824/s; the remaining 1073741824 bytes take 1 s, checking
    // 64-bit sizes end to end.
    QTest::newRow("5 GiB in 64 bits")
        << "add 1 5368709120; take 1; at 4; progress 1 4294967296"
        << "files 1: done 0, failed 0, waiting 0, moving 1, skipped 0; bytes 4294967296 of "
           "5368709120; speed 1073741824; left 1";
    // Cancel removes the moving item 2 and the waiting item 3, and clean removes the done item 1,
    // leaving only item 4 of 1000 bytes.
    QTest::newRow("cancel and remove take their bytes out")
        << "add 4 1000; take 1; done 1; take 1; cancel 2,3; clean"
        << "files 1: done 0, failed 0, waiting 1, moving 0, skipped 0; bytes 0 of 1000; speed 0; "
           "left -";
}

// The totals of the queue at the script's last time: files by state, bytes done (done items
// whole, moving items as far as they came), the bytes moved per second over the last seconds and
// the time the waiting and moving bytes take at that speed.
void TestTransferQueue::totals() {
    QFETCH(QString, script);
    QFETCH(QString, totals);
    CScriptedQueue queue;
    queue.Run(script);
    // The script's last time is passed in, so the speed and the time left are computed as of that
    // moment.
    QCOMPARE(TotalsText(queue.Queue().CurrentTotals(queue.Now())), totals);
}

// Copies share every field of the item they copy; local and remote carry paths that are not valid
// UTF-8.
void TestTransferQueue::cellTexts_data() {
    QTest::addColumn<QueueItem>("item");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QueueItem send = Item(QueueState::Waiting, 1000, 0);
    send.m_bRetrieve = false;
    QueueItem local = send;
    local.m_strLocal = "/home/u/caf\xc3\xa9 \xff.txt";
    QueueItem remote = send;
    remote.m_strRemote = "/pub/caf\xe9\x1b[2J\xe2\x80\xae.txt";
    QueueItem unknown = Item(QueueState::Moving, 0, 500);
    unknown.m_bSizeKnown = false;
    QueueItem failed = Item(QueueState::Failed, 1000, 300);
    failed.m_strReason = QStringLiteral("550 No such file");
    QueueItem skipped = Item(QueueState::Skipped, 1000, 0);
    skipped.m_strReason = QStringLiteral("The target exists");
    QueueItem control = failed;
    control.m_strReason = QStringLiteral("550 a\r\nb");
    QueueItem moving = Item(QueueState::Moving, 1000, 250);
    // 1234567 bytes/s shows as 1.2 MB/s in decimal units, while 999 stays in bytes.
    moving.m_nBytesPerSecond = 1234567;
    QueueItem slow = moving;
    slow.m_nBytesPerSecond = 999;
    // Keeps the speed of moving but is failed, so the speed cell must be empty.
    QueueItem stopped = moving;
    stopped.m_state = QueueState::Failed;
    using Q = CTransferQueue;
    QTest::newRow("retrieve") << Item(QueueState::Waiting, 1, 0) << Q::COLUMN_DIRECTION
                              << "Retrieve";
    QTest::newRow("send") << send << Q::COLUMN_DIRECTION << "Send";
    QTest::newRow("local path not UTF-8") << local << Q::COLUMN_LOCAL << "/home/u/café \uFFFD.txt";
    QTest::newRow("remote path not UTF-8, controls escaped")
        << remote << Q::COLUMN_REMOTE << "/pub/caf\uFFFD\\x1b[2J\\u202e.txt";
    QTest::newRow("size in bytes")
        << Item(QueueState::Waiting, 5368709120, 0) << Q::COLUMN_SIZE << "5368709120";
    QTest::newRow("size unknown") << unknown << Q::COLUMN_SIZE << "";
    QTest::newRow("waiting") << send << Q::COLUMN_STATE << "Waiting";
    QTest::newRow("moving") << moving << Q::COLUMN_STATE << "Moving";
    QTest::newRow("done") << Item(QueueState::Done, 1, 1) << Q::COLUMN_STATE << "Done";
    QTest::newRow("failed with its reason")
        << failed << Q::COLUMN_STATE << "Failed: 550 No such file";
    QTest::newRow("skipped with its reason")
        << skipped << Q::COLUMN_STATE << "Skipped: The target exists";
    QTest::newRow("failed without a reason")
        << Item(QueueState::Failed, 1, 0) << Q::COLUMN_STATE << "Failed";
    QTest::newRow("reason's controls escaped")
        << control << Q::COLUMN_STATE << "Failed: 550 a\\x0d\\x0ab";
    QTest::newRow("progress") << moving << Q::COLUMN_PROGRESS << "25%";
    QTest::newRow("progress waiting") << send << Q::COLUMN_PROGRESS << "0%";
    QTest::newRow("progress of 5 GiB")
        << Item(QueueState::Moving, 5368709120, 2684354560) << Q::COLUMN_PROGRESS << "50%";
    // The size times 100 would pass the 64-bit limit of about 1.8e19, yet the text must still read
    // 99%.
    QTest::newRow("progress past 2^64 / 100")
        << Item(QueueState::Moving, 18000000000000000000ull, 17999999999999999999ull)
        << Q::COLUMN_PROGRESS << "99%";
    QTest::newRow("progress done")
        << Item(QueueState::Done, 1000, 1000) << Q::COLUMN_PROGRESS << "100%";
    // A size of 0 must give 100% once done, with no division by zero.
    QTest::newRow("progress of an empty file done")
        << Item(QueueState::Done, 0, 0) << Q::COLUMN_PROGRESS << "100%";
    QTest::newRow("progress of a failed one") << failed << Q::COLUMN_PROGRESS << "30%";
    QTest::newRow("progress of unknown size") << unknown << Q::COLUMN_PROGRESS << "";
    // 1500 bytes of a 1000-byte file are capped at 100%.
    QTest::newRow("progress past the size")
        << Item(QueueState::Moving, 1000, 1500) << Q::COLUMN_PROGRESS << "100%";
    QTest::newRow("speed") << moving << Q::COLUMN_SPEED << "1.2 MB/s";
    QTest::newRow("speed in bytes") << slow << Q::COLUMN_SPEED << "999 bytes/s";
    QTest::newRow("speed not known yet")
        << Item(QueueState::Moving, 1000, 0) << Q::COLUMN_SPEED << "";
    QTest::newRow("no speed once not moving") << stopped << Q::COLUMN_SPEED << "";
}

void TestTransferQueue::cellTexts() {
    QFETCH(QueueItem, item);
    QFETCH(int, column);
    QFETCH(QString, text);
    // QueueCellText takes the item directly, so no queue is needed for these rows.
    QCOMPARE(QueueCellText(item, column), text);
}

// left -1 stands for no time left; 3723 s reads 1:02:03 and 5000000000 bytes reads 5.0 GB, in
// decimal units.
void TestTransferQueue::totalsLine_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<qulonglong>("bytesDone");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<qulonglong>("speed");
    QTest::addColumn<int>("left"); // seconds; -1: unknown
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << 0 << 0 << 0 << 0 << 0ull << 0ull << 0ull << -1 << false
                           << "No transfers";
    QTest::newRow("empty, paused")
        << 0 << 0 << 0 << 0 << 0ull << 0ull << 0ull << -1 << true << "Paused: no transfers";
    QTest::newRow("moving") << 12 << 3 << 0 << 0 << 4500000ull << 20000000ull << 1200000ull << 12
                            << false << "3 of 12 files, 4.5 of 20.0 MB, 1.2 MB/s, 0:12 left";
    QTest::newRow("one file") << 1 << 0 << 0 << 0 << 100ull << 900ull << 50ull << 16 << false
                              << "0 of 1 file, 100 of 900 bytes, 50 bytes/s, 0:16 left";
    QTest::newRow("hours") << 2 << 0 << 0 << 0 << 0ull << 5000000000ull << 1000ull << 3723 << false
                           << "0 of 2 files, 0.0 of 5.0 GB, 1.0 kB/s, 1:02:03 left";
    // With no speed and no time left, both parts are dropped, and the failed and skipped counts
    // appear after the files.
    QTest::newRow("failed and skipped")
        << 5 << 2 << 1 << 1 << 2000ull << 5000ull << 0ull << -1 << false
        << "2 of 5 files, 1 failed, 1 skipped, 2.0 of 5.0 kB";
    QTest::newRow("paused") << 4 << 1 << 0 << 0 << 1000ull << 4000ull << 0ull << -1 << true
                            << "Paused: 1 of 4 files, 1.0 of 4.0 kB";
}

void TestTransferQueue::totalsLine() {
    QFETCH(int, files);
    QFETCH(int, done);
    QFETCH(int, failed);
    QFETCH(int, skipped);
    QFETCH(qulonglong, bytesDone);
    QFETCH(qulonglong, bytes);
    QFETCH(qulonglong, speed);
    QFETCH(int, left);
    QFETCH(bool, paused);
    QFETCH(QString, text);
    // Fields this row does not set keep their defaults, and m_timeLeft stays empty for -1.
    CTransferQueue::Totals totals;
    totals.m_nFiles = std::size_t(files);
    totals.m_nDone = std::size_t(done);
    totals.m_nFailed = std::size_t(failed);
    totals.m_nSkipped = std::size_t(skipped);
    totals.m_nBytesDone = bytesDone;
    totals.m_nBytes = bytes;
    totals.m_nBytesPerSecond = speed;
    if (left >= 0)
        totals.m_timeLeft = seconds(left);
    QCOMPARE(QueueTotalsText(totals, paused), text);
}

// The list shows what the queue holds: a row per item, its state and progress as they change.
void TestTransferQueue::rowsFollowTheItems() {
    CScriptedQueue script;
    const CTransferQueue& queue = script.Queue();
    // Reads a cell as text; the role defaults to DisplayRole.
    const auto cell = [&queue](int row, int column, int role = Qt::DisplayRole) {
        return queue.index(row, column).data(role).toString();
    };
    QCOMPARE(queue.rowCount(), 0);
    QCOMPARE(queue.columnCount(), CTransferQueue::COLUMN_COUNT);
    script.Run("add 3 1000");
    QCOMPARE(queue.rowCount(), 3);
    QCOMPARE(cell(0, CTransferQueue::COLUMN_STATE), QStringLiteral("Waiting"));
    // 250 bytes in the first second give 25% and 250 bytes/s; item 2 on row 1 is still at 0%.
    script.Run("take 1; at 1; progress 1 250");
    QCOMPARE(cell(0, CTransferQueue::COLUMN_STATE), QStringLiteral("Moving"));
    QCOMPARE(cell(0, CTransferQueue::COLUMN_PROGRESS), QStringLiteral("25%"));
    QCOMPARE(cell(0, CTransferQueue::COLUMN_SPEED), QStringLiteral("250 bytes/s"));
    QCOMPARE(cell(1, CTransferQueue::COLUMN_PROGRESS), QStringLiteral("0%"));
    script.Run("fail 1 550 No such file");
    QCOMPARE(cell(0, CTransferQueue::COLUMN_STATE), QStringLiteral("Failed: 550 No such file"));
    QCOMPARE(cell(0, CTransferQueue::COLUMN_STATE, Qt::ToolTipRole),
             QStringLiteral("Failed: 550 No such file"));
    QCOMPARE(cell(0, CTransferQueue::COLUMN_SPEED), QString());
    // The takes hand out 2 and 3, then clean removes the done item 2; the failed item 1 and the
    // moving item 3 stay, in that order.
    script.Run("take 1; take 1; done 2; clean");
    QCOMPARE(queue.rowCount(), 2);
    QCOMPARE(cell(1, CTransferQueue::COLUMN_STATE), QStringLiteral("Moving"));
    QCOMPARE(queue.index(1, 0).data(CTransferQueue::ID_ROLE).toULongLong(), 3ull);
    QCOMPARE(queue.headerData(CTransferQueue::COLUMN_REMOTE, Qt::Horizontal).toString(),
             QStringLiteral("Remote file"));
    // Numbers line up on the right, as in the file lists.
    QCOMPARE(queue.index(0, CTransferQueue::COLUMN_SIZE).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(queue.index(0, CTransferQueue::COLUMN_LOCAL).data(Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignLeft | Qt::AlignVCenter));
}

// A progress report changes the cells of its own row alone, and only those whose text it
// changes.
void TestTransferQueue::progressChangesItsCellsOnly() {
    CScriptedQueue script;
    script.Run("add 3 1000; take 1; take 2");
    QSignalSpy changed(&script.Queue(), &QAbstractItemModel::dataChanged);
    // Formats each signal's corners as "row,column-row,column" and empties the spy, so each check
    // sees only the last script's signals.
    const auto cells = [&changed] {
        QStringList texts;
        for (const QList<QVariant>& signal : changed) {
            const auto topLeft = signal[0].value<QModelIndex>();
            const auto bottomRight = signal[1].value<QModelIndex>();
            texts << QStringLiteral("%1,%2-%3,%4")
                         .arg(topLeft.row())
                         .arg(topLeft.column())
                         .arg(bottomRight.row())
                         .arg(bottomRight.column());
        }
        changed.clear();
        return texts.join(QStringLiteral(" "));
    };
    const QString progress = QString::number(CTransferQueue::COLUMN_PROGRESS);
    const QString speed = QString::number(CTransferQueue::COLUMN_SPEED);
    // Row 1 holds item 2; its progress goes from 0% to 50% and its speed from empty to 500
    // bytes/s, one single-cell signal each.
    script.Run("at 1; progress 2 500");
    QCOMPARE(cells(), QStringLiteral("1,%1-1,%1 1,%2-1,%2").arg(progress, speed));
    // 500 bytes/s still, 100% now.
    script.Run("at 2; progress 2 1000");
    QCOMPARE(cells(), QStringLiteral("1,%1-1,%1").arg(progress));
    // The same report again changes no text, so no signal is emitted.
    script.Run("progress 2 1000");
    QCOMPARE(cells(), QString());
}

// A remote name that is not UTF-8 shows with a mark for each stray byte, and the item keeps the
// server's bytes for the transfer.
void TestTransferQueue::nameNotUtf8KeepsItsRow() {
    CTransferQueue queue;
    QAbstractItemModelTester tester(&queue, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const std::string bytes = "/pub/r\xe9sum\xe9\x80\xc3.txt";
    QueueItem item;
    item.m_strRemote = bytes;
    item.m_strLocal = "/home/u/resume.txt";
    // Add returns the new item's id, which Find and TakeNext use below.
    const std::uint64_t id = queue.Add({item});
    QCOMPARE(queue.rowCount(), 1);
    QCOMPARE(queue.index(0, CTransferQueue::COLUMN_REMOTE).data().toString(),
             QStringLiteral("/pub/r\uFFFDsum\uFFFD\uFFFD\uFFFD.txt"));
    QCOMPARE(queue.Find(id)->m_strRemote, bytes);
    // The item handed out must carry the raw bytes, not the text shown in the cell.
    const std::optional<QueueItem> taken = queue.TakeNext(1, START);
    QVERIFY(taken);
    QCOMPARE(taken->m_strRemote, bytes);
}

// Removing rows apart from one another keeps the selection and the current row on the rows that
// stay.
void TestTransferQueue::removalKeepsOtherRowsSelected() {
    CScriptedQueue script;
    script.Run("add 6");
    // Rows are selected whole, with several allowed at once, so selectedRows below reports each
    // row.
    QTreeView view;
    view.setModel(&script.Queue());
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    const auto select = [&view](int row) {
        view.selectionModel()->select(view.model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(1);
    select(4);
    // NoUpdate moves the current index to row 4, id 5, without changing the selection.
    view.selectionModel()->setCurrentIndex(view.model()->index(4, 0),
                                           QItemSelectionModel::NoUpdate);
    // Rows 0, 2 and 5 go; ids 2, 4 and 5 remain on rows 0, 1 and 2, so id 5 becomes row 2.
    script.Run("cancel 1,3,6");
    const auto id = [&view](const QModelIndex& index) {
        return index.data(CTransferQueue::ID_ROLE).toULongLong();
    };
    QCOMPARE(view.model()->rowCount(), 3);
    const QModelIndexList selected = view.selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 2);
    // The order of selectedRows is not fixed, so the sum checks that ids 2 and 5 are selected
    // either way.
    QCOMPARE(id(selected[0]) + id(selected[1]), 2ull + 5ull);
    QCOMPARE(id(view.currentIndex()), 5ull);
    QCOMPARE(view.currentIndex().row(), 2);
}

// Values are read within 1 to 4 with 2 as the default: 9 reads as 4, -3 as 1, "many" as 2, and the
// text "4" as 4.
void TestTransferQueue::settings_data() {
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("set"); // 0: nothing set
    QTest::addColumn<int>("storedAfter");
    QTest::newRow("default") << QVariant() << 2 << 0 << 0;
    QTest::newRow("stored") << QVariant(3) << 3 << 0 << 0;
    QTest::newRow("stored as text") << QVariant(QStringLiteral("4")) << 4 << 0 << 0;
    QTest::newRow("above 4") << QVariant(9) << 4 << 0 << 0;
    QTest::newRow("below 1") << QVariant(-3) << 1 << 0 << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("many")) << 2 << 0 << 0;
    QTest::newRow("set") << QVariant() << 2 << 1 << 1;
    QTest::newRow("set above 4") << QVariant(3) << 3 << 7 << 4;
    QTest::newRow("set below 1") << QVariant(3) << 3 << -1 << 1;
}

// The count of simultaneous transfers lives under Options, within 1 to 4, 2 unless chosen.
void TestTransferQueue::settings() {
    QFETCH(QVariant, stored);
    QFETCH(int, read);
    QFETCH(int, set);
    QFETCH(int, storedAfter);
    const QString key = QStringLiteral("Options/Simultaneous Transfers");
    // Removing the key first keeps a value stored by an earlier row from leaking into this one.
    CSettings().remove(key);
    if (stored.isValid())
        CSettings().setValue(key, stored);
    QCOMPARE(SimultaneousTransfers(), read);
    // Rows with set 0 check only the reading.
    if (set == 0)
        return;
    SetSimultaneousTransfers(set);
    // The value is clamped before it is stored, so setting 7 stores 4 and setting -1 stores 1.
    QCOMPARE(CSettings().value(key).toInt(), storedAfter);
    QCOMPARE(SimultaneousTransfers(), storedAfter);
}

// Every trigger acts with rows 1 and 3 selected; "pause 1" shows the pause asked for while the
// queue is running.
void TestTransferQueue::paneActions_data() {
    QTest::addColumn<QString>("trigger"); // "button:", "menu:" and the text, or a key
    QTest::addColumn<QString>("asked");
    QTest::newRow("Cancel button") << "button:Cancel"
                                   << "cancel 2,4";
    QTest::newRow("Cancel in the menu") << "menu:Cancel"
                                        << "cancel 2,4";
    QTest::newRow("Delete key") << "key:Del"
                                << "cancel 2,4";
    QTest::newRow("Cancel all button") << "button:Cancel all"
                                       << "cancel all";
    QTest::newRow("Cancel all in the menu") << "menu:Cancel all"
                                            << "cancel all";
    QTest::newRow("Pause button") << "button:Pause"
                                  << "pause 1";
    QTest::newRow("Pause in the menu") << "menu:Pause"
                                       << "pause 1";
    QTest::newRow("Retry failed button") << "button:Retry failed"
                                         << "retry";
    QTest::newRow("Remove finished button") << "button:Remove finished"
                                            << "remove finished";
    QTest::newRow("Remove finished in the menu") << "menu:Remove finished"
                                                 << "remove finished";
}

// The pane's buttons, context menu and Delete ask for their action, cancel with the ids of the
// selected rows.
void TestTransferQueue::paneActions() {
    QFETCH(QString, trigger);
    QFETCH(QString, asked);
    CScriptedQueue script;
    // Item 1 fails, item 2 is done and items 3 to 5 wait, so retry and remove finished each have
    // something to act on.
    script.Run("add 5; take 1; fail 1 550 Denied; take 1; done 2");
    CQueuePane pane(&script.Queue());
    // The pane is shown and made active so the key press and the context menu reach the list.
    pane.resize(900, 300);
    pane.show();
    pane.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&pane));
    // Rows 1 and 3 hold ids 2 and 4, which is why a cancel asks for "2,4".
    for (const int row : {1, 3})
        pane.m_pList->selectionModel()->select(
            script.Queue().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    pane.m_pList->setFocus();
    QStringList requests;
    connect(&pane, &CQueuePane::CancelRequested, this, [&requests](std::vector<std::uint64_t> ids) {
        QStringList texts;
        for (const std::uint64_t id : ids)
            texts << QString::number(id);
        requests << QStringLiteral("cancel ") + texts.join(',');
    });
    connect(&pane, &CQueuePane::CancelAllRequested, this,
            [&requests] { requests << QStringLiteral("cancel all"); });
    connect(&pane, &CQueuePane::PauseRequested, this,
            [&requests](bool paused) { requests << QStringLiteral("pause %1").arg(int(paused)); });
    connect(&pane, &CQueuePane::RetryFailedRequested, this,
            [&requests] { requests << QStringLiteral("retry"); });
    connect(&pane, &CQueuePane::RemoveFinishedRequested, this,
            [&requests] { requests << QStringLiteral("remove finished"); });
    // Takes the text after the first colon, keeping spaces, so "Cancel all" stays whole and "Del"
    // names the key.
    const QString text = trigger.section(QLatin1Char(':'), 1);
    if (trigger.startsWith(QLatin1String("button:"))) {
        QToolButton* button = ToolButton(&pane, text);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
    } else if (trigger.startsWith(QLatin1String("menu:"))) {
        PickFromContextMenu(pane.m_pList, text);
    } else {
        QTest::keySequence(pane.m_pList, QKeySequence::fromString(text));
    }
    // Exactly one request must come, so a trigger that emitted twice would fail here.
    QCOMPARE(requests, QStringList{asked});
}

// Each action is offered only where it has something to act on; Pause turns into Resume while
// the queue is paused.
void TestTransferQueue::paneActionsFollowTheQueue() {
    CScriptedQueue script;
    CQueuePane pane(&script.Queue());
    // One digit per action in this order: Cancel, Cancel all, Pause, Retry failed, Remove
    // finished.
    const auto enabled = [&pane] {
        QString text;
        for (QAction* action : {pane.m_pCancel, pane.m_pCancelAll, pane.m_pPause,
                                pane.m_pRetryFailed, pane.m_pRemoveFinished})
            text += action->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return text;
    };
    // An empty queue offers only Pause; adding items enables Cancel all, and a selected row
    // enables Cancel.
    QCOMPARE(enabled(), QStringLiteral("00100"));
    script.Run("add 3");
    QCOMPARE(enabled(), QStringLiteral("01100"));
    pane.m_pList->selectionModel()->select(script.Queue().index(0, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(enabled(), QStringLiteral("11100"));
    script.Run("take 1; fail 1 lost");
    QCOMPARE(enabled(), QStringLiteral("11110"));
    script.Run("take 1; skip 2 exists");
    QCOMPARE(enabled(), QStringLiteral("11111"));
    script.Run("cancel 1");
    // Cancelling the selected, failed item 1 clears the selection and leaves no failed item, so
    // Cancel and Retry failed turn off.
    QCOMPARE(enabled(), QStringLiteral("01101"));
    QCOMPARE(pane.m_pPause->text(), QStringLiteral("Pause"));
    script.Queue().SetPaused(true);
    // The label is checked after RefreshTotals, so the Pause text is read once the pane has
    // refreshed.
    pane.RefreshTotals(script.Now());
    QCOMPARE(pane.m_pPause->text(), QStringLiteral("Resume"));
    QVERIFY(ToolButton(&pane, QStringLiteral("Resume")));
    QStringList requests;
    connect(&pane, &CQueuePane::PauseRequested, this,
            [&requests](bool paused) { requests << QStringLiteral("pause %1").arg(int(paused)); });
    // While paused, the action asks for pause 0, that is, to resume.
    pane.m_pPause->trigger();
    QCOMPARE(requests, QStringList{QStringLiteral("pause 0")});
    QCOMPARE(pane.m_pList->accessibleName(), QStringLiteral("Transfer queue"));
}

// The line above the list shows the totals at the time given.
void TestTransferQueue::paneTotalsLine() {
    CScriptedQueue script;
    CQueuePane pane(&script.Queue());
    QCOMPARE(pane.m_pTotals->text(), QStringLiteral("No transfers"));
    // Item 1's 1000000 bytes plus 500000 of item 2 give 1.5 MB at 1 s, so 1.5 MB/s; 2.5 MB left
    // take 1.67 s, shown as 0:02.
    script.Run("add 4 1000000; take 1; done 1; take 1; at 1; progress 2 500000");
    pane.RefreshTotals(script.Now());
    QCOMPARE(pane.m_pTotals->text(),
             QStringLiteral("1 of 4 files, 1.5 of 4.0 MB, 1.5 MB/s, 0:02 left"));
    script.Queue().SetPaused(true);
    // Item 2 fails and its 500000 bytes no longer count as done; paused, with no speed, the line
    // ends after the bytes.
    script.Run("at 2; fail 2 426 Connection closed");
    pane.RefreshTotals(script.Now());
    QCOMPARE(pane.m_pTotals->text(),
             QStringLiteral("Paused: 1 of 4 files, 1 failed, 1.0 of 4.0 MB"));
}

// Starting from the default 2: Up three times stops at 4, Down twice stops at 1, and typing 5 is
// refused, leaving 2.
void TestTransferQueue::settingsDialog_data() {
    QTest::addColumn<QString>("keys"); // pressed in the spin box after its text is selected
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("stored");
    QTest::newRow("OK stores") << "3"
                               << "OK" << 3;
    QTest::newRow("Cancel keeps") << "3"
                                  << "Cancel" << 2;
    QTest::newRow("up stops at 4") << "Up, Up, Up"
                                   << "OK" << 4;
    QTest::newRow("down stops at 1") << "Down, Down"
                                     << "OK" << 1;
    QTest::newRow("5 cannot be typed") << "5"
                                       << "OK" << 2;
}

// The dialog shows the stored count and stores what the user chose on OK only.
void TestTransferQueue::settingsDialog() {
    QFETCH(QString, keys);
    QFETCH(QString, button);
    QFETCH(int, stored);
    // Clears the key so the dialog opens on the default value of 2.
    CSettings().remove(QStringLiteral("Options/Simultaneous Transfers"));
    QString shown;
    DialogDriver<CSettingsDlg> driver([&](CSettingsDlg* dialog) {
        // Records the title and the value before any key is pressed, so the check below sees what
        // the dialog first showed.
        shown = dialog->windowTitle() + ' ' + QString::number(dialog->m_pSimultaneous->value());
        QSpinBox* spin = dialog->m_pSimultaneous;
        QVERIFY(AccessibleLabels(spin).contains(LabelWithText(dialog, "Simultaneous transfers:")));
        // Selecting the text first makes a typed digit replace it instead of adding to it.
        spin->findChild<QLineEdit*>()->selectAll();
        QTest::keySequence(spin, QKeySequence::fromString(keys));
        ActOn(dialog, Button(dialog, button), CLICK);
    });
    CSettingsDlg dialog;
    // exec returns once the driver's callback clicks the chosen button; Opened must then report a
    // single opening.
    dialog.exec();
    QCOMPARE(driver.Opened(), 1);
    QCOMPARE(shown, QStringLiteral("Settings 2"));
    QCOMPARE(SimultaneousTransfers(), stored);
}

// Builds main, which creates the application object the widget tests need and runs every slot.
QTEST_MAIN(TestTransferQueue)
#include "tst_transfer_queue.moc"
