#include "file_bytes.h"
#include "ftp_server_process.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "loopback_peer.h"
#include "scripted_ftp_server.h"
#include "when.h"

#include "app/main_frame.h"
#include "filelist/file_list_view.h"
#include "platform/message_box.h"
#include "platform/replaceable_dialog.h"
#include "platform/settings.h"
#include "queue/exists_dialog.h"
#include "session/main_view.h"
#include "view_log.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <future>
#include <map>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drops the data onto the list as a drag that ends there does; whether the list took it.
bool DropOnto(CFileListView* list, QMimeData* data) {
    const QPointF point = list->viewport()->rect().center();
    QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(point, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    return drop.isAccepted();
}

// Lets this process write no file beyond limit bytes (writes then fail with EFBIG instead of
// raising SIGXFSZ) for as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = nullptr;
};

// How many threads of this process bear the name.
int ThreadsNamed(const QByteArray& name) {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// Text as a retrieve in ASCII writes it: every CR dropped, every LF written as CR LF.
QByteArray LocalText(const QByteArray& bytes) {
    QByteArray text = bytes;
    text.replace('\r', QByteArray());
    return text.replace('\n', "\r\n");
}

} // namespace

class TestTransferEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsTheServerDirectory();
    void retrievesWithTheChosenType_data();
    void retrievesWithTheChosenType();
    void retrievesSelectionInOrder();
    void sendsFilesAndFolders();
    void sendsLargeFilesUnchanged_data();
    void sendsLargeFilesUnchanged();
    void sendFailsWhenTheLocalFileShrinks();
    void closeDuringSendEndsIt_data();
    void closeDuringSendEndsIt();
    void scriptedRetrieves_data();
    void scriptedRetrieves();
    void retrievesLargeFiles_data();
    void retrievesLargeFiles();
    void closeDuringRetrieveEndsIt_data();
    void closeDuringRetrieveEndsIt();
    void refusedStartsSayWhy_data();
    void refusedStartsSayWhy();
    void sendEndsOnAReplyInsteadOfData();
    void silentServerEndsTheTransfer_data();
    void silentServerEndsTheTransfer();
    void retrievesNameThatIsNotUtf8();
    void dragsTransferBetweenLists();

private:
    // Starts Pelko, logged in to the server at port with the local folder, after its listing.
    CMainView* LogIn(quint16 port) {
        m_pWindow = std::make_unique<LoggedInWindow>();
        return m_pWindow->LogIn(port, QStringLiteral("/"), m_pLocal->path());
    }

    // After Close, Exit or the server ended an operation: nothing waits, and the session or
    // the window is gone.
    static void ExpectEndedBy(CMainView* view, const QString& ending) {
        QVERIFY(!view->IsBusy());
        QVERIFY(view->m_pDataSocket == nullptr);
        if (ending == "exit") {
            QTRY_VERIFY(!view->window()->isVisible());
        } else {
            QVERIFY(view->m_pControlSocket == nullptr);
            QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
        }
    }

    // Logged in with a large big.bin and a small next.bin to send in the local folder.
    CMainView* LogInToSend(quint16 port) {
        if (!WriteFile(m_pLocal->filePath("big.bin"), RandomBytes(64 << 20)) ||
            !WriteFile(m_pLocal->filePath("next.bin"), "next!"))
            return nullptr;
        CMainView* view = LogIn(port);
        if (view)
            view->RefreshLocalList();
        return view;
    }

    QTemporaryDir* m_pLocal = nullptr;
    std::unique_ptr<LoggedInWindow> m_pWindow;
    QStringList m_messages;
    QStringList m_existsQuestions;
};

void TestTransferEndToEnd::init() {
    CSettings().clear();
    m_pLocal = new QTemporaryDir;
    m_messages.clear();
    SetMessageBoxHandler([this](const QString& text, const QString&) { m_messages << text; });
    // These transfers replace the files they meet, as the user's answer would have them do.
    DialogReplacement<ExistsDialogReplacement>() = [this](const ExistsQuestion& question) {
        m_existsQuestions << question.m_strTarget;
        return ExistsAnswer{ExistsAction::Overwrite, false};
    };
}

void TestTransferEndToEnd::cleanup() {
    m_pWindow.reset();
    SetMessageBoxHandler({});
    DialogReplacement<ExistsDialogReplacement>() = {};
    m_existsQuestions.clear();
    delete m_pLocal;
}

