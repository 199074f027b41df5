/*
 * Drives a CMainView control connection through login, PWD and QUIT against a real FTP server
 * process, checking each reply's code, then compares the view's log with the commands the server
 * recorded. The log must show the password masked and never its text, while the server must have
 * received it unchanged.
 */
#include "ftp_server_process.h"
#include "view_log.h"

#include "session/main_view.h"

#include <QtTest>

class TestControlSessionEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void talksToRealServer();
};

void TestControlSessionEndToEnd::talksToRealServer() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    CMainView view;
    QCOMPARE(view.CreateControlSocket(), 0);
    QCOMPARE(view.m_pControlSocket->Connect("127.0.0.1", int(server.Port())), 0);

    QVERIFY(view.ReadReply());
    // rfind with position 0 only matches at the start, so this checks that the reply begins with
    // the code followed by a space.
    QVERIFY(view.m_strReply.rfind("220 ", 0) == 0);
    view.SendCommand("USER ", "tester");
    QVERIFY(view.ReadReply());
    QVERIFY(view.m_strReply.rfind("331 ", 0) == 0);
    view.SendCommand("PASS ", "secret");
    QVERIFY(view.ReadReply());
    QVERIFY(view.m_strReply.rfind("230 ", 0) == 0);
    view.SendCommand("PWD", "");
    QVERIFY(view.ReadReply());
    QCOMPARE(QString::fromStdString(view.m_strReply),
             QStringLiteral("257 \"/\" is the current directory."));
    view.SendCommand("QUIT", "");
    QVERIFY(view.ReadReply());
    QVERIFY(view.m_strReply.rfind("221 ", 0) == 0);
    view.DropControlSocket();

    const QStringList log = LogLines(&view);
    QCOMPARE(log.first(), QStringLiteral("220 Pelko test server ready."));
    QVERIFY(log.contains("USER tester"));
    QVERIFY(log.contains("PASS *****"));
    QVERIFY(log.contains("PWD"));
    QVERIFY(log.contains("QUIT"));
    // Joining the lines also catches the password appearing inside any longer log line.
    QVERIFY(!log.join('\n').contains("secret"));
    QCOMPARE(server.Commands(), (QStringList{"USER tester", "PASS secret", "PWD", "QUIT"}));
}

QTEST_MAIN(TestControlSessionEndToEnd)
#include "tst_control_session_e2e.moc"
