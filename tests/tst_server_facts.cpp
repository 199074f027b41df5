/*
 * Table-driven checks of three readers of server replies. ParseMlsdLine turns one MLSD or MLST
 * fact line into a ListingEntry, or rejects it. ParseFeatReply turns the lines of a FEAT reply
 * into ServerFeatures flags. ParseMachineTime and MachineTimeText convert between fourteen-digit
 * machine times and tick counts. Expected times are built from calendar fields with Utc, and FEAT
 * results are compared as the flag names that Described joins.
 */
#include "filelist/file_items.h"
#include "transfer/mlsd_parser.h"
#include "transfer/server_features.h"

#include <QtTest>

namespace {

// Gets the expected tick count for a calendar time through FileTimeFromCivil, so rows can give
// times as readable fields.
qulonglong Utc(int year, int month, int day, int hour, int minute, int second) {
    return FileTimeFromCivil({year, month, day, hour, minute, second});
}

// Views the array's bytes without copying and covers exactly size() bytes. The view is valid only
// while its QByteArray lives, which holds here because every call uses it at once.
std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// The features a reply gave, by name, in a fixed order.
QString Described(const ServerFeatures& features) {
    QStringList names;
    // Lists each flag with its name in the order the rows expect, so a result compares as one
    // string. A server giving only MDTM and UTF8 yields "MDTM UTF8", and no flags yields the empty
    // string.
    const std::pair<bool, const char*> flags[] = {
        {features.m_bMlst, "MLST"}, {features.m_bRestStream, "REST"}, {features.m_bMfmt, "MFMT"},
        {features.m_bMdtm, "MDTM"}, {features.m_bSize, "SIZE"},       {features.m_bUtf8, "UTF8"}};
    for (const auto& [set, name] : flags) {
        if (set)
            names << name;
    }
    return names.join(' ');
}

// A reply as the server sends it, cut into its lines.
std::vector<std::string> ReplyLines(const QByteArray& reply) {
    std::vector<std::string> lines;
    // Splitting on LF and dropping one trailing CR turns "211-Features:\r\n EPRT" into
    // "211-Features:" and " EPRT". A last line with no line end is kept as it is.
    for (const QByteArray& line : reply.split('\n'))
        lines.push_back(line.endsWith('\r') ? line.chopped(1).toStdString() : line.toStdString());
    return lines;
}

} // namespace

class TestServerFacts : public QObject {
    Q_OBJECT
private slots:
    void readsMlsdLine_data();
    void readsMlsdLine();
    void ignoresMlsdLine_data();
    void ignoresMlsdLine();
    void survivesHugeMlsdLine();
    void readsFeatReply_data();
    void readsFeatReply();
    void readsMachineTime_data();
    void readsMachineTime();
    void refusesMachineTime_data();
    void refusesMachineTime();
    void writesMachineTime_data();
    void writesMachineTime();
};

