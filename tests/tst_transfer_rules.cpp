/*
 * Unit tests for the transfer rules: the argument that announces a local data port, how the
 * passive replies and the PWD reply are read, which remote names count as plain, the percentage
 * and progress text, and how CTransferFile writes, replaces and resumes files on disk. Data-driven
 * slots fill their rows in the _data method and read them back with QFETCH. The file tests work in
 * a fresh QTemporaryDir each time and check the result through ReadFile and WriteFile, so no run
 * sees another's files.
 */
#include "file_bytes.h"

#include "transfer/copy_job.h"
#include "transfer/passive_reply.h"
#include "transfer/transfer_file.h"
#include "transfer/transfer_rules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <sys/stat.h>

class TestTransferRules : public QObject {
    Q_OBJECT
private slots:
    void portArgument();
    void passiveReplies_data();
    void passiveReplies();
    void directoryFromPwdReply_data();
    void directoryFromPwdReply();
    void plainRemoteNames_data();
    void plainRemoteNames();
    void percent_data();
    void percent();
    void textEnding();
    void writesBlocks_data();
    void writesBlocks();
    void retrieveFileIsMadeOnlyWhenWritten();
    void onlyRegularFilesAreOpened_data();
    void onlyRegularFilesAreOpened();
    void retrieveReplacesAFileOnlyWhenCommitted_data();
    void retrieveReplacesAFileOnlyWhenCommitted();
    void resumedRetrieveAppends_data();
    void resumedRetrieveAppends();
    void resumeThroughALinkFindsThePartialBesideItsFile();
    void copyJobProgress_data();
    void copyJobProgress();
};

// PortArgument takes the address in network order, as s_addr holds it, and the port through htons;
// it prints the four address bytes and then the port's high and low byte, so 49152 = 192 * 256 + 0
// gives "192,0" and 1025 = 4 * 256 + 1 gives "4,1".
void TestTransferRules::portArgument() {
    in_addr address{};
    ::inet_pton(AF_INET, "10.0.0.5", &address);
    QCOMPARE(PortArgument(address.s_addr, htons(49152)), std::string("10,0,0,5,192,0"));
    ::inet_pton(AF_INET, "192.168.1.10", &address);
    QCOMPARE(PortArgument(address.s_addr, htons(1025)), std::string("192,168,1,10,4,1"));
}

void TestTransferRules::passiveReplies_data() {
    QTest::addColumn<QByteArray>("reply");
    // Besides -1 meaning no port, pasvAddress stays empty for EPSV rows, since an EPSV reply
    // carries only a port.
    QTest::addColumn<int>("port"); // -1: none
    QTest::addColumn<QString>("pasvAddress");
    QTest::newRow("EPSV") << QByteArray("229 Entering Extended Passive Mode (|||6446|)") << 6446
                          << "";
    // An EPSV reply is accepted only as "(|||port|)": port 0, a port above 65535, a filled-in
    // address field or a missing closing parenthesis all give no port.
    QTest::newRow("EPSV, port 0") << QByteArray("229 Extended (|||0|)") << -1 << "";
    QTest::newRow("EPSV, port too large") << QByteArray("229 Extended (|||70000|)") << -1 << "";
    QTest::newRow("EPSV, address filled in")
        << QByteArray("229 Extended (|1|10.0.0.1|21|)") << -1 << "";
    QTest::newRow("EPSV, unclosed") << QByteArray("229 Extended (|||6446|") << -1 << "";
    // The PASV port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001; the
    // numbers are still found when no parenthesis opens them.
    QTest::newRow("PASV") << QByteArray("227 Entering Passive Mode (192,168,1,2,19,137)") << 5001
                          << "192.168.1.2";
    QTest::newRow("PASV without parentheses")
        << QByteArray("227 =10,0,0,9,4,1") << 1025 << "10.0.0.9";
    // Each of the six numbers must be at most 255, exactly six are needed, and a resulting port of
    // 0 is refused like the EPSV one.
    QTest::newRow("PASV, number above 255")
        << QByteArray("227 Entering Passive Mode (300,1,1,1,4,1)") << -1 << "";
    QTest::newRow("PASV, five numbers") << QByteArray("227 Passive (1,2,3,4,5)") << -1 << "";
    QTest::newRow("PASV, port 0") << QByteArray("227 Passive (1,2,3,4,0,0)") << -1 << "";
}

