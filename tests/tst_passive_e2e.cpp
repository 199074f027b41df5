/*
 * End-to-end tests of how the client opens data connections. The first test runs a real FTP server
 * process on IPv4 or IPv6, in passive or active mode, and counts the data commands it received for
 * the login listing, a retrieve, a send and the listing after it. The second test puts a scripted
 * server on a loopback peer, whose answer callback replies to EPSV, PASV and LIST with lines
 * chosen per data row while a PassivePort takes the data connection, so refused or malformed
 * passive replies can be played. init installs a message-box handler that fails the test on any
 * box, and cleanup removes it.
 */
#include "file_bytes.h"
#include "ftp_server_process.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "loopback_peer.h"
#include "passive_port.h"
#include "scripted_ftp_server.h"
#include "view_log.h"

#include "platform/message_box.h"
#include "platform/settings.h"
#include "session/main_view.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class TestPassiveEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsRetrievesAndSends_data();
    void listsRetrievesAndSends();
    void passiveReplies_data();
    void passiveReplies();

private:
    // Each call makes a new window, replacing any earlier one, and logs in at the server root with
    // the temporary folder as the local side; passive picks the mode and address the address
    // family.
    CMainView* LogIn(quint16 port, bool passive, const QString& address) {
        m_pWindow = std::make_unique<LoggedInWindow>();
        return m_pWindow->LogIn(port, QStringLiteral("/"), m_pLocal->path(), passive, address);
    }

    std::unique_ptr<QTemporaryDir> m_pLocal;
    std::unique_ptr<LoggedInWindow> m_pWindow;
};

void TestPassiveEndToEnd::init() {
    CSettings().clear();
    m_pLocal = std::make_unique<QTemporaryDir>();
    // Any message box during a test fails it with the box's text.
    SetMessageBoxHandler([](const QString& text, const QString&) {
        QFAIL(qPrintable("unexpected message box: " + text));
    });
}

void TestPassiveEndToEnd::cleanup() {
    m_pWindow.reset();
    // The handler is cleared before the local folder goes, so later tests start without it.
    SetMessageBoxHandler({});
    m_pLocal.reset();
}

void TestPassiveEndToEnd::listsRetrievesAndSends_data() {
    // dataCommand is the command every data connection has to use and unusedCommand the other
    // extended one, which must never be sent; active mode over IPv6 expects EPRT naming family 2
    // and the ::1 address.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("passive");
    QTest::addColumn<QString>("dataCommand");
    QTest::addColumn<QString>("unusedCommand");
    QTest::newRow("passive mode") << "127.0.0.1" << true << "EPSV"
                                  << "EPRT";
    QTest::newRow("passive mode over IPv6") << "::1" << true << "EPSV"
                                            << "EPRT";
    QTest::newRow("active mode over IPv6") << "::1" << false << "EPRT |2|::1|"
                                           << "EPSV";
}

