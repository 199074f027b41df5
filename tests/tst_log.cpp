/*
 * Tests the log parts: CLogLines keeps only the newest lines within a line and a character bound
 * and puts a note about dropped lines first, CLogModel lets views see appended lines only on
 * ShowPending and in few model signals, and CReplyLogLimit caps the lines shown from one reply,
 * with a marker for those left out. CLogView is checked for showing every line appended in one
 * event-loop turn as a single insert, for scrolling to the newest line, for mouse selection, for
 * showing itself to assistive technology as a list, and for widening rows to a long line. Models
 * are driven directly, and views are shown and left to process events through QTRY.
 */
#include "session/log_model.h"
#include "session/log_view.h"
#include "session/reply_log_limit.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Decimal strings from "from" up to but not including "to"; empty when from is not below to.
QStringList Numbered(int from, int to) {
    QStringList lines;
    for (int i = from; i < to; ++i)
        lines << QString::number(i);
    return lines;
}

// What the model's rows show, top to bottom.
QStringList RowTexts(const QAbstractItemModel& model) {
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, 0).data().toString();
    return texts;
}

// The log of one reply of that many lines read through the limit; closed before its last line
// when it has no end.
QStringList LogOfReply(int lines, bool ends) {
    CReplyLogLimit limit;
    QStringList log;
    for (int i = 0; i < lines; ++i) {
        // last is true only for the final line of a reply that ends; the marker for skipped lines
        // is taken before that line, so it sits between the shown lines and the last one.
        const bool last = ends && i == lines - 1;
        if (last) {
            if (const auto marker = limit.TakeMarker())
                log << *marker;
        }
        // Shows(true) lets the final line through even past MAX_SHOWN; for example, with MAX_SHOWN
        // + 2 lines, line MAX_SHOWN is skipped, the marker counts 1, and line MAX_SHOWN + 1
        // follows it.
        if (limit.Shows(last))
            log << QString::number(i);
    }
    // A marker still pending after the loop, as when the reply closes without its end, goes last.
    if (const auto marker = limit.TakeMarker())
        log << *marker;
    return log;
}

} // namespace

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewestLines_data();
    void keepsTheNewestLines();
    void modelShowsPendingLinesInOneChange_data();
    void modelShowsPendingLinesInOneChange();
    void limitsTheLinesOfOneReply_data();
    void limitsTheLinesOfOneReply();
    void viewShowsTheLinesOfOneTurnTogether();
    void viewFollowsTheNewestLine();
    void viewSelectsRows_data();
    void viewSelectsRows();
    void viewIsAListToAssistiveTechnology();
    void viewScrollsToTheEndOfALongLine();
};

void TestLog::keepsTheNewestLines_data() {
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxCharacters");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
    // Text of the note placed before the kept lines, with the dropped count and both bounds.
    const auto note = [](int dropped, int lines, int characters) {
        return QString("[%1 older lines dropped: the log keeps at most %2 lines and %3 characters]")
            .arg(dropped)
            .arg(lines)
            .arg(characters);
    };
    QTest::newRow("empty") << 5 << 1000 << QStringList{} << QStringList{};
    QTest::newRow("below the line bound") << 5 << 1000 << Numbered(0, 3) << Numbered(0, 3);
    QTest::newRow("at the line bound") << 5 << 1000 << Numbered(0, 5) << Numbered(0, 5);
    QTest::newRow("one over the line bound")
        << 5 << 1000 << Numbered(0, 6) << QStringList{note(1, 5, 1000)} + Numbered(1, 6);
    QTest::newRow("far over the line bound")
        << 5 << 10000 << Numbered(0, 1000)
        << QStringList{note(995, 5, 10000)} + Numbered(995, 1000);
    QTest::newRow("one line at most")
        << 1 << 1000 << Numbered(0, 10) << QStringList{note(9, 1, 1000), "9"};
    // 5 + 5 characters is exactly the bound of 10, so nothing is dropped.
    QTest::newRow("at the character bound")
        << 100 << 10 << QStringList{"aaaaa", "bbbbb"} << QStringList{"aaaaa", "bbbbb"};
    // 4 + 4 + 4 = 12 characters is over 10; dropping the oldest line leaves 8.
    QTest::newRow("over the character bound") << 100 << 10 << QStringList{"aaaa", "bbbb", "cccc"}
                                              << QStringList{note(1, 100, 10), "bbbb", "cccc"};
    // The newest line is kept alone even though its 13 characters exceed the bound, and both older
    // lines are dropped.
    QTest::newRow("newest line longer than the character bound")
        << 100 << 10 << QStringList{"ab", "cd", "0123456789abc"}
        << QStringList{note(2, 100, 10), "0123456789abc"};
}

