/*
 * Checks the file list rules: how local and remote items sort under each column key, the text each
 * column shows, how times and sizes are read and written, the delete question, and how the list
 * view sizes its columns and shows tool tips. The sort tests fill a model between BeginFill and
 * EndFill, sort it, and read the names back top to bottom. Each expected list therefore states the
 * whole order, including where folders, "..", the unnamed folder and names starting with "/" end
 * up. The view tests show a real window and wait until it is exposed before measuring anything.
 */
#include "filelist/delete_question.h"
#include "filelist/file_list_model.h"
#include "filelist/file_list_view.h"
#include "filelist/item_rules.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QToolTip>
#include <QtTest>

namespace {

// Builds a local item whose attributes are only the directory flag when folder is set, or none
// otherwise.
LocalFileItem Local(const QByteArray& name, bool folder, std::uint64_t size = 0,
                    FILETIME time = 0) {
    return {folder ? FILE_ATTRIBUTE_DIRECTORY : 0u, name, size, time};
}

RemoteFileItem Remote(const std::string& name, int kind, std::uint64_t size = 0,
                      FILETIME time = 0) {
    return {kind, name, size, time};
}

// Seconds are always zero, so every test time falls on a whole minute, matching the
// minute-resolution texts below.
FILETIME Utc(int year, int month, int day, int hour, int minute) {
    return FileTimeFromCivil({year, month, day, hour, minute, 0});
}

// Adds each item with its own image inside one BeginFill/EndFill pair, then sorts once by the
// column key, so the result shows the order Sort produces from this input order.
QStringList SortedLocalNames(std::vector<LocalFileItem> items, int key) {
    CLocalListModel model;
    model.BeginFill();
    for (const LocalFileItem& item : items)
        model.Add(item, LocalItemImage(item));
    model.EndFill();
    model.Sort(key);
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << QString::fromUtf8(model.At(row).m_strName);
    return names;
}

// Same as the local helper, but the image comes from the name and kind, as the remote list picks
// it.
QStringList SortedRemoteNames(std::vector<RemoteFileItem> items, int key) {
    CRemoteListModel model;
    model.BeginFill();
    for (const RemoteFileItem& item : items)
        model.Add(item, RemoteItemImage(item.m_strName, item.m_nKind));
    model.EndFill();
    model.Sort(key);
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << QString::fromStdString(model.At(row).m_strName);
    return names;
}

} // namespace

class TestFileItems : public QObject {
    Q_OBJECT
private slots:
    void localOrder_data();
    void localOrder();
    void localNewFolderFollowsParent();
    void remoteOrder_data();
    void remoteOrder();
    void namesCompareFoldingOnlyAsciiLetters();
    void localColumnTexts_data();
    void localColumnTexts();
    void remoteColumnTexts_data();
    void remoteColumnTexts();
    void timeText_data();
    void timeText();
    void sizeFromText_data();
    void sizeFromText();
    void sortingKeepsSelection();
    void nameColumnTakesTheWidth();
    void cutNameShowsWholeInToolTip();
    void deleteQuestion_data();
    void deleteQuestion();
    void deleteCountsOnlyWhatItDeletes();
};

void TestFileItems::localOrder_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected");
    // Folders come first, compared by name with ASCII case folded, so "(old)" (0x28) precedes ".."
    // (0x2E) and "_x" precedes "Alpha". Files follow, and names starting with "/" come last.
    QTest::newRow("by name") << int(COL_NAME)
                             << QStringList{"(old)", "..",    "_x", "Alpha",   "beta",
                                            "a.txt", "B.txt", "/",  "/home/u", "/media/usb"};
    // Folders and the three root paths all have size 0 and keep their input order, so ties stay
    // stable. Only a.txt (1000) and B.txt (3000000000) move by size.
    QTest::newRow("by size") << int(COL_SIZE)
                             << QStringList{"beta",  "..",    "Alpha",      "_x",      "(old)",
                                            "a.txt", "B.txt", "/media/usb", "/home/u", "/"};
    // Folders ascend by time (1999, 2000, then 2004-01, 2004-03, 2004-06), files by time
    // (2005-01-01 before 2005-01-02), and the timeless root paths keep their input order.
    QTest::newRow("by time") << int(COL_MODIFIED)
                             << QStringList{"..",    "(old)", "beta",       "_x",      "Alpha",
                                            "a.txt", "B.txt", "/media/usb", "/home/u", "/"};
}

