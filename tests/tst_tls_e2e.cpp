/*
 * End-to-end tests that drive a logged-in window against a local FTP server process, or a scripted
 * loopback peer, to check how the client handles TLS. They cover explicit AUTH TLS, protected data
 * connections, certificate trust prompts, plain fallbacks and broken handshakes. Each row starts
 * its own server and logs in through Window, LogIn or Open. It then checks the server's recorded
 * commands, data-connection records and wire bytes against the view's log lines, status and title.
 * initTestCase must run first, because it makes the two certificates that every row uses. init
 * resets settings, the trust store and the dialog handlers before each row.
 */
#include "file_bytes.h"
#include "ftp_server_process.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "loopback_peer.h"
#include "test_certificate.h"
#include "view_log.h"

#include "platform/certificate_dialog.h"
#include "platform/certificate_trust.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "session/main_view.h"
#include "session/status_panes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/socket.h>

namespace {

// Bytes that cannot turn up on the wire by chance.
QByteArray MarkedContent(const char* marker, qsizetype size) {
    QByteArray bytes;
    // Appends whole copies of the marker until the size is reached, then cuts the excess. For
    // example, "RETRIEVED-MARKER " (17 bytes) at 300000 takes 17648 copies, 300016 bytes,
    // truncated by 16.
    while (bytes.size() < size)
        bytes += marker;
    bytes.truncate(size);
    return bytes;
}

} // namespace

// Each slot is a Qt Test function; those with a _data twin run once per row that the twin adds.
class TestTlsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void transfersOverTls_data();
    void transfersOverTls();
    void plainServer_data();
    void plainServer();
    void certificateTrust_data();
    void certificateTrust();
    void nothingInClear_data();
    void nothingInClear();
    void brokenHandshake_data();
    void brokenHandshake();
    void dataConnectionEnds_data();
    void dataConnectionEnds();
    void uploadResetByServer();
    void protectionRefused_data();
    void protectionRefused();

private:
    // A new window whose Connect dialog picks the encryption; the old one is closed.
    LoggedInWindow& Window(Encryption encryption) {
        // The new window is built before the assignment destroys the old one, so a row can log in
        // twice and only the latest window stays open.
        m_pWindow = std::make_unique<LoggedInWindow>();
        m_pWindow->UseEncryption(encryption);
        return *m_pWindow;
    }
    // The default address is one that the server certificate names; a row may pass another of its
    // addresses.
    CMainView* LogIn(const FtpServerProcess& server, Encryption encryption, bool passive = false,
                     const QString& address = QStringLiteral("127.0.0.1")) {
        return Window(encryption).LogIn(server.Port(), "/", m_pLocal->path(), passive, address);
    }
    // Unlike LogIn, callers of Open do not require the login to succeed: they poll the view's
    // status or log for the outcome.
    CMainView* Open(const FtpServerProcess& server, Encryption encryption) {
        return Window(encryption).Open(server.Port(), "/", m_pLocal->path());
    }

    // Holds both PEM files and doubles as SSL_CERT_DIR; it lives for the whole test case.
    QTemporaryDir m_certificates;
    QString m_strServerCertificate; // for 127.0.0.1
    QString m_strOtherCertificate;  // for another address
    std::unique_ptr<QTemporaryDir> m_pLocal;
    std::unique_ptr<LoggedInWindow> m_pWindow;
    // Every certificate dialog call appends what it was shown; rows compare the count with 0 or 1.
    QList<CertificateInfo> m_asked;
    // Reset to true in init, so rows that do not set it trust a self-signed certificate when
    // asked.
    bool m_bTrustAnswer = true;
};

void TestTlsEndToEnd::initTestCase() {
    m_strServerCertificate = m_certificates.filePath("server.pem");
    m_strOtherCertificate = m_certificates.filePath("other.pem");
    QVERIFY(MakeCertificate(m_strServerCertificate, "IP:127.0.0.1,IP:127.0.0.2"));
    QVERIFY(MakeCertificate(m_strOtherCertificate, "IP:127.0.0.9"));
}

