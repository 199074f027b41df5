/*
 * Tests the FTP control channel of CMainView and the pieces it uses. CReplyParser cuts received
 * bytes into lines and finds a reply's last line, IsPositiveReply judges that line, and
 * LogTextFromBytes makes server bytes printable for the log. Parser tests feed text straight in.
 * Socket tests give a LoopbackPeer a function to run on its side of the connection, while the view
 * connects its control socket to the peer's port and calls ReadReply, SendCommand or
 * DropControlSocket. Results are checked through the view's log lines, m_strReply, m_strStatus and
 * its socket pointer.
 */
#include "loopback_peer.h"
#include "when.h"

#include "platform/message_box.h"
#include "session/log_text.h"
#include "session/main_view.h"
#include "view_log.h"

#include <QtTest>
#include <sys/socket.h>

namespace {

// Connects the view's control socket to the peer.
void ConnectView(CMainView& view, const LoopbackPeer& peer) {
    // CreateControlSocket and Connect both report success as 0, and no error may be pending
    // afterwards.
    QCOMPARE(view.CreateControlSocket(), 0);
    QCOMPARE(view.m_pControlSocket->Connect("127.0.0.1", int(peer.Port())), 0);
    QCOMPARE(view.m_pControlSocket->m_nLastError, 0);
}

// Sends the text in one write, then waits for the client to close.
std::function<void(int)> SendText(std::string text) {
    // text is captured by value, so the function owns it after SendText returns. ReadToEnd keeps
    // the peer open until the client closes, so a close from the peer cannot end the reply early.
    return [text](int fd) {
        LoopbackPeer::Send(fd, text);
        LoopbackPeer::ReadToEnd(fd);
    };
}

// What the reader of one reply makes of exact received blocks: the lines it takes and logs,
// and the reply's last line, or nothing while the reply is incomplete.
struct ParsedReply {
    QStringList lines;
    std::optional<std::string> last;
};

// Stops at the first overflow and returns what it has. Example: with blocks "220-Welcome\r\n22"
// and "0 Ready\r\n", the first block yields "220-Welcome" and holds "22" until the second block
// completes "220 Ready", which ends the reply.
ParsedReply ParseReply(const QStringList& blocks) {
    CReplyParser parser;
    ParsedReply parsed;
    std::string line;
    for (const QString& block : blocks) {
        const std::string bytes = block.toStdString();
        if (parser.Append(bytes) != CReplyParser::Overflow::None)
            return parsed;
        // parsed.last is checked first, so once the reply has ended, no further lines are taken;
        // text after the end line stays in the parser.
        while (!parsed.last && parser.TakeLine(line)) {
            parsed.lines << QString::fromStdString(line);
            if (parser.EndsReply(line))
                parsed.last = line;
        }
    }
    return parsed;
}

} // namespace

class TestCommandChannel : public QObject {
    Q_OBJECT
private slots:
    void readsOneReply_data();
    void readsOneReply();
    void readsReplyThroughSocket();
    void keepsTextAfterReplyForNextRead();
    void boundsWhatTheServerSends_data();
    void boundsWhatTheServerSends();
    void cutsLongLineInLog();
    void endsConnectionFloodedWithoutLineEnd();
    void logsAndDropsUnexpectedReplies();
    void readsReplyFromQuickBlocks();
    void peerClosingEndsWait();
    void resetEndsWaitAndIsLogged();
    void droppingConnectionEndsWait();
    void logsCommandsAsSentAndMasksPassword();
    void masksPasswordOnSendFailure();
    void refusesArgumentWithLineBreak();
    void logTextEscapesWhatHidesOrReordersText_data();
    void logTextEscapesWhatHidesOrReordersText();
};