// pyftpdlib: the login listing, a retrieve, a send and the listing after it each open their
// data connection with the command of the mode and the address family, never PORT or PASV.
void TestPassiveEndToEnd::listsRetrievesAndSends() {
    QFETCH(QString, address);
    QFETCH(bool, passive);
    QFETCH(QString, dataCommand);
    QFETCH(QString, unusedCommand);
    // IPv6 rows are skipped, not failed, on machines without a ::1 loopback.
    if (address.contains(':') && !HasIpv6Loopback())
        QSKIP("this machine has no IPv6 loopback address (::1)");
    FtpServerProcess server;
    QVERIFY(server.Start(address));
    const QDir root(server.Root());
    // Just over 700 KiB with a pattern that depends on the position, so a dropped, repeated or
    // reordered block gives different bytes; for example byte 1000 is char(7000 + 1), which is 89.
    QByteArray big(700 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 1000);
    QVERIFY(WriteFile(root.filePath("big.bin"), big));
    QVERIFY(root.mkdir("folder"));
    QVERIFY(WriteFile(m_pLocal->filePath("up.bin"), "sent in passive mode"));
    CMainView* view = LogIn(server.Port(), passive, address);
    QVERIFY(view);
    // Three rows after login: the parent entry, big.bin and folder.
    QCOMPARE(view->m_pRemoteItems->rowCount(), 3); // "..", big.bin, folder

    // Binary mode is set before the retrieve, so the received bytes can be compared with the
    // source exactly.
    view->OnBinary();
    RetrieveRows(view, {"big.bin"});
    QCOMPARE(ReadFile(m_pLocal->filePath("big.bin")), big);

    // The local list is read again, so up.bin, written after login, has a row to send.
    view->RefreshLocalList();
    SendRows(view, {"up.bin"});
    QCOMPARE(ReadFile(root.filePath("up.bin")), QByteArray("sent in passive mode"));
    // The send makes the remote list be read again, so up.bin is now its fourth row.
    QCOMPARE(view->m_pRemoteItems->rowCount(), 4);

    const QStringList commands = server.Commands();
    QCOMPARE(Matching(commands, "PORT").size(), 0);
    QCOMPARE(Matching(commands, "PASV").size(), 0);
    // Neither PORT nor PASV nor the other extended command appears; four data connections were
    // made, each opened with dataCommand.
    QCOMPARE(Matching(commands, unusedCommand).size(), 0);
    // Login listing, retrieve, send, listing after the send.
    QCOMPARE(Matching(commands, dataCommand).size(), 4);
    // No log line may report a refused data connection.
    for (const QString& line : LogLines(view))
        QVERIFY2(!line.startsWith("Refused a data connection"), qPrintable(line));
}

void TestPassiveEndToEnd::passiveReplies_data() {
    // epsvReply is sent as it stands, with %1 replaced by the open port; pasvAddress gives the
    // four host numbers of the PASV reply, and the text nothing gives a reply with no numbers at
    // all. listed says whether listing succeeds, logLine is a line the log has to hold when it is
    // not empty, and overIpv6 runs the control connection on ::1.
    QTest::addColumn<QString>("epsvReply"); // %1 is the port; empty: the reply refuses EPSV
    QTest::addColumn<QString>("pasvAddress");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("overIpv6");
    QTest::newRow("EPSV answered") << "229 Entering Extended Passive Mode (|||%1|)"
                                   << "" << true << "" << false;
    QTest::newRow("EPSV with another delimiter") << "229 Extended (!!!%1!)"
                                                 << "" << true << "" << false;
    QTest::newRow("EPSV refused, PASV used") << "502 Not implemented"
                                             << "127,0,0,1" << true << "" << false;
    QTest::newRow("PASV names another host")
        << "500 Unknown command"
        << "10,1,2,3" << true
        << "The server named 10.1.2.3 for its data port; connecting to 127.0.0.1 instead" << false;
    QTest::newRow("EPSV reply without a port")
        << "229 Entering Extended Passive Mode"
        << "" << false << "Passive mode failed: the EPSV reply names no port" << false;
    QTest::newRow("PASV reply without a port")
        << "502 Not implemented"
        << "nothing" << false << "Passive mode failed: the PASV reply names no port" << false;
    QTest::newRow("EPSV refused over IPv6, no PASV")
        << "502 Not implemented"
        << "" << false
        << "Passive mode failed: the server refuses EPSV, and PASV does not work over IPv6" << true;
}