// Each row gives a fact line and what the parsed entry must hold. A size, time or mode that the
// line lacks or gets wrong is expected as 0, while the entry itself is still returned.
void TestServerFacts::readsMlsdLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<qulonglong>("time");
    QTest::addColumn<uint>("mode");
    QTest::newRow("pyftpdlib's documented file")
        << QByteArray("type=file;size=156;perm=r;modify=20071029155301;unique=8012; file.txt")
        << KIND_FILE << QByteArray("file.txt") << 156ull << Utc(2007, 10, 29, 15, 53, 1) << 0u;
    QTest::newRow("pyftpdlib, facts sorted, folder")
        << QByteArray("modify=20071127230206;perm=el;size=4096;type=dir;unique=801g1e33; ebooks")
        << KIND_DIRECTORY << QByteArray("ebooks") << 4096ull << Utc(2007, 11, 27, 23, 2, 6) << 0u;
    // The mode is read as octal and a leading "0o" is accepted, so "0o644" gives 0644 just as
    // "0644" does.
    QTest::newRow("pyftpdlib, unix.mode in Python's octal")
        << QByteArray("modify=20240131120000;perm=r;size=5;type=file;unix.gid=1000;"
                      "unix.mode=0o644;unix.uid=1000; music.mp3")
        << KIND_FILE << QByteArray("music.mp3") << 5ull << Utc(2024, 1, 31, 12, 0, 0) << 0644u;
    QTest::newRow("proftpd file")
        << QByteArray("modify=20230115102030;perm=adfrw;size=1024;type=file;unique=FD00U1A2B3;"
                      "UNIX.group=1000;UNIX.groupname=users;UNIX.mode=0644;UNIX.owner=1000;"
                      "UNIX.ownername=alice; notes.txt")
        << KIND_FILE << QByteArray("notes.txt") << 1024ull << Utc(2023, 1, 15, 10, 20, 30) << 0644u;
    QTest::newRow("proftpd link without target")
        << QByteArray("modify=20230115102030;perm=adfrw;size=11;type=OS.unix=symlink;"
                      "unique=FD00U1A2B4;UNIX.group=1000;UNIX.mode=0777;UNIX.owner=1000; lib")
        << KIND_LINK << QByteArray("lib") << 11ull << Utc(2023, 1, 15, 10, 20, 30) << 0777u;
    // A link fact carrying its target after "slink:" makes the name "lib -> /usr/lib", the arrow
    // form that RemoteLinkName cuts back to the bare name.
    QTest::newRow("proftpd link with target (UseSlink)")
        << QByteArray("modify=20230115102030;perm=adfrw;size=8;type=OS.unix=slink:/usr/lib;"
                      "unique=FD00U1A2B5;UNIX.mode=0777; lib")
        << KIND_LINK << QByteArray("lib -> /usr/lib") << 8ull << Utc(2023, 1, 15, 10, 20, 30)
        << 0777u;
    QTest::newRow("RFC 3659's link")
        << QByteArray("Type=OS.unix=slink:/foobar;Perm=;Unique=keVO1+4G4; foobar") << KIND_LINK
        << QByteArray("foobar -> /foobar") << 0ull << 0ull << 0u;
    // With nothing after "slink:" no arrow is added, and the OS.UNIX spelling in capitals is still
    // read as a link.
    QTest::newRow("link with empty target") << QByteArray("type=OS.UNIX=slink:;size=3; l")
                                            << KIND_LINK << QByteArray("l") << 3ull << 0ull << 0u;
    QTest::newRow("pure-ftpd file")
        << QByteArray("type=file;size=3;modify=20200101000000;UNIX.mode=0640;UNIX.uid=1000;"
                      "UNIX.gid=1000;unique=803g33e87; t.txt")
        << KIND_FILE << QByteArray("t.txt") << 3ull << Utc(2020, 1, 1, 0, 0, 0) << 0640u;
    // For a folder the sizd fact fills the size field, 4096 here; the next row shows that a file's
    // sizd is not read.
    QTest::newRow("pure-ftpd folder, sizd")
        << QByteArray("type=dir;sizd=4096;modify=20261108101635;UNIX.mode=0755;UNIX.uid=1000;"
                      "UNIX.gid=1000;unique=803g33e88; docs")
        << KIND_DIRECTORY << QByteArray("docs") << 4096ull << Utc(2026, 11, 8, 10, 16, 35) << 0755u;
    QTest::newRow("sizd of a file is no size") << QByteArray("type=file;sizd=4096; x") << KIND_FILE
                                               << QByteArray("x") << 0ull << 0ull << 0u;
    QTest::newRow("5 GiB") << QByteArray("type=file;size=5368709120; big.iso") << KIND_FILE
                           << QByteArray("big.iso") << 5368709120ull << 0ull << 0u;
    // 2^64 does not fit the 64-bit size, so the size is expected as 0 rather than a wrapped value;
    // "12ab" likewise gives 0.
    QTest::newRow("size past 64 bits") << QByteArray("type=file;size=18446744073709551616; x")
                                       << KIND_FILE << QByteArray("x") << 0ull << 0ull << 0u;
    QTest::newRow("size not a number") << QByteArray("type=file;size=12ab; x") << KIND_FILE
                                       << QByteArray("x") << 0ull << 0ull << 0u;
    // The digit 8 makes the whole mode invalid, so the mode stays 0 instead of being read up to
    // the bad digit.
    QTest::newRow("mode not octal") << QByteArray("type=file;UNIX.mode=0648; x") << KIND_FILE
                                    << QByteArray("x") << 0ull << 0ull << 0u;
    QTest::newRow("name with blanks")
        << QByteArray("type=file;size=1;modify=20240131120000; my file.txt") << KIND_FILE
        << QByteArray("my file.txt") << 1ull << Utc(2024, 1, 31, 12, 0, 0) << 0u;
    // Only the single blank after the facts separates, so four blanks after "size=1;" leave a name
    // of three blanks. Likewise, two leading blanks leave one in the name, and trailing blanks
    // stay.
    QTest::newRow("name only blanks") << QByteArray("type=file;size=1;    ") << KIND_FILE
                                      << QByteArray("   ") << 1ull << 0ull << 0u;
    QTest::newRow("leading and trailing blanks kept")
        << QByteArray("type=dir;sizd=10;  with space  ") << KIND_DIRECTORY
        << QByteArray(" with space  ") << 10ull << 0ull << 0u;
    // Once the name has started, ';' and '=' are plain name bytes, so "a=b; c" yields no further
    // facts.
    QTest::newRow("name with ';' and '='") << QByteArray("type=file;size=2; a=b; c") << KIND_FILE
                                           << QByteArray("a=b; c") << 2ull << 0ull << 0u;
    QTest::newRow("name bytes kept") << QByteArray("type=file; caf\xe9\x01\xff") << KIND_FILE
                                     << QByteArray("caf\xe9\x01\xff") << 0ull << 0ull << 0u;
    // A trailing CR LF is stripped, but the blank before it stays in the name, giving "x ".
    QTest::newRow("line end is no part of the name")
        << QByteArray("type=file;size=1; x \r\n") << KIND_FILE << QByteArray("x ") << 1ull << 0ull
        << 0u;
    // An MLST line starts with a blank before its facts; the blank is skipped and the full path
    // becomes the name.
    QTest::newRow("MLST's fact line")
        << QByteArray(" Type=file;Size=1830;Modify=19940916055648;Perm=r; /parent/dir/file")
        << KIND_FILE << QByteArray("/parent/dir/file") << 1830ull << Utc(1994, 9, 16, 5, 56, 48)
        << 0u;
    QTest::newRow("facts in capitals")
        << QByteArray("TYPE=DIR;MODIFY=20240101000000;SIZE=7; Up") << KIND_DIRECTORY
        << QByteArray("Up") << 7ull << Utc(2024, 1, 1, 0, 0, 0) << 0u;
    // A fraction adds ticks at ten million per second: .123 adds 1230000.
    QTest::newRow("modify with fraction")
        << QByteArray("type=file;modify=20240131120000.123; f") << KIND_FILE << QByteArray("f")
        << 0ull << Utc(2024, 1, 31, 12, 0, 0) + 1230000ull << 0u;
    // Ten digits are no full machine time, so the time stays 0 while the rest of the line is still
    // used.
    QTest::newRow("modify cut short") << QByteArray("type=file;modify=2024013112; f") << KIND_FILE
                                      << QByteArray("f") << 0ull << 0ull << 0u;
    // Without a closing ';' the facts still end at the first blank, so "type=file" is read and the
    // rest becomes the name.
    QTest::newRow("last fact without ';'")
        << QByteArray("type=file 77 MLSD file no trailing semicolon") << KIND_FILE
        << QByteArray("77 MLSD file no trailing semicolon") << 0ull << 0ull << 0u;
    // When a fact repeats, its last value counts: the type ends as file and the size as 2.
    QTest::newRow("a later fact wins") << QByteArray("type=dir;size=1;size=2;type=file; x")
                                       << KIND_FILE << QByteArray("x") << 2ull << 0ull << 0u;
}