// The rows show that only a line of a code followed by a space or by its end closes a reply: "
// MDTM", "211-not the end" and "2110 neither" do not. Bare line feeds also end lines. "5" and
// codes 332 and 530 end a reply but are not positive.
void TestCommandChannel::readsOneReply_data() {
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("logged");
    QTest::addColumn<bool>("positive");
    QTest::addColumn<QString>("reply");
    QTest::newRow("single line") << QStringList{"220 Ready\r\n"} << QStringList{"220 Ready"} << true
                                 << "220 Ready";
    QTest::newRow("three lines in one block")
        << QStringList{"220-Welcome\r\n220-Second\r\n220 Ready\r\n"}
        << QStringList{"220-Welcome", "220-Second", "220 Ready"} << true << "220 Ready";
    QTest::newRow("split across blocks")
        << QStringList{"220-Welcome\r\n", "220 Ready\r\n"}
        << QStringList{"220-Welcome", "220 Ready"} << true << "220 Ready";
    QTest::newRow("split inside the code")
        << QStringList{"220-Welcome\r\n22", "0 Ready\r\n"}
        << QStringList{"220-Welcome", "220 Ready"} << true << "220 Ready";
    QTest::newRow("split inside the line end")
        << QStringList{"230 Logged in\r", "\n"} << QStringList{"230 Logged in"} << true
        << "230 Logged in";
    QTest::newRow("three characters")
        << QStringList{"226\r\n"} << QStringList{"226"} << true << "226";
    QTest::newRow("short line") << QStringList{"5\r\n"} << QStringList{"5"} << false << "5";
    QTest::newRow("331") << QStringList{"331 Password required\r\n"}
                         << QStringList{"331 Password required"} << true << "331 Password required";
    QTest::newRow("350") << QStringList{"350 Ready for RNTO\r\n"}
                         << QStringList{"350 Ready for RNTO"} << true << "350 Ready for RNTO";
    QTest::newRow("332") << QStringList{"332 Need account\r\n"} << QStringList{"332 Need account"}
                         << false << "332 Need account";
    QTest::newRow("530") << QStringList{"530 Login incorrect\r\n"}
                         << QStringList{"530 Login incorrect"} << false << "530 Login incorrect";
    QTest::newRow("150") << QStringList{"150 Opening\r\n"} << QStringList{"150 Opening"} << true
                         << "150 Opening";
    QTest::newRow("250") << QStringList{"250 OK\r\n"} << QStringList{"250 OK"} << true << "250 OK";
    QTest::newRow("RFC 959 inner lines")
        << QStringList{"211-Features:\r\n MDTM\r\n211-not the end\r\n2110 neither\r\n211 End\r\n"}
        << QStringList{"211-Features:", " MDTM", "211-not the end", "2110 neither", "211 End"}
        << true << "211 End";
    QTest::newRow("end line in next block of many")
        << QStringList{"220-a\r\n220-b\r\n", "220-c\r\n", "220 d\r\n"}
        << QStringList{"220-a", "220-b", "220-c", "220 d"} << true << "220 d";
    QTest::newRow("bare line feeds")
        << QStringList{"220-x\n220 y\n"} << QStringList{"220-x", "220 y"} << true << "220 y";
}

void TestCommandChannel::readsOneReply() {
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, logged);
    QFETCH(bool, positive);
    QFETCH(QString, reply);
    const ParsedReply parsed = ParseReply(chunks);
    QCOMPARE(parsed.lines, logged);
    QVERIFY(parsed.last.has_value());
    QCOMPARE(QString::fromStdString(*parsed.last), reply);
    QCOMPARE(IsPositiveReply(*parsed.last), positive);
}

void TestCommandChannel::readsReplyThroughSocket() {
    LoopbackPeer peer;
    // The escape byte reaches the log as the text "\x1b", not as a control character.
    peer.Run(SendText("220-Welcome\r\n220-\x1b[2J\r\n220 Ready\r\n"));
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(view.ReadReply());
    QCOMPARE(LogLines(&view), (QStringList{"220-Welcome", "220-\\x1b[2J", "220 Ready"}));
    QCOMPARE(view.m_strReply, std::string("220 Ready"));
    view.DropControlSocket();
}

// Both replies arrive in one write; the second ReadReply is answered from the text kept after the
// first reply's end.
void TestCommandChannel::keepsTextAfterReplyForNextRead() {
    LoopbackPeer peer;
    peer.Run(SendText("150 Opening data connection\r\n226 Transfer complete\r\n"));
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(view.ReadReply());
    QCOMPARE(view.m_strReply, std::string("150 Opening data connection"));
    QVERIFY(view.ReadReply());
    QCOMPARE(view.m_strReply, std::string("226 Transfer complete"));
    QCOMPARE(LogLines(&view).size(), 2);
    view.DropControlSocket();
}

void TestCommandChannel::readsReplyFromQuickBlocks() {
    LoopbackPeer peer;
    peer.Run([](int fd) {
        LoopbackPeer::Send(fd, "230-First\r\n");
        LoopbackPeer::Send(fd, "230-Second\r\n");
        LoopbackPeer::Send(fd, "230 Third\r\n");
        LoopbackPeer::ReadToEnd(fd);
    });
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(view.ReadReply());
    QCOMPARE(LogLines(&view), (QStringList{"230-First", "230-Second", "230 Third"}));
    view.DropControlSocket();
}