void TestTlsEndToEnd::init() {
    CSettings().clear();
    // The trust store is the test's: only what a row puts there is vouched for.
    qputenv("SSL_CERT_FILE", m_certificates.filePath("none.pem").toLocal8Bit());
    // SSL_CERT_FILE names none.pem, a file the test never writes, so no authority is trusted
    // unless a row points SSL_CERT_FILE elsewhere.
    qputenv("SSL_CERT_DIR", m_certificates.path().toLocal8Bit());
    m_pLocal = std::make_unique<QTemporaryDir>();
    m_asked.clear();
    m_bTrustAnswer = true;
    // Any message box fails the row, since none of these flows should show one.
    SetMessageBoxHandler([](const QString& text, const QString&) {
        QFAIL(qPrintable("unexpected message box: " + text));
    });
    // Records each prompt and answers with m_bTrustAnswer, which a row may change before logging
    // in.
    SetCertificateDialogHandler([this](const QString&, const CertificateInfo& info) {
        m_asked << info;
        return m_bTrustAnswer;
    });
}

void TestTlsEndToEnd::cleanup() {
    m_pWindow.reset();
    SetMessageBoxHandler({});
    SetCertificateDialogHandler({});
    // The local folder is removed only after the window that was given its path is gone.
    m_pLocal.reset();
}

void TestTlsEndToEnd::transfersOverTls_data() {
    QTest::addColumn<bool>("passive");
    QTest::newRow("active mode") << false;
    QTest::newRow("passive mode") << true;
}

// Require mode: AUTH TLS before USER, PBSZ and PROT after the login; the listing, a retrieve and
// a send each over a data connection that resumes the control connection's TLS session.
void TestTlsEndToEnd::transfersOverTls() {
    QFETCH(bool, passive);
    FtpServerProcess server;
    server.UseTls(m_strServerCertificate);
    QVERIFY(server.Start());
    const QDir root(server.Root());
    // 3 MiB plus 17 bytes of a pattern that shifts every 4093 bytes. For example, byte 1 is 13 and
    // byte 4093 is (53209 + 1) mod 256 = 218, so misplaced blocks would not compare equal.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 13 + i / 4093);
    QVERIFY(WriteFile(root.filePath("big.bin"), big));
    // A 2 MiB + 3 slice starting at offset 1000, so the upload differs from big.bin in length and
    // alignment.
    const QByteArray sent = big.mid(1000, 2 * 1024 * 1024 + 3);
    QVERIFY(WriteFile(m_pLocal->filePath("up.bin"), sent));
    // An empty file checks that a zero-byte send still opens and ends its data connection.
    QVERIFY(WriteFile(m_pLocal->filePath("empty.bin"), QByteArray()));

    CMainView* view = LogIn(server, Encryption::Require, passive);
    QVERIFY(view);
    // The certificate is self-signed and not in the trust store, so exactly one prompt comes, and
    // init's default answer trusts it.
    QCOMPARE(m_asked.size(), 1); // self-signed: asked once, trusted
    QCOMPARE(Matching(LogLines(view), "TLS connection established: TLSv1.").size(), 1);
    QVERIFY(view->window()->windowTitle().endsWith(" (TLS)"));

    view->OnBinary();
    RetrieveRows(view, {"big.bin"});
    QCOMPARE(ReadFile(m_pLocal->filePath("big.bin")), big);
    view->RefreshLocalList();
    SendRows(view, {"up.bin", "empty.bin"});
    QCOMPARE(ReadFile(root.filePath("up.bin")), sent);
    QCOMPARE(ReadFile(root.filePath("empty.bin")), QByteArray());
    // Only failures log "Transfer of", so a count of zero means every transfer succeeded.
    QCOMPARE(Matching(LogLines(view), "Transfer of").size(), 0); // nothing failed

    const QStringList commands = server.Commands();
    const QStringList order{"AUTH TLS", "USER tester", "PASS secret", "PBSZ 0",
                            "PROT P",   "FEAT",        "CWD /"};
    // AUTH TLS comes before USER and PASS, so the credentials travel encrypted; PBSZ 0 and PROT P
    // follow the login, before any data connection.
    QCOMPARE(commands.mid(0, order.size()), order);
    // Listing, retrieve, two sends, listing: every one resumed the session; the sent files
    // ended with close_notify.
    QTRY_COMPARE(server.DataConnections().size(), 5);
    // Five data connections: the login listing, the retrieve, two sends and the listing after the
    // send. QTRY waits for the server to record them.
    const QStringList data = server.DataConnections();
    QCOMPARE(Matching(data, "reused=1").size(), 5);
    // At least the two sends must end with close_notify; the rest are not checked for it.
    QVERIFY(Matching(data, "reused=1 close_notify=1").size() >= 2);
}

