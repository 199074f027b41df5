/*
 * Drives ParseListingLine through table-driven Qt tests: each row of parsesLine_data gives one raw
 * listing line and the kind, name, size and modification time expected from it, and parsesLine
 * parses that line under the fixed CLOCK and compares every field. ignoresLine_data lists lines
 * for which the parser must return no entry. The rows cover Unix long listings with many date
 * shapes, sizes with binary units, lines without dates, and DOS/IIS listings. Expected times come
 * from LocalTime, so they follow CLOCK's one-hour offset. Two more tests check that name bytes
 * pass through untouched and that very long lines still parse.
 */
#include "filelist/file_items.h"
#include "transfer/listing_parser.h"

#include <QtTest>

namespace {

// 10 March 2005, 12:00:30 local time, one hour east of UTC.
const ListingClock CLOCK{{2005, 3, 10, 12, 0, 30}, 3600};

// The UTC time of a local wall time under CLOCK.
qulonglong LocalTime(int year, int month, int day, int hour, int minute) {
    // TICKS_PER_SECOND turns CLOCK's 3600-second offset into file-time ticks, and subtracting it
    // maps local to UTC: LocalTime(2005, 3, 3, 14, 7) is 13:07 UTC that day. Seconds are always 0
    // here, because the listings below give minutes at most.
    return FileTimeFromCivil({year, month, day, hour, minute, 0}) - 3600ull * TICKS_PER_SECOND;
}

} // namespace

// QtTest runs each slot in the order declared, and runs parsesLine and ignoresLine once for every
// row their _data slot adds.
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