void TestCommandChannel::peerClosingEndsWait() {
    LoopbackPeer peer;
    // The peer sends a reply that never ends and then returns. ReadReply fails and marks the view
    // disconnected but keeps the socket, and a second ReadReply also fails.
    peer.Run([](int fd) { LoopbackPeer::Send(fd, "220-Welcome\r\n"); });
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(!view.ReadReply());
    QVERIFY(!view.m_bConnected);
    QVERIFY(view.m_pControlSocket != nullptr); // closed by the server, not by us
    QCOMPARE(LogLines(&view), QStringList{"220-Welcome"});
    QVERIFY(!view.ReadReply());
    view.DropControlSocket();
}

void TestCommandChannel::resetEndsWaitAndIsLogged() {
    LoopbackPeer peer;
    peer.Run([](int fd) {
        LoopbackPeer::Send(fd, "220-Welcome\r\n");
        // The peer waits for the NOOP that poke sends once the log shows the line. SO_LINGER with
        // a zero timeout then makes the close that follows a reset instead of a normal end.
        LoopbackPeer::ReadLine(fd); // the client has read the line: now reset
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    });
    CMainView view;
    ConnectView(view, peer);
    When poke([&view] { return LogLines(&view).contains("220-Welcome"); },
              [&view] { QCOMPARE(view.m_pControlSocket->QueueSend(6, "NOOP\r\n"), SOCKET_DONE); });
    QVERIFY(!view.ReadReply());
    QCOMPARE(LogLines(&view),
             (QStringList{"220-Welcome",
                          "Connection to the server lost ( WinSock error 10054: Connection reset "
                          "by peer)"}));
    QCOMPARE(view.m_strStatus, QStringLiteral("Connection to the server lost"));
    view.DropControlSocket();
}

void TestCommandChannel::droppingConnectionEndsWait() {
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    CMainView view;
    ConnectView(view, peer);
    // The drop runs from the event loop 100 ms into ReadReply's wait, and leaves the socket
    // pointer null.
    QTimer::singleShot(100, &view, [&view] { view.DropControlSocket(); });
    QVERIFY(!view.ReadReply());
    QVERIFY(view.m_pControlSocket == nullptr);
}

void TestCommandChannel::logsCommandsAsSentAndMasksPassword() {
    std::vector<std::string> received;
    LoopbackPeer peer;
    // The peer reads each command before answering it, so replies come only after their commands.
    // Join comes before received is read, since the peer's function fills it.
    peer.Run([&received](int fd) {
        LoopbackPeer::Send(fd, "220 Ready\r\n");
        for (const char* reply : {"331 Password\r\n", "230 In\r\n"}) {
            received.push_back(LoopbackPeer::ReadLine(fd));
            LoopbackPeer::Send(fd, reply);
        }
        LoopbackPeer::ReadToEnd(fd);
    });
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(view.ReadReply());
    view.SendCommand("USER ", "anna");
    QVERIFY(view.ReadReply());
    view.SendCommand("PASS ", "top secret");
    QVERIFY(view.ReadReply());
    view.DropControlSocket();
    peer.Join();
    QCOMPARE(received, (std::vector<std::string>{"USER anna\r\n", "PASS top secret\r\n"}));
    // Commands are logged as sent, but the PASS argument becomes five asterisks; here the
    // 10-character "top secret" shows as "*****".
    QCOMPARE(LogLines(&view),
             (QStringList{"220 Ready", "USER anna", "331 Password", "PASS *****", "230 In"}));
}

void TestCommandChannel::masksPasswordOnSendFailure() {
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    CMainView view;
    ConnectView(view, peer);
    view.SendCommand("PASS ", "top secret");
    view.DropControlSocket(); // the queued line comes back as a send failure
    // The send failure is logged later, from the event loop, so QTRY_COMPARE polls for it; the
    // password stays masked there too.
    QTRY_COMPARE(LogLines(&view), QStringList{"Error sending data (PASS *****)"});
    QCOMPARE(view.m_strStatus, QStringLiteral("Error sending data (PASS *****)"));
}

void TestCommandChannel::refusesArgumentWithLineBreak() {
    std::string received;
    LoopbackPeer peer;
    peer.Run([&received](int fd) { received = LoopbackPeer::ReadToEnd(fd); });
    CMainView view;
    ConnectView(view, peer);
    // An argument with a line break is refused, so the CWD and DELE text must never reach the
    // peer. The NOOP with an empty argument that follows is still sent, and the peer's received
    // text holds only that line.
    view.SendCommand("CWD ", "docs\r\nDELE important.txt");
    QVERIFY(!view.ReadReply());
    QCOMPARE(LogLines(&view), QStringList{"Command not sent: its argument contains a line break"});
    view.SendCommand("NOOP", "");
    QTRY_VERIFY(LogLines(&view).contains("NOOP"));
    view.DropControlSocket();
    peer.Join();
    QCOMPARE(received, std::string("NOOP\r\n"));
}

