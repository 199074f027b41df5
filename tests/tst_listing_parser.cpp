#include "filelist/file_items.h"
#include "transfer/listing_parser.h"

#include <QtTest>

namespace {

// 10 March 2005, 12:00:30 local time, one hour east of UTC.
const ListingClock CLOCK{{2005, 3, 10, 12, 0, 30}, 3600};

// The UTC time of a local wall time under CLOCK.
qulonglong LocalTime(int year, int month, int day, int hour, int minute) {
    return FileTimeFromCivil({year, month, day, hour, minute, 0}) - 3600ull * TICKS_PER_SECOND;
}

} // namespace

class TestListingParser : public QObject {
    Q_OBJECT
private slots:
    void parsesLine_data();
    void parsesLine();
    void ignoresLine_data();
    void ignoresLine();
    void keepsNameBytes();
    void survivesHugeLine();
};

void TestListingParser::parsesLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<qulonglong>("time");
    QTest::newRow("directory") << QByteArray("drwxr-xr-x   2 user  group   512 Mar  3 14:07 docs")
                               << KIND_DIRECTORY << QByteArray("docs") << 512ull
                               << LocalTime(2005, 3, 3, 14, 7);
    QTest::newRow("later than now is last year")
        << QByteArray("-rw-r--r--   1 user  group  4711 Mar 10 12:01 new.log") << KIND_FILE
        << QByteArray("new.log") << 4711ull << LocalTime(2004, 3, 10, 12, 1);
    QTest::newRow("earlier than now")
        << QByteArray("-rw-r--r--   1 user  group    80 Mar 10 12:00 now.log") << KIND_FILE
        << QByteArray("now.log") << 80ull << LocalTime(2005, 3, 10, 12, 0);
    QTest::newRow("december is last year")
        << QByteArray("-rw-r--r--   1 user  group  1000 Dec 25 10:00 xmas.txt") << KIND_FILE
        << QByteArray("xmas.txt") << 1000ull << LocalTime(2004, 12, 25, 10, 0);
    QTest::newRow("link with year")
        << QByteArray("lrwxrwxrwx   1 root  root     11 Jan  9  2003 lib -> /usr/lib") << KIND_LINK
        << QByteArray("lib -> /usr/lib") << 11ull << LocalTime(2003, 1, 9, 0, 0);
    QTest::newRow("blanks in name")
        << QByteArray("-rw-r--r--   1 user  group    10 Jan  1  2004 my file.txt") << KIND_FILE
        << QByteArray("my file.txt") << 10ull << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("socket") << QByteArray("srwxrwxrwx   1 user  group     0 Feb  2 09:30 sock")
                            << KIND_FILE << QByteArray("sock") << 0ull
                            << LocalTime(2005, 2, 2, 9, 30);
    QTest::newRow("two blanks before name")
        << QByteArray("-rw-r--r--   1 user  group    10 Jan  1  2004  lead") << KIND_FILE
        << QByteArray(" lead") << 10ull << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("one blank before year")
        << QByteArray("-rw-r--r-- 1 user group 1234 Jan 15 2004 report.pdf") << KIND_FILE
        << QByteArray("report.pdf") << 1234ull << LocalTime(2004, 1, 15, 0, 0);
    QTest::newRow("unpadded day") << QByteArray("-rw-r--r-- 1 user group 77 Oct 5 21:22 five")
                                  << KIND_FILE << QByteArray("five") << 77ull
                                  << LocalTime(2004, 10, 5, 21, 22);
    QTest::newRow("5 GiB") << QByteArray("-rw-r--r-- 1 u g 5368709120 Jan  1  2004 big.iso")
                           << KIND_FILE << QByteArray("big.iso") << 5368709120ull
                           << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("empty name") << QByteArray("-rw-r--r-- 1 u g 10 Jan  1  2004 ") << KIND_FILE
                                << QByteArray("") << 10ull << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("no group column")
        << QByteArray("-rw-r--r-- 1 user 1234 Jan 1 2004 f g") << KIND_FILE << QByteArray("f g")
        << 1234ull << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("size not a number")
        << QByteArray("-rw-r--r-- 1 u g 9.0M Jan  1  2004 x") << KIND_FILE << QByteArray("x")
        << 0ull << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("unknown month") << QByteArray("-rw-r--r-- 1 u g 5 M\xc3\xa4r  1  2004 x")
                                   << KIND_FILE << QByteArray("x") << 5ull << 0ull;
    QTest::newRow("capital month") << QByteArray("-rw-r--r-- 1 u g 5 JAN  1  2004 x") << KIND_FILE
                                   << QByteArray("x") << 5ull << 0ull;
    QTest::newRow("day 32") << QByteArray("-rw-r--r-- 1 u g 5 Jan 32  2004 x") << KIND_FILE
                            << QByteArray("x") << 5ull << 0ull;
    QTest::newRow("29 February, no leap year") << QByteArray("-rw-r--r-- 1 u g 5 Feb 29  2003 x")
                                               << KIND_FILE << QByteArray("x") << 5ull << 0ull;
    QTest::newRow("29 February, leap year")
        << QByteArray("-rw-r--r-- 1 u g 5 Feb 29  2004 x") << KIND_FILE << QByteArray("x") << 5ull
        << LocalTime(2004, 2, 29, 0, 0);
    QTest::newRow("hour 25") << QByteArray("-rw-r--r-- 1 u g 5 Jan  2 25:00 x") << KIND_FILE
                             << QByteArray("x") << 5ull << 0ull;
}

