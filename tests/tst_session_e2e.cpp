/*
 * Drives the whole client end to end: each test starts a real or scripted FTP peer on loopback,
 * answers the connect dialog with a profile, builds a CMainFrame and then checks the log, status
 * pane, buttons, window title and control socket against what the peer received. LoopbackPeer
 * scripts run beside the GUI and record what the client sent, so every check can compare both
 * sides of the conversation. init and cleanup give each test fresh settings, a new local folder
 * and a message-box hook that collects texts instead of showing them. Most checks poll with QTRY
 * macros because the session advances through the event loop.
 */
#include "connect_answer.h"
#include "dialog_driver.h"
#include "ftp_server_process.h"
#include "loopback_peer.h"
#include "scripted_ftp_server.h"
#include "when.h"

#include "app/main_frame.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "profiles/profile_store.h"
#include "session/main_view.h"
#include "session/reply_log_limit.h"
#include "session/status_panes.h"
#include "view_log.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <sys/socket.h>

namespace {

// True when any logged line starts with the prefix. Used where only the reply code and the start
// of its text are known, such as "530 " or "221 ".
bool LogHas(const CMainView* view, const QString& start) {
    for (const QString& line : LogLines(view)) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

// A peer that logs in every user, then runs the rest of the script.
std::function<void(int)> LoginThen(std::function<void(int)> rest) {
    // Answers the greeting and then one reply per client command, in order. An empty ReadLine
    // means the client has gone, so the script stops early and never runs rest.
    return [rest](int fd) {
        LoopbackPeer::Send(fd, "220 Scripted server\r\n");
        // USER, PASS, FEAT, CWD, and the PWD of the first listing, which this server refuses.
        for (const char* reply : {"331 Password\r\n", "230 Logged in\r\n", "500 Unknown\r\n",
                                  "250 Changed\r\n", "550 No listing here\r\n"}) {
            if (LoopbackPeer::ReadLine(fd).empty())
                return;
            LoopbackPeer::Send(fd, reply);
        }
        // rest starts right after the refused PWD, with the client logged in and idle.
        rest(fd);
    };
}

} // namespace

// QtTest runs each private slot as a test function; each one with a _data partner runs once per
// row added there. init runs before every test and cleanup after it.
class TestSessionEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void logsInAndCloses();
    void wrongPasswordDropsTheConnection();
    void profileLocalDirectoryAtConnect_data();
    void profileLocalDirectoryAtConnect();
    void storedEmptyRemoteDirectorySendsBareCwd();
    void refusedPortReturnsToIdle();
    void unknownHostReturnsToIdle();
    void serverClosingEndsTheSession();
    void closeDuringWaitEndsTheWait();
    void exitDuringWaitClosesAfterUnwinding();
    void connectDuringQuitWaitUsesNewConnection();
    void serverClosingDuringLoginIsReported_data();
    void serverClosingDuringLoginIsReported();
    void loginFollowsTheAnswerToUser_data();
    void loginFollowsTheAnswerToUser();
    void strayRepliesDoNotShiftLaterReplies();
    void greetingThatIsNoFtpReplyEndsTheAttempt_data();
    void greetingThatIsNoFtpReplyEndsTheAttempt();
    void longReplyIsCutInTheLogAndItsLastLineDecides_data();
    void longReplyIsCutInTheLogAndItsLastLineDecides();

private:
    // Owned here: created in init and deleted in cleanup, which also removes the folder, so each
    // test gets an empty local directory.
    QTemporaryDir* m_pLocal = nullptr;
    // Texts of every message box shown during the current test, in order.
    QStringList m_messages;
};

void TestSessionEndToEnd::init() {
    // Clears stored settings so that no profile or option from an earlier test changes this one.
    CSettings().clear();
    m_pLocal = new QTemporaryDir;
    m_messages.clear();
    // Replaces the dialog with a recorder so tests run unattended and can compare the texts shown.
    SetMessageBoxHandler([this](const QString& text, const QString&) { m_messages << text; });
}

void TestSessionEndToEnd::cleanup() {
    // Unhooks the recorder so that no message box after this test adds to its list.
    SetMessageBoxHandler({});
    delete m_pLocal;
}