void TestTransferRules::passiveReplies() {
    QFETCH(QByteArray, reply);
    QFETCH(int, port);
    QFETCH(QString, pasvAddress);
    const std::string_view text(reply.constData(), std::size_t(reply.size()));
    // The reply code picks the parser, so one table serves both reply forms.
    if (reply.startsWith("229")) {
        const std::optional<std::uint16_t> found = PortFromEpsvReply(text);
        QCOMPARE(found ? int(*found) : -1, port);
        return;
    }
    const std::optional<PassiveAddress> found = AddressFromPasvReply(text);
    QCOMPARE(found ? int(found->m_nPort) : -1, port);
    if (found) {
        // m_nAddress is in host order, so it is turned back with htonl before inet_ntop prints it
        // as a dotted address.
        in_addr address{htonl(found->m_nAddress)};
        char shown[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address, shown, sizeof(shown));
        QCOMPARE(QString::fromLatin1(shown), pasvAddress);
    }
}

void TestTransferRules::directoryFromPwdReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("directory");
    QTest::newRow("usual") << "257 \"/pub/a b\" is current"
                           << "/pub/a b";
    QTest::newRow("no quote") << "257 /pub"
                              << "";
    QTest::newRow("one quote") << "257 /pub\" x"
                               << "257 /pub";
    QTest::newRow("root") << "257 \"/\""
                          << "/";
    // Inside the quotes a doubled quote stands for one quote, even just before the closing one,
    // and whatever follows the closing quote, quoted words included, is left out.
    QTest::newRow("doubled quotes") << "257 \"/a\"\"b\" created"
                                    << "/a\"b";
    QTest::newRow("doubled quotes at the end") << "257 \"/a\"\"\" is current"
                                               << "/a\"";
    QTest::newRow("quoted word in the comment") << "257 \"/pub\" is the \"current\" directory"
                                                << "/pub";
}

void TestTransferRules::directoryFromPwdReply() {
    QFETCH(QString, reply);
    QFETCH(QString, directory);
    QCOMPARE(QString::fromStdString(DirectoryFromPwdReply(reply.toStdString())), directory);
}

void TestTransferRules::plainRemoteNames_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("plain");
    // Blanks and bytes above 127 are allowed; a name is refused when it is empty, is "." or "..",
    // holds a slash, or holds a NUL byte, so a remote listing cannot name a path outside the
    // folder it is saved to.
    QTest::newRow("file") << QByteArray("report.pdf") << true;
    QTest::newRow("blanks and bytes") << QByteArray(" caf\xe9 x") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("dot") << QByteArray(".") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("climbs out") << QByteArray("../evil") << false;
    QTest::newRow("path") << QByteArray("a/b") << false;
    // The length is given so that QByteArray keeps the bytes after the NUL.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
}

void TestTransferRules::plainRemoteNames() {
    QFETCH(QByteArray, name);
    QFETCH(bool, plain);
    QCOMPARE(IsPlainRemoteName(std::string_view(name.constData(), std::size_t(name.size()))),
             plain);
}

void TestTransferRules::percent_data() {
    QTest::addColumn<quint64>("count");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("quarter") << quint64(512) << quint64(2048) << 25;
    QTest::newRow("three bytes") << quint64(3) << quint64(3) << 100;
    // A total of 0 means the size is not known and gives 0, and a count above the total is held at
    // 100.
    QTest::newRow("unknown size") << quint64(700) << quint64(0) << 0;
    QTest::newRow("more than listed") << quint64(5000) << quint64(10) << 100;
    QTest::newRow("5 GiB, half") << quint64(2684354560) << quint64(5368709120) << 50;
    // Here count * 100 would not fit in 64 bits, so these figures only come out as 50 if the
    // percentage is found without that product.
    QTest::newRow("huge, no overflow")
        << quint64(9000000000000000000ull) << quint64(18000000000000000000ull) << 50;
}