void TestTlsEndToEnd::plainServer_data() {
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("logLine");
    // Require stops before USER; Auto logs in plainly with a warning; Plain never sends AUTH and
    // so logs no TLS line.
    QTest::newRow("require: no login")
        << Encryption::Require << false
        << "Login stopped: the server does not support TLS, and this profile requires TLS";
    QTest::newRow("auto: plain login with a warning")
        << Encryption::Auto << true << "TLS not available; the password will be sent unencrypted";
    QTest::newRow("plain: as before") << Encryption::Plain << true << "";
}

// A server without TLS (pyftpdlib answers AUTH with 500).
void TestTlsEndToEnd::plainServer() {
    QFETCH(Encryption, encryption);
    QFETCH(bool, loggedIn);
    QFETCH(QString, logLine);
    FtpServerProcess server;
    QVERIFY(server.Start());
    CMainView* view = Open(server, encryption);
    if (loggedIn) {
        // An enabled Retrieve button is taken as the sign that the login and its listing finished.
        QTRY_VERIFY_WITH_TIMEOUT(view->m_pRetrieve->isEnabled(), 10000);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(view->m_strStatus, QString("Server does not support TLS"), 10000);
        QCOMPARE(view->m_pStatusBar->PaneText(0), QString("Server does not support TLS"));
    }
    const QStringList commands = server.Commands();
    // Plain sends no AUTH TLS; Auto and Require each send it once and get the 500.
    QCOMPARE(Matching(commands, "AUTH TLS").size(), encryption == Encryption::Plain ? 0 : 1);
    QCOMPARE(Matching(commands, "USER").size(), loggedIn ? 1 : 0);
    QCOMPARE(Matching(commands, "PASS").size(), loggedIn ? 1 : 0);
    // No PBSZ in any row, because TLS never came up.
    QCOMPARE(Matching(commands, "PBSZ").size(), 0);
    if (!logLine.isEmpty())
        QCOMPARE(Matching(LogLines(view), logLine).size(), 1);
    QCOMPARE(Matching(LogLines(view), "TLS connection established").size(), 0);
    QVERIFY(!view->window()->windowTitle().contains("TLS"));
}

void TestTlsEndToEnd::certificateTrust_data() {
    QTest::addColumn<bool>("inTrustStore");
    QTest::addColumn<bool>("otherCertificate"); // the server shows the one for 127.0.0.9
    QTest::addColumn<QString>("trustedBefore"); // "same", "other" or empty
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("trust store vouches") << true << false << "" << false << false << true;
    QTest::newRow("address not in the certificate") << true << true << "" << true << true << true;
    QTest::newRow("self-signed, trusted now") << false << false << "" << true << true << true;
    QTest::newRow("self-signed, refused") << false << false << "" << false << true << false;
    QTest::newRow("trusted before") << false << false << "same" << false << false << true;
    QTest::newRow("changed since trusted, refused")
        << false << false << "other" << false << true << false;
}