void TestServerFacts::readsMlsdLine() {
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QByteArray, name);
    QFETCH(qulonglong, size);
    QFETCH(qulonglong, time);
    QFETCH(uint, mode);
    const std::optional<ListingEntry> entry = ParseMlsdLine(View(line));
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_nKind, kind);
    QCOMPARE(QByteArray::fromStdString(entry->m_strName), name);
    QCOMPARE(qulonglong(entry->m_nSize), size);
    QCOMPARE(qulonglong(entry->m_ftModified), time);
    QCOMPARE(uint(entry->m_nMode), mode);
}

void TestServerFacts::ignoresMlsdLine_data() {
    QTest::addColumn<QByteArray>("line");
    // Entries for the current and parent folder are rejected, whether marked cdir or pdir, given
    // as a full path, as "." or "..", or with the type in capitals.
    QTest::newRow("pure-ftpd cdir")
        << QByteArray("type=cdir;sizd=4096;modify=20261108101635;UNIX.mode=0755;UNIX.uid=1000;"
                      "UNIX.gid=1000;unique=803g33e80; .");
    QTest::newRow("pure-ftpd pdir")
        << QByteArray("type=pdir;sizd=4096;modify=20261108101635;UNIX.mode=0755;UNIX.uid=0;"
                      "UNIX.gid=0;unique=803g2; ..");
    QTest::newRow("proftpd cdir by path")
        << QByteArray("modify=20230115102030;perm=flcdmpe;type=cdir;unique=FD00U2;"
                      "UNIX.group=1000;UNIX.mode=0755;UNIX.owner=1000; /home/alice");
    QTest::newRow("Cdir in capitals") << QByteArray("Type=CDIR;Perm=el; docs");
    QTest::newRow("dot as a folder") << QByteArray("type=dir;sizd=4096; .");
    QTest::newRow("dot dot as a folder") << QByteArray("type=dir;sizd=4096; ..");
    QTest::newRow("device") << QByteArray("type=OS.unix=chr-13/29;modify=20200101000000; ttyS0");
    QTest::newRow("unknown type") << QByteArray("type=socket;size=0; s");
    QTest::newRow("link type run on") << QByteArray("type=OS.unix=slinky; x");
    // A line needs a type fact with a value and a non-empty name after the blank; lacking either,
    // it is rejected, even with a trailing CR LF.
    QTest::newRow("no type") << QByteArray("size=10;modify=20200101000000; x");
    QTest::newRow("empty type") << QByteArray("type=;size=10; x");
    QTest::newRow("empty name") << QByteArray("type=file;size=1; ");
    QTest::newRow("empty name before line end") << QByteArray("type=file;size=1; \r\n");
    QTest::newRow("no blank after facts") << QByteArray("type=file;size=1;x");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("blank only") << QByteArray(" ");
    QTest::newRow("MLST line without facts") << QByteArray("  name");
    QTest::newRow("text") << QByteArray("hello world");
    QTest::newRow("reply text") << QByteArray("550 No such directory.");
    QTest::newRow("LIST line") << QByteArray("-rw-r--r-- 1 u g 5 Jan  1  2004 x");
    // A type fact that appears only after the separating blank belongs to the name, so this line
    // has no type.
    QTest::newRow("type in the name only") << QByteArray("size=1; type=file;");
}