void TestSessionEndToEnd::logsInAndCloses() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    ConnectDialogDriver driver(Confirm({"Work", QString("127.0.0.1:%1").arg(server.Port()),
                                        "tester", "secret", "", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    // The login ends with the first listing, after which the remote buttons work.
    QTRY_VERIFY(view->m_pRetrieve->isEnabled());
    const QStringList commands = server.Commands();
    // Eight commands: the five login commands, then PORT, TYPE A and MLSD for the listing.
    QCOMPARE(commands.size(), 8);
    QCOMPARE(commands.mid(0, 5),
             (QStringList{"USER tester", "PASS secret", "FEAT", "CWD /", "PWD"}));
    // Only the address part of PORT is fixed; the two port numbers after it change from run to
    // run.
    QVERIFY(commands.at(5).startsWith("PORT 127,0,0,1,"));
    QCOMPARE(commands.mid(6), (QStringList{"TYPE A", "MLSD"}));
    QCOMPARE(view->m_pRemoteDirBox->currentText(), QStringLiteral("/"));
    QCOMPARE(frame.windowTitle(), QStringLiteral("Pelko v. 1.0 - Work"));
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Close"));
    QCOMPARE(view->m_strLocalDir, m_pLocal->path());
    QVERIFY(view->m_bConnected);
    // The password is masked in the log and must appear nowhere else, neither in any log line nor
    // in the status pane.
    QVERIFY(LogLines(view).contains("PASS *****"));
    QVERIFY(LogLines(view).contains("USER tester"));
    QVERIFY(!LogLines(view).join('\n').contains("secret"));
    QVERIFY(!frame.StatusPanes()->PaneText(0).contains("secret"));

    // The same button that reads Close ends the session with QUIT and goes back to Connect.
    view->m_pConnect->click();
    QTRY_VERIFY(server.Commands().contains("QUIT"));
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QCOMPARE(frame.windowTitle(), QStringLiteral("Pelko v. 1.0"));
    QVERIFY(view->m_pControlSocket == nullptr);
    QTRY_COMPARE(frame.StatusPanes()->PaneText(0), QStringLiteral("Disconnected"));
    QVERIFY(LogHas(view, "221 "));
}

void TestSessionEndToEnd::wrongPasswordDropsTheConnection() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    ConnectDialogDriver driver(Confirm({"Work", QString("127.0.0.1:%1").arg(server.Port()),
                                        "tester", "wrong", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    // The longer timeout leaves the server time to delay its answer to a wrong password.
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(view, "530 "), 10000);
    // After a failed login the control socket is gone, yet the button still reads Close, so the
    // user must click once more to return to Connect.
    QTRY_VERIFY(view->m_pControlSocket == nullptr);
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Close"));
    QVERIFY(LogLines(view).contains("PASS *****"));
    QVERIFY(!view->m_bConnected);
    view->m_pConnect->click();
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QTRY_COMPARE(server.Disconnects(), 1);
    // The client sent nothing after the refused PASS, and the server counted exactly one
    // disconnect.
    QCOMPARE(server.Commands(), (QStringList{"USER tester", "PASS wrong"}));
}

void TestSessionEndToEnd::profileLocalDirectoryAtConnect_data() {
    QTest::addColumn<QString>("localDir");
    // True when the empty stored folder keeps the view on the folder it already shows; false when
    // the folder cannot be entered and the view falls back to the home folder with a message.
    QTest::addColumn<bool>("staysInShownFolder");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("cannot be entered") << "/no-such-folder/of-pelko" << false;
}

void TestSessionEndToEnd::profileLocalDirectoryAtConnect() {
    QFETCH(QString, localDir);
    QFETCH(bool, staysInShownFolder);
    FtpServerProcess server;
    QVERIFY(server.Start());
    QString offered;
    const auto confirm = Confirm(
        {"Work", QString("127.0.0.1:%1").arg(server.Port()), "tester", "secret", "/", localDir});
    // Records what the dialog offers as local folder before filling it in, so the check below can
    // compare it with the folder the view showed at that time.
    ConnectDialogDriver driver([&offered, confirm](CConnectDlg* dialog) {
        offered = dialog->m_pLocalDir->text();
        confirm(dialog);
    });
    CMainFrame frame;
    CMainView* view = frame.View();
    // The user looks at another folder than the start-up one when the dialog opens.
    view->m_strLocalDir = m_pLocal->path();
    view->RefreshLocalList();
    // CWD / is sent after the local folder is applied, so waiting for it ensures the view has
    // settled.
    QTRY_VERIFY(server.Commands().contains("CWD /"));
    QCOMPARE(offered, m_pLocal->path());
    // The stored profile keeps the folder exactly as entered, empty or not, whatever the view did
    // with it.
    QCOMPARE(LoadProfile(CURRENT_PROFILE, "NULL").m_strLocalDir, localDir);
    const QString expected = staysInShownFolder ? m_pLocal->path() : QDir::homePath();
    QCOMPARE(view->m_strLocalDir, expected);
    QCOMPARE(view->m_pLocalDirBox->currentText(), expected);
    const QStringList messages{"Couldn't change directory - defaulting to " + QDir::homePath()};
    QCOMPARE(m_messages, staysInShownFolder ? QStringList() : messages);
}

void TestSessionEndToEnd::storedEmptyRemoteDirectorySendsBareCwd() {
    std::string received;
    LoopbackPeer peer;
    // Replies in turn to USER, PASS, FEAT and CWD, keeping every line received, then holds the
    // connection until the client closes it.
    peer.Run([&received](int fd) {
        LoopbackPeer::Send(fd, "220 Scripted server\r\n");
        for (const char* reply :
             {"331 Password\r\n", "230 Logged in\r\n", "500 Unknown\r\n", "550 No\r\n"}) {
            const std::string line = LoopbackPeer::ReadLine(fd);
            received += line;
            LoopbackPeer::Send(fd, reply);
        }
        LoopbackPeer::ReadToEnd(fd);
    });
    // The current profile as another program (or an older Pelko) may have stored it.
    ConnectDialogDriver driver([&peer](CConnectDlg* dialog) {
        // The profile is written straight into settings under Hosts/Current and the dialog is
        // accepted with its fields untouched, so the session starts from the stored values alone.
        CSettings settings;
        settings.setValue("Hosts/Current/Profile", "Raw");
        settings.setValue("Hosts/Current/Host Address", QString("127.0.0.1:%1").arg(peer.Port()));
        settings.setValue("Hosts/Current/User", "u");
        settings.setValue("Hosts/Current/Pass", "p");
        settings.setValue("Hosts/Current/Remote Directory", "");
        settings.sync();
        dialog->done(QDialog::Accepted);
    });
    CMainFrame frame;
    CMainView* view = frame.View();
    // The 550 to CWD ends the login: the socket goes away but the button stays on Close until
    // clicked.
    QTRY_VERIFY(LogHas(view, "550 No"));
    QTRY_VERIFY(view->m_pControlSocket == nullptr);
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Close"));
    view->m_pConnect->click();
    peer.Join();
    // An empty stored remote directory becomes "CWD" with a single space and no path.
    QCOMPARE(received, std::string("USER u\r\nPASS p\r\nFEAT\r\nCWD \r\n"));
}

void TestSessionEndToEnd::refusedPortReturnsToIdle() {
    // A loopback port the test expects to refuse connections, so connect fails at once.
    const quint16 closed = ClosedLoopbackPort();
    ConnectDialogDriver driver(
        Confirm({"Nobody", QString("127.0.0.1:%1").arg(closed), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY(LogLines(view).contains(
        "Couldn't connect to the server ( WinSock error 10061: Connection refused)"));
    QTRY_COMPARE(frame.StatusPanes()->PaneText(0),
                 QStringLiteral("Couldn't connect to the server"));
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    // A refused connect leaves no session at all: the button, the session flag, the socket and the
    // title all return to their idle states.
    QVERIFY(!view->m_bSessionOpen);
    QVERIFY(view->m_pControlSocket == nullptr);
    QCOMPARE(frame.windowTitle(), QStringLiteral("Pelko v. 1.0"));
}

void TestSessionEndToEnd::unknownHostReturnsToIdle() {
    ConnectDialogDriver driver(
        // A label longer than 63 bytes fails in the resolver itself, with no name server asked.
        Confirm({"Nowhere", QString(64, 'a') + ".invalid", "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    // Only the start of the error line is matched; the log is printed if the wait fails, and the
    // long timeout allows for a slow resolver.
    QTRY_VERIFY2_WITH_TIMEOUT(LogHas(view, "Couldn't connect to the server ( WinSock error 110"),
                              qPrintable(LogLines(view).join('\n')), 15000);
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(view->m_pControlSocket == nullptr);
}

void TestSessionEndToEnd::serverClosingEndsTheSession() {
    LoopbackPeer peer;
    std::string afterClose = "not read";
    // Once logged in, the peer closes its sending side, then keeps reading until the client
    // closes, to catch anything the client still sends.
    peer.Run(LoginThen([&afterClose](int fd) {
        ::shutdown(fd, SHUT_WR);
        afterClose = LoopbackPeer::ReadToEnd(fd);
    }));
    ConnectDialogDriver driver(Confirm(
        {"Short", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY(LogHas(view, "550 No listing here"));
    // A close from the server during an idle session ends the session without a Close click.
    QTRY_VERIFY(!view->m_bConnected);
    // The session is over: the button offers a new one, and nothing is left to close.
    QTRY_COMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(view->m_pControlSocket == nullptr);
    QVERIFY(LogLines(view).contains("Connection closed by the server"));
    QTRY_COMPARE(frame.StatusPanes()->PaneText(0),
                 QStringLiteral("Connection closed by the server"));
    QCOMPARE(frame.windowTitle(), MAIN_TITLE);
    peer.Join();
    // Nothing was read after the shutdown, so the client sent no QUIT to a server that had already
    // closed.
    QCOMPARE(afterClose, std::string()); // no QUIT
}

void TestSessionEndToEnd::closeDuringWaitEndsTheWait() {
    std::string afterUser;
    LoopbackPeer peer;
    // Reads USER and never answers, then reads until the client goes; the string stays empty when
    // the client sends nothing more.
    peer.Run([&afterUser](int fd) {
        LoopbackPeer::Send(fd, "220 Slow server\r\n");
        LoopbackPeer::ReadLine(fd);
        afterUser = LoopbackPeer::ReadToEnd(fd); // never answers USER
    });
    ConnectDialogDriver driver(Confirm(
        {"Slow", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    bool busyWhenClosed = false;
    When close([view] { return LogLines(view).contains("USER u"); },
               [view, &busyWhenClosed] {
                   // Recorded at the moment of the click so the test can prove Close was pressed
                   // while the client still waited for the reply to USER.
                   busyWhenClosed = view->IsBusy();
                   view->m_pConnect->click();
               });
    QTRY_VERIFY(close.Done());
    QVERIFY(busyWhenClosed);
    // The pending wait ends after Close, and the client goes back to idle with no socket.
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(view->m_pControlSocket == nullptr);
    peer.Join();
    QCOMPARE(afterUser, std::string());
}

void TestSessionEndToEnd::exitDuringWaitClosesAfterUnwinding() {
    std::string received;
    LoopbackPeer peer;
    peer.Run([&received](int fd) {
        LoopbackPeer::Send(fd, "220 Slow server\r\n");
        received = LoopbackPeer::ReadToEnd(fd);
    });
    ConnectDialogDriver driver(Confirm(
        {"Slow", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    // Created on the heap with delete-on-close, so the Exit button can destroy it; the QPointer
    // turns null once it is gone.
    auto* frame = new CMainFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
    QPointer<CMainFrame> alive(frame);
    // Exit is clicked while the client waits for the reply to USER; the frame must only be deleted
    // after that wait has returned.
    When exit([frame] { return LogLines(frame->View()).contains("USER u"); },
              [frame] { frame->View()->m_pExit->click(); });
    QTRY_VERIFY(exit.Done());
    QTRY_VERIFY(alive.isNull());
    peer.Join();
    // Exit closed the socket directly, so the peer received USER and nothing after it.
    QCOMPARE(received, std::string("USER u\r\n")); // no QUIT on an open connection at Exit
}

void TestSessionEndToEnd::connectDuringQuitWaitUsesNewConnection() {
    std::string firstAfterQuit = "not read";
    std::string secondReceived;
    // Atomic because the two connection scripts read and write it while both run; the first holds
    // back its 221 until the second connection has logged in.
    std::atomic<bool> secondLoggedIn{false};
    LoopbackPeer peer;
    // RunEach takes one script per connection: the first answers QUIT late, the second records the
    // QUIT sent by the final Close.
    peer.RunEach({LoginThen([&firstAfterQuit, &secondLoggedIn](int fd) {
                      LoopbackPeer::ReadLine(fd); // QUIT, answered only once the new session is in
                      while (!secondLoggedIn)
                          LoopbackPeer::Pause(5);
                      LoopbackPeer::Send(fd, "221 Bye\r\n");
                      firstAfterQuit = LoopbackPeer::ReadToEnd(fd);
                  }),
                  LoginThen([&secondReceived, &secondLoggedIn](int fd) {
                      secondLoggedIn = true;
                      secondReceived = LoopbackPeer::ReadLine(fd);
                      LoopbackPeer::Send(fd, "221 Bye\r\n");
                      LoopbackPeer::ReadToEnd(fd);
                  })});
    int dialogs = 0;
    // Counts the connect dialogs; the second one comes from the Connect click made during the QUIT
    // wait.
    ConnectDialogDriver driver([&](CConnectDlg* dialog) {
        ++dialogs;
        Confirm({"Twice", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/",
                 m_pLocal->path()})(dialog);
    });
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY(LogHas(view, "550 No listing here"));
    QTRY_VERIFY(!view->IsBusy());
    // Kept to prove later that the second session runs on another connection and not on the one
    // still closing.
    std::uint64_t firstConnection = view->m_pControlSocket->Id();
    // Close, and while its QUIT is awaited, Connect again.
    When reconnect([view] { return LogLines(view).contains("QUIT"); },
                   [view] { view->m_pConnect->click(); });
    // Close sends QUIT and waits for its reply; during that wait the log shows QUIT and the
    // Connect click above fires.
    view->m_pConnect->click();
    // Checked without polling: the reconnect must already have happened before the Close click
    // returned.
    QVERIFY(reconnect.Done());
    QCOMPARE(dialogs, 2);
    // Two "550 No listing here" lines mean both logins ran to the end, the second while the first
    // QUIT was still pending.
    QTRY_COMPARE(LogLines(view).filter("550 No listing here").size(), 2);
    QTRY_VERIFY(!view->IsBusy());
    QVERIFY(view->m_pControlSocket != nullptr);
    QVERIFY(view->m_pControlSocket->Id() != firstConnection);
    QVERIFY(view->m_bConnected);
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Close"));
    QVERIFY(!view->IsBusy());
    view->m_pConnect->click();
    peer.Join();
    // The first connection received nothing after its 221, while the second received the QUIT of
    // the final Close.
    QCOMPARE(firstAfterQuit, std::string());
    QCOMPARE(secondReceived, std::string("QUIT\r\n"));
}

void TestSessionEndToEnd::serverClosingDuringLoginIsReported_data() {
    QTest::addColumn<QStringList>("replies");
    QTest::newRow("after the greeting") << QStringList{};
    QTest::newRow("after 331") << QStringList{"331 Password\r\n"};
}

void TestSessionEndToEnd::serverClosingDuringLoginIsReported() {
    QFETCH(QStringList, replies);
    LoopbackPeer peer;
    // Sends the greeting and the row's replies, each after reading one command, then reads one
    // more command and returns without answering it.
    peer.Run([replies](int fd) {
        LoopbackPeer::Send(fd, "220 Ready\r\n");
        for (const QString& reply : replies) {
            LoopbackPeer::ReadLine(fd);
            LoopbackPeer::Send(fd, reply.toStdString());
        }
        LoopbackPeer::ReadLine(fd);
    });
    ConnectDialogDriver driver(Confirm(
        {"Gone", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY(LogLines(view).contains("Connection closed by the server"));
    QTRY_COMPARE(frame.StatusPanes()->PaneText(0),
                 QStringLiteral("Connection closed by the server"));
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(view->m_pControlSocket == nullptr);
}

void TestSessionEndToEnd::loginFollowsTheAnswerToUser_data() {
    QTest::addColumn<QString>("userReply");
    QTest::addColumn<std::string>("received");
    QTest::addColumn<QString>("logged");
    // A 230 to USER skips PASS, so the login goes straight on to FEAT, CWD and the listing, and
    // QUIT comes from the Close click.
    QTest::newRow("230: no password wanted")
        << "230 Welcome, no password needed" << std::string("USER u\r\nFEAT\r\nCWD /\r\nPWD\r\nQUIT\r\n")
        << "250 Changed";
    // A 332 ends the attempt right after USER, with a log line that names the reason.
    QTest::newRow("332: account wanted")
        << "332 Need account" << std::string("USER u\r\n")
        << "Login failed: the server asks for an account, which Pelko does not support";
}

void TestSessionEndToEnd::loginFollowsTheAnswerToUser() {
    QFETCH(QString, userReply);
    QFETCH(std::string, received);
    QFETCH(QString, logged);
    std::string lines;
    LoopbackPeer peer;
    peer.Run([&lines, userReply](int fd) {
        LoopbackPeer::Send(fd, "220 Ready\r\n");
        lines += LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, userReply.toStdString() + "\r\n");
        // Answers until the client goes: rfind with position 0 is a prefix test, so CWD gets 250,
        // PWD gets 550 and any other command gets 221.
        for (std::string next = LoopbackPeer::ReadLine(fd); !next.empty();
             next = LoopbackPeer::ReadLine(fd)) {
            lines += next;
            LoopbackPeer::Send(fd, next.rfind("CWD", 0) == 0   ? "250 Changed\r\n"
                                   : next.rfind("PWD", 0) == 0 ? "550 No listing here\r\n"
                                                               : "221 Bye\r\n");
        }
    });
    ConnectDialogDriver driver(Confirm(
        {"Open", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY(LogLines(view).contains(logged));
    QTRY_VERIFY(!view->IsBusy());
    view->m_pConnect->click();
    peer.Join();
    QCOMPARE(lines, received);
    // In both rows no PASS is ever sent, so its masked form never reaches the log.
    QVERIFY(!LogLines(view).contains("PASS *****"));
}

void TestSessionEndToEnd::strayRepliesDoNotShiftLaterReplies() {
    std::string afterCwd;
    LoopbackPeer peer;
    peer.Run([&afterCwd](int fd) {
        LoopbackPeer::Send(fd, "220 Ready\r\n");
        LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, "331 Password\r\n");
        LoopbackPeer::ReadLine(fd);
        // Two unrequested 226 replies arrive with the 230; they must not be taken as the answers
        // to FEAT or CWD.
        LoopbackPeer::Send(fd, "230 Logged in\r\n226 done\r\n226 done\r\n");
        LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, "500 Unknown\r\n");
        LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, "250 Changed\r\n");
        LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, "550 No listing here\r\n");
        // Holds the next command after the refused listing, which should be the QUIT sent by
        // Close.
        afterCwd = LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, "221 Bye\r\n");
        LoopbackPeer::ReadToEnd(fd);
    });
    ConnectDialogDriver driver(Confirm(
        {"Stray", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY(LogHas(view, "550 No listing here"));
    QTRY_VERIFY(!view->IsBusy());
    const QStringList log = LogLines(view);
    // The reply logged right after CWD is its own 250, not one of the stray 226s.
    QCOMPARE(log.at(log.indexOf("CWD /") + 1), QStringLiteral("250 Changed"));
    QVERIFY(view->m_pControlSocket != nullptr);
    QVERIFY(LogLines(view).contains("226 done (unexpected reply)"));
    view->m_pConnect->click();
    peer.Join();
    QCOMPARE(afterCwd, std::string("QUIT\r\n"));
    // The stray replies did not break the connection: QUIT was sent without a send error.
    QVERIFY(!LogHas(view, "Error sending data"));
}

// Another service on the port, or none that speaks: the attempt ends by itself, not after
// the server's own time limit.
void TestSessionEndToEnd::greetingThatIsNoFtpReplyEndsTheAttempt_data() {
    // Each row pairs what the peer sends first with the expected log line and status pane text.
    QTest::addColumn<QByteArray>("greeting"); // empty: the server says nothing
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("status");
    QTest::newRow("SSH banner")
        << QByteArray("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n")
        << "The server speaks SSH, not FTP: this profile needs SFTP (SSH), or the server's FTP "
           "port"
        << "Not an FTP server";
    QTest::newRow("a web server")
        << QByteArray("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
        << "The server's greeting is not an FTP reply: is this the server's FTP port?"
        << "Not an FTP server";
    QTest::newRow("no greeting") << QByteArray()
                                 << "Connection closed: no greeting from the server within 3 s"
                                 << "Connection closed: no greeting from the server within 3 s";
}

void TestSessionEndToEnd::greetingThatIsNoFtpReplyEndsTheAttempt() {
    QFETCH(QByteArray, greeting);
    QFETCH(QString, logLine);
    QFETCH(QString, status);
    // A 3 second limit keeps the no-greeting row short; the expected message cites the same 3 s.
    CSettings().setValue("Options/Timeout", 3);
    std::string received = "not read";
    LoopbackPeer peer;
    peer.Run([&greeting, &received](int fd) {
        LoopbackPeer::Send(fd, greeting.toStdString());
        // Stays connected until the client closes, so the attempt can only end through the client.
        received = LoopbackPeer::ReadToEnd(fd); // holds the connection until the client goes
    });
    ConnectDialogDriver driver(Confirm(
        {"Other", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(view).contains(logLine), 15000);
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(view->m_pControlSocket == nullptr);
    QCOMPARE(frame.StatusPanes()->PaneText(0), status);
    peer.Join();
    // The client never sent a command, not even USER, to a peer that is not an FTP server.
    QCOMPARE(received, std::string()); // nothing was sent to it, not even USER
}

void TestSessionEndToEnd::longReplyIsCutInTheLogAndItsLastLineDecides_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("positive") << "250" << true;
    QTest::newRow("negative") << "550" << false;
}

void TestSessionEndToEnd::longReplyIsCutInTheLogAndItsLastLineDecides() {
    QFETCH(QString, code);
    QFETCH(bool, loggedIn);
    // Far more inner lines than the log shows, so both the cut and the count of lines left out are
    // exercised.
    constexpr int INNER_LINES = 40000;
    ScriptedServer script;
    // Only CWD gets the long reply: every line but the last is a continuation line, the code
    // followed by a hyphen, and "code last" ends it. Returning false leaves other commands to
    // ScriptedServer's own answers, such as the 257 checked at the end.
    script.answer = [code](int fd, const std::string& line) {
        if (line.rfind("CWD", 0) != 0)
            return false;
        std::string reply;
        for (int i = 0; i < INNER_LINES; ++i)
            reply += code.toStdString() + "-line " + std::to_string(i) + "\r\n";
        LoopbackPeer::Send(fd, reply + code.toStdString() + " last\r\n");
        return true;
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    ConnectDialogDriver driver(Confirm(
        {"Long", QString("127.0.0.1:%1").arg(peer.Port()), "u", "p", "/", m_pLocal->path()}));
    CMainFrame frame;
    CMainView* view = frame.View();
    QTRY_VERIFY_WITH_TIMEOUT(LogHas(view, code + " last"), 15000);
    QTRY_VERIFY(!view->IsBusy());

    QStringList shown;
    for (int i = 0; i < CReplyLogLimit::MAX_SHOWN; ++i)
        shown << code + "-line " + QString::number(i);
    // Lines read but not logged; were MAX_SHOWN 50, the marker would read "[39950 more lines of
    // this reply not shown]".
    const int leftOut = INNER_LINES - CReplyLogLimit::MAX_SHOWN;
    shown << QString("[%1 more lines of this reply not shown]").arg(leftOut) << code + " last";
    const QStringList log = LogLines(view);
    const qsizetype cwd = log.indexOf("CWD /");
    QVERIFY(cwd >= 0);
    // Right after CWD the log holds the first MAX_SHOWN inner lines, the marker and then the final
    // line.
    QCOMPARE(log.mid(cwd + 1, shown.size()), shown);
    // The whole reply was read: a positive one lets the login go on to the listing, whose
    // replies are its own; a negative one ends the login.
    QCOMPARE(view->m_pRetrieve->isEnabled(), loggedIn);
    QCOMPARE(view->m_pControlSocket != nullptr, loggedIn);
    // The whole long reply was consumed as one, so none of its lines was taken for a stray reply.
    QCOMPARE(log.filter("(unexpected reply)"), QStringList());
    if (loggedIn)
        QCOMPARE(log.at(log.indexOf("PWD") + 1), QStringLiteral("257 \"/\" is current"));
    view->m_pConnect->click();
    peer.Join();
}

// Creates the application object and runs every test slot of the class, with init and cleanup
// around each test function and each data row.
QTEST_MAIN(TestSessionEndToEnd)
#include "tst_session_e2e.moc"
