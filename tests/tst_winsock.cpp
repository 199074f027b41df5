/*
 * Tests CWinSock's message table and its startup: ErrorText gives "WinSock error N: " and a
 * description for each of the 51 known codes, and "Not a WinSock error" for any other code, with
 * the caller's suffix appended only while the whole text stays under 1000 characters. Startup and
 * Cleanup are expected to return 0 and Description to name POSIX sockets.
 */
#include "net/winsock.h"

#include <QtTest>
#include <string>

class TestWinSock : public QObject {
    Q_OBJECT
private slots:
    void knownCodes_data();
    void knownCodes();
    void everyTableCodeHasItsText();
    void unknownCodes_data();
    void unknownCodes();
    void suffixRule_data();
    void suffixRule();
    void startupNeedsNoWork();
};

void TestWinSock::knownCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("first") << 10004 << "WinSock error 10004: Interrupted system call";
    QTest::newRow("refused") << 10061 << "WinSock error 10061: Connection refused";
    QTest::newRow("reset") << 10054 << "WinSock error 10054: Connection reset by peer";
    QTest::newRow("timed out") << 10060 << "WinSock error 10060: Connection timed out";
    QTest::newRow("would block") << 10035 << "WinSock error 10035: Operation would block";
    QTest::newRow("disconnect") << 10101 << "WinSock error 10101: Disconnect";
    QTest::newRow("host not found") << 11001 << "WinSock error 11001: Host not found";
    QTest::newRow("no data") << 11004
                             << "WinSock error 11004: Valid name, no data record of requested type";
    QTest::newRow("apostrophe") << 10049 << "WinSock error 10049: Can't assign requested address";
}

void TestWinSock::knownCodes() {
    QFETCH(int, code);
    QFETCH(QString, text);
    CWinSock winsock(257);
    // An empty suffix adds nothing, so the bare message is compared.
    QCOMPARE(QString::fromLatin1(winsock.ErrorText(code, "")), text);
}

void TestWinSock::everyTableCodeHasItsText() {
    const int codes[] = {
        10004, 10009, 10013, 10014, 10022, 10024, 10035, 10036, 10037, 10038, 10039, 10040, 10041,
        10042, 10043, 10044, 10045, 10046, 10047, 10048, 10049, 10050, 10051, 10052, 10053, 10054,
        10055, 10056, 10057, 10058, 10059, 10060, 10061, 10062, 10063, 10064, 10065, 10066, 10067,
        10068, 10069, 10070, 10071, 10091, 10092, 10093, 10101, 11001, 11002, 11003, 11004};
    // The count guards the list against a dropped or doubled code.
    QCOMPARE(std::size(codes), std::size_t(51));
    CWinSock winsock(257);
    for (const int code : codes) {
        const std::string prefix = "WinSock error " + std::to_string(code) + ": ";
        // A null suffix is accepted and adds nothing.
        const std::string text = winsock.ErrorText(code, nullptr);
        // Each known code must have its own prefix followed by some description text.
        QVERIFY2(text.rfind(prefix, 0) == 0 && text.size() > prefix.size(), text.c_str());
    }
}

void TestWinSock::unknownCodes_data() {
    QTest::addColumn<int>("code");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -10061;
    QTest::newRow("five") << 5;
    // 10072 falls between codes the table lists, and 11005 lies past its last one.
    QTest::newRow("gap in table") << 10072;
    QTest::newRow("past table") << 11005;
}

void TestWinSock::unknownCodes() {
    QFETCH(int, code);
    CWinSock winsock(257);
    QCOMPARE(QString::fromLatin1(winsock.ErrorText(code, " and more")),
             QStringLiteral("Not a WinSock error and more"));
}

void TestWinSock::suffixRule_data() {
    QTest::addColumn<int>("suffixLength");
    QTest::addColumn<bool>("appended");
    // base is the bare message's length, so the rows below bring the whole text to exactly 999 or
    // 1000 characters.
    const int base = int(std::string("WinSock error 10061: Connection refused").size());
    QTest::newRow("short") << 5 << true;
    QTest::newRow("reaches 999") << 999 - base << true;
    // At 1000 characters the suffix is dropped entirely rather than cut down.
    QTest::newRow("reaches 1000") << 1000 - base << false;
    QTest::newRow("far over") << 5000 << false;
}

void TestWinSock::suffixRule() {
    QFETCH(int, suffixLength);
    QFETCH(bool, appended);
    CWinSock winsock(257);
    const std::string suffix(std::size_t(suffixLength), 'x');
    const std::string text = winsock.ErrorText(10061, suffix.c_str());
    const std::string bare = "WinSock error 10061: Connection refused";
    QCOMPARE(text, appended ? bare + suffix : bare);
}

void TestWinSock::startupNeedsNoWork() {
    CWinSock winsock(257);
    // On POSIX there is no socket library to start, so Startup and Cleanup just report success.
    QCOMPARE(winsock.Startup(), 0);
    QVERIFY(QString::fromStdString(winsock.Description()).startsWith("POSIX sockets"));
    QCOMPARE(winsock.Cleanup(), 0);
}

QTEST_GUILESS_MAIN(TestWinSock)
#include "tst_winsock.moc"