void TestFileItems::localOrder() {
    QFETCH(int, key);
    QFETCH(QStringList, expected);
    const std::vector<LocalFileItem> items = {
        Local("/media/usb", false),
        Local("B.txt", false, 3000000000ull, Utc(2005, 1, 2, 0, 0)),
        Local("beta", true, 0, Utc(2004, 1, 1, 0, 0)),
        Local("/home/u", false),
        Local("..", true, 0, Utc(1999, 1, 1, 0, 0)),
        Local("Alpha", true, 0, Utc(2004, 6, 1, 0, 0)),
        Local("a.txt", false, 1000, Utc(2005, 1, 1, 0, 0)),
        Local("_x", true, 0, Utc(2004, 3, 1, 0, 0)),
        Local("/", false),
        Local("(old)", true, 0, Utc(2000, 1, 1, 0, 0)),
    };
    QCOMPARE(SortedLocalNames(items, key), expected);
}

void TestFileItems::localNewFolderFollowsParent() {
    const std::vector<LocalFileItem> items = {Local("docs", true), Local("a.txt", false),
                                              Local("", true), Local("Zeta", true),
                                              Local("..", true)};
    // The unnamed folder lands right after "..", although an empty name would otherwise compare
    // lowest. "Zeta" follows "docs" because case is folded.
    QCOMPARE(SortedLocalNames(items, COL_NAME), (QStringList{"..", "", "docs", "Zeta", "a.txt"}));
}

void TestFileItems::remoteOrder_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("expected");
    // ".." and the unnamed directory head the list, docs and Src compare without case, and the
    // link sorts among the files. "C:dir" comes last under every key.
    QTest::newRow("by name") << int(COL_NAME) << QStringList{"..",    "",      "docs",
                                                             "Src",   "a.txt", "lib -> /usr/lib",
                                                             "Z.bin", "C:dir"};
    // ".." stays first even though its 99999 bytes are the most of any directory. Src (512)
    // precedes docs (4096), and the link (7) precedes a.txt (10).
    QTest::newRow("by size") << int(COL_SIZE)
                             << QStringList{"..",    "",      "Src",  "docs", "lib -> /usr/lib",
                                            "a.txt", "Z.bin", "C:dir"};
    // ".." is first despite its 2009 time. Directories ascend (2002, 2005) before the files and
    // the link ascend (2001, 2003, 2004), so the kind group decides before time does.
    QTest::newRow("by time") << int(COL_MODIFIED)
                             << QStringList{
                                    "..",   "", "docs", "Src", "Z.bin", "a.txt", "lib -> /usr/lib",
                                    "C:dir"};
}

void TestFileItems::remoteOrder() {
    QFETCH(int, key);
    QFETCH(QStringList, expected);
    const std::vector<RemoteFileItem> items = {
        Remote("C:dir", KIND_DIRECTORY, 0, 0),
        Remote("Z.bin", KIND_FILE, 5368709120ull, Utc(2001, 1, 1, 0, 0)),
        Remote("docs", KIND_DIRECTORY, 4096, Utc(2002, 1, 1, 0, 0)),
        Remote("a.txt", KIND_FILE, 10, Utc(2003, 1, 1, 0, 0)),
        Remote("lib -> /usr/lib", KIND_LINK, 7, Utc(2004, 1, 1, 0, 0)),
        Remote("", KIND_DIRECTORY, 0, 0),
        Remote("Src", KIND_DIRECTORY, 512, Utc(2005, 1, 1, 0, 0)),
        Remote("..", KIND_DIRECTORY, 99999, Utc(2009, 1, 1, 0, 0)),
    };
    QCOMPARE(SortedRemoteNames(items, key), expected);
}

void TestFileItems::namesCompareFoldingOnlyAsciiLetters() {
    QVERIFY(CompareNamesNoCase(std::string_view("ABC"), std::string_view("abc")) == 0);
    // "_" (0x5F) and "[" (0x5B) sort before letters, which holds only if letters fold to lowercase
    // ("a" is 0x61). Folding to uppercase ("A" is 0x41) would put both after.
    QVERIFY(CompareNamesNoCase(std::string_view("_"), std::string_view("a")) < 0);
    QVERIFY(CompareNamesNoCase(std::string_view("["), std::string_view("A")) < 0);
    // A name that is a prefix of another sorts first.
    QVERIFY(CompareNamesNoCase(std::string_view("ab"), std::string_view("abc")) < 0);
    // Bytes above 0x7F compare after ASCII letters and get no case folding, so the last pair stays
    // unequal.
    QVERIFY(CompareNamesNoCase(std::string_view("z"), std::string_view("\xc3\xa4")) < 0);
    QVERIFY(CompareNamesNoCase(std::string_view("\xc3\x84"), std::string_view("\xc3\xa4")) != 0);
}