// A time of 0 in a row means the line parses but its date is rejected; the entry still keeps its
// kind, name and size.
void TestListingParser::parsesLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qulonglong>("size");
    QTest::addColumn<qulonglong>("time");
    QTest::newRow("directory") << QByteArray("drwxr-xr-x   2 user  group   512 Mar  3 14:07 docs")
                               << KIND_DIRECTORY << QByteArray("docs") << 512ull
                               << LocalTime(2005, 3, 3, 14, 7);
    // Mar 10 12:01 lies after CLOCK's 12:00:30, so a date without a year that would be later than
    // now goes in the year before.
    QTest::newRow("later than now is last year")
        << QByteArray("-rw-r--r--   1 user  group  4711 Mar 10 12:01 new.log") << KIND_FILE
        << QByteArray("new.log") << 4711ull << LocalTime(2004, 3, 10, 12, 1);
    // 12:00 is before 12:00:30, so this one stays in 2005.
    QTest::newRow("earlier than now")
        << QByteArray("-rw-r--r--   1 user  group    80 Mar 10 12:00 now.log") << KIND_FILE
        << QByteArray("now.log") << 80ull << LocalTime(2005, 3, 10, 12, 0);
    // Dec 25 comes after March 10, so the same rule puts it in 2004.
    QTest::newRow("december is last year")
        << QByteArray("-rw-r--r--   1 user  group  1000 Dec 25 10:00 xmas.txt") << KIND_FILE
        << QByteArray("xmas.txt") << 1000ull << LocalTime(2004, 12, 25, 10, 0);
    // The link keeps its " -> target" part in the name, and a year in place of a time gives
    // midnight.
    QTest::newRow("link with year")
        << QByteArray("lrwxrwxrwx   1 root  root     11 Jan  9  2003 lib -> /usr/lib") << KIND_LINK
        << QByteArray("lib -> /usr/lib") << 11ull << LocalTime(2003, 1, 9, 0, 0);
    QTest::newRow("blanks in name")
        << QByteArray("-rw-r--r--   1 user  group    10 Jan  1  2004 my file.txt") << KIND_FILE
        << QByteArray("my file.txt") << 10ull << LocalTime(2004, 1, 1, 0, 0);
    // The socket type letter is accepted as a plain file, while the device and pipe lines in
    // ignoresLine_data give no entry.
    QTest::newRow("socket") << QByteArray("srwxrwxrwx   1 user  group     0 Feb  2 09:30 sock")
                            << KIND_FILE << QByteArray("sock") << 0ull
                            << LocalTime(2005, 2, 2, 9, 30);
    // Of the two blanks after the year, one separates and the other belongs to the name, so the
    // name starts with a blank.
    QTest::newRow("two blanks before name")
        << QByteArray("-rw-r--r--   1 user  group    10 Jan  1  2004  lead") << KIND_FILE
        << QByteArray(" lead") << 10ull << LocalTime(2004, 1, 1, 0, 0);
    // Single blanks between all columns still parse.
    QTest::newRow("one blank before year")
        << QByteArray("-rw-r--r-- 1 user group 1234 Jan 15 2004 report.pdf") << KIND_FILE
        << QByteArray("report.pdf") << 1234ull << LocalTime(2004, 1, 15, 0, 0);
    // Oct 5 comes after March 10, so the year is 2004.
    QTest::newRow("unpadded day") << QByteArray("-rw-r--r-- 1 user group 77 Oct 5 21:22 five")
                                  << KIND_FILE << QByteArray("five") << 77ull
                                  << LocalTime(2004, 10, 5, 21, 22);
    // 5368709120 is above 2^32, so the size column has to be read as a 64-bit value.
    QTest::newRow("5 GiB") << QByteArray("-rw-r--r-- 1 u g 5368709120 Jan  1  2004 big.iso")
                           << KIND_FILE << QByteArray("big.iso") << 5368709120ull
                           << LocalTime(2004, 1, 1, 0, 0);
    // With a blank after the year the name may be empty; without that blank the line is ignored,
    // see "eighth field without blank".
    QTest::newRow("empty name") << QByteArray("-rw-r--r-- 1 u g 10 Jan  1  2004 ") << KIND_FILE
                                << QByteArray("") << 10ull << LocalTime(2004, 1, 1, 0, 0);
    QTest::newRow("no group column")
        << QByteArray("-rw-r--r-- 1 user 1234 Jan 1 2004 f g") << KIND_FILE << QByteArray("f g")
        << 1234ull << LocalTime(2004, 1, 1, 0, 0);
    // 9.0M is 9 × 1048576 = 9437184 bytes.
    QTest::newRow("size in mebibytes")
        << QByteArray("-rw-r--r-- 1 u g 9.0M Jan  1  2004 x") << KIND_FILE << QByteArray("x")
        << 9437184ull << LocalTime(2004, 1, 1, 0, 0);
    // A decimal number with no unit letter gives size 0, but the entry is still returned.
    QTest::newRow("size not a number")
        << QByteArray("-rw-r--r-- 1 u g 1.5 Jan  1  2004 x") << KIND_FILE << QByteArray("x") << 0ull
        << LocalTime(2004, 1, 1, 0, 0);
    // A month token that is none of the known abbreviations leaves the time at 0.
    QTest::newRow("unknown month") << QByteArray("-rw-r--r-- 1 u g 5 M\xc3\xa4r  1  2004 x")
                                   << KIND_FILE << QByteArray("x") << 5ull << 0ull;
    // Upper-case JAN is refused in this column form, although 19-NOV-2001 further down is accepted
    // inside a single date field.
    QTest::newRow("capital month") << QByteArray("-rw-r--r-- 1 u g 5 JAN  1  2004 x") << KIND_FILE
                                   << QByteArray("x") << 5ull << 0ull;
    QTest::newRow("day 32") << QByteArray("-rw-r--r-- 1 u g 5 Jan 32  2004 x") << KIND_FILE
                            << QByteArray("x") << 5ull << 0ull;
    // Feb 29 is checked against leap years: 2003 gives time 0, while 2004 in the next row is kept.
    QTest::newRow("29 February, no leap year") << QByteArray("-rw-r--r-- 1 u g 5 Feb 29  2003 x")
                                               << KIND_FILE << QByteArray("x") << 5ull << 0ull;
    QTest::newRow("29 February, leap year")
        << QByteArray("-rw-r--r-- 1 u g 5 Feb 29  2004 x") << KIND_FILE << QByteArray("x") << 5ull
        << LocalTime(2004, 2, 29, 0, 0);
    QTest::newRow("hour 25") << QByteArray("-rw-r--r-- 1 u g 5 Jan  2 25:00 x") << KIND_FILE
                             << QByteArray("x") << 5ull << 0ull;
    // A seven-digit hour also gives time 0.
    QTest::newRow("hour of seven digits") << QByteArray("-rw-r--r-- 1 u g 5 Jan  2 1000000:00 x")
                                          << KIND_FILE << QByteArray("x") << 5ull << 0ull;
    // The day is zero-padded and two blanks follow the time; the second blank is kept as part of
    // the name.
    QTest::newRow("vsftpd blank after time")
        << QByteArray("-rw-r--r--    1 1000     1000            5 Mar 03 14:07  leading blank.txt")
        << KIND_FILE << QByteArray(" leading blank.txt") << 5ull << LocalTime(2005, 3, 3, 14, 7);
    // Compare "year left-aligned": after a one-digit day the second blank after the year stays in
    // the name, after a two-digit day it is dropped.
    QTest::newRow("unpadded day keeps blank")
        << QByteArray("-rw-r--r-- 1 u g 5 Mar 1 2007  x") << KIND_FILE << QByteArray(" x") << 5ull
        << LocalTime(2007, 3, 1, 0, 0);
    // A group name containing a blank shifts the later fields, so size and date cannot be taken
    // from fixed field positions.
    QTest::newRow("group with a blank")
        << QByteArray("-rw-r--r--   1 ftp      Domain Users      4096 Mar  2 15:13 report.pdf")
        << KIND_FILE << QByteArray("report.pdf") << 4096ull << LocalTime(2005, 3, 2, 15, 13);
    QTest::newRow("year left-aligned")
        << QByteArray("-rw-rw----   1 alice    staff                0 Mar 11 2007  notes")
        << KIND_FILE << QByteArray("notes") << 0ull << LocalTime(2007, 3, 11, 0, 0);
    // With no group column the size sits in the fourth field.
    QTest::newRow("no group, wide columns")
        << QByteArray("dr-xr-xr-x   2 root                        512 Apr  8  1994 pub")
        << KIND_DIRECTORY << QByteArray("pub") << 512ull << LocalTime(1994, 4, 8, 0, 0);
    // An ISO date with a time; ISO date alone in the next row gives midnight.
    QTest::newRow("ISO date and time")
        << QByteArray("-rw-r--r--   1 bob      users      531 2005-06-07 21:22 data.csv")
        << KIND_FILE << QByteArray("data.csv") << 531ull << LocalTime(2005, 6, 7, 21, 22);
    QTest::newRow("ISO date alone")
        << QByteArray("-rw-r--r-- 1 u g 7 2004-02-29 leap day") << KIND_FILE
        << QByteArray("leap day") << 7ull << LocalTime(2004, 2, 29, 0, 0);
    // The size is the run of digits at the end of the field before the date: svcgroup123456789
    // gives 123456789.
    QTest::newRow("size glued to group")
        << QByteArray("-rw-r--r--   1 svc      svcgroup123456789 Feb 12 17:20 upload.tmp")
        << KIND_FILE << QByteArray("upload.tmp") << 123456789ull << LocalTime(2005, 2, 12, 17, 20);
    // One word stands in for the links and owner columns; Aug 15 comes after March 10, so it lands
    // in 2004.
    QTest::newRow("folder instead of links and owner")
        << QByteArray("drwxr-xr-x               folder        0 Aug 15 05:49 Projects")
        << KIND_DIRECTORY << QByteArray("Projects") << 0ull << LocalTime(2004, 8, 15, 5, 49);
    QTest::newRow("single-blank link")
        << QByteArray("lrwxrwxrwx 1 0  0 26 Sep 18 2008 pub -> vol/1/pub") << KIND_LINK
        << QByteArray("pub -> vol/1/pub") << 26ull << LocalTime(2008, 9, 18, 0, 0);
    // The month as the number 3: March 29 comes after March 10, so the year is 2004.
    QTest::newRow("month number")
        << QByteArray("-rw-r--r--   1 root     other        531 3 29 03:26 README") << KIND_FILE
        << QByteArray("README") << 531ull << LocalTime(2004, 3, 29, 3, 26);
    // Only the first date found is used; the later date-like text, blanks included, stays in the
    // name.
    QTest::newRow("date-like name after moved date")
        << QByteArray("-rw-r--r-- 1 ftp Domain Users 4096 Mar  2 15:13 Jan  1  2004 b") << KIND_FILE
        << QByteArray("Jan  1  2004 b") << 4096ull << LocalTime(2005, 3, 2, 15, 13);
    QTest::newRow("date-like name")
        << QByteArray("-rw-r--r-- 1 u g 5 Jan  1  2004 Feb  2 10:00 x") << KIND_FILE
        << QByteArray("Feb  2 10:00 x") << 5ull << LocalTime(2004, 1, 1, 0, 0);
    // 33.5k is 33.5 × 1024 = 34304 bytes; units are powers of 1024, in either letter case.
    QTest::newRow("size in kibibytes, unpadded day")
        << QByteArray("-rw-r--r--   1 root     other  33.5k Oct 5 21:22 report.txt") << KIND_FILE
        << QByteArray("report.txt") << 34304ull << LocalTime(2004, 10, 5, 21, 22);
    QTest::newRow("size in kibibytes, capital K")
        << QByteArray("drwxr-xr-x    2 ftp      ftp          4.0K Feb 27 09:15 music")
        << KIND_DIRECTORY << QByteArray("music") << 4096ull << LocalTime(2005, 2, 27, 9, 15);
    QTest::newRow("size in gibibytes")
        << QByteArray("-rw-r--r--    1 ftp      ftp            1G Jan 14  2004 disk.img")
        << KIND_FILE << QByteArray("disk.img") << 1073741824ull << LocalTime(2004, 1, 14, 0, 0);
    // 1.33 × 2^40 = 1462350464942.08, which becomes 1462350464942.
    QTest::newRow("size in tebibytes, rounded")
        << QByteArray("-rw-r--r-- 1 u g 1.33T Jan  1  2004 x") << KIND_FILE << QByteArray("x")
        << 1462350464942ull << LocalTime(2004, 1, 1, 0, 0);
    // 16777216 × 2^40 is 2^64, which does not fit in 64 bits, so the size becomes 0.
    QTest::newRow("size too large for its unit")
        << QByteArray("-rw-r--r-- 1 u g 16777216T Jan  1  2004 x") << KIND_FILE << QByteArray("x")
        << 0ull << LocalTime(2004, 1, 1, 0, 0);
    // 09-26 cannot be day first, since 26 is no month.
    QTest::newRow("month-day, year")
        << QByteArray("-rw-r--r--   1 root     other        531 09-26 2000 README2") << KIND_FILE
        << QByteArray("README2") << 531ull << LocalTime(2000, 9, 26, 0, 0);
    // A time after the month-day and year is used as well.
    QTest::newRow("month-day, year, time")
        << QByteArray("-rw-r--r--   1 root     other        531 10-08 2002 09:47 notes.txt")
        << KIND_FILE << QByteArray("notes.txt") << 531ull << LocalTime(2002, 10, 8, 9, 47);
    // With a time and no year, September 26 comes after March 10, so it falls in 2004.
    QTest::newRow("month-day, time is last year")
        << QByteArray("-rw-r--r--   1 root     other        531 09-26 13:45 README3") << KIND_FILE
        << QByteArray("README3") << 531ull << LocalTime(2004, 9, 26, 13, 45);
    // When the first number is above 12 it is the day: 26-09 is 26 September.
    QTest::newRow("month-day, day above 12 first")
        << QByteArray("-rw-r--r--   1 root     other        531 26-09 2000 swapped") << KIND_FILE
        << QByteArray("swapped") << 531ull << LocalTime(2000, 9, 26, 0, 0);
    QTest::newRow("day-month-year, time")
        << QByteArray("-r-xr-xr-x   2 root     other      2235 24-04-2003 17:12 31-datetest file")
        << KIND_FILE << QByteArray("31-datetest file") << 2235ull << LocalTime(2003, 4, 24, 17, 12);
    // With both numbers 12 or below, a hyphenated date is read day first: 05-04-2003 is 5 April.
    QTest::newRow("day-month-year, both could be the month")
        << QByteArray("-rw-r--r-- 1 u g 100 05-04-2003 x") << KIND_FILE << QByteArray("x") << 100ull
        << LocalTime(2003, 4, 5, 0, 0);
    // 05-13-2003 can only be month first, giving 13 May.
    QTest::newRow("day-month-year, second above 12")
        << QByteArray("-rw-r--r-- 1 u g 100 05-13-2003 x") << KIND_FILE << QByteArray("x") << 100ull
        << LocalTime(2003, 5, 13, 0, 0);
    // Dots read day first and slashes month first, so this row and the next both mean 8 October
    // 2002.
    QTest::newRow("day.month.year") << QByteArray("-rw-r--r-- 1 u g 100 08.10.2002 x") << KIND_FILE
                                    << QByteArray("x") << 100ull << LocalTime(2002, 10, 8, 0, 0);
    QTest::newRow("month/day/year") << QByteArray("-rw-r--r-- 1 u g 100 10/08/2002 x") << KIND_FILE
                                    << QByteArray("x") << 100ull << LocalTime(2002, 10, 8, 0, 0);
    // With the year first, dots give year, month, day.
    QTest::newRow("year.month.day")
        << QByteArray("-r-xr-xr-x   2 root  root  96 2004.07.15 dotted file") << KIND_FILE
        << QByteArray("dotted file") << 96ull << LocalTime(2004, 7, 15, 0, 0);
    QTest::newRow("year.month.day, time")
        << QByteArray("-rw-r--r-- 1 u g 96 2004.07.15 08:30 x") << KIND_FILE << QByteArray("x")
        << 96ull << LocalTime(2004, 7, 15, 8, 30);
    QTest::newRow("year/month/day, time")
        << QByteArray("-r-xr-xr-x   2 root     other      2235 1999/10/12 17:12 30-datetest file")
        << KIND_FILE << QByteArray("30-datetest file") << 2235ull
        << LocalTime(1999, 10, 12, 17, 12);
    // The two-digit year 99 becomes 1999 and 02 becomes 2002; month names inside such a field
    // match in any letter case.
    QTest::newRow("day-mon-yy, lower case")
        << QByteArray("-r-xr-xr-x 2 owner group 4512 01-jun-99 short month") << KIND_FILE
        << QByteArray("short month") << 4512ull << LocalTime(1999, 6, 1, 0, 0);
    QTest::newRow("day-Mon-yy, time")
        << QByteArray("drwxr-xr-x 2 root root 4096 08-Oct-02 13:09 conf") << KIND_DIRECTORY
        << QByteArray("conf") << 4096ull << LocalTime(2002, 10, 8, 13, 9);
    QTest::newRow("day-MON-yyyy") << QByteArray("-rw-r--r-- 1 u g 7 19-NOV-2001 x") << KIND_FILE
                                  << QByteArray("x") << 7ull << LocalTime(2001, 11, 19, 0, 0);
    // The day must exist in its month: 31 February gives time 0.
    QTest::newRow("date in one field, no such day") << QByteArray("-rw-r--r-- 1 u g 7 31-02-2003 x")
                                                    << KIND_FILE << QByteArray("x") << 7ull << 0ull;
    // A comma after the day is skipped, with or without a time after the year.
    QTest::newRow("comma after day, time")
        << QByteArray("-rwxr-xr-x    1 user group        9 Oct 08, 2002 09:47 23-vshell-new file")
        << KIND_FILE << QByteArray("23-vshell-new file") << 9ull << LocalTime(2002, 10, 8, 9, 47);
    QTest::newRow("comma after day")
        << QByteArray("-rwxr-xr-x    1 user group        9 Oct 8, 2002 vshell") << KIND_FILE
        << QByteArray("vshell") << 9ull << LocalTime(2002, 10, 8, 0, 0);
    // 1.2 × 1024 = 1228.8 becomes 1229, and this date shape is still found after a group with a
    // blank.
    QTest::newRow("new date shape, group with a blank")
        << QByteArray("-rw-r--r--   1 ftp      Domain Users    1.2k 24-04-2003 17:12 a b")
        << KIND_FILE << QByteArray("a b") << 1229ull << LocalTime(2003, 4, 24, 17, 12);
    // Without a date the time is 0 and the name is what follows the size.
    QTest::newRow("no date") << QByteArray("drwxr-xr-x 3 slopri devlab 512 71-unix-dateless")
                             << KIND_DIRECTORY << QByteArray("71-unix-dateless") << 512ull << 0ull;
    // With no date, the numbers inside the name are taken neither for a date nor for the size.
    QTest::newRow("no date, name with blanks and numbers")
        << QByteArray("-rw-r--r-- 1 1000 1000 5 my 2 files 2004") << KIND_FILE
        << QByteArray("my 2 files 2004") << 5ull << 0ull;
    QTest::newRow("no date, group with a blank")
        << QByteArray("-rw-r--r--   1 ftp      Domain Users      4096 report.pdf") << KIND_FILE
        << QByteArray("report.pdf") << 4096ull << 0ull;
    QTest::newRow("no date, size with a unit")
        << QByteArray("-rw-r--r-- 1 u g 2.5M movie.avi") << KIND_FILE << QByteArray("movie.avi")
        << 2621440ull << 0ull;
    // DOS/IIS lines put the date first in month-day-year order, unlike the hyphenated Unix dates
    // above; 03:04PM is 15:04, and <DIR> marks a directory of size 0.
    QTest::newRow("IIS directory")
        << QByteArray("02-05-13  03:04PM       <DIR>          My Documents") << KIND_DIRECTORY
        << QByteArray("My Documents") << 0ull << LocalTime(2013, 2, 5, 15, 4);
    // 12:04AM is 00:04; one blank more after <DIR> than in the row above is kept at the start of
    // the name.
    QTest::newRow("IIS directory, leading blank")
        << QByteArray("02-05-13  12:04AM       <DIR>           lead") << KIND_DIRECTORY
        << QByteArray(" lead") << 0ull << LocalTime(2013, 2, 5, 0, 4);
    // Without AM or PM the time is read on a 24-hour clock.
    QTest::newRow("DOS, 4-digit year, 24 h")
        << QByteArray("04-27-2000  12:09                 1234 setup log.txt") << KIND_FILE
        << QByteArray("setup log.txt") << 1234ull << LocalTime(2000, 4, 27, 12, 9);
    // Comma thousands separators are dropped, 1,234,567 giving 1234567; 11:59PM is 23:59.
    QTest::newRow("DOS 99 is 1999, thousands")
        << QByteArray("12-31-99  11:59PM            1,234,567 old.txt") << KIND_FILE
        << QByteArray("old.txt") << 1234567ull << LocalTime(1999, 12, 31, 23, 59);
    // Two-digit DOS years 70 and 99 map to the 1900s, while 69 and 00 in the rows below map to
    // 2069 and 2000; 12:00PM is noon.
    QTest::newRow("DOS 70 is 1970, 12 PM")
        << QByteArray("01-02-70  12:00PM                    0 epoch") << KIND_FILE
        << QByteArray("epoch") << 0ull << LocalTime(1970, 1, 2, 12, 0);
    // Dots also group thousands in DOS sizes.
    QTest::newRow("DOS 69 is 2069, dot groups")
        << QByteArray("07-04-69  01:30AM            5.368.709.120 big.iso") << KIND_FILE
        << QByteArray("big.iso") << 5368709120ull << LocalTime(2069, 7, 4, 1, 30);
    // Bytes outside ASCII in the name pass through as they are.
    QTest::newRow("DOS 00 is 2000, name bytes")
        << QByteArray("01-01-00  00:00                    3 caf\xe9 \x82\xa0") << KIND_FILE
        << QByteArray("caf\xe9 \x82\xa0") << 3ull << LocalTime(2000, 1, 1, 0, 0);
    // 13:00PM is no valid 12-hour time, so the time is 0 while the entry stays.
    QTest::newRow("DOS 13 PM") << QByteArray("01-01-00  13:00PM                    3 x")
                               << KIND_FILE << QByteArray("x") << 3ull << 0ull;
}