void TestTransferEndToEnd::listsTheServerDirectory() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QDir root(server.Root());
    QVERIFY(WriteFile(root.filePath("name with blanks.txt"), "abc"));
    QVERIFY(root.mkdir("folder"));
    QVERIFY(QFile::link("name with blanks.txt", root.filePath("link")));
    QFile big(root.filePath("big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(Q_INT64_C(5368709120)));
    big.close();
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    std::map<std::string, RemoteFileItem> rows;
    for (int row = 0; row < view->m_pRemoteItems->rowCount(); ++row)
        rows[view->m_pRemoteItems->At(row).m_strName] = view->m_pRemoteItems->At(row);
    QCOMPARE(rows.size(), std::size_t(5));
    QCOMPARE(rows["big.bin"].m_nSize, std::uint64_t(5368709120));
    QCOMPARE(rows["name with blanks.txt"].m_nSize, std::uint64_t(3));
    QCOMPARE(rows["folder"].m_nKind, KIND_DIRECTORY);
    // The server's MLSD gives the facts of the file that a link leads to.
    QCOMPARE(rows["link"].m_nKind, KIND_FILE);
    QCOMPARE(rows["link"].m_nSize, std::uint64_t(3));
    QVERIFY(rows.count(".."));
    view->OnRemoteRefresh();
    QCOMPARE(view->m_pRemoteDirBox->count(), 1);
    QCOMPARE(view->m_pRemoteDirBox->currentText(), QStringLiteral("/"));
    QCOMPARE(view->m_pRemoteItems->rowCount(), 5);
}

void TestTransferEndToEnd::retrievesWithTheChosenType_data() {
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("autoType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    // pyftpdlib sends text with CR LF line ends; Pelko drops every CR and writes LF as CR LF.
    QTest::newRow("Auto, readme.txt") << true << true << "readme.txt"
                                      << "TYPE A";
    QTest::newRow("Auto, mytxt") << true << true << "mytxt"
                                 << "TYPE A";
    QTest::newRow("Auto, NOTES.TXT") << true << true << "NOTES.TXT"
                                     << "TYPE I";
    QTest::newRow("Auto, notes.text") << true << true << "notes.text"
                                      << "TYPE I";
    QTest::newRow("Binary, readme.txt") << true << false << "readme.txt"
                                        << "TYPE I";
    QTest::newRow("Ascii, data.bin") << false << true << "data.bin"
                                     << "TYPE A";
}

void TestTransferEndToEnd::retrievesWithTheChosenType() {
    QFETCH(bool, binary);
    QFETCH(bool, autoType);
    QFETCH(QString, name);
    QFETCH(QString, type);
    const QByteArray content("a\r\nb\rc\nd\0e\n", 11);
    FtpServerProcess server;
    QVERIFY(server.Start());
    QVERIFY(WriteFile(QDir(server.Root()).filePath(name), content));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    binary ? view->OnBinary() : view->OnAscii();
    if (view->m_bAuto != autoType)
        view->OnAuto();
    RetrieveRows(view, {name.toUtf8()});
    QCOMPARE(view->m_strStatus, QStringLiteral("Transfer complete."));
    const QStringList commands = server.Commands();
    const int retr = commands.indexOf("RETR " + name);
    QVERIFY(retr > 1);
    QCOMPARE(commands.at(retr - 2), type);
    const QByteArray expected = type == "TYPE I" ? content : QByteArray("a\r\nbc\r\nd\0e\r\n", 12);
    QCOMPARE(ReadFile(m_pLocal->filePath(name)), expected);
}

void TestTransferEndToEnd::retrievesSelectionInOrder() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QDir root(server.Root());
    const QByteArray big = RandomBytes(3 * 1024 * 1024 + 17);
    QVERIFY(WriteFile(root.filePath("a.bin"), big));
    QVERIFY(WriteFile(root.filePath("c.bin"), "third"));
    QVERIFY(WriteFile(root.filePath("empty.bin"), ""));
    QVERIFY(root.mkdir("b-folder"));
    QVERIFY(WriteFile(m_pLocal->filePath("c.bin"), "old content"));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    view->OnBinary();
    RetrieveRows(view, {"a.bin", "b-folder", "c.bin", "empty.bin"});
    QCOMPARE(ReadFile(m_pLocal->filePath("a.bin")), big);
    QCOMPARE(ReadFile(m_pLocal->filePath("c.bin")), QByteArray("third"));
    QVERIFY(QFileInfo(m_pLocal->filePath("empty.bin")).isFile());
    QCOMPARE(QFileInfo(m_pLocal->filePath("empty.bin")).size(), 0);
    QVERIFY(QFileInfo(m_pLocal->filePath("b-folder")).isDir());
    QCOMPARE(Matching(server.Commands(), "RETR "),
             (QStringList{"RETR a.bin", "RETR c.bin", "RETR empty.bin"}));
    // The file that was there is replaced only after the question.
    QCOMPARE(m_existsQuestions, QStringList{m_pLocal->filePath("c.bin")});
    QCOMPARE(view->m_strStatus, QStringLiteral("Transfer complete."));
    // The retrieved files show in the local list.
    bool listed = false;
    for (int row = 0; row < view->m_pLocalItems->rowCount(); ++row)
        listed = listed || view->m_pLocalItems->At(row).m_strName == "a.bin";
    QVERIFY(listed);
}

void TestTransferEndToEnd::sendsFilesAndFolders() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QByteArray big = RandomBytes(600 * 1024 + 3);
    QVERIFY(WriteFile(m_pLocal->filePath("big.bin"), big));
    QVERIFY(WriteFile(m_pLocal->filePath("empty.bin"), ""));
    QVERIFY(WriteFile(m_pLocal->filePath("text.txt"), "line\r\nline\n"));
    QVERIFY(WriteFile(m_pLocal->filePath("z-after.bin"), "after"));
    QVERIFY(QDir(m_pLocal->path()).mkdir("m-folder"));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    view->RefreshLocalList();
    view->OnBinary();
    SendRows(view, {"big.bin", "empty.bin", "text.txt"});
    const QDir root(server.Root());
    QCOMPARE(ReadFile(root.filePath("big.bin")), big);
    QCOMPARE(ReadFile(root.filePath("empty.bin")), QByteArray());
    QCOMPARE(ReadFile(root.filePath("text.txt")), QByteArray("line\r\nline\n"));
    QCOMPARE(Matching(server.Commands(), "MLSD").size(), 2); // login, then after the send
    QCOMPARE(view->m_pRemoteItems->rowCount(), 4);
    QVERIFY(m_existsQuestions.isEmpty());

    SendRows(view, {"big.bin", "m-folder", "z-after.bin"});
    QCOMPARE(m_existsQuestions, QStringList{"big.bin"});
    QVERIFY(QFileInfo(root.filePath("m-folder")).isDir());
    QCOMPARE(ReadFile(root.filePath("z-after.bin")), QByteArray("after"));
    QCOMPARE(Matching(server.Commands(), "MLSD").size(), 3);
}