void TestFileItems::localColumnTexts_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("time");
    // Every row gets 5368709120 bytes at 2005-07-04 09:05 UTC with offset 0. The size shows as
    // plain digits, and the time as MM/DD/YY, two blanks, HH:MM.
    QTest::newRow("file") << QByteArray("a.txt") << false << "a.txt"
                          << "5368709120"
                          << "07/04/05  09:05";
    // A folder shows no size but keeps its time.
    QTest::newRow("folder") << QByteArray("docs") << true << "docs"
                            << ""
                            << "07/04/05  09:05";
    // ".." shows neither size nor time.
    QTest::newRow("parent") << QByteArray("..") << true << ".."
                            << ""
                            << "";
    QTest::newRow("new folder") << QByteArray() << true << ""
                                << ""
                                << "07/04/05  09:05";
    // A root path shows neither size nor time, even though it is not a folder.
    QTest::newRow("root") << QByteArray("/media/usb") << false << "/media/usb"
                          << ""
                          << "";
    QTest::newRow("utf-8 name") << QByteArray("caf\xc3\xa9") << false << "caf\u00e9"
                                << "5368709120"
                                << "07/04/05  09:05";
    // A name that is not valid UTF-8 still shows, with the bad byte replaced by U+FFFD.
    QTest::newRow("Latin-1 name") << QByteArray("caf\xe9") << false << "caf\ufffd"
                                  << "5368709120"
                                  << "07/04/05  09:05";
}

void TestFileItems::localColumnTexts() {
    QFETCH(QByteArray, name);
    QFETCH(bool, folder);
    QFETCH(QString, shownName);
    QFETCH(QString, size);
    QFETCH(QString, time);
    const LocalFileItem item = Local(name, folder, 5368709120ull, Utc(2005, 7, 4, 9, 5));
    QCOMPARE(LocalColumnText(item, COL_NAME, 0), shownName);
    QCOMPARE(LocalColumnText(item, COL_SIZE, 0), size);
    QCOMPARE(LocalColumnText(item, COL_MODIFIED, 0), time);
}

void TestFileItems::remoteColumnTexts_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shownName");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("time");
    // The same 09:05 UTC time with a 7200-second offset shows as 11:05. Unlike local folders,
    // remote directories and links show their size.
    QTest::newRow("file") << QByteArray("big.iso") << KIND_FILE << "big.iso"
                          << "5368709120"
                          << "07/04/05  11:05";
    QTest::newRow("directory") << QByteArray("docs") << KIND_DIRECTORY << "docs"
                               << "5368709120"
                               << "07/04/05  11:05";
    QTest::newRow("link") << QByteArray("lib -> /usr/lib") << KIND_LINK << "lib -> /usr/lib"
                          << "5368709120"
                          << "07/04/05  11:05";
    // The remote ".." is also empty in both the size and time columns.
    QTest::newRow("parent") << QByteArray("..") << KIND_DIRECTORY << ".."
                            << ""
                            << "";
    QTest::newRow("utf-8 name") << QByteArray("caf\xc3\xa9") << KIND_FILE << "café"
                                << "5368709120"
                                << "07/04/05  11:05";
}

void TestFileItems::remoteColumnTexts() {
    QFETCH(QByteArray, name);
    QFETCH(int, kind);
    QFETCH(QString, shownName);
    QFETCH(QString, size);
    QFETCH(QString, time);
    const RemoteFileItem item =
        Remote(name.toStdString(), kind, 5368709120ull, Utc(2005, 7, 4, 9, 5));
    // The offset is in seconds and is added to UTC.
    const std::int64_t twoHoursEast = 7200;
    QCOMPARE(RemoteColumnText(item, COL_NAME, twoHoursEast), shownName);
    QCOMPARE(RemoteColumnText(item, COL_SIZE, twoHoursEast), size);
    QCOMPARE(RemoteColumnText(item, COL_MODIFIED, twoHoursEast), time);
}

