/*
 * Checks the rules behind the file panes without any window. The rules covered are name filtering,
 * which names count as hidden, folder-comparison marks and their texts, and whether a server's
 * reply to a listing with an option means the option was refused. Each rule has a _data table
 * whose row names state the case being checked. At and File build comparison entries at offsets
 * from one base time, so rows can read as so many seconds apart.
 */
#include "filelist/folder_compare.h"
#include "filelist/hidden_names.h"
#include "filelist/name_filter.h"
#include "transfer/listing_command.h"

#include <QtTest>

// These declarations let the custom enum and struct types be used as QTest data columns and
// fetched with QFETCH.
Q_DECLARE_METATYPE(CompareMark)
Q_DECLARE_METATYPE(CompareEntry)
Q_DECLARE_METATYPE(RowMark)

namespace {

// 2024-05-01 12:00:00 UTC, and so many seconds later.
FILETIME At(std::int64_t seconds) {
    // Rows can then write At(60) against At(0) instead of full timestamps.
    return FileTimeFromUnix(1714564800 + seconds);
}

// Builds a file entry; folders and links are written out as full CompareEntry values in the rows.
CompareEntry File(std::string_view name, std::uint64_t size, FILETIME time) {
    return {name, CompareKind::File, size, time};
}

} // namespace

class TestPaneRules : public QObject {
    Q_OBJECT
private slots:
    void nameFilter_data();
    void nameFilter();
    void hiddenNames_data();
    void hiddenNames();
    void dropHiddenRowsKeepsOrder();
    void compareFolders_data();
    void compareFolders();
    void compareMatchesEveryName();
    void markText_data();
    void markText();
    void listOptionRefusal_data();
    void listOptionRefusal();
};

// Without * or ?, the trimmed filter is a case-insensitive substring. With * or ?, it must match
// the whole name: * stands for any run, even an empty one, and ? for exactly one character. Every
// other character, including dots, brackets and plus, is literal, and an empty or blank filter
// lets every name through.
void TestPaneRules::nameFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("empty lets all through") << ""
                                            << "anything" << true;
    QTest::newRow("blanks only let all through") << "   "
                                                 << "anything" << true;
    QTest::newRow("contains") << "port"
                              << "report.pdf" << true;
    QTest::newRow("contains, other case") << "PORT"
                                          << "Report.PDF" << true;
    QTest::newRow("does not contain") << "port"
                                      << "repo.pdf" << false;
    QTest::newRow("blanks around are left out") << "  port "
                                                << "report.pdf" << true;
    QTest::newRow("dot is literal in contains") << "."
                                                << "README" << false;
    QTest::newRow("star suffix") << "*.jpg"
                                 << "holiday.jpg" << true;
    QTest::newRow("star suffix, other case") << "*.jpg"
                                             << "HOLIDAY.JPG" << true;
    QTest::newRow("star matches the whole name") << "*.jpg"
                                                 << "holiday.jpg.bak" << false;
    QTest::newRow("star matches nothing too") << "a*"
                                              << "a" << true;
    QTest::newRow("question mark is one character") << "?.txt"
                                                    << "a.txt" << true;
    QTest::newRow("question mark is not two") << "?.txt"
                                              << "ab.txt" << false;
    QTest::newRow("question mark is not none") << "?.txt"
                                               << ".txt" << false;
    QTest::newRow("star in the middle") << "img*2024*"
                                        << "IMG_0001_2024-05.png" << true;
    QTest::newRow("dot in a pattern is literal") << "a.c*"
                                                 << "abc" << false;
    QTest::newRow("brackets are literal") << "[a]*"
                                          << "[a]b" << true;
    QTest::newRow("brackets are no set") << "[a]*"
                                         << "ab" << false;
    QTest::newRow("plus is literal") << "c++*"
                                     << "c++17.txt" << true;
    QTest::newRow("brackets in contains") << "[1]"
                                          << "copy [1].txt" << true;
    // Case folding also covers non-ASCII letters.
    QTest::newRow("non-ASCII, other case") << "ÄPFEL"
                                           << "äpfel.txt" << true;
    // A star also spans a newline in the name.
    QTest::newRow("name with a newline") << "*b"
                                         << "a\nb" << true;
}

void TestPaneRules::nameFilter() {
    QFETCH(QString, filter);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    const CNameFilter nameFilter(filter);
    QCOMPARE(nameFilter.Matches(name), matches);
    // IsEmpty must agree with the trimmed filter, so "   " counts as empty.
    QCOMPARE(nameFilter.IsEmpty(), filter.trimmed().isEmpty());
}

// A name is hidden when it starts with a dot, except the parent row "..", and the empty name of a
// row being named is not hidden. "..." and "..x" are hidden.
void TestPaneRules::hiddenNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("dot file") << QByteArray(".htaccess") << true;
    QTest::newRow("dot folder") << QByteArray(".config") << true;
    QTest::newRow("parent row") << QByteArray("..") << false;
    QTest::newRow("three dots") << QByteArray("...") << true;
    QTest::newRow("two dots and a name") << QByteArray("..x") << true;
    QTest::newRow("dot inside") << QByteArray("a.b") << false;
    QTest::newRow("plain") << QByteArray("README") << false;
    QTest::newRow("empty (a row being named)") << QByteArray("") << false;
}