// The string_view takes the array's explicit size, so any byte, a NUL included, reaches the
// parser; times are compared as raw ticks.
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

// Each line here must make ParseListingLine return no entry at all.
void TestListingParser::ignoresLine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("total") << QByteArray("total 24");
    // Device and pipe type letters are refused, unlike the socket in parsesLine_data.
    QTest::newRow("device") << QByteArray("crw-rw-rw-   1 root  root   1,   3 Jan  1  2004 null");
    QTest::newRow("pipe") << QByteArray("prw-r--r--   1 root  root     0 Jan  1  2004 fifo");
    // The folder's own . and .. entries give no entry.
    QTest::newRow("dot") << QByteArray("drwxr-xr-x   5 user  group   512 Mar  1 08:00 .");
    QTest::newRow("dot dot") << QByteArray("drwxr-xr-x  12 user  group  1024 Feb 27  2005 ..");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("few fields") << QByteArray("-rw-r--r-- 1 user group 10 Jan");
    // The same fields as the "empty name" row, but with no blank after the year, so no name field
    // exists.
    QTest::newRow("eighth field without blank") << QByteArray("-rw-r--r-- 1 u g 10 Jan  1  2004");
    QTest::newRow("blanks only") << QByteArray("-        ");
    QTest::newRow("server error text")
        << QByteArray("ls: cannot access '/x': No such file or directory");
    QTest::newRow("reply text") << QByteArray("550 No files found.");
    QTest::newRow("no date, no name") << QByteArray("drwxr-xr-x 3 u g 512 ");
    // Without a date the links field must be a number.
    QTest::newRow("no date, links not a number") << QByteArray("-rw-r--r-- root u g 512 name");
    QTest::newRow("DOS without size") << QByteArray("02-05-13  03:04PM       My Documents");
    // Thousands groups must hold three digits each.
    QTest::newRow("DOS bad thousands") << QByteArray("02-05-13  03:04PM   1,23,4 x");
    QTest::newRow("DOS dot dot") << QByteArray("02-05-13  03:04PM       <DIR>          ..");
    QTest::newRow("DOS date alone") << QByteArray("02-05-13  03:04PM ");
}