void TestFileItems::timeText_data() {
    QTest::addColumn<qulonglong>("utc");
    QTest::addColumn<qlonglong>("offset");
    QTest::addColumn<QString>("text");
    QTest::newRow("morning") << qulonglong(Utc(2005, 7, 4, 9, 5)) << 0ll << "07/04/05  09:05";
    QTest::newRow("new year 2000") << qulonglong(Utc(2000, 1, 1, 0, 0)) << 0ll << "01/01/00  00:00";
    // Adding 3600 s to 2004-12-31 23:30 crosses into the next day and year: 01/01/05 00:30.
    QTest::newRow("offset crosses midnight")
        << qulonglong(Utc(2004, 12, 31, 23, 30)) << 3600ll << "01/01/05  00:30";
    // -18000 s is five hours west, so 2005-03-01 02:00 becomes 02/28/05 21:00.
    QTest::newRow("west of UTC") << qulonglong(Utc(2005, 3, 1, 2, 0)) << -18000ll
                                 << "02/28/05  21:00";
    // The year always shows two digits, so 1960 shows as "60".
    QTest::newRow("1960 is shown") << qulonglong(Utc(1960, 5, 6, 7, 8)) << 0ll << "05/06/60  07:08";
    // A time before 1900 shows as the 1970 epoch, with the offset still added, hence 01:00.
    QTest::newRow("before 1900 shows 1970")
        << qulonglong(Utc(1850, 5, 6, 7, 8)) << 3600ll << "01/01/70  01:00";
    // A zero time also shows as the epoch.
    QTest::newRow("zero time") << qulonglong(0) << 0ll << "01/01/70  00:00";
    // Times past the year 3000, up to the largest possible value, give an empty text.
    QTest::newRow("past 3000 is empty") << qulonglong(Utc(3001, 1, 1, 0, 0)) << 0ll << "";
    QTest::newRow("largest time is empty") << qulonglong(~0ull) << 0ll << "";
}

void TestFileItems::timeText() {
    QFETCH(qulonglong, utc);
    QFETCH(qlonglong, offset);
    QFETCH(QString, text);
    QCOMPARE(FormatItemTime(utc, offset), text);
}

void TestFileItems::sizeFromText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qulonglong>("size");
    QTest::newRow("plain") << QByteArray("4711") << 4711ull;
    QTest::newRow("5 GiB") << QByteArray("5368709120") << 5368709120ull;
    // Leading blanks and tabs are skipped and one "+" is accepted. Reading stops at the first
    // non-digit, so "9.0M" gives 9.
    QTest::newRow("leading blanks") << QByteArray("  \t42") << 42ull;
    QTest::newRow("plus sign") << QByteArray("+7") << 7ull;
    QTest::newRow("stops at non-digit") << QByteArray("9.0M") << 9ull;
    // Text without digits, empty text and a leading minus all give 0.
    QTest::newRow("no digits") << QByteArray("abc") << 0ull;
    QTest::newRow("empty") << QByteArray("") << 0ull;
    QTest::newRow("negative") << QByteArray("-5") << 0ull;
}

void TestFileItems::sizeFromText() {
    QFETCH(QByteArray, text);
    QFETCH(qulonglong, size);
    QCOMPARE(SizeFromText(std::string_view(text.constData(), std::size_t(text.size()))), size);
}

void TestFileItems::sortingKeepsSelection() {
    CLocalListModel model;
    QItemSelectionModel selection(&model);
    model.BeginFill();
    for (const char* name : {"c", "a", "b"})
        model.Add(Local(name, false), IMG_FILE);
    model.EndFill();
    // Selects row 0, which holds "c". Sorting moves "c" to row 2, and the selection must follow
    // it, which relies on the sort keeping the persistent indexes up to date.
    selection.select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model.Sort(COL_NAME);
    QCOMPARE(selection.selectedRows().size(), 1);
    QCOMPARE(model.At(selection.selectedRows().first().row()).m_strName, QByteArray("c"));
    // The row's image moves together with its item.
    QCOMPARE(model.RowImage(2), IMG_FILE);
}

