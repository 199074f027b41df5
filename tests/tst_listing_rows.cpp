/*
 * Tests how listing text becomes file-list rows. CListingRows takes text in pieces through Add,
 * joins lines split across pieces, and after EndText holds a parent row followed by one row per
 * parsed entry; lines over MAX_LINE are cut and their starts recorded. Sort orders the rows as the
 * list orders them and can be stopped through an atomic flag. CListingFill wraps this: Keep and
 * Parse take text in order, and FinishOnThread finishes on its own thread and calls back when
 * done.
 */
#include "filelist/item_rules.h"
#include "transfer/listing_fill.h"
#include "transfer/listing_rows.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <cctype>

namespace {

// The same clock as in the parser tests: 12:00:30 local time, one hour east of UTC.
const ListingClock CLOCK{{2005, 3, 10, 12, 0, 30}, 3600};
// The modification time given to the ".." row that CListingRows puts first.
constexpr FILETIME PARENT_TIME = 42;

// Mixes CR LF and bare LF endings and ends with no line end, so "last" is only parsed at EndText;
// the total line gives no row.
const std::string LISTING = "total 3\r\n"
                            "drwxr-xr-x 2 u g 512 Mar  3 14:07 docs\r\n"
                            "-rw-r--r-- 1 u g 4711 Jan  1  2004 my file.txt\r\n"
                            "lrwxrwxrwx 1 u g 11 Jan  9  2003 lib -> /usr/lib\n"
                            "-rw-r--r-- 1 u g 80 Mar 10 12:00 last";

// The same entries as MLSD lists them, with the folder itself and its parent.
const std::string MLSD_LISTING = "type=cdir;sizd=4096;modify=20050310110000; .\r\n"
                                 "type=pdir;sizd=4096;modify=20050310110000; ..\r\n"
                                 "type=dir;sizd=512;modify=20050303130700; docs\r\n"
                                 "type=file;size=4711;modify=20040101000000; my file.txt\r\n"
                                 "type=OS.unix=slink:/usr/lib;size=11; lib\n"
                                 "type=file;size=80;modify=20050310110000; last";

// "name/kind/size" of every row, in order.
QStringList Described(const std::vector<RemoteRow>& rows) {
    // The kind prints as a number: 0 for docs and .., 1 for the link, 2 for files.
    QStringList described;
    for (const RemoteRow& row : rows)
        described << QString("%1/%2/%3")
                         .arg(QString::fromStdString(row.m_item.m_strName))
                         .arg(row.m_item.m_nKind)
                         .arg(row.m_item.m_nSize);
    return described;
}

// What comes before the name in a listing line of a file.
const std::string FILE_FIELDS = "-rw-r--r-- 1 u g 5 Jan  1  2004 ";

// A listing line of the given length (without its line end) that names a file.
std::string FileLineOfLength(std::size_t length) {
    std::string line = FILE_FIELDS;
    // resize fills the name with 'n' up to length bytes.
    line.resize(length, 'n');
    return line;
}

// Rows as a listing of many entries gives them: kinds, names that differ only in case, and
// names that are equal, in no order.
std::vector<RemoteRow> ShuffledRows(int count) {
    // A fixed seed gives the same rows every run. Names come from count/2 numbers, so many repeat,
    // and about half are lowercased; the size is the index i, which tells equal names apart.
    QRandomGenerator random(11);
    std::vector<RemoteRow> rows;
    for (int i = 0; i < count; ++i) {
        std::string name = "Entry" + std::to_string(random.bounded(count / 2));
        if (random.bounded(2) != 0)
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        const int kind = int(random.bounded(3));
        rows.push_back(
            {RemoteFileItem{kind, name, std::uint64_t(i), 0}, RemoteItemImage(name, kind)});
    }
    return rows;
}

} // namespace

// Lets ListingFormat serve as a column type in the data tables.
Q_DECLARE_METATYPE(ListingFormat)

class TestListingRows : public QObject {
    Q_OBJECT
private slots:
    void makesRowsAcrossPieces_data();
    void makesRowsAcrossPieces();
    void cutsLongLines_data();
    void cutsLongLines();
    void sortsAsTheListOrders();
    void stopsSorting();
    void fillKeepsTextInOrderAndSortsOnItsThread_data();
    void fillKeepsTextInOrderAndSortsOnItsThread();
};