void TestListingParser::ignoresLine() {
    QFETCH(QByteArray, line);
    QVERIFY(!ParseListingLine(std::string_view(line.constData(), std::size_t(line.size())), CLOCK));
}

void TestListingParser::keepsNameBytes() {
    // The NUL goes in as a separate char because a string literal would end there; the expected
    // name keeps the high bytes, the control byte, the trailing blank and everything after the
    // NUL.
    const std::string line =
        std::string("-rw-r--r-- 1 u g 3 Jan  1  2004 caf\xe9\x01\xff ") + '\0' + "z";
    const std::optional<ListingEntry> entry = ParseListingLine(line, CLOCK);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_strName, std::string("caf\xe9\x01\xff ") + '\0' + "z");
}

// A 100000-byte name is kept whole, a line of only blanks and one of 50000 short fields give no
// entry, and a DOS line with a 100000-byte name still parses.
void TestListingParser::survivesHugeLine() {
    std::string line = "-rw-r--r-- 1 u g 3 Jan  1  2004 ";
    line += std::string(100000, 'n');
    const std::optional<ListingEntry> entry = ParseListingLine(line, CLOCK);
    QVERIFY(entry.has_value());
    QCOMPARE(entry->m_strName.size(), std::size_t(100000));
    const std::string blanks = "-" + std::string(100000, ' ');
    QVERIFY(!ParseListingLine(blanks, CLOCK));
    std::string fields = "-";
    for (int i = 0; i < 50000; ++i)
        fields += " x";
    QVERIFY(!ParseListingLine(fields, CLOCK));
    const std::string dos = "02-05-13  03:04PM       <DIR>          " + std::string(100000, 'n');
    const std::optional<ListingEntry> directory = ParseListingLine(dos, CLOCK);
    QVERIFY(directory.has_value());
    QCOMPARE(directory->m_strName.size(), std::size_t(100000));
}

// Runs the tests without a GUI application; the moc include supplies the Q_OBJECT code for the
// class in this file.
QTEST_GUILESS_MAIN(TestListingParser)
#include "tst_listing_parser.moc"