void TestTransferEndToEnd::sendsLargeFilesUnchanged_data() {
    QTest::addColumn<bool>("text"); // TYPE A: the file's bytes go out as they are all the same
    QTest::addColumn<bool>("passive");
    QTest::newRow("binary") << false << false;
    QTest::newRow("binary, passive") << false << true;
    QTest::newRow("ASCII type") << true << false;
}

// Large enough that the file goes out in many pieces while the server takes it.
void TestTransferEndToEnd::sendsLargeFilesUnchanged() {
    QFETCH(bool, text);
    QFETCH(bool, passive);
    QByteArray content = RandomBytes(24 << 20);
    if (text) {
        // Lines ending in CR LF and in LF, lone CRs and NULs: what the server makes of them
        // shows whether Pelko changed any.
        const char alphabet[] = "abc\r\n\n\r\0xyz";
        for (char& byte : content)
            byte = alphabet[uchar(byte) % (sizeof(alphabet) - 1)];
    }
    FtpServerProcess server;
    QVERIFY(server.Start());
    QVERIFY(WriteFile(m_pLocal->filePath("big.dat"), content));
    m_pWindow = std::make_unique<LoggedInWindow>();
    CMainView* view = m_pWindow->LogIn(server.Port(), "/", m_pLocal->path(), passive);
    QVERIFY(view);
    text ? view->OnAscii() : view->OnBinary();
    SendRows(view, {"big.dat"});
    QCOMPARE(Matching(LogLines(view), "Transfer of").size(), 0);
    const QStringList commands = server.Commands();
    QCOMPARE(commands.at(commands.indexOf("STOR big.dat") - 1), text ? "TYPE A" : "TYPE I");
    // pyftpdlib stores an ASCII upload with its CR LF line ends as LF.
    const QByteArray stored = text ? QByteArray(content).replace("\r\n", "\n") : content;
    QVERIFY(ReadFile(QDir(server.Root()).filePath("big.dat")) == stored);
    QCOMPARE(view->m_nBytesSent, std::uint64_t(content.size()));
}