void TestServerFacts::ignoresMlsdLine() {
    QFETCH(QByteArray, line);
    QVERIFY(!ParseMlsdLine(View(line)));
}

// A 100000-byte name is kept whole. Twenty thousand repeated type facts leave the last one, dir,
// in force. A line of bare semicolons is rejected. A 100000-digit fraction zeroes only the time,
// as more than nine fraction digits are refused.
void TestServerFacts::survivesHugeMlsdLine() {
    const std::string name(100000, 'n');
    const std::optional<ListingEntry> entry = ParseMlsdLine("type=file;size=1; " + name);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_strName, name);
    std::string facts;
    for (int i = 0; i < 20000; ++i)
        facts += "type=dir;";
    const std::optional<ListingEntry> folder = ParseMlsdLine(facts + " d");
    QVERIFY(folder.has_value());
    QCOMPARE(folder->m_nKind, KIND_DIRECTORY);
    QVERIFY(!ParseMlsdLine(std::string(100000, ';') + " x"));
    const std::optional<ListingEntry> longFraction =
        ParseMlsdLine("type=file;modify=20200101000000." + std::string(100000, '1') + "; x");
    QVERIFY(longFraction.has_value());
    QCOMPARE(longFraction->m_ftModified, FILETIME(0));
}

// Each row gives a whole FEAT reply with CR LF line ends, and the flags expected from it in
// Described's order.
void TestServerFacts::readsFeatReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("features");
    QTest::newRow("pyftpdlib")
        << QByteArray("211-Features supported:\r\n EPRT\r\n EPSV\r\n MDTM\r\n MFMT\r\n"
                      " MLST type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;\r\n"
                      " REST STREAM\r\n SIZE\r\n TVFS\r\n UTF8\r\n211 End FEAT.")
        << "MLST REST MFMT MDTM SIZE UTF8";
    QTest::newRow("proftpd")
        << QByteArray(
               "211-Features:\r\n MFMT\r\n TVFS\r\n MFF modify;UNIX.group;UNIX.mode;\r\n AUTH "
               "TLS\r\n"
               " MLST modify*;perm*;size*;type*;unique*;UNIX.group*;UNIX.groupname*;UNIX.mode*;"
               "UNIX.owner*;UNIX.ownername*;\r\n REST STREAM\r\n LANG en-US*\r\n MDTM\r\n SSCN\r\n"
               " PBSZ\r\n EPRT\r\n EPSV\r\n PROT\r\n SIZE\r\n CCC\r\n UTF8\r\n211 End")
        << "MLST REST MFMT MDTM SIZE UTF8";
    QTest::newRow("pure-ftpd")
        << QByteArray(
               "211-Extensions supported:\r\n UTF8\r\n EPRT\r\n IDLE\r\n MDTM\r\n SIZE\r\n MFMT\r\n"
               " REST STREAM\r\n MLST "
               "type*;size*;sizd*;modify*;UNIX.mode*;UNIX.uid*;UNIX.gid*;unique*;"
               "\r\n MLSD\r\n PRET\r\n AUTH TLS\r\n PBSZ\r\n PROT\r\n TVFS\r\n ESTA\r\n PASV\r\n "
               "EPSV\r\n"
               " SPSV\r\n ESTP\r\n211 End.")
        << "MLST REST MFMT MDTM SIZE UTF8";
    QTest::newRow("vsftpd") << QByteArray("211-Features:\r\n EPRT\r\n EPSV\r\n MDTM\r\n PASV\r\n "
                                          "REST STREAM\r\n SIZE\r\n TVFS\r\n"
                                          " UTF8\r\n211 End")
                            << "REST MDTM SIZE UTF8";
    // Feature names also match in lower case and with extra blanks around and between words, and
    // MLST counts with a fact list after it.
    QTest::newRow("lower case, padded")
        << QByteArray("211-Features:\r\n   mlst type*;\r\n rest   stream  \r\n utf8 \r\n211 End")
        << "MLST REST UTF8";
    // REST counts only with exactly STREAM after it; a bare REST, RANGE or STREAMS sets nothing.
    QTest::newRow("REST other than STREAM")
        << QByteArray("211-Features:\r\n REST\r\n REST RANGE\r\n REST STREAMS\r\n211 End") << "";
    // Names must match whole, so MLSD, SIZED, XMDTM, MFMTS and UTF-8 set no flag.
    QTest::newRow("names inside other names")
        << QByteArray("211-Features:\r\n MLSD\r\n SIZED\r\n XMDTM\r\n MFMTS\r\n UTF-8\r\n211 End")
        << "";
    // Features count only on lines that begin with a blank. Here MDTM sits on the first line, SIZE
    // has no leading blank, and UTF8 is on the closing line.
    QTest::newRow("features not on feature lines")
        << QByteArray("211-MDTM\r\nSIZE\r\n211 UTF8") << "";
    QTest::newRow("no features") << QByteArray("211 No features.") << "";
}