void TestLog::keepsTheNewestLines() {
    QFETCH(int, maxLines);
    QFETCH(int, maxCharacters);
    QFETCH(QStringList, added);
    QFETCH(QStringList, shown);
    CLogLines lines(static_cast<std::size_t>(maxLines), static_cast<std::size_t>(maxCharacters));
    for (const QString& line : added)
        lines.Append(line);
    QCOMPARE(lines.Shown(), shown);
    // End counts every line ever appended, dropped ones included.
    QCOMPARE(lines.End(), std::uint64_t(added.size()));
}

void TestLog::modelShowsPendingLinesInOneChange_data() {
    QTest::addColumn<int>("maxLines");
    // Each burst is the number of lines appended before one ShowPending.
    QTest::addColumn<QList<int>>("bursts");
    QTest::newRow("one line") << 10 << QList<int>{1};
    QTest::newRow("bursts below the line bound") << 10 << QList<int>{3, 1, 4};
    QTest::newRow("burst that fills it") << 10 << QList<int>{10};
    QTest::newRow("bursts past the line bound") << 10 << QList<int>{6, 6, 1, 9};
    QTest::newRow("burst larger than the line bound") << 10 << QList<int>{4, 25};
    QTest::newRow("first burst larger than the line bound") << 10 << QList<int>{25, 3};
    QTest::newRow("one line at a time past the line bound")
        << 3 << QList<int>{1, 1, 1, 1, 1, 1, 1, 1};
    QTest::newRow("nothing pending") << 10 << QList<int>{12, 0, 0};
}

void TestLog::modelShowsPendingLinesInOneChange() {
    QFETCH(int, maxLines);
    QFETCH(QList<int>, bursts);
    CLogModel model(static_cast<std::size_t>(maxLines));
    // Checks that the model's rows and signals stay consistent through every change.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    int added = 0;
    for (const int burst : bursts) {
        const QStringList before = RowTexts(model);
        for (const QString& line : Numbered(added, added + burst))
            model.Append(line);
        added += burst;
        // Pending lines are in the log at once, but the views hear of them only together.
        QCOMPARE(model.Lines().size(), std::min(added, maxLines) + (added > maxLines ? 1 : 0));
        QCOMPARE(model.Lines().last(), QString::number(added - 1));
        // The rows do not change until ShowPending.
        QCOMPARE(RowTexts(model).size(), before.size());
        inserted.clear();
        removed.clear();
        changed.clear();
        model.ShowPending();
        QCOMPARE(RowTexts(model), model.Lines());
        // A single ShowPending emits at most two inserts, one removal and one data change, however
        // many lines were pending.
        QVERIFY(inserted.size() <= 2); // the note's row, once, and the new lines
        QVERIFY(removed.size() <= 1);
        QVERIFY(changed.size() <= 1);
        // An empty burst must emit no signal at all.
        if (burst == 0)
            QCOMPARE(inserted.size() + removed.size() + changed.size(), 0);
    }
}

void TestLog::limitsTheLinesOfOneReply_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<QStringList>("log");
    // The expected logs are built from MAX_SHOWN, so the rows follow the limit's value.
    const int max = CReplyLogLimit::MAX_SHOWN;
    QTest::newRow("one line") << 1 << true << QStringList{"0"};
    QTest::newRow("at the limit") << max << true << Numbered(0, max);
    // One line over the limit, but it is the last line, so it shows and no marker is needed.
    QTest::newRow("the limit and the last line") << max + 1 << true << Numbered(0, max + 1);
    QTest::newRow("one line left out")
        << max + 2 << true
        << Numbered(0, max) +
               QStringList{"[1 more lines of this reply not shown]", QString::number(max + 1)};
    // 38999 = 40000 − MAX_SHOWN − 1, the final line being shown, so this row holds only while
    // MAX_SHOWN is 1000.
    QTest::newRow("40,000 lines") << 40000 << true
                                  << Numbered(0, max) +
                                         QStringList{"[38999 more lines of this reply not shown]",
                                                     "39999"};
    // A reply closed before its end ends with the marker, which counts the 50 lines left out.
    QTest::newRow("closed before its end")
        << max + 50 << false
        << Numbered(0, max) + QStringList{"[50 more lines of this reply not shown]"};
    QTest::newRow("closed within the limit") << 10 << false << Numbered(0, 10);
}

void TestLog::limitsTheLinesOfOneReply() {
    QFETCH(int, lines);
    QFETCH(bool, ends);
    QFETCH(QStringList, log);
    QCOMPARE(LogOfReply(lines, ends), log);
}