// The local file loses its end while it is sent: the transfer fails and says why, and the
// session goes on with the next file.
void TestTransferEndToEnd::sendFailsWhenTheLocalFileShrinks() {
    ScriptedServer script;
    std::promise<void> shrunk;
    std::string after;
    int bigEnd = -1; // how the data of big.bin ended: 0 for its end, else the errno
    script.store = [&](int fd, const sockaddr_in& port, const std::string& name) {
        LoopbackPeer::Send(fd, "150 Go ahead\r\n");
        const int data = ScriptedServer::ConnectTo(port);
        if (name != "big.bin") {
            after = LoopbackPeer::ReadToEnd(data);
        } else { // takes nothing until the file has shrunk, then all there is
            shrunk.get_future().wait();
            char buffer[65536];
            ssize_t count = 0;
            while ((count = ::recv(data, buffer, sizeof(buffer), 0)) > 0) {
            }
            bigEnd = count == 0 ? 0 : errno;
        }
        ::close(data);
        LoopbackPeer::Send(fd, "226 Done\r\n");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    CMainView* view = LogInToSend(peer.Port()); // far more than the connection holds
    QVERIFY(view);
    const QString path = m_pLocal->filePath("big.bin");
    When shrink([view] { return view->m_nBytesSent > 0; },
                [&shrunk, path] {
                    QFile::resize(path, 1000);
                    shrunk.set_value();
                });
    SendRows(view, {"big.bin", "next.bin"});
    QVERIFY(shrink.Done());
    QVERIFY(!view->IsBusy());
    const QStringList log = LogLines(view);
    QVERIFY2(log.contains(
                 "Transfer of big.bin failed (the local file became shorter while it was sent)"),
             qPrintable(log.join('\n')));
    QCOMPARE(log.filter("Transfer of").size(), 1);
    view->m_pConnect->click();
    peer.Join();
    QCOMPARE(after, std::string("next!"));
    // The server sees a cut connection, not the end of a complete file.
    QCOMPARE(bigEnd, ECONNRESET);
}

void TestTransferEndToEnd::closeDuringSendEndsIt_data() {
    QTest::addColumn<QString>("ending"); // "close" or "exit"
    QTest::newRow("Close") << "close";
    QTest::newRow("Exit") << "exit";
}

// Close or Exit while the file goes out: the send thread stops, the session ends and the rest
// of the selection is not tried.
void TestTransferEndToEnd::closeDuringSendEndsIt() {
    QFETCH(QString, ending);
    ScriptedServer script;
    std::string afterClose = "not read";
    script.store = [&afterClose](int fd, const sockaddr_in& port, const std::string&) {
        LoopbackPeer::Send(fd, "150 Go ahead\r\n");
        const int data = ScriptedServer::ConnectTo(port);
        afterClose = LoopbackPeer::ReadToEnd(fd); // takes no data: the send never ends itself
        ::close(data);
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    CMainView* view = LogInToSend(peer.Port());
    QVERIFY(view);
    int sendThreads = 0;
    When close([view] { return view->m_nBytesSent > 0; },
               [view, ending, &sendThreads] {
                   sendThreads = ThreadsNamed("pelko-send");
                   (ending == "exit" ? view->m_pExit : view->m_pConnect)->click();
               });
    SendRows(view, {"big.bin", "next.bin"});
    QVERIFY(close.Done());
    QCOMPARE(sendThreads, 1);
    QCOMPARE(ThreadsNamed("pelko-send"), 0);
    ExpectEndedBy(view, ending);
    if (QTest::currentTestFailed())
        return;
    const QStringList log = LogLines(view);
    QVERIFY2(log.contains("Transfer of big.bin failed (closed by the user)"),
             qPrintable(log.join('\n')));
    QVERIFY(log.contains("Stopped: 1 more file not transferred"));
    m_pWindow.reset();
    peer.Join();
    QCOMPARE(afterClose, std::string()); // a reader waited, so Close sent no QUIT
    QCOMPARE(std::count(script.received.begin(), script.received.end(), "STOR next.bin"), 0);
}

void TestTransferEndToEnd::scriptedRetrieves_data() {
    QTest::addColumn<QString>("behaviour");
    QTest::addColumn<QByteArray>("localAfter");
    QTest::addColumn<bool>("completed");
    QTest::newRow("RETR refused keeps the local file")
        << "refuse" << QByteArray("keep me") << false;
    QTest::newRow("150 and 226 in one read") << "together" << QByteArray("payload") << true;
    QTest::newRow("226 before the end of the data") << "early226" << QByteArray("payload") << true;
    QTest::newRow("data connection reset midway keeps the local file")
        << "reset" << QByteArray("keep me") << false;
    QTest::newRow("foreign connection first") << "foreign" << QByteArray("payload") << true;
}

void TestTransferEndToEnd::scriptedRetrieves() {
    QFETCH(QString, behaviour);
    QFETCH(QByteArray, localAfter);
    QFETCH(bool, completed);
    const std::string how = behaviour.toStdString();
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 7 Jan 01 2020 file.bin\r\n"
                     "-rw-r--r-- 1 u g 5 Jan 01 2020 next.bin\r\n";
    script.retrieve = [how](int fd, const sockaddr_in& port, const std::string& name) {
        if (name == "next.bin") {
            ScriptedServer::SendOverData(fd, port, "next!");
            return;
        }
        if (how == "refuse") {
            LoopbackPeer::Send(fd, "550 No such file\r\n");
            return;
        }
        if (how == "foreign") {
            // Someone else reaches the port first: it must be turned away.
            const int stranger = ScriptedServer::ConnectTo(port, "127.0.0.2");
            LoopbackPeer::Send(stranger, "evil");
            LoopbackPeer::ReadToEnd(stranger);
            ::close(stranger);
        }
        if (how == "together") {
            LoopbackPeer::Send(fd, "150 Here\r\n226 Done\r\n");
        } else {
            LoopbackPeer::Send(fd, "150 Here\r\n");
        }
        const int data = ScriptedServer::ConnectTo(port);
        if (how == "reset") {
            LoopbackPeer::Send(data, "part");
            LoopbackPeer::Pause(0);
            const linger abort{1, 0};
            ::setsockopt(data, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
            ::close(data);
            LoopbackPeer::Send(fd, "426 Aborted\r\n");
            return;
        }
        if (how == "early226")
            LoopbackPeer::Send(fd, "226 Done\r\n");
        LoopbackPeer::Send(data, "payload");
        ::close(data);
        if (how != "together" && how != "early226")
            LoopbackPeer::Send(fd, "226 Done\r\n");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    QVERIFY(WriteFile(m_pLocal->filePath("file.bin"), "keep me"));
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    view->OnBinary();
    RetrieveRows(view, {"file.bin", "next.bin"});
    QCOMPARE(ReadFile(m_pLocal->filePath("file.bin")), localAfter);
    // What a failed transfer received waits beside the file; a complete one leaves nothing.
    const QByteArray partial = ReadFile(m_pLocal->filePath(".file.bin.part"));
    if (how == "reset") // the reset may come before or after the first bytes were written
        QVERIFY(partial == "part" || partial.isEmpty() || partial == "<missing>");
    else
        QCOMPARE(partial, QByteArray("<missing>"));
    QCOMPARE(LogLines(view).filter("Transfer of file.bin failed").isEmpty(), completed);
    // The next file starts and completes whatever happened to the first.
    QCOMPARE(ReadFile(m_pLocal->filePath("next.bin")), QByteArray("next!"));
    QCOMPARE(view->m_strStatus, QStringLiteral("Transfer complete."));
    if (how == "foreign")
        QVERIFY(LogLines(view).contains("Refused a data connection from 127.0.0.2"));
    view->m_pConnect->click();
    peer.Join();
}

// Large enough that most of the file is written while the data still flows, past the first
// blocks that wait for the server's acceptance.
void TestTransferEndToEnd::retrievesLargeFiles_data() {
    QTest::addColumn<bool>("text");
    QTest::addColumn<qint64>("localLimit"); // largest local file this process may write; 0: none
    QTest::newRow("binary") << false << qint64(0);
    QTest::newRow("text") << true << qint64(0);
    QTest::newRow("local file cannot grow") << false << qint64(2 << 20);
}

void TestTransferEndToEnd::retrievesLargeFiles() {
    QFETCH(bool, text);
    QFETCH(qint64, localLimit);
    QByteArray content = RandomBytes(12 << 20);
    if (text) {
        for (qsizetype i = 0; i < content.size(); ++i) // printable, a line end every 64 bytes
            content[i] = i % 64 == 63 ? '\n' : char('a' + (uchar(content[i]) % 26));
    }
    FtpServerProcess server;
    QVERIFY(server.Start());
    QVERIFY(WriteFile(QDir(server.Root()).filePath("big.dat"), content));
    QVERIFY(WriteFile(QDir(server.Root()).filePath("small.dat"), "small"));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    text ? view->OnAscii() : view->OnBinary();
    std::optional<FileSizeLimit> limit;
    if (localLimit > 0)
        limit.emplace(rlim_t(localLimit));
    RetrieveRows(view, {"big.dat"});
    limit.reset();
    const QByteArray local = ReadFile(m_pLocal->filePath("big.dat"));
    if (localLimit > 0) {
        QCOMPARE(view->m_strStatus,
                 QStringLiteral("Transfer of big.dat failed (the local file cannot be written)"));
        QVERIFY(local.size() <= localLimit);
        // The session goes on.
        RetrieveRows(view, {"small.dat"});
        QCOMPARE(ReadFile(m_pLocal->filePath("small.dat")), QByteArray("small"));
        return;
    }
    QCOMPARE(view->m_strStatus, QStringLiteral("Transfer complete."));
    QVERIFY(local == (text ? LocalText(content) : content));
    // On the wire pyftpdlib's ASCII mode sends every LF as CR LF.
    const qsizetype wireBytes = content.size() + (text ? content.count('\n') : 0);
    QCOMPARE(view->m_nBytesReceived, std::uint64_t(wireBytes));
}

void TestTransferEndToEnd::closeDuringRetrieveEndsIt_data() {
    QTest::addColumn<QByteArray>("existing"); // the local slow.bin before; empty: none
    QTest::addColumn<QString>("ending");      // "close", "exit" or "server" (the server closes)
    QTest::addColumn<QString>("reason");
    const QByteArray older("an older file of thirty-four bytes");
    QTest::newRow("Close, new file keeps its part") << QByteArray() << "close"
                                                    << "closed by the user";
    QTest::newRow("Close, existing file stays as it was") << older << "close"
                                                          << "closed by the user";
    QTest::newRow("Exit, existing file stays as it was") << older << "exit"
                                                         << "closed by the user";
    QTest::newRow("server closes, existing file stays as it was")
        << older << "server"
        << "connection closed by the server";
}

void TestTransferEndToEnd::closeDuringRetrieveEndsIt() {
    QFETCH(QByteArray, existing);
    QFETCH(QString, ending);
    QFETCH(QString, reason);
    const bool serverCloses = ending == "server";
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 1000000 Jan 01 2020 slow.bin\r\n"
                     "-rw-r--r-- 1 u g 1000000 Jan 01 2020 ../evil\r\n"
                     "-rw-r--r-- 1 u g 1000000 Jan 01 2020 a/b\r\n"
                     "-rw-r--r-- 1 u g 5 Jan 01 2020 then1.bin\r\n"
                     "-rw-r--r-- 1 u g 5 Jan 01 2020 then2.bin\r\n";
    std::string afterClose;
    script.retrieve = [&afterClose, serverCloses](int fd, const sockaddr_in& port,
                                                  const std::string&) {
        LoopbackPeer::Send(fd, "150 Here\r\n");
        const int data = ScriptedServer::ConnectTo(port);
        LoopbackPeer::Send(data, "some of it");
        if (serverCloses) {
            LoopbackPeer::ReadLine(fd); // the client's cue: it has the bytes
            ::shutdown(fd, SHUT_RDWR);
            LoopbackPeer::ReadToEnd(data);
        } else {
            afterClose = LoopbackPeer::ReadToEnd(fd); // never ends the transfer
        }
        ::close(data);
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    if (!existing.isEmpty())
        QVERIFY(WriteFile(m_pLocal->filePath("slow.bin"), existing));
    // "../evil" begins with a dot: listed only while hidden entries are shown.
    CSettings().setValue("Options/Show Hidden Files", 1);
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    view->OnBinary();
    SelectRemote(view, {"../evil", "a/b", "slow.bin", "then1.bin", "then2.bin"});
    When close([view] { return view->m_nBytesReceived == 10; },
               [view, ending] {
                   if (ending == "server") // an unanswered command tells the server to go
                       view->SendCommand("NOOP", "");
                   else
                       (ending == "exit" ? view->m_pExit : view->m_pConnect)->click();
               });
    view->OnRetrieve();
    QVERIFY(close.Done());
    ExpectEndedBy(view, ending);
    if (QTest::currentTestFailed())
        return;
    const QString partial = m_pLocal->filePath(".slow.bin.part");
    if (existing.isEmpty()) {
        QCOMPARE(ReadFile(m_pLocal->filePath("slow.bin")), QByteArray("some of it"));
        QVERIFY(!QFileInfo::exists(partial));
    } else {
        QCOMPARE(ReadFile(m_pLocal->filePath("slow.bin")), existing);
        QCOMPARE(ReadFile(partial), QByteArray("some of it"));
    }
    const QStringList log = LogLines(view);
    QVERIFY(log.contains("Transfer of slow.bin failed (" + reason + ")"));
    QVERIFY(log.contains("Stopped: 2 more files not transferred"));
    QCOMPARE(log.filter("Transfer of").size(), 1);
    QVERIFY(log.contains("Skipped \"../evil\": not a plain file name"));
    QVERIFY(log.contains("Skipped \"a/b\": not a plain file name"));
    // The local list shows what is on disk.
    const int row = view->m_pLocalItems->RowNamed(QByteArray("slow.bin"));
    QVERIFY(row >= 0);
    QCOMPARE(view->m_pLocalItems->At(row).m_dwSize,
             std::uint64_t(existing.isEmpty() ? 10 : existing.size()));
    QCOMPARE(view->m_pLocalItems->RowNamed(QByteArray(".slow.bin.part")) >= 0, !existing.isEmpty());
    QVERIFY(!QFileInfo::exists(QDir(m_pLocal->path()).filePath("../evil")));
    m_pWindow.reset(); // Exit's window goes, and with it the connection
    peer.Join();
    QCOMPARE(afterClose, std::string()); // a reader waited, so Close sent no QUIT
    QCOMPARE(std::count(script.received.begin(), script.received.end(), "RETR slow.bin"), 1);
    for (const std::string& line : script.received)
        QVERIFY(line.rfind("RETR then", 0) != 0);
}

// Transfers that cannot start say why, and the window goes on.
void TestTransferEndToEnd::refusedStartsSayWhy_data() {
    QTest::addColumn<QString>("action"); // "send" or "retrieve"
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("sending a named pipe")
        << "send" << QByteArray("pipe")
        << "Transfer of pipe failed (the local name is not a regular file)";
    QTest::newRow("retrieving onto a named pipe")
        << "retrieve" << QByteArray("pipe")
        << "Transfer of pipe failed (the local name is not a regular file)";
    QTest::newRow("a name with a line break")
        << "retrieve" << QByteArray("evil\rDELE good.bin")
        << "Transfer of evil\\x0dDELE good.bin failed (the name contains a line break)";
}

void TestTransferEndToEnd::refusedStartsSayWhy() {
    QFETCH(QString, action);
    QFETCH(QByteArray, name);
    QFETCH(QString, logLine);
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 4 Jan 01 2020 pipe\r\n"
                     "-rw-r--r-- 1 u g 4 Jan 01 2020 evil\rDELE good.bin\r\n";
    script.retrieve = [](int fd, const sockaddr_in& port, const std::string&) {
        ScriptedServer::SendOverData(fd, port, "data");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    // No one writes to or reads from the pipe: opening it as a file would wait for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(m_pLocal->filePath("pipe")).constData(), 0600), 0);
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    view->RefreshLocalList();
    action == "send" ? SendRows(view, {name}) : RetrieveRows(view, {name});
    QVERIFY(!view->IsBusy());
    QVERIFY2(LogLines(view).contains(logLine), qPrintable(LogLines(view).join('\n')));
    view->m_pConnect->click();
    peer.Join();
    for (const std::string& line : script.received)
        QVERIFY(line.rfind("RETR", 0) != 0 && line.rfind("STOR", 0) != 0);
}

// RFC 959 lets a server answer 425 after its 150 when it cannot connect back.
void TestTransferEndToEnd::sendEndsOnAReplyInsteadOfData() {
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 4 Jan 01 2020 there.bin\r\n";
    script.answer = [](int fd, const std::string& line) {
        if (line.rfind("STOR ", 0) != 0)
            return false;
        LoopbackPeer::Send(fd, "150 Opening data connection\r\n");
        LoopbackPeer::Send(fd, "425 Can't open data connection\r\n");
        return true;
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    QVERIFY(WriteFile(m_pLocal->filePath("up.bin"), "upload"));
    QVERIFY(WriteFile(m_pLocal->filePath("up2.bin"), "upload"));
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    view->RefreshLocalList();
    SendRows(view, {"up.bin", "up2.bin"});
    QVERIFY(!view->IsBusy());
    const QStringList log = LogLines(view);
    QVERIFY(log.contains("Transfer of up.bin failed (425 Can't open data connection)"));
    // The session goes on with the next file and the listing.
    QVERIFY(log.contains("Transfer of up2.bin failed (425 Can't open data connection)"));
    QCOMPARE(Matching(log, "LIST").size(), 2);
    view->m_pConnect->click();
    peer.Join();
}

void TestTransferEndToEnd::silentServerEndsTheTransfer_data() {
    QTest::addColumn<QString>("silence");
    QTest::addColumn<bool>("passive");
    QTest::newRow("no reply to RETR") << "reply" << false;
    QTest::newRow("data connection never opened") << "connect" << false;
    QTest::newRow("data stops midway") << "data" << false;
    QTest::newRow("passive: data stops midway") << "data" << true;
}

void TestTransferEndToEnd::silentServerEndsTheTransfer() {
    QFETCH(QString, silence);
    QFETCH(bool, passive);
    const std::string how = silence.toStdString();
    CSettings().setValue("Options/Timeout", 3);
    // The server goes silent at the point the row names, and waits until the client gives up.
    const auto stall = [how](int control, const std::function<int()>& openData) {
        if (how != "reply")
            LoopbackPeer::Send(control, "150 Here\r\n");
        if (how != "data") {
            LoopbackPeer::ReadToEnd(control);
            return;
        }
        const int data = openData();
        LoopbackPeer::Send(data, "part");
        LoopbackPeer::ReadToEnd(data);
        ::close(data);
    };
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 100 Jan 01 2020 stalls.bin\r\n";
    script.retrieve = [&stall](int fd, const sockaddr_in& port, const std::string&) {
        stall(fd, [&port] { return ScriptedServer::ConnectTo(port); });
    };
    int listener = -1;
    const auto acceptData = [&listener] {
        const int data = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        return data;
    };
    script.answer = [&](int fd, const std::string& line) {
        if (line == "EPSV") {
            std::uint16_t port = 0;
            listener = ListenOnLoopback(port);
            LoopbackPeer::Send(fd, "229 Passive (|||" + std::to_string(port) + "|)\r\n");
        } else if (line == "LIST" && passive) {
            LoopbackPeer::Send(fd, "150 Listing\r\n");
            const int data = acceptData();
            LoopbackPeer::Send(data, script.listing);
            ::close(data);
            LoopbackPeer::Send(fd, "226 Done\r\n");
        } else if (line.rfind("RETR", 0) == 0 && passive) {
            stall(fd, acceptData);
        } else {
            return false;
        }
        return true;
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    m_pWindow = std::make_unique<LoggedInWindow>();
    CMainView* view = m_pWindow->LogIn(peer.Port(), "/", m_pLocal->path(), passive);
    QVERIFY(view);
    view->OnBinary();
    RetrieveRows(view, {"stalls.bin"});
    QVERIFY(!view->IsBusy());
    const QStringList log = LogLines(view);
    QVERIFY2(log.contains("Connection closed: no data from the server for 3 s"),
             qPrintable(log.join('\n')));
    QVERIFY(log.contains("Transfer of stalls.bin failed (no data from the server for 3 s)"));
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(view->m_pControlSocket == nullptr);
    peer.Join();
}

void TestTransferEndToEnd::retrievesNameThatIsNotUtf8() {
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 4 Jan 01 2020 caf\xe9.txt\r\n";
    script.retrieve = [](int fd, const sockaddr_in& port, const std::string&) {
        ScriptedServer::SendOverData(fd, port, "caf\xe9");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    view->OnBinary();
    RetrieveRows(view, {"caf\xe9.txt"});
    QCOMPARE(view->m_strStatus, QStringLiteral("Transfer complete."));
    const QByteArray path = QFile::encodeName(m_pLocal->path()) + "/caf\xe9.txt";
    QFile raw;
    QVERIFY(raw.open(::fopen(path.constData(), "rb"), QIODevice::ReadOnly, QFile::AutoCloseHandle));
    QCOMPARE(raw.readAll(), QByteArray("caf\xe9"));
    view->m_pConnect->click();
    peer.Join();
    // The server was asked for the listed bytes (read once the peer's thread has ended).
    QCOMPARE(std::count(script.received.begin(), script.received.end(), "RETR caf\xe9.txt"), 1);
}

void TestTransferEndToEnd::dragsTransferBetweenLists() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QDir root(server.Root());
    const QByteArray down = RandomBytes(200 * 1024 + 5);
    const QByteArray up = RandomBytes(100 * 1024 + 9);
    QVERIFY(WriteFile(root.filePath("down.bin"), down));
    QVERIFY(WriteFile(m_pLocal->filePath("up.bin"), up));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    view->OnBinary();
    view->RefreshLocalList();
    CFileListView* local = view->m_pLocalList;
    CFileListView* remote = view->m_pRemoteList;

    // Remote rows onto the local list retrieve them.
    SelectRemote(view, {"down.bin"});
    QVERIFY(DropOnto(local, std::unique_ptr<QMimeData>(remote->CreateDragData()).get()));
    QTRY_COMPARE(ReadFile(m_pLocal->filePath("down.bin")), down);
    QCOMPARE(Matching(server.Commands(), "RETR "), QStringList{"RETR down.bin"});

    // Local rows onto the remote list send them.
    SelectLocal(view, {"up.bin"});
    QVERIFY(DropOnto(remote, std::unique_ptr<QMimeData>(local->CreateDragData()).get()));
    QTRY_COMPARE(ReadFile(root.filePath("up.bin")), up);

    // A list does not take its own rows, and files from elsewhere only onto the remote list.
    QVERIFY(!DropOnto(local, std::unique_ptr<QMimeData>(local->CreateDragData()).get()));
    QVERIFY(!DropOnto(remote, std::unique_ptr<QMimeData>(remote->CreateDragData()).get()));
    const QStringList commandsBefore = server.Commands();

    // Files of another program: sent when they lie in the local directory shown, even when the
    // list does not show them yet; any other is refused with a log line.
    QVERIFY(WriteFile(m_pLocal->filePath("dropped name.txt"), "from a file manager"));
    QTemporaryDir elsewhere;
    const QString outside = QDir(elsewhere.path()).filePath("outside.txt");
    QVERIFY(WriteFile(outside, "not here"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(m_pLocal->filePath("dropped name.txt")),
                   QUrl::fromLocalFile(outside)});
    QVERIFY(!DropOnto(local, &files));
    QCOMPARE(server.Commands(), commandsBefore);
    QVERIFY(DropOnto(remote, &files));
    QTRY_COMPARE(ReadFile(root.filePath("dropped name.txt")), QByteArray("from a file manager"));
    QVERIFY(
        LogLines(view).contains("Only files of the local directory shown can be sent: " + outside));
    QVERIFY(!QFileInfo::exists(root.filePath("outside.txt")));
    QCOMPARE(Matching(server.Commands(), "STOR "),
             (QStringList{"STOR up.bin", "STOR dropped name.txt"}));
}

QTEST_MAIN(TestTransferEndToEnd)
#include "tst_transfer_e2e.moc"