void TestServerFacts::readsFeatReply() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, features);
    QCOMPARE(Described(ParseFeatReply(ReplyLines(reply))), features);
}

// A machine time is fourteen digits, from year to second, with an optional point and one to nine
// fraction digits. The fraction is scaled to ten million ticks per second, so .5 adds 5000000.
void TestServerFacts::readsMachineTime_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qulonglong>("time");
    QTest::newRow("whole seconds") << QByteArray("20071029155301") << Utc(2007, 10, 29, 15, 53, 1);
    QTest::newRow("tenths") << QByteArray("20071029155301.5")
                            << Utc(2007, 10, 29, 15, 53, 1) + 5000000ull;
    QTest::newRow("milliseconds") << QByteArray("20071029155301.123")
                                  << Utc(2007, 10, 29, 15, 53, 1) + 1230000ull;
    // Fraction digits beyond the seventh are dropped, not rounded: .123456789 adds 1234567.
    QTest::newRow("nanoseconds cut to ticks")
        << QByteArray("20071029155301.123456789") << Utc(2007, 10, 29, 15, 53, 1) + 1234567ull;
    QTest::newRow("UNIX epoch") << QByteArray("19700101000000") << qulonglong(FileTimeFromUnix(0));
    // The year 1601 starts the tick count at 0.
    QTest::newRow("first day of FILETIME") << QByteArray("16010101000000") << 0ull;
    QTest::newRow("leap day") << QByteArray("20240229120000") << Utc(2024, 2, 29, 12, 0, 0);
    // Second 60 is accepted and rolls over into the next minute, here the first second of the next
    // year.
    QTest::newRow("leap second") << QByteArray("20161231235960") << Utc(2017, 1, 1, 0, 0, 0);
    QTest::newRow("last second of 9999")
        << QByteArray("99991231235959") << Utc(9999, 12, 31, 23, 59, 59);
}