void TestTransferRules::percent() {
    QFETCH(quint64, count);
    QFETCH(quint64, total);
    QFETCH(int, percent);
    QCOMPARE(TransferPercent(count, total), percent);
}

void TestTransferRules::textEnding() {
    // The test is a plain, case-sensitive "txt" at the end of the name, with no dot needed before
    // it.
    QVERIFY(HasTextEnding("readme.txt"));
    QVERIFY(HasTextEnding("mytxt"));
    QVERIFY(!HasTextEnding("NOTES.TXT"));
    QVERIFY(!HasTextEnding("notes.text"));
    QVERIFY(!HasTextEnding("tx"));
}

void TestTransferRules::writesBlocks_data() {
    QTest::addColumn<bool>("text");
    QTest::addColumn<QList<QByteArray>>("blocks");
    QTest::addColumn<QByteArray>("onDisk");
    // In text mode a CR just before an LF is kept even when the two arrive in different blocks, a
    // lone CR is dropped, and each LF is written as CR LF; NUL bytes pass through.
    QTest::newRow("text, CR LF split across blocks")
        << true << QList<QByteArray>{"a\r", "\nb\rc\n"} << QByteArray("a\r\nbc\r\n");
    QTest::newRow("text keeps NUL")
        << true << QList<QByteArray>{QByteArray("x\0y\n", 4)} << QByteArray("x\0y\r\n", 5);
    // In binary mode every byte is written as it came.
    QTest::newRow("binary unchanged")
        << false << QList<QByteArray>{"a\r", QByteArray("\nb\0", 3), "c\n"}
        << QByteArray("a\r\nb\0c\n", 7);
}

void TestTransferRules::writesBlocks() {
    QFETCH(bool, text);
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(QByteArray, onDisk);
    QTemporaryDir dir;
    const QString path = dir.filePath("out");
    {
        auto file = CTransferFile::ForRetrieve(path.toStdString(), text);
        for (const QByteArray& block : blocks)
            QVERIFY(file->Write(block.constData(), std::size_t(block.size())));
    }
    QCOMPARE(ReadFile(path), onDisk);
}

void TestTransferRules::retrieveFileIsMadeOnlyWhenWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath("kept");
    QVERIFY(WriteFile(path, "old"));
    { auto unused = CTransferFile::ForRetrieve(path.toStdString(), false); }
    QCOMPARE(ReadFile(path), QByteArray("old"));
    // Opening a folder to send it fails and sets errno to EISDIR.
    QVERIFY(!CTransferFile::OpenForSend(dir.path().toStdString()));
    QCOMPARE(errno, EISDIR);
}

// A named pipe with no one at its other end: a blocking open of it never returns, so these
// rows hang instead of failing where the file is opened without looking first.
void TestTransferRules::onlyRegularFilesAreOpened_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("send");
    QTest::addColumn<int>("error");
    QTest::newRow("named pipe, send") << "fifo" << true << EINVAL;
    QTest::newRow("named pipe, retrieve onto it") << "fifo" << false << EINVAL;
    QTest::newRow("folder, send") << "folder" << true << EISDIR;
    QTest::newRow("folder, retrieve onto it") << "folder" << false << EISDIR;
    // The link row is only sent, and it fails like the pipe itself, so the link is followed to
    // what it points at before the check.
    QTest::newRow("link to a named pipe, send") << "link to fifo" << true << EINVAL;
}

void TestTransferRules::onlyRegularFilesAreOpened() {
    QFETCH(QString, kind);
    QFETCH(bool, send);
    QFETCH(int, error);
    QTemporaryDir dir;
    const std::string path = dir.filePath("entry").toStdString();
    const std::string pipe = dir.filePath("pipe").toStdString();
    // Every row makes the pipe; the folder row leaves it unused, and the other rows rename it into
    // place or link to it.
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    if (kind == "fifo")
        QCOMPARE(::rename(pipe.c_str(), path.c_str()), 0);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("entry"));
    else
        QVERIFY(QFile::link(QString::fromStdString(pipe), QString::fromStdString(path)));
    // errno is cleared so that the compare sees only what the failed open set.
    errno = 0;
    std::unique_ptr<CTransferFile> file =
        send ? CTransferFile::OpenForSend(path) : CTransferFile::ForRetrieve(path, false);
    QVERIFY(!file);
    QCOMPARE(errno, error);
}