void TestListingRows::makesRowsAcrossPieces_data() {
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<ListingFormat>("format");
    QTest::addColumn<QByteArray>("listing");
    const QByteArray list = QByteArray::fromStdString(LISTING);
    QTest::newRow("whole") << int(LISTING.size()) << ListingFormat::List << list;
    QTest::newRow("byte by byte") << 1 << ListingFormat::List << list;
    // the first CR ends the first piece
    QTest::newRow("CR and LF apart") << 8 << ListingFormat::List << list;
    // Seven-byte pieces split lines in mid-field as well as at their ends.
    QTest::newRow("seven bytes") << 7 << ListingFormat::List << list;
    QTest::newRow("sixty bytes") << 60 << ListingFormat::List << list;
    // The MLSD text must give the very same rows: its . and .. entries add no rows beyond the
    // parent row, and the slink fact names the link "lib -> /usr/lib".
    QTest::newRow("MLSD, seven bytes")
        << 7 << ListingFormat::Mlsd << QByteArray::fromStdString(MLSD_LISTING);
}

void TestListingRows::makesRowsAcrossPieces() {
    QFETCH(int, pieceSize);
    QFETCH(ListingFormat, format);
    QFETCH(QByteArray, listing);
    CListingRows rows(CLOCK, PARENT_TIME, format);
    const std::string text = listing.toStdString();
    // The final substr may be shorter than pieceSize.
    for (std::size_t at = 0; at < text.size(); at += std::size_t(pieceSize))
        rows.Add(std::string_view(text).substr(at, std::size_t(pieceSize)));
    // EndText is needed for "last", which has no line end.
    rows.EndText();
    QCOMPARE(Described(rows.Rows()), QStringList({"../0/0", "docs/0/512", "my file.txt/2/4711",
                                                  "lib -> /usr/lib/1/11", "last/2/80"}));
    // Row 0 is the parent row, carrying PARENT_TIME; row 3 is the link.
    QCOMPARE(rows.Rows()[0].m_item.m_ftModified, PARENT_TIME);
    QCOMPARE(rows.Rows()[0].m_nImage, IMG_PARENT);
    QCOMPARE(rows.Rows()[3].m_nImage, IMG_LINK);
    QVERIFY(rows.CutLineStarts().empty());
}

void TestListingRows::cutsLongLines_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("cut");
    const int max = int(CListingRows::MAX_LINE);
    // The line end does not count: a line of exactly MAX_LINE bytes is kept whole with either
    // ending.
    QTest::newRow("at the limit, CR LF") << max << QByteArray("\r\n") << false;
    QTest::newRow("at the limit, LF") << max << QByteArray("\n") << false;
    QTest::newRow("one byte over, LF") << max + 1 << QByteArray("\n") << true;
    QTest::newRow("one byte over, CR LF") << max + 1 << QByteArray("\r\n") << true;
    QTest::newRow("far over, CR LF") << 3 * max << QByteArray("\r\n") << true;
    QTest::newRow("far over, last line") << 3 * max << QByteArray() << true;
}

void TestListingRows::cutsLongLines() {
    QFETCH(int, length);
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, cut);
    const std::string line = FileLineOfLength(std::size_t(length));
    const std::string after = "-rw-r--r-- 1 u g 7 Jan  1  2004 after\r\n";
    CListingRows rows(CLOCK, PARENT_TIME);
    // The long line comes in pieces of 1000 bytes, as blocks of a connection would bring it.
    const std::string text = "-rw-r--r-- 1 u g 6 Jan  1  2004 before\r\n" + line +
                             lineEnd.toStdString() + (lineEnd.isEmpty() ? "" : after);
    // Pieces of 1000 bytes spread the long line over several Add calls.
    for (std::size_t at = 0; at < text.size(); at += 1000)
        rows.Add(std::string_view(text).substr(at, 1000));
    rows.EndText();
    const std::vector<RemoteRow>& made = rows.Rows();
    // The parent, "before" and the long line, plus "after" when a line end lets it follow.
    QCOMPARE(made.size(), std::size_t(lineEnd.isEmpty() ? 3 : 4));
    QCOMPARE(made[1].m_item.m_strName, std::string("before"));
    // The expected name is what remains of the line cut to MAX_LINE bytes, followed by the cut
    // marker when cut.
    const std::string name = line.substr(
        FILE_FIELDS.size(), std::min(line.size(), CListingRows::MAX_LINE) - FILE_FIELDS.size());
    QCOMPARE(made[2].m_item.m_strName, cut ? name + CListingRows::CutMarker() : name);
    if (!lineEnd.isEmpty())
        QCOMPARE(made[3].m_item.m_strName, std::string("after"));
    // Each cut line records its first CUT_START_SHOWN bytes.
    QCOMPARE(rows.CutLineStarts().size(), std::size_t(cut ? 1 : 0));
    if (cut)
        QCOMPARE(rows.CutLineStarts()[0], line.substr(0, CListingRows::CUT_START_SHOWN));
}