void TestCommandChannel::boundsWhatTheServerSends_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("overflow");
    QTest::addColumn<int>("linesKept");
    QTest::addColumn<int>("firstLineLength");
    QTest::addColumn<bool>("firstLineCut");
    const auto overflow = [](CReplyParser::Overflow o) { return static_cast<int>(o); };
    // The limits show through the rows: an 8192-byte line is kept whole; a 200,000-character line
    // is cut to 8192 with the cut flag set, and the following line is kept; 52,428,800 bytes
    // without a line end give EndlessLine; 1,000,000 bytes of 10-byte replies give TooMuchUnread,
    // with "226 done" (8 bytes) first and -1 skipping the line count.
    QTest::newRow("line just at the limit")
        << std::string(8192, 'x') + "\r\n"
        << 1000 << overflow(CReplyParser::Overflow::None) << 1 << 8192 << false;
    QTest::newRow("200,000-character line")
        << "220 " + std::string(200000, 'y') + "\r\n220 next\r\n"
        << 4096 << overflow(CReplyParser::Overflow::None) << 2 << 8192 << true;
    QTest::newRow("50 MiB without a line end")
        << std::string(50u << 20, 'z') << 65536 << overflow(CReplyParser::Overflow::EndlessLine)
        << 0 << 0 << false;
    std::string flood;
    for (int i = 0; i < 100000; ++i)
        flood += "226 done\r\n";
    QTest::newRow("flood of short replies")
        << flood << 65536 << overflow(CReplyParser::Overflow::TooMuchUnread) << -1 << 8 << false;
}

void TestCommandChannel::boundsWhatTheServerSends() {
    QFETCH(std::string, text);
    QFETCH(int, blockSize);
    QFETCH(int, overflow);
    QFETCH(int, linesKept);
    QFETCH(int, firstLineLength);
    QFETCH(bool, firstLineCut);
    CReplyParser parser;
    CReplyParser::Overflow result = CReplyParser::Overflow::None;
    std::size_t largest = 0;
    // Blocks are fed until the first overflow, and largest records the peak buffered size so it
    // can be checked against the bound.
    for (std::size_t at = 0; at < text.size() && result == CReplyParser::Overflow::None;
         at += std::size_t(blockSize)) {
        result = parser.Append(std::string_view(text).substr(at, std::size_t(blockSize)));
        largest = std::max(largest, parser.BufferedSize());
    }
    QCOMPARE(static_cast<int>(result), overflow);
    // What is kept never grows with what the server sends.
    QVERIFY(largest <= CReplyParser::MAX_UNREAD + CReplyParser::MAX_LINE + 64);
    std::string line;
    bool cut = false;
    int lines = 0;
    // This TakeLine overload also reports whether the line was shortened.
    while (parser.TakeLine(line, cut)) {
        if (lines == 0) {
            QCOMPARE(int(line.size()), firstLineLength);
            QCOMPARE(cut, firstLineCut);
        }
        ++lines;
    }
    if (linesKept >= 0)
        QCOMPARE(lines, linesKept);
}

void TestCommandChannel::cutsLongLineInLog() {
    LoopbackPeer peer;
    peer.Run(SendText("220 " + std::string(200000, 'y') + "\r\n"));
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(view.ReadReply());
    const QStringList log = LogLines(&view);
    QCOMPARE(log.size(), 1);
    QVERIFY(log.first().startsWith("220 yyy"));
    // The log marks the cut line, while m_strReply keeps exactly its first 8192 bytes.
    QVERIFY(log.first().endsWith(" [line cut: longer than 8192 bytes]"));
    QCOMPARE(view.m_strReply.size(), std::size_t(8192));
    view.DropControlSocket();
}

void TestCommandChannel::endsConnectionFloodedWithoutLineEnd() {
    std::size_t sent = 0;
    LoopbackPeer peer;
    peer.Run([&sent](int fd) {
        // MSG_NOSIGNAL keeps a send to a closed client from raising SIGPIPE and ending the test
        // process.
        const std::string block(1 << 16, 'z');
        // Stops once the client has closed: the send then fails.
        while (sent < (std::size_t(50) << 20) &&
               ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0)
            sent += block.size();
    });
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(!view.ReadReply());
    QVERIFY(view.m_pControlSocket == nullptr);
    QCOMPARE(LogLines(&view),
             QStringList{"Connection closed: the server sent a line longer than 1 MiB"});
    peer.Join();
    // Sending less than 50 MiB shows the client closed the connection early, once the line passed
    // its limit.
    QVERIFY(sent < (std::size_t(50) << 20));
}