void TestListingParser::parsesLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QByteArray, name);
    QFETCH(qulonglong, size);
    QFETCH(qulonglong, time);
    const std::optional<ListingEntry> entry =
        ParseListingLine(std::string_view(line.constData(), std::size_t(line.size())), CLOCK);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_nKind, kind);
    QCOMPARE(QByteArray::fromStdString(entry->m_strName), name);
    QCOMPARE(qulonglong(entry->m_nSize), size);
    QCOMPARE(qulonglong(entry->m_ftModified), time);
}

void TestListingParser::ignoresLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("total") << QByteArray("total 24");
    QTest::newRow("device") << QByteArray("crw-rw-rw-   1 root  root   1,   3 Jan  1  2004 null");
    QTest::newRow("pipe") << QByteArray("prw-r--r--   1 root  root     0 Jan  1  2004 fifo");
    QTest::newRow("dot") << QByteArray("drwxr-xr-x   5 user  group   512 Mar  1 08:00 .");
    QTest::newRow("dot dot") << QByteArray("drwxr-xr-x  12 user  group  1024 Feb 27  2005 ..");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("few fields") << QByteArray("-rw-r--r-- 1 user group 10 Jan");
    QTest::newRow("eighth field without blank") << QByteArray("-rw-r--r-- 1 u g 10 Jan  1  2004");
    QTest::newRow("blanks only") << QByteArray("-        ");
}

void TestListingParser::ignoresLine() {
    QFETCH(QByteArray, line);
    QVERIFY(!ParseListingLine(std::string_view(line.constData(), std::size_t(line.size())), CLOCK));
}

void TestListingParser::keepsNameBytes() {
    const std::string line =
        std::string("-rw-r--r-- 1 u g 3 Jan  1  2004 caf\xe9\x01\xff ") + '\0' + "z";
    const std::optional<ListingEntry> entry = ParseListingLine(line, CLOCK);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_strName, std::string("caf\xe9\x01\xff ") + '\0' + "z");
}

void TestListingParser::survivesHugeLine() {
    std::string line = "-rw-r--r-- 1 u g 3 Jan  1  2004 ";
    line += std::string(100000, 'n');
    const std::optional<ListingEntry> entry = ParseListingLine(line, CLOCK);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_strName.size(), std::size_t(100000));
    const std::string blanks = "-" + std::string(100000, ' ');
    QVERIFY(!ParseListingLine(blanks, CLOCK));
}

QTEST_GUILESS_MAIN(TestListingParser)
#include "tst_listing_parser.moc"