void TestListingRows::sortsAsTheListOrders() {
    // More rows than one sorting step takes, so that runs are merged too.
    const std::vector<RemoteRow> shuffled = ShuffledRows(100000);
    CListingRows rows(CLOCK, PARENT_TIME);
    // Rows() gives writable access, so the rows go in behind the parent row without any parsing.
    rows.Rows().insert(rows.Rows().end(), shuffled.begin(), shuffled.end());
    // expected is a stable sort by name of the same rows, parent included.
    std::vector<RemoteRow> expected = rows.Rows();
    std::stable_sort(expected.begin(), expected.end(), [](const RemoteRow& a, const RemoteRow& b) {
        return CompareRemoteItems(a.m_item, b.m_item, COL_NAME) < 0;
    });
    const std::atomic<bool> stop{false};
    // Sort returns true when it ran to the end.
    QVERIFY(rows.Sort(stop));
    QCOMPARE(rows.Rows().front().m_item.m_strName, std::string(".."));
    // Equal names keep their order: the sizes tell the rows apart.
    QCOMPARE(Described(rows.Rows()), Described(expected));
}

void TestListingRows::stopsSorting() {
    CListingRows rows(CLOCK, PARENT_TIME);
    const std::vector<RemoteRow> shuffled = ShuffledRows(1000);
    rows.Rows().insert(rows.Rows().end(), shuffled.begin(), shuffled.end());
    // With stop already set, Sort returns false, and no row is lost: the count is the parent plus
    // the added rows.
    const std::atomic<bool> stop{true};
    QVERIFY(!rows.Sort(stop));
    QCOMPARE(rows.Rows().size(), shuffled.size() + 1);
}

void TestListingRows::fillKeepsTextInOrderAndSortsOnItsThread_data() {
    QTest::addColumn<ListingFormat>("format");
    QTest::addColumn<QByteArray>("listing");
    QTest::newRow("LIST") << ListingFormat::List << QByteArray::fromStdString(LISTING);
    QTest::newRow("MLSD") << ListingFormat::Mlsd << QByteArray::fromStdString(MLSD_LISTING);
}

void TestListingRows::fillKeepsTextInOrderAndSortsOnItsThread() {
    QFETCH(ListingFormat, format);
    QFETCH(QByteArray, listing);
    const std::string text = listing.toStdString();
    CListingFill fill(CLOCK, PARENT_TIME, format);
    // Kept text runs on into the text parsed after it, mid-line.
    fill.Keep(std::string_view(text).substr(0, 50));
    fill.Keep(std::string_view(text).substr(50, 40));
    // The first 90 bytes end in mid-line, so Parse must continue the kept text rather than start a
    // new line.
    fill.Parse(std::string_view(text).substr(90));
    std::atomic<bool> ready{false};
    // FinishOnThread returns at once with IsFinishing true; the callback sets an atomic because it
    // runs on the other thread, and QTRY_VERIFY waits for it.
    QVERIFY(fill.FinishOnThread([&ready] { ready = true; }));
    QVERIFY(fill.IsFinishing());
    QTRY_VERIFY(ready);
    // After finishing, the rows are in name order with the parent first, unlike the listing order
    // in makesRowsAcrossPieces.
    QCOMPARE(Described(fill.Rows().Rows()),
             QStringList({"../0/0", "docs/0/512", "last/2/80", "lib -> /usr/lib/1/11",
                          "my file.txt/2/4711"}));
    // Once the callback has run, the fill no longer reports finishing.
    QVERIFY(!fill.IsFinishing());
}

QTEST_GUILESS_MAIN(TestListingRows)
#include "tst_listing_rows.moc"
