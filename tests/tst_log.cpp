#include "session/log_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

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

} // namespace

class TestLog : public QObject {
    Q_OBJECT
private slots:
    void keepsTheNewestLines_data();
    void keepsTheNewestLines();
    void modelShowsPendingLinesInOneChange_data();
    void modelShowsPendingLinesInOneChange();
};

void TestLog::keepsTheNewestLines_data() {
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxCharacters");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("shown");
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
    QTest::newRow("at the character bound")
        << 100 << 10 << QStringList{"aaaaa", "bbbbb"} << QStringList{"aaaaa", "bbbbb"};
    QTest::newRow("over the character bound") << 100 << 10 << QStringList{"aaaa", "bbbb", "cccc"}
                                              << QStringList{note(1, 100, 10), "bbbb", "cccc"};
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
    QCOMPARE(lines.End(), std::uint64_t(added.size()));
}

void TestLog::modelShowsPendingLinesInOneChange_data() {
    QTest::addColumn<int>("maxLines");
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
        QCOMPARE(RowTexts(model).size(), before.size());
        inserted.clear();
        removed.clear();
        changed.clear();
        model.ShowPending();
        QCOMPARE(RowTexts(model), model.Lines());
        QVERIFY(inserted.size() <= 2); // the note's row, once, and the new lines
        QVERIFY(removed.size() <= 1);
        QVERIFY(changed.size() <= 1);
        if (burst == 0)
            QCOMPARE(inserted.size() + removed.size() + changed.size(), 0);
    }
}

QTEST_MAIN(TestLog)
#include "tst_log.moc"