void TestTransferRules::retrieveReplacesAFileOnlyWhenCommitted_data() {
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("committed");
    QTest::addColumn<QByteArray>("finalContent");
    // The partial file sits beside its file, named with a leading dot and a ".part" ending.
    QTest::addColumn<QByteArray>("partialContent"); // "<missing>": no partial file
    QTest::newRow("existing file, complete")
        << true << true << QByteArray("new data") << QByteArray("<missing>");
    // Without Commit the old file is kept as it was and the written data stays in the partial
    // file.
    QTest::newRow("existing file, cut short")
        << true << false << QByteArray("old content") << QByteArray("new data");
    QTest::newRow("new file, complete")
        << false << true << QByteArray("new data") << QByteArray("<missing>");
    // A new file has no older content to keep, so it is written under its own name and an
    // uncommitted write stays there.
    QTest::newRow("new file, cut short keeps its part under its name")
        << false << false << QByteArray("new data") << QByteArray("<missing>");
}

void TestTransferRules::retrieveReplacesAFileOnlyWhenCommitted() {
    QFETCH(bool, existing);
    QFETCH(bool, committed);
    QFETCH(QByteArray, finalContent);
    QFETCH(QByteArray, partialContent);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    if (existing) {
        QVERIFY(WriteFile(path, "old content"));
        // Owner read and write only, so that the compare below can see these permissions carried
        // over to the replacing file.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    }
    {
        auto file = CTransferFile::ForRetrieve(path.toStdString(), false);
        QVERIFY(file);
        QCOMPARE(file->ReplacesExistingFile(), existing);
        QVERIFY(file->Write("new data", 8));
        if (committed)
            QVERIFY(file->Commit());
    }
    QCOMPARE(ReadFile(path), finalContent);
    QCOMPARE(ReadFile(dir.filePath(".file.bin.part")), partialContent);
    // Qt reports the User bits for a file the current user owns, which is why they appear
    // alongside the Owner bits here.
    if (existing && committed) // the replaced file's permissions go to its successor
        QCOMPARE(QFile::permissions(path),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

void TestTransferRules::resumedRetrieveAppends_data() {
    QTest::addColumn<QByteArray>("file");    // "<missing>": none
    QTest::addColumn<QByteArray>("partial"); // "<missing>": none
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("finalContent"); // "<refused>": nothing opened
    QTest::newRow("the file itself")
        << QByteArray("abcdef") << QByteArray("<missing>") << 6 << QByteArray("abcdefghi");
    // The resume truncates what is there to the offset before writing, so "XYZ" past byte 6 is
    // lost.
    QTest::newRow("bytes past the offset go")
        << QByteArray("abcdefXYZ") << QByteArray("<missing>") << 6 << QByteArray("abcdefghi");
    // When both exist the partial is the one resumed, and on Commit it takes the file's place.
    QTest::newRow("the partial that replaces the file")
        << QByteArray("old content") << QByteArray("abcdef") << 6 << QByteArray("abcdefghi");
    QTest::newRow("a partial whose file has gone")
        << QByteArray("<missing>") << QByteArray("abcdef") << 6 << QByteArray("abcdefghi");
    // An offset beyond the end of the file or partial, or having neither to resume, makes
    // ForRetrieve return nothing.
    QTest::newRow("an offset past the end is refused")
        << QByteArray("abc") << QByteArray("<missing>") << 6 << QByteArray("<refused>");
    QTest::newRow("nothing to resume is refused")
        << QByteArray("<missing>") << QByteArray("<missing>") << 6 << QByteArray("<refused>");
}

// A resumed retrieve goes on after the offset in what an earlier one left, and a partial file
// takes its file's place once complete.
void TestTransferRules::resumedRetrieveAppends() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, partial);
    QFETCH(int, offset);
    QFETCH(QByteArray, finalContent);
    QTemporaryDir dir;
    const QString path = dir.filePath("file.bin");
    const QString partialPath = dir.filePath(".file.bin.part");
    if (file != "<missing>")
        QVERIFY(WriteFile(path, file));
    if (partial != "<missing>")
        QVERIFY(WriteFile(partialPath, partial));
    const std::optional<CTransferFile::Existing> existing =
        CTransferFile::ExistingTarget(path.toStdString());
    // ExistingTarget reports something whenever the file or its partial exists, and m_bPartial
    // says the partial is the one found.
    QCOMPARE(existing.has_value(), file != "<missing>" || partial != "<missing>");
    if (existing)
        QCOMPARE(existing->m_bPartial, partial != "<missing>");
    auto resumed = CTransferFile::ForRetrieve(path.toStdString(), false, std::uint64_t(offset));
    if (finalContent == "<refused>") {
        QVERIFY(!resumed);
        return;
    }
    QVERIFY(resumed);
    QVERIFY(resumed->Write("ghi", 3));
    QVERIFY(resumed->Commit());
    // Resetting destroys the file object, so everything written is on disk before the check.
    resumed.reset();
    QCOMPARE(ReadFile(path), finalContent);
    QVERIFY(!QFile::exists(partialPath));
}

// A retrieve that replaces a linked file writes beside the file the link leads to: a resume
// through the link goes on there, and the link stays a link.
void TestTransferRules::resumeThroughALinkFindsThePartialBesideItsFile() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("real"));
    const QString real = dir.filePath("real/file.bin");
    const QString link = dir.filePath("link.bin");
    QVERIFY(WriteFile(real, "old content"));
    QVERIFY(QFile::link(real, link));
    // The partial is placed beside the link's target, not beside the link.
    QVERIFY(WriteFile(dir.filePath("real/.file.bin.part"), "abcdef"));
    const std::optional<CTransferFile::Existing> existing =
        CTransferFile::ExistingTarget(link.toStdString());
    QVERIFY(existing);
    QVERIFY(existing->m_bPartial);
    // m_nSize is the partial's size, six bytes, not the target's eleven.
    QCOMPARE(existing->m_nSize, std::uint64_t(6));
    auto resumed = CTransferFile::ForRetrieve(link.toStdString(), false, 6);
    QVERIFY(resumed);
    QVERIFY(resumed->Write("ghi", 3));
    QVERIFY(resumed->Commit());
    resumed.reset();
    QCOMPARE(ReadFile(real), QByteArray("abcdefghi"));
    QVERIFY(QFileInfo(link).isSymLink());
    // After Commit the target holds the resumed content and its partial is gone.
    QVERIFY(!QFile::exists(dir.filePath("real/.file.bin.part")));
}

void TestTransferRules::copyJobProgress_data() {
    QTest::addColumn<qulonglong>("done");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<QString>("text");
    // The unit is picked from the total and both figures share it, in steps of 1000; below a
    // thousand bytes no decimal is shown.
    QTest::newRow("bytes") << 12ull << 340ull << "file 2 of 5, 12 of 340 bytes";
    // 999999 stays in kB and rounds to 1000.0 instead of moving up to MB.
    QTest::newRow("kB") << 1500ull << 999999ull << "file 2 of 5, 1.5 of 1000.0 kB";
    QTest::newRow("GB") << 1200000000ull << 3400000000ull << "file 2 of 5, 1.2 of 3.4 GB";
    // TB is the largest unit, so a larger total is shown as thousands of TB.
    QTest::newRow("past TB") << 0ull << 5000000000000000ull << "file 2 of 5, 0.0 of 5000.0 TB";
}

void TestTransferRules::copyJobProgress() {
    QFETCH(qulonglong, done);
    QFETCH(qulonglong, total);
    QFETCH(QString, text);
    QCOMPARE(CopyJobProgressText(2, 5, done, total), text);
}

QTEST_MAIN(TestTransferRules)
#include "tst_transfer_rules.moc"