void TestLog::viewShowsTheLinesOfOneTurnTogether() {
    CLogView view;
    view.resize(300, 200);
    view.show();
    QSignalSpy inserted(view.model(), &QAbstractItemModel::rowsInserted);
    // All 500 appends happen in one event-loop turn.
    for (const QString& line : Numbered(0, 500))
        view.Append(line);
    QCOMPARE(view.Lines(), Numbered(0, 500));
    // Lines has them at once, but the model shows none until the view handles its pending lines.
    QCOMPARE(view.model()->rowCount(), 0);
    QTRY_COMPARE(view.model()->rowCount(), 500);
    // All 500 rows arrive in a single insert.
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(RowTexts(*view.model()), Numbered(0, 500));
}

void TestLog::viewFollowsTheNewestLine() {
    CLogView view;
    view.resize(300, 200);
    view.show();
    for (const QString& line : Numbered(0, 300))
        view.Append(line);
    QTRY_COMPARE(view.model()->rowCount(), 300);
    // A row is in sight only when its whole rectangle lies inside the viewport.
    const auto inSight = [&view](int row) {
        return view.viewport()->rect().contains(view.visualRect(view.model()->index(row, 0)));
    };
    QVERIFY(inSight(299));
    QVERIFY(!inSight(0));
    // A hit test at the row's centre finds that same row, so the rows are laid out where
    // visualRect says.
    QCOMPARE(view.indexAt(view.visualRect(view.model()->index(299, 0)).center()).row(), 299);
    // The user scrolls back; the next line brings the newest into sight again.
    view.verticalScrollBar()->setValue(0);
    QVERIFY(inSight(0));
    view.Append("300");
    QTRY_VERIFY(inSight(300));
    QVERIFY(!inSight(0));
}

void TestLog::viewSelectsRows_data() {
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("modifier");
    QTest::addColumn<QList<int>>("selected");
    QTest::newRow("click") << 2 << 2 << int(Qt::NoModifier) << QList<int>{2};
    QTest::newRow("another click") << 2 << 4 << int(Qt::NoModifier) << QList<int>{4};
    QTest::newRow("shift-click down") << 1 << 4 << int(Qt::ShiftModifier) << QList<int>{1, 2, 3, 4};
    QTest::newRow("shift-click up") << 5 << 3 << int(Qt::ShiftModifier) << QList<int>{3, 4, 5};
    QTest::newRow("control-click") << 1 << 4 << int(Qt::ControlModifier) << QList<int>{1, 4};
}

void TestLog::viewSelectsRows() {
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, modifier);
    QFETCH(QList<int>, selected);
    CLogView view;
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const QString& line : Numbered(0, 8))
        view.Append(line);
    QTRY_COMPARE(view.model()->rowCount(), 8);
    // Tall enough for every row, whatever the font.
    view.resize(300, view.visualRect(view.model()->index(0, 0)).height() * 12);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.verticalScrollBar()->maximum(), 0);
    const auto click = [&view](int row, Qt::KeyboardModifiers modifiers) {
        const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
        QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, at);
    };
    // The plain first click sets the anchor and current row; the second click applies the modifier
    // from there.
    click(first, Qt::NoModifier);
    click(second, Qt::KeyboardModifiers(modifier));
    QList<int> rows;
    for (const QModelIndex& index : view.selectionModel()->selectedIndexes())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, selected);
}

void TestLog::viewIsAListToAssistiveTechnology() {
    CLogView view;
    for (const QString& line : Numbered(0, 3))
        view.Append(line);
    QTRY_COMPARE(view.model()->rowCount(), 3);
    // The view must report the List role and a table interface whose cells give each line's text.
    QAccessibleInterface* log = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(log);
    QCOMPARE(log->role(), QAccessible::List);
    QAccessibleTableInterface* rows = log->tableInterface();
    QVERIFY(rows);
    QCOMPARE(rows->rowCount(), 3);
    QAccessibleInterface* cell = rows->cellAt(1, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("1"));
}

void TestLog::viewScrollsToTheEndOfALongLine() {
    CLogView view;
    view.resize(200, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.Append("short");
    QTRY_COMPARE(view.model()->rowCount(), 1);
    // With only a short line there is no horizontal scroll range.
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    const QString line(400, QLatin1Char('x'));
    view.Append(line);
    // Once painted, the line is measured and the rows widen to it.
    QTRY_VERIFY(view.horizontalScrollBar()->maximum() > 0);
    const int width = view.visualRect(view.model()->index(1, 0)).width();
    // The row is then at least as wide as the line's text in the view's font.
    QVERIFY(width >= view.fontMetrics().horizontalAdvance(line));
}

QTEST_MAIN(TestLog)
#include "tst_log.moc"