void TestServerFacts::readsMachineTime() {
    QFETCH(QByteArray, text);
    QFETCH(qulonglong, time);
    const std::optional<FILETIME> read = ParseMachineTime(View(text));
    QVERIFY(read.has_value());
    QCOMPARE(qulonglong(*read), time);
}

// Each row breaks one rule: the digit count, the shape of the fraction, the calendar range,
// blanks, a sign, or extra reply text.
void TestServerFacts::refusesMachineTime_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("13 digits") << QByteArray("2007102915530");
    QTest::newRow("15 digits") << QByteArray("200710291553011");
    QTest::newRow("letter") << QByteArray("2007102915530a");
    QTest::newRow("point without fraction") << QByteArray("20071029155301.");
    QTest::newRow("fraction of ten digits") << QByteArray("20071029155301.1234567890");
    QTest::newRow("fraction not digits") << QByteArray("20071029155301.12a");
    QTest::newRow("comma") << QByteArray("20071029155301,5");
    QTest::newRow("month 13") << QByteArray("20071329155301");
    QTest::newRow("month 0") << QByteArray("20070029155301");
    QTest::newRow("29 February, no leap year") << QByteArray("20070229155301");
    QTest::newRow("day 0") << QByteArray("20071000155301");
    QTest::newRow("hour 24") << QByteArray("20071029245301");
    QTest::newRow("minute 60") << QByteArray("20071029156001");
    QTest::newRow("second 61") << QByteArray("20071029155361");
    // Year 1600 lies before tick 0 and is refused.
    QTest::newRow("year 1600") << QByteArray("16001231235959");
    QTest::newRow("leading blank") << QByteArray(" 20071029155301");
    QTest::newRow("trailing blank") << QByteArray("20071029155301 ");
    QTest::newRow("sign") << QByteArray("+2007102915530");
    QTest::newRow("MDTM's whole reply") << QByteArray("213 20071029155301");
}

void TestServerFacts::refusesMachineTime() {
    QFETCH(QByteArray, text);
    QVERIFY(!ParseMachineTime(View(text)));
}

void TestServerFacts::writesMachineTime_data() {
    QTest::addColumn<qulonglong>("time");
    QTest::addColumn<QByteArray>("text");
    // Sub-second ticks are cut off, not rounded: 9999999 extra ticks still write second 01.
    QTest::newRow("fraction dropped")
        << Utc(2007, 10, 29, 15, 53, 1) + 9999999ull << QByteArray("20071029155301");
    QTest::newRow("single digits padded")
        << Utc(2004, 2, 9, 8, 7, 6) << QByteArray("20040209080706");
    QTest::newRow("first day of FILETIME") << 0ull << QByteArray("16010101000000");
    QTest::newRow("last second of 9999")
        << Utc(9999, 12, 31, 23, 59, 59) << QByteArray("99991231235959");
    // Year 10000 does not fit four digits, so an empty text is expected.
    QTest::newRow("year 10000") << Utc(10000, 1, 1, 0, 0, 0) << QByteArray("");
}

void TestServerFacts::writesMachineTime() {
    QFETCH(qulonglong, time);
    QFETCH(QByteArray, text);
    const std::string written = MachineTimeText(time);
    QCOMPARE(QByteArray::fromStdString(written), text);
    // The written text must parse back to the time cut to whole seconds. value_or(1) turns a
    // failed parse into 1, which is no whole-second count, so a failure shows as a mismatch. Empty
    // text is skipped because the parser refuses it.
    if (!written.empty())
        QCOMPARE(qulonglong(ParseMachineTime(written).value_or(1)), time - time % TICKS_PER_SECOND);
}

// Creates a QCoreApplication, with no GUI, before running the slots.
QTEST_GUILESS_MAIN(TestServerFacts)
#include "tst_server_facts.moc"