// Against a scripted server: the login listing, then Refresh, each over a passive connection.
void TestPassiveEndToEnd::passiveReplies() {
    QFETCH(QString, epsvReply);
    QFETCH(QString, pasvAddress);
    QFETCH(bool, listed);
    QFETCH(QString, logLine);
    QFETCH(bool, overIpv6);
    if (overIpv6 && !HasIpv6Loopback())
        QSKIP("this machine has no IPv6 loopback address (::1)");
    // One line in the long listing format, which the client has to read as the row file.bin.
    const std::string listing = "-rw-r--r-- 1 u g 7 Jan 01 2020 file.bin\r\n";
    PassivePort port;
    ScriptedServer script;
    // The callback answers a control line by its first four letters, returning true for the lines
    // it answered and false for the rest.
    script.answer = [&](int fd, const std::string& line) {
        const std::string verb = line.substr(0, 4);
        if (verb == "EPSV") {
            // The listening port is opened before the reply names it, so the client can connect as
            // soon as it reads the reply.
            port.Open();
            const QString reply =
                epsvReply.contains("%1") ? epsvReply.arg(port.m_nPort) : epsvReply;
            LoopbackPeer::Send(fd, reply.toStdString() + "\r\n");
        } else if (verb == "PASV") {
            port.Open();
            // PASV gives the port as its high byte and then its low byte: port 50000 becomes 195
            // and 80, since 195 * 256 + 80 = 50000.
            const QString numbers = pasvAddress == "nothing" ? QStringLiteral("no numbers here")
                                                             : QStringLiteral("(%1,%2,%3)")
                                                                   .arg(pasvAddress)
                                                                   .arg(port.m_nPort >> 8)
                                                                   .arg(port.m_nPort & 0xFF);
            LoopbackPeer::Send(fd, "227 Entering Passive Mode " + numbers.toStdString() + "\r\n");
        } else if (verb == "LIST") {
            // LIST is answered with 150, then the listing over the data connection, then 226 on
            // the control connection.
            LoopbackPeer::Send(fd, "150 Listing\r\n");
            port.SendOverConnection(listing);
            LoopbackPeer::Send(fd, "226 Done\r\n");
        } else {
            return false;
        }
        return true;
    };
    LoopbackPeer peer(overIpv6);
    peer.Run([&script](int fd) { script.Serve(fd); });
    m_pWindow = std::make_unique<LoggedInWindow>();
    // The checks below poll with QTRY until the login listing is in or the expected log line
    // appears.
    CMainView* view =
        m_pWindow->Open(peer.Port(), QStringLiteral("/"), m_pLocal->path(), true,
                        overIpv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1"));
    if (listed) {
        // Retrieve is enabled once the login listing is in; the refresh then sends a second LIST.
        QTRY_VERIFY(view->m_pRetrieve->isEnabled());
        view->OnRemoteRefresh();
        QCOMPARE(view->m_pRemoteItems->rowCount(), 2); // "..", file.bin
    } else {
        QTRY_VERIFY(LogLines(view).contains(logLine));
        // A failed passive setup leaves the remote list with no rows, not even the parent entry.
        QCOMPARE(view->m_pRemoteItems->rowCount(), 0);
    }
    if (!logLine.isEmpty())
        QVERIFY(LogLines(view).contains(logLine));
    // Clicking the connect button ends the session before the peer is joined and the data port
    // closed.
    view->m_pConnect->click();
    peer.Join();
    port.Close();
    // The script's received lines are copied into a QStringList, so Matching can count commands.
    const QStringList commands = [&] {
        QStringList lines;
        for (const std::string& line : script.received)
            lines << QString::fromStdString(line);
        return lines;
    }();
    QCOMPARE(Matching(commands, "PORT").size(), 0);
    // A server that refuses EPSV is asked for PASV from then on, EPSV only once.
    const bool refused = !epsvReply.startsWith("229");
    // Worked through: with a 229 reply and a listing, the login and the refresh each send EPSV,
    // making 2; a refused EPSV is sent once and PASV follows from then on; a failed listing stops
    // after its one EPSV.
    QCOMPARE(Matching(commands, "EPSV").size(), refused || !listed ? 1 : 2);
    QCOMPARE(Matching(commands, "LIST").size(), listed ? 2 : 0);
    // PASV is sent only when EPSV was not answered with 229 and the control connection is not over
    // IPv6.
    QCOMPARE(Matching(commands, "PASV").size() == 0, epsvReply.startsWith("229") || overIpv6);
}

QTEST_MAIN(TestPassiveEndToEnd)
#include "tst_passive_e2e.moc"