void TestTlsEndToEnd::certificateTrust() {
    QFETCH(bool, inTrustStore);
    QFETCH(bool, otherCertificate);
    QFETCH(QString, trustedBefore);
    QFETCH(bool, answer);
    QFETCH(bool, asked);
    QFETCH(bool, loggedIn);
    const QString certificate = otherCertificate ? m_strOtherCertificate : m_strServerCertificate;
    // The self-signed certificate itself becomes the only trusted authority for this row.
    if (inTrustStore)
        qputenv("SSL_CERT_FILE", certificate.toLocal8Bit());
    FtpServerProcess server;
    server.UseTls(certificate);
    QVERIFY(server.Start());
    const QString serverName = QString("127.0.0.1:%1").arg(server.Port());

    // The fingerprint the server shows, learnt from a first session that trusts it.
    QString fingerprint;
    // A first session, answering true by default, stores the real fingerprint. The "other" rows
    // then overwrite it with a fake one, so the real certificate looks changed.
    if (!trustedBefore.isEmpty()) {
        QVERIFY(LogIn(server, Encryption::Require));
        fingerprint = TrustedFingerprint(serverName);
        QVERIFY(!fingerprint.isEmpty());
        if (trustedBefore == "other")
            TrustFingerprint(serverName, "00:11:22");
        m_pWindow.reset();
        m_asked.clear();
    }
    m_bTrustAnswer = answer;
    // USER commands from the first session are counted out of the check below.
    const int usersBefore = Matching(server.Commands(), "USER").size();
    CMainView* view = Open(server, Encryption::Require);
    if (loggedIn)
        QTRY_VERIFY_WITH_TIMEOUT(view->m_pRetrieve->isEnabled(), 10000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(view->m_strStatus, QString("Certificate not trusted"), 10000);
    QCOMPARE(m_asked.size(), asked ? 1 : 0);
    QCOMPARE(Matching(server.Commands(), "USER").size() - usersBefore, loggedIn ? 1 : 0);
    if (asked) {
        const CertificateInfo& info = m_asked.first();
        QCOMPARE(info.m_bChanged, trustedBefore == "other");
        QVERIFY(info.m_strSubject.contains("Pelko test server"));
        // 95 characters: 32 bytes as two hex digits each, joined by 31 colons.
        QCOMPARE(info.m_strFingerprint.size(), 32 * 3 - 1);
        QVERIFY2(info.m_strProblem.contains(otherCertificate ? "mismatch" : "self-signed"),
                 qPrintable(info.m_strProblem));
        // What the user answered is what is stored: a refusal keeps the old fingerprint.
        QCOMPARE(TrustedFingerprint(serverName) == info.m_strFingerprint, answer);
    }
    // A refused changed certificate leaves the fake fingerprint in place.
    if (trustedBefore == "other")
        QCOMPARE(TrustedFingerprint(serverName), QString("00:11:22"));
}

void TestTlsEndToEnd::nothingInClear_data() {
    QTest::addColumn<Encryption>("encryption");
    QTest::newRow("plain FTP shows all") << Encryption::Plain;
    QTest::newRow("TLS hides all") << Encryption::Require;
}

// Through a relay that records the wire: the password and the files' bytes pass in clear in
// plain FTP (so the recording works) and never with TLS.
void TestTlsEndToEnd::nothingInClear() {
    QFETCH(Encryption, encryption);
    const bool plain = encryption == Encryption::Plain;
    FtpServerProcess server;
    server.UseTls(m_strServerCertificate);
    // The server is run through a relay that keeps every byte exchanged, read back by Wire.
    server.RecordWire();
    QVERIFY(server.Start());
    const QByteArray down = MarkedContent("RETRIEVED-MARKER ", 300000);
    const QByteArray up = MarkedContent("SENT-MARKER ", 300000);
    QVERIFY(WriteFile(QDir(server.Root()).filePath("down.txt"), down));
    QVERIFY(WriteFile(m_pLocal->filePath("up.txt"), up));

    CMainView* view = LogIn(server, encryption, true, "127.0.0.2");
    QVERIFY(view);
    RetrieveRows(view, {"down.txt"});
    QCOMPARE(ReadFile(m_pLocal->filePath("down.txt")), down);
    view->RefreshLocalList();
    SendRows(view, {"up.txt"});
    QCOMPARE(ReadFile(QDir(server.Root()).filePath("up.txt")), up);

    const QByteArray wire = server.Wire();
    // Over 600000 bytes proves the recording saw both 300000-byte files, so a missing marker
    // cannot come from an empty recording.
    QVERIFY(wire.size() > 600000);
    // Each marker must appear exactly when the row is plain.
    QCOMPARE(wire.contains("PASS secret"), plain);
    QCOMPARE(wire.contains("USER tester"), plain);
    QCOMPARE(wire.contains("RETRIEVED-MARKER"), plain);
    QCOMPARE(wire.contains("SENT-MARKER"), plain);
}

void TestTlsEndToEnd::brokenHandshake_data() {
    QTest::addColumn<QByteArray>("afterAccept"); // empty: the server ends its sending side
    QTest::addColumn<bool>("sameWrite");         // sent together with the 234
    QTest::newRow("plain text instead of TLS") << QByteArray("500 This is not TLS\r\n") << false;
    // With the 234 and the plain reply in one write, the reply may already sit in the client's
    // buffer when TLS starts.
    QTest::newRow("plain text with the 234") << QByteArray("500 This is not TLS\r\n") << true;
    // An empty afterAccept makes the peer shut down its sending side instead of replying.
    QTest::newRow("closed after 234") << QByteArray() << false;
}

// A server that accepts AUTH TLS and then does not speak TLS: the login stops, and nothing of
// it (no USER, no password) is sent.
void TestTlsEndToEnd::brokenHandshake() {
    QFETCH(QByteArray, afterAccept);
    QFETCH(bool, sameWrite);
    std::string auth;
    std::string rest;
    LoopbackPeer peer;
    peer.Run([&](int fd) {
        LoopbackPeer::Send(fd, "220 Ready\r\n");
        auth = LoopbackPeer::ReadLine(fd);
        if (sameWrite) {
            LoopbackPeer::Send(fd, "234 Go ahead\r\n" + afterAccept.toStdString());
        } else {
            LoopbackPeer::Send(fd, "234 Go ahead\r\n");
            // Sent once the client's hello is here, so that it reaches the handshake.
            char hello[5];
            ::recv(fd, hello, sizeof(hello), MSG_WAITALL);
            // recv with MSG_WAITALL held the peer until five bytes, the size of a TLS record
            // header, had come from the client.
            if (afterAccept.isEmpty())
                ::shutdown(fd, SHUT_WR);
            else
                LoopbackPeer::Send(fd, afterAccept.toStdString());
        }
        // Collects all that the client sends until it closes, so the checks below can search it.
        rest = LoopbackPeer::ReadToEnd(fd);
    });
    // Even Auto must stop here rather than fall back to a plain login.
    CMainView* view = Window(Encryption::Auto).Open(peer.Port(), "/", m_pLocal->path());
    QTRY_COMPARE_WITH_TIMEOUT(view->m_strStatus, QString("TLS handshake failed"), 10000);
    const QStringList failures = Matching(LogLines(view), "TLS handshake failed: ");
    QCOMPARE(failures.size(), 1);
    // Closing the window ends the connection, which lets ReadToEnd return and Join finish.
    m_pWindow.reset();
    peer.Join();
    QCOMPARE(auth, std::string("AUTH TLS\r\n"));
    QVERIFY(rest.find("USER") == std::string::npos);
    QVERIFY(rest.find("secret") == std::string::npos);
    // No certificate was ever received, so no prompt is shown.
    QCOMPARE(m_asked.size(), 0);
}

void TestTlsEndToEnd::dataConnectionEnds_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("dataCertificate"); // "server", "other" or empty
    QTest::addColumn<bool>("retrieved");
    QTest::addColumn<QString>("logLine");
    // Without close_notify the data is still accepted but each connection logs the line. With
    // --data-cert the server protects data connections with the given certificate and does not
    // resume the session. The same certificate is accepted, another refused.
    QTest::newRow("no close_notify")
        << "--no-close-notify"
        << "" << true << "The server closed the data connection without ending TLS";
    QTest::newRow("not resumed, the same certificate") << "--data-cert"
                                                       << "server" << true << "";
    QTest::newRow("not resumed, another certificate")
        << "--data-cert"
        << "other" << false
        << "TLS on the data connection failed: the data connection's certificate is not the "
           "control connection's";
}