void TestCommandChannel::logsAndDropsUnexpectedReplies() {
    std::string received;
    LoopbackPeer peer;
    peer.Run([&received](int fd) {
        // Three stray reply lines follow the 230 before any command is sent. The expected log
        // places them, each tagged "(unexpected reply)", before "CWD /", and ReadReply then
        // returns the 250 reply.
        LoopbackPeer::Send(fd, "230 In\r\n226 done\r\n226-stray\r\n226 done\r\n");
        received = LoopbackPeer::ReadLine(fd);
        LoopbackPeer::Send(fd, "250 Changed\r\n");
        LoopbackPeer::ReadToEnd(fd);
    });
    CMainView view;
    ConnectView(view, peer);
    QVERIFY(view.ReadReply());
    // Waits until the view has noticed that more data arrived after the first reply.
    QTRY_VERIFY(view.m_bControlData);
    view.SendCommand("CWD ", "/");
    QVERIFY(view.ReadReply());
    QCOMPARE(view.m_strReply, std::string("250 Changed"));
    QCOMPARE(LogLines(&view),
             (QStringList{"230 In", "226 done (unexpected reply)", "226-stray (unexpected reply)",
                          "226 done (unexpected reply)", "CWD /", "250 Changed"}));
    view.DropControlSocket();
    peer.Join();
    QCOMPARE(received, std::string("CWD /\r\n"));
}

void TestCommandChannel::logTextEscapesWhatHidesOrReordersText_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // Each character between two letters, as a server would send it: escaped or shown as it is.
    const auto character = [](char16_t code, const QString& shown) {
        const QByteArray bytes = "a" + QString(QChar(code)).toUtf8() + "b";
        QTest::addRow("U+%04X", unsigned(code)) << bytes << "a" + shown + "b";
    };
    for (const char16_t code : {0x80,   0x85,   0x9B,   0x9F,   0x061C, 0x200B, 0x200C, 0x200D,
                                0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D,
                                0x202E, 0x2060, 0x2066, 0x2067, 0x2068, 0x2069, 0xFEFF})
        character(code, QStringLiteral("\\u%1").arg(unsigned(code), 4, 16, QLatin1Char('0')));
    // These code points must appear unchanged.
    for (const char16_t code : {0x7E, 0xA0, 0xE9, 0x200A, 0x2010, 0x202F, 0x205F, 0xFFFD})
        character(code, QString(QChar(code)));
    // The literal is split because hex escapes are greedy and 'b' is a hex digit, which would
    // otherwise join the escape; the same holds for the splits below.
    QTest::newRow("U+1F600") << QByteArray("a\xf0\x9f\x98\x80"
                                           "b")
                             << "a\U0001F600b";
    // The explicit length of 3 keeps the NUL byte, which would otherwise end the C string.
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << "a\\x00b";
    QTest::newRow("escape sequence") << QByteArray("a\x1b[2Jb") << "a\\x1b[2Jb";
    QTest::newRow("tab") << QByteArray("a\tb") << "a\\x09b";
    QTest::newRow("DEL") << QByteArray("a\x7f"
                                       "b")
                         << "a\\x7fb";
    QTest::newRow("name reversed by U+202E") << QByteArray("226 \xe2\x80\xae"
                                                           "exe.live")
                                             << "226 \\u202eexe.live";
    QTest::newRow("byte order mark first") << QByteArray("\xef\xbb\xbf"
                                                         "220 x")
                                           << "\\ufeff220 x";
    // A byte that is not valid UTF-8 becomes U+FFFD. A truncated two-byte tail gives two of them,
    // and a lone 0x9b byte is not read as a control character.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9") << "caf\uFFFD";
    QTest::newRow("lone C1 byte is no control") << QByteArray("a\x9b"
                                                              "b")
                                                << "a\uFFFDb";
    QTest::newRow("cut sequence at the end") << QByteArray("a\xe2\x80") << "a\uFFFD\uFFFD";
}

void TestCommandChannel::logTextEscapesWhatHidesOrReordersText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // The string_view is given an explicit size, so embedded NUL bytes reach the function.
    QCOMPARE(LogTextFromBytes(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
             shown);
}

QTEST_MAIN(TestCommandChannel)
#include "tst_command_channel.moc"