void TestPaneRules::hiddenNames() {
    QFETCH(QByteArray, name);
    QFETCH(bool, hidden);
    QCOMPARE(IsHiddenName(name.toStdString()), hidden);
}

void TestPaneRules::dropHiddenRowsKeepsOrder() {
    std::vector<ItemRow<RemoteFileItem>> rows;
    // ".x -> y" is dropped too, since it starts with a dot.
    for (const char* name : {"..", ".env", "b", ".git", "a", ".x -> y"})
        rows.push_back({RemoteFileItem{KIND_FILE, name, 0, 0}, IMG_FILE});
    DropHiddenRows(rows);
    QStringList names;
    for (const auto& row : rows)
        names << QString::fromStdString(row.m_item.m_strName);
    // The kept rows keep their order, and ".." is kept.
    QCOMPARE(names, (QStringList{"..", "b", "a"}));
}

// Each row compares one entry per side. Same-named files of different sizes are marked SizeDiffers
// on both sides, even when their times differ. At equal sizes, the side whose time is later by at
// least one step is marked NewerHere. With MINUTE_STEP, 59 seconds apart counts as equal and 60 as
// newer.
void TestPaneRules::compareFolders_data() {
    QTest::addColumn<CompareEntry>("left");
    QTest::addColumn<CompareEntry>("right");
    QTest::addColumn<qulonglong>("step");
    QTest::addColumn<CompareMark>("leftMark");
    QTest::addColumn<CompareMark>("rightMark");
    using M = CompareMark;
    const qulonglong second = SECOND_STEP;
    const qulonglong minute = MINUTE_STEP;
    QTest::newRow("same size and time")
        << File("a", 10, At(0)) << File("a", 10, At(0)) << second << M::None << M::None;
    QTest::newRow("size differs") << File("a", 1234, At(0)) << File("a", 1200, At(0)) << second
                                  << M::SizeDiffers << M::SizeDiffers;
    QTest::newRow("size differs, one newer") << File("a", 1, At(0)) << File("a", 2, At(3600))
                                             << second << M::SizeDiffers << M::SizeDiffers;
    QTest::newRow("left newer by a second")
        << File("a", 5, At(1)) << File("a", 5, At(0)) << second << M::NewerHere << M::None;
    QTest::newRow("right newer by an hour")
        << File("a", 5, At(0)) << File("a", 5, At(3600)) << second << M::None << M::NewerHere;
    QTest::newRow("seconds apart, one side to the minute")
        << File("a", 5, At(59)) << File("a", 5, At(0)) << minute << M::None << M::None;
    QTest::newRow("a minute apart, one side to the minute")
        << File("a", 5, At(60)) << File("a", 5, At(0)) << minute << M::NewerHere << M::None;
    // 9'999'999 FILETIME units of 100 nanoseconds make just under one second, which the second
    // step ignores.
    QTest::newRow("fractions of a second do not count")
        << File("a", 5, At(0) + 9'999'999) << File("a", 5, At(0)) << second << M::None << M::None;
    // A time of 0 on one side is not treated as older, so neither side is marked.
    QTest::newRow("unknown time is never older")
        << File("a", 5, At(0)) << File("a", 5, 0) << second << M::None << M::None;
    // Folders, and a file against a link, are compared by presence only: differing sizes and times
    // leave both unmarked. A folder against a file is marked KindDiffers.
    QTest::newRow("folders by presence only")
        << CompareEntry{"d", CompareKind::Folder, 0, At(0)}
        << CompareEntry{"d", CompareKind::Folder, 4096, At(9999)} << second << M::None << M::None;
    QTest::newRow("links by presence only")
        << File("l", 5, At(0)) << CompareEntry{"l", CompareKind::Link, 7, At(9999)} << second
        << M::None << M::None;
    QTest::newRow("folder here, file there")
        << CompareEntry{"x", CompareKind::Folder, 0, At(0)} << File("x", 5, At(0)) << second
        << M::KindDiffers << M::KindDiffers;
    // Names match with case, so Read.me and read.me are two different names, each present on one
    // side only.
    QTest::newRow("names differ in case: two names")
        << File("Read.me", 5, At(0)) << File("read.me", 5, At(0)) << second << M::OnlyHere
        << M::OnlyHere;
    QTest::newRow("folder on one side only")
        << CompareEntry{"d", CompareKind::Folder, 0, At(0)}
        << CompareEntry{"e", CompareKind::Folder, 0, At(0)} << second << M::OnlyHere << M::OnlyHere;
}

void TestPaneRules::compareFolders() {
    QFETCH(CompareEntry, left);
    QFETCH(CompareEntry, right);
    QFETCH(qulonglong, step);
    QFETCH(CompareMark, leftMark);
    QFETCH(CompareMark, rightMark);
    // One entry per side gives exactly one result per side, in the same position.
    const FolderComparison result = CompareFolders({left}, {right}, step);
    QCOMPARE(result.m_left.size(), std::size_t(1));
    QCOMPARE(result.m_right.size(), std::size_t(1));
    QCOMPARE(result.m_left[0].m_mark, leftMark);
    QCOMPARE(result.m_right[0].m_mark, rightMark);
}