// Data connections that a server ends or protects in its own way: the login listing and a
// retrieve either complete or fail with the reason in the log, and nothing is written then.
void TestTlsEndToEnd::dataConnectionEnds() {
    QFETCH(QString, option);
    QFETCH(QString, dataCertificate);
    QFETCH(bool, retrieved);
    QFETCH(QString, logLine);
    FtpServerProcess server;
    server.UseTls(m_strServerCertificate);
    QStringList options{option};
    // The certificate path follows --data-cert as its argument; --no-close-notify takes none.
    if (!dataCertificate.isEmpty())
        options << (dataCertificate == "server" ? m_strServerCertificate : m_strOtherCertificate);
    server.AddOptions(options);
    QVERIFY(server.Start());
    const QByteArray content = MarkedContent("payload ", 1000000);
    QVERIFY(WriteFile(QDir(server.Root()).filePath("file.bin"), content));
    CMainView* view = Open(server, Encryption::Require);
    if (!retrieved) {
        // The login listing already fails, so the remote list stays empty and Retrieve stays
        // disabled.
        QTRY_COMPARE_WITH_TIMEOUT(Matching(LogLines(view), logLine).size(), 1, 10000);
        QVERIFY(!view->m_pRetrieve->isEnabled());
        QCOMPARE(view->m_pRemoteItems->rowCount(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(view->m_pRetrieve->isEnabled(), 10000);
    RetrieveRows(view, {"file.bin"});
    QCOMPARE(ReadFile(m_pLocal->filePath("file.bin")), content);
    if (!logLine.isEmpty())
        QCOMPARE(Matching(LogLines(view), logLine).size(), 2); // the listing and the file
    // Both data connections, listing and file, must show the session was not resumed.
    if (option == "--data-cert")
        QCOMPARE(Matching(server.DataConnections(), "reused=0").size(), 2);
}

// The server resets the data connection in the middle of a TLS upload: the transfer fails with
// its reason, and the session goes on.
void TestTlsEndToEnd::uploadResetByServer() {
    FtpServerProcess server;
    server.UseTls(m_strServerCertificate);
    // The server cuts each upload after 100000 bytes, far short of the 20 MiB file sent below.
    server.AddOptions({"--abort-uploads-after", "100000"});
    QVERIFY(server.Start());
    QVERIFY(WriteFile(m_pLocal->filePath("up.bin"), MarkedContent("upload ", 20 << 20)));
    CMainView* view = LogIn(server, Encryption::Require);
    QVERIFY(view);
    SendRows(view, {"up.bin"});
    QCOMPARE(Matching(LogLines(view), "Transfer of up.bin failed").size(), 1);
    // The session still answers: Refresh lists the folder again.
    view->OnRemoteRefresh();
    QVERIFY(view->m_pRetrieve->isEnabled());
    // Three MLSD: the login listing, the one after the failed send, and the Refresh.
    QCOMPARE(Matching(server.Commands(), "MLSD").size(), 3);
}

void TestTlsEndToEnd::protectionRefused_data() {
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("require: no login")
        << Encryption::Require
        << "Login stopped: the server does not encrypt data connections, and this profile "
           "requires TLS";
    QTest::newRow("auto: plain data connections with a warning")
        << Encryption::Auto
        << "The server does not encrypt data connections; files will be sent unencrypted";
}

// A server that speaks TLS on the control connection but refuses PROT P.
void TestTlsEndToEnd::protectionRefused() {
    QFETCH(Encryption, encryption);
    QFETCH(QString, logLine);
    FtpServerProcess server;
    server.UseTls(m_strServerCertificate);
    // The server speaks TLS on the control connection but refuses PROT P.
    server.AddOptions({"--refuse-prot"});
    QVERIFY(server.Start());
    CMainView* view = Open(server, encryption);
    QTRY_COMPARE_WITH_TIMEOUT(Matching(LogLines(view), logLine).size(), 1, 10000);
    if (encryption == Encryption::Require) {
        QTRY_COMPARE_WITH_TIMEOUT(view->m_strStatus, QString("Server does not support TLS"), 10000);
        // Require stops before CWD, so the login never reaches the folder.
        QCOMPARE(Matching(server.Commands(), "CWD").size(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(view->m_pRetrieve->isEnabled(), 10000);
    // DataConnections records none: the listing's data connection was not a TLS one.
    QCOMPARE(server.DataConnections().size(), 0); // the listing came in the clear
}

QTEST_MAIN(TestTlsEndToEnd)
#include "tst_tls_e2e.moc"