void TestFileItems::nameColumnTakesTheWidth() {
    CLocalListModel model;
    model.Add(Local("/mnt/a-rather-long-mount-point-name", false), IMG_FIXED_DRIVE);
    CFileListView view(&model);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The width 150 is too narrow for the minimum, so the name column keeps 115 pixels and the
    // view may scroll. The scroll bar check therefore runs only when the other columns leave at
    // least 115.
    for (const int width : {600, 900, 150, 400}) {
        view.resize(width, 300);
        const int others = view.columnWidth(COL_SIZE) + view.columnWidth(COL_MODIFIED);
        // The name column gets whatever the viewport leaves after the size and modified columns,
        // but never less than 115 pixels.
        QCOMPARE(view.columnWidth(COL_NAME), std::max(115, view.viewport()->width() - others));
        if (view.viewport()->width() - others >= 115)
            QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    }
    // A size of terabytes shows whole.
    QVERIFY(view.columnWidth(COL_SIZE) >
            view.fontMetrics().horizontalAdvance(QStringLiteral("5497558138880")));
    // A wider size column takes its width from the name column.
    const int before = view.columnWidth(COL_NAME);
    // Widening the size column by 50 must shrink the name column by exactly 50, so the total width
    // stays the same.
    view.setColumnWidth(COL_SIZE, view.columnWidth(COL_SIZE) + 50);
    QCOMPARE(view.columnWidth(COL_NAME), before - 50);
}

void TestFileItems::cutNameShowsWholeInToolTip() {
    // The 120 "x" after "/mnt/" are far wider than the 400-pixel view, so the name is cut.
    const QByteArray longName = "/mnt/" + QByteArray(120, 'x');
    CLocalListModel model;
    model.Add(Local("short", false), IMG_FILE);
    model.Add(Local(longName, false), IMG_FIXED_DRIVE); // goes in at the top
    CFileListView view(&model);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Sends a tool-tip help event at the centre of the row's name cell, as the mouse resting there
    // would.
    const auto hoverName = [&view](int row) {
        const QPoint point = view.visualRect(view.model()->index(row, COL_NAME)).center();
        QHelpEvent event(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    hoverName(1);
    // The short name fits its cell, so it gets no tool tip.
    QVERIFY(QToolTip::text().isEmpty());
    hoverName(0);
    QCOMPARE(QToolTip::text(), QString::fromLatin1(longName));
    hoverName(1);
    // QTRY_VERIFY keeps processing events until the text is empty, because the tool tip may not
    // clear within the event itself.
    QTRY_VERIFY(QToolTip::text().isEmpty());
}

void TestFileItems::deleteQuestion_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("folders");
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("question");
    // A count of zero is left out, a count of 1 takes the singular, and files come before folders,
    // joined by "and". fromServer adds " from the server" before the question mark.
    QTest::newRow("one file") << 1 << 0 << false << "Delete 1 file?";
    QTest::newRow("one folder") << 0 << 1 << false << "Delete 1 folder?";
    QTest::newRow("one of each") << 1 << 1 << false << "Delete 1 file and 1 folder?";
    QTest::newRow("files only") << 2 << 0 << false << "Delete 2 files?";
    QTest::newRow("files and folders from the server")
        << 12 << 3 << true << "Delete 12 files and 3 folders from the server?";
    QTest::newRow("one file from the server") << 1 << 0 << true << "Delete 1 file from the server?";
    QTest::newRow("folders from the server")
        << 0 << 2 << true << "Delete 2 folders from the server?";
}

void TestFileItems::deleteQuestion() {
    QFETCH(int, files);
    QFETCH(int, folders);
    QFETCH(bool, fromServer);
    QFETCH(QString, question);
    QCOMPARE(DeleteQuestion(files, folders, fromServer), question);
}

void TestFileItems::deleteCountsOnlyWhatItDeletes() {
    CRemoteListModel model;
    model.BeginFill();
    for (const RemoteFileItem& item : {Remote("..", KIND_DIRECTORY), Remote("d", KIND_DIRECTORY),
                                       Remote("ln -> d", KIND_LINK), Remote("f", KIND_FILE)})
        model.Add(item, RemoteItemImage(item.m_strName, item.m_nKind));
    model.EndFill();
    // All four rows are passed, but ".." and the link are left out. Only "d" and "f" remain, so
    // the question counts 1 file and 1 folder.
    const auto entries = DeletableEntries(model, {0, 1, 2, 3});
    QStringList names;
    for (const auto& entry : entries)
        names << QString::fromStdString(entry.m_strName);
    QCOMPARE(names, (QStringList{"d", "f"}));
    QCOMPARE(DeleteQuestionFor(entries, true),
             QStringLiteral("Delete 1 file and 1 folder from the server?"));
}

// QTEST_MAIN gives main a QApplication, which the view tests need for their windows.
QTEST_MAIN(TestFileItems)
#include "tst_file_items.moc"