// Every entry gets the mark of its own namesake, wherever each stands in its folder.
void TestPaneRules::compareMatchesEveryName() {
    const std::vector<CompareEntry> left = {File("only-left", 1, At(0)), File("same", 3, At(0)),
                                            File("bigger", 9, At(0)), File("newer", 4, At(120))};
    const std::vector<CompareEntry> right = {File("newer", 4, At(0)), File("bigger", 8, At(0)),
                                             File("only-right", 2, At(0)), File("same", 3, At(0))};
    // "newer" is two minutes later on the left, so with MINUTE_STEP only the left is marked. For
    // "bigger", each side records the other's size, 8 and 9.
    const FolderComparison result = CompareFolders(left, right, MINUTE_STEP);
    using M = CompareMark;
    QCOMPARE(result.m_left[0].m_mark, M::OnlyHere);
    QCOMPARE(result.m_left[1].m_mark, M::None);
    QCOMPARE(result.m_left[2].m_mark, M::SizeDiffers);
    QCOMPARE(result.m_left[2].m_nOtherSize, std::uint64_t(8));
    QCOMPARE(result.m_left[3].m_mark, M::NewerHere);
    QCOMPARE(result.m_right[0].m_mark, M::None);
    QCOMPARE(result.m_right[1].m_mark, M::SizeDiffers);
    QCOMPARE(result.m_right[1].m_nOtherSize, std::uint64_t(9));
    QCOMPARE(result.m_right[2].m_mark, M::OnlyHere);
    QCOMPARE(result.m_right[3].m_mark, M::None);
}

// RowMark fields run: mark, this side's kind, size here, size there, and a flag for newer here.
// Sizes are grouped in thousands with commas. The flag appends ", newer here" to a size
// difference. For KindDiffers, the stored kind is this side's, so Folder gives "Folder here, file
// there".
void TestPaneRules::markText_data() {
    QTest::addColumn<RowMark>("mark");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << RowMark{} << "";
    QTest::newRow("only here") << RowMark{CompareMark::OnlyHere} << "Only here";
    QTest::newRow("size, grouped")
        << RowMark{CompareMark::SizeDiffers, CompareKind::File, 1234, 1200}
        << "Size differs: 1,234 vs 1,200 bytes";
    // 5,368,709,120 is above the 32-bit range, so both the size and its grouping must handle
    // 64-bit values.
    QTest::newRow("size, large") << RowMark{CompareMark::SizeDiffers, CompareKind::File, 5368709120,
                                            999}
                                 << "Size differs: 5,368,709,120 vs 999 bytes";
    QTest::newRow("size, and newer")
        << RowMark{CompareMark::SizeDiffers, CompareKind::File, 100, 1000000, true}
        << "Size differs: 100 vs 1,000,000 bytes, newer here";
    QTest::newRow("newer") << RowMark{CompareMark::NewerHere} << "Newer here";
    QTest::newRow("folder against file")
        << RowMark{CompareMark::KindDiffers, CompareKind::Folder} << "Folder here, file there";
    QTest::newRow("file against folder")
        << RowMark{CompareMark::KindDiffers, CompareKind::File} << "File here, folder there";
}

void TestPaneRules::markText() {
    QFETCH(RowMark, mark);
    QFETCH(QString, text);
    QCOMPARE(CompareMarkText(mark), text);
}

// The 5xx replies and the transient 450 count as refusing the option. 425, 426 and 421, the
// preliminary 1xx replies and an empty reply do not.
void TestPaneRules::listOptionRefusal_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::newRow("unknown parameter") << QByteArray("501 Unknown option") << true;
    QTest::newRow("not implemented") << QByteArray("504 Command not implemented") << true;
    QTest::newRow("syntax error") << QByteArray("500 Syntax error") << true;
    // A 550 that names the option itself, as if it were a file, also counts as refusal.
    QTest::newRow("no such file -a") << QByteArray("550 -a: No such file") << true;
    QTest::newRow("transient") << QByteArray("450 No files found") << true;
    QTest::newRow("data connection failed")
        << QByteArray("425 Can't open data connection") << false;
    QTest::newRow("transfer aborted") << QByteArray("426 Connection closed") << false;
    QTest::newRow("service closing") << QByteArray("421 Timeout") << false;
    QTest::newRow("accepted") << QByteArray("150 Here comes the listing") << false;
    QTest::newRow("pyftpdlib's 125") << QByteArray("125 Data connection already open") << false;
    QTest::newRow("no reply") << QByteArray("") << false;
}

void TestPaneRules::listOptionRefusal() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QCOMPARE(RefusesListOption(reply.toStdString()), refused);
}

QTEST_GUILESS_MAIN(TestPaneRules)
#include "tst_pane_rules.moc"
