/*
 * End-to-end tests of the remote list against a real FTP server process, or against a scripted
 * peer on loopback. Each case logs a window in, drives the list the way a user would
 * (double-clicks, directory box picks, label edits, Delete by key, menu or button), then checks
 * four things: the commands the server got after login, the tree on the server's disk, the
 * directory shown and the local folder. RunStep turns short "what:argument" strings into those
 * user actions, so table-driven cases can name them as data. ServerTree, RawNames and
 * CommandsAfterLogin read the results back. Each case gets fresh settings, a new temporary local
 * folder and a new window.
 */
#include "file_bytes.h"
#include "ftp_server_process.h"
#include "label_edit.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "loopback_peer.h"
#include "question_answer.h"
#include "scripted_ftp_server.h"
#include "when.h"

#include "app/main_frame.h"
#include "filelist/file_list_view.h"
#include "platform/settings.h"
#include "session/main_view.h"
#include "view_log.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <ftw.h>
#include <future>
#include <sys/stat.h>

namespace {

// The server's entries below root, as relative paths; a directory (not a link) ends with '/'.
QStringList ServerTree(const QString& root) {
    QStringList tree;
    // Hidden and System make dot files, links and other special entries count too. Without
    // FollowSymlinks the walk never descends through a link, so a link to a folder appears once
    // and its target's contents are not listed twice.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString path = QDir(root).relativeFilePath(info.filePath());
        // isDir is also true for a link to a directory; the isSymLink check keeps such a link as a
        // plain entry, e.g. "bin" rather than "bin/", so it can be told apart from a real folder.
        if (info.isDir() && !info.isSymLink())
            path += QLatin1Char('/');
        tree << path;
    }
    // Iteration order is up to the file system; sorting lets the result be compared with a sorted
    // expectation.
    tree.sort();
    return tree;
}

// The names in a directory, as the file system's bytes.
QList<QByteArray> RawNames(const QByteArray& dir) {
    QList<QByteArray> names;
    // A directory that cannot be opened yields an empty list rather than a failure.
    if (DIR* stream = ::opendir(dir.constData())) {
        while (const dirent* entry = ::readdir(stream)) {
            // d_name is taken as raw bytes with no decoding, so names that are not valid UTF-8
            // come through unchanged.
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(stream);
    }
    // readdir returns entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

// A server that lists with LIST only, as vsftpd does: links show as rows of their own there.
const QStringList LIST_ONLY = {"--without", "MLST", "--without", "MLSD"};

// What the server was asked after the listing that ended the login, without the steps that
// every listing and transfer takes (PWD, PORT, TYPE).
QStringList CommandsAfterLogin(const FtpServerProcess& server) {
    const QStringList all = server.Commands();
    QStringList after;
    // Starts just after the first LIST. When there is no LIST, indexOf gives -1 and i starts at 0,
    // so the i > 0 test ends the loop at once and the result is empty. E.g. USER, PASS, PWD, LIST,
    // CWD /pub/, PORT 1,2, LIST gives CWD /pub/, LIST.
    for (qsizetype i = all.indexOf(QStringLiteral("LIST")) + 1; i > 0 && i < all.size(); ++i) {
        const QString& line = all.at(i);
        if (line != QLatin1String("PWD") && !line.startsWith(QLatin1String("PORT ")) &&
            !line.startsWith(QLatin1String("TYPE ")))
            after << line;
    }
    return after;
}

// Removes a tree whose names need not be UTF-8, which QDir cannot name, when it goes.
class RawTreeRemoval {
public:
    // Takes the path as bytes, because the tree's names may be ones QString cannot carry
    // unchanged.
    explicit RawTreeRemoval(QByteArray path) : m_path(std::move(path)) {}
    // FTW_DEPTH visits children before their directory, so remove() finds each directory already
    // empty. FTW_PHYS removes a link itself, not its target. A nonzero return from remove ends the
    // walk early; 16 caps the descriptors nftw keeps open.
    ~RawTreeRemoval() {
        ::nftw(
            m_path.constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

private:
    QByteArray m_path;
};

// Compares the stored name's bytes, so a name that is not valid UTF-8 matches exactly. An empty
// name finds the nameless row a new folder adds. Returns -1 when no row matches.
int RowOf(const CMainView* view, const QByteArray& name) {
    for (int row = 0; row < view->m_pRemoteItems->rowCount(); ++row) {
        if (QByteArray::fromStdString(view->m_pRemoteItems->At(row).m_strName) == name)
            return row;
    }
    return -1;
}

// Selects the row alone and double-clicks it, as the list reports a double-click.
void Open(CMainView* view, const QByteArray& name) {
    SelectRemote(view, {name});
    // The index comes from RowOf, so a name that is not listed gives row -1 and an invalid index.
    emit view->m_pRemoteList->doubleClicked(view->m_pRemoteItems->index(RowOf(view, name), 0));
}

// Types text into the open label editor of the remote list and ends the edit with the key.
void FinishEdit(CMainView* view, const QString& text, Qt::Key key) {
    // The waiting is needed because ending the edit may start server commands, e.g. RNFR/RNTO and
    // the LIST after them, which the caller then checks.
    FinishEdit(view->m_pRemoteList, text, key);
    // The commands the edit ends in run to their end.
    QTRY_VERIFY(!view->IsBusy());
}

// One user step, "what:argument": open a row, pick a directory box entry, delete the rows
// named (separated by '|'), rename "old:new", make a new folder, or remove an entry on the
// server's disk behind Pelko's back.
void RunStep(CMainView* view, const QString& root, const QString& step) {
    // section(':', 0, 0) is the text before the first colon, and section(':', 1) is everything
    // after it. So "rename:a.txt:b.txt" gives "rename" and "a.txt:b.txt", which the rename branch
    // splits again, and "open:up -> /pub" keeps the listed "name -> target" form whole.
    const QString what = step.section(QLatin1Char(':'), 0, 0);
    const QString argument = step.section(QLatin1Char(':'), 1);
    if (what == QLatin1String("open")) {
        Open(view, argument.toUtf8());
    } else if (what == QLatin1String("pick")) {
        // findText gives -1 when the box has no such entry, and the check then ends the step.
        const int entry = view->m_pRemoteDirBox->findText(argument);
        QVERIFY(entry >= 0);
        view->m_pRemoteDirBox->setCurrentIndex(entry);
        // setCurrentIndex alone does not emit activated, which Qt emits only for user interaction,
        // so the pick is signalled here by hand.
        emit view->m_pRemoteDirBox->activated(entry);
    } else if (what == QLatin1String("delete")) {
        QList<QByteArray> names;
        // SkipEmptyParts makes "delete:" select nothing at all, instead of selecting a row with an
        // empty name.
        for (const QString& name : argument.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            names << name.toUtf8();
        SelectRemote(view, names);
        view->m_pRemoteDelete->click();
    } else if (what == QLatin1String("rename")) {
        view->m_pRemoteList->EditLabel(
            RowOf(view, argument.section(QLatin1Char(':'), 0, 0).toUtf8()));
        FinishEdit(view, argument.section(QLatin1Char(':'), 1), Qt::Key_Return);
    } else if (what == QLatin1String("newfolder")) {
        view->m_pRemoteNewFolder->click();
        FinishEdit(view, argument, Qt::Key_Return);
    } else if (what == QLatin1String("vanish")) {
        // Removing the entry on disk after the list was shown makes the next command for it meet a
        // refusal from the server.
        const QString path = QDir(root).filePath(argument);
        // A folder needs removeRecursively; QFile::remove deletes files and links only.
        QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
}

} // namespace

class TestRemoteOpsEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void operations_data();
    void operations();
    void secondSequenceWaitsForTheFirst();
    void escapeInNewFolderRemovesTheRow();
    void namesThatAreNotUtf8KeepTheirBytes();
    void deleteByKeyOrMenuAsks_data();
    void deleteByKeyOrMenuAsks();
    void idleConnectionClosedLogsInAgain_data();
    void idleConnectionClosedLogsInAgain();

private:
    QTemporaryDir* m_pLocal = nullptr;
    std::unique_ptr<LoggedInWindow> m_pWindow;
};

void TestRemoteOpsEndToEnd::init() {
    CSettings().clear();
    m_pLocal = new QTemporaryDir;
    m_pWindow = std::make_unique<LoggedInWindow>();
}

void TestRemoteOpsEndToEnd::cleanup() {
    m_pWindow.reset();
    delete m_pLocal;
}

void TestRemoteOpsEndToEnd::operations_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("local");
    QTest::addColumn<QString>("logLine");
    // none means nothing expected: no commands, no entries changed, no local files.
    const QStringList none;
    const QStringList list{"LIST"};
    QTest::newRow("CDUP") << "/pub" << QStringList{"open:.."} << QStringList{"CDUP", "LIST"} << "/"
                          << none << none << none << "";
    QTest::newRow("folder in /") << "/" << QStringList{"open:pub"}
                                 << QStringList{"CWD /pub/", "LIST"} << "/pub" << none << none
                                 << none << "";
    QTest::newRow("folder in /home/user")
        << "/home/user" << QStringList{"open:pub"} << QStringList{"CWD /home/user/pub", "LIST"}
        << "/home/user/pub" << none << none << none << "";
    // The folder is gone from disk, so CWD is refused and no LIST follows. Removed lists the
    // folder and its file because they left the disk in the vanish step.
    QTest::newRow("refused CWD keeps the directory")
        << "/" << QStringList{"vanish:pub", "open:pub"} << QStringList{"CWD /pub/"} << "/"
        << QStringList{"pub/", "pub/inner.txt"} << none << none << "";
    QTest::newRow("link to a folder, entered by its own name")
        << "/" << QStringList{"open:bin -> pub"} << QStringList{"CWD /bin/", "LIST"} << "/bin"
        << none << none << none << "";
    // The link points outside the server's root, so CWD fails, the row is then fetched as a file,
    // and RETR fails too; the log line carries the server's reply.
    QTest::newRow("link the server cannot follow is asked for by its own name")
        << "/home/user" << QStringList{"open:up -> /pub"}
        << QStringList{"CWD /home/user/up", "RETR up"} << "/home/user" << none << none << none
        << "Transfer of up failed (550 \"/\" points to a path which is outside the user's root "
           "directory.)";
    // CWD on a link to a file fails, so the row is retrieved under the link's own name, followed
    // by SIZE and MDTM.
    QTest::newRow("link to a file is retrieved under its own name")
        << "/" << QStringList{"open:file-link -> ./a.txt"}
        << QStringList{"CWD /file-link/", "RETR file-link", "SIZE file-link", "MDTM file-link"}
        << "/" << none << none << QStringList{"file-link"} << "";
    // The server's time for the file is asked for: a LIST time is to the minute at best.
    QTest::newRow("file is retrieved")
        << "/" << QStringList{"open:f1"} << QStringList{"RETR f1", "MDTM f1"} << "/" << none << none
        << QStringList{"f1"} << "";
    QTest::newRow("directory box pick with blanks")
        << "/dir with blanks" << QStringList{"open:..", "pick:/dir with blanks"}
        << QStringList{"CDUP", "LIST", "CWD /dir with blanks", "LIST"} << "/dir with blanks" << none
        << none << none << "";
    QTest::newRow("new folder") << "/" << QStringList{"newfolder:new one"}
                                << QStringList{"MKD new one", "LIST"} << "/" << none
                                << QStringList{"new one/"} << none << "";
    QTest::newRow("new folder refused")
        << "/" << QStringList{"newfolder:d1"} << QStringList{"MKD d1"} << "/" << none << none
        << none << "";
    // An empty name sends nothing and leaves the listing as it was.
    QTest::newRow("new folder with an empty name")
        << "/" << QStringList{"newfolder:"} << none << "/" << none << none << none << "";
    QTest::newRow("rename") << "/" << QStringList{"rename:a.txt:b.txt"}
                            << QStringList{"RNFR a.txt", "RNTO b.txt", "LIST"} << "/"
                            << QStringList{"a.txt"} << QStringList{"b.txt"} << none << "";
    // a.txt was removed on disk, so RNFR is refused and RNTO is never sent.
    QTest::newRow("rename refused at RNFR")
        << "/" << QStringList{"vanish:a.txt", "rename:a.txt:b.txt"} << QStringList{"RNFR a.txt"}
        << "/" << QStringList{"a.txt"} << none << none << "";
    QTest::newRow("unchanged name")
        << "/" << QStringList{"rename:a.txt:a.txt"} << none << "/" << none << none << none << "";
    QTest::newRow("empty name") << "/" << QStringList{"rename:a.txt:"} << none << "/" << none
                                << none << none << "";
    // The line break is refused before anything is sent, so the second line never reaches the
    // server as a command.
    QTest::newRow("name with a line break")
        << "/" << QStringList{"rename:a.txt:b\nDELE f1"} << none << "/" << none << none << none
        << "Name not used: it contains a line break";
    // The link is skipped, and the folder goes before the file even though f1 was selected first.
    QTest::newRow("delete folder, file and link")
        << "/" << QStringList{"delete:f1|d1|bin -> pub"} << QStringList{"RMD d1", "DELE f1", "LIST"}
        << "/" << QStringList{"d1/", "f1"} << none << none << "";
    // After a refused DELE the remaining selected rows are not deleted; the list is still
    // refreshed.
    QTest::newRow("refused DELE leaves the rest")
        << "/" << QStringList{"vanish:a.txt", "delete:a.txt|bin -> pub|f1"}
        << QStringList{"DELE a.txt", "LIST"} << "/" << QStringList{"a.txt"} << none << none << "";
    // RMD of a folder that has contents is refused; f1 then stays, and only the LIST follows.
    QTest::newRow("refused RMD of a full folder")
        << "/" << QStringList{"delete:pub|f1"} << QStringList{"RMD pub", "LIST"} << "/" << none
        << none << none << "";
    // A selection holding only a link deletes nothing, yet still lists again.
    QTest::newRow("delete with only a link")
        << "/" << QStringList{"delete:bin -> pub"} << list << "/" << none << none << none << "";
    QTest::newRow("delete with nothing selected")
        << "/" << QStringList{"delete:"} << none << "/" << none << none << none << "";
}

void TestRemoteOpsEndToEnd::operations() {
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, commands);
    QFETCH(QString, dir);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, added);
    QFETCH(QStringList, local);
    QFETCH(QString, logLine);
    FtpServerProcess server;
    // With LIST only, links are listed as "name -> target" rows, which is how the steps name them.
    server.AddOptions(LIST_ONLY);
    QVERIFY(server.Start());
    const QDir root(server.Root());
    QVERIFY(WriteFile(root.filePath("a.txt"), "a"));
    QVERIFY(WriteFile(root.filePath("f1"), "f1"));
    QVERIFY(root.mkpath("d1") && root.mkpath("dir with blanks") && root.mkpath("home/user/pub"));
    QVERIFY(root.mkpath("pub") && WriteFile(root.filePath("pub/inner.txt"), "inner"));
    // Three links: bin to a folder, file-link to a file, and up with the absolute target /pub.
    QVERIFY(QFile::link("pub", root.filePath("bin")));
    QVERIFY(QFile::link("./a.txt", root.filePath("file-link")));
    QVERIFY(QFile::link("/pub", root.filePath("home/user/up")));
    // The tree is taken before login, so the steps' changes can be stated as removed and added
    // entries.
    const QStringList before = ServerTree(root.path());
    CMainView* view = m_pWindow->LogIn(server.Port(), start, m_pLocal->path());
    QVERIFY(view);
    for (const QString& step : steps)
        RunStep(view, root.path(), step);
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(CommandsAfterLogin(server), commands);
    // Expected tree = before, minus removed, plus added, then sorted like ServerTree's result.
    QStringList expected = before;
    for (const QString& entry : removed)
        expected.removeAll(entry);
    expected << added;
    expected.sort();
    QCOMPARE(ServerTree(root.path()), expected);
    QCOMPARE(view->m_pRemoteDirBox->currentText(), dir);
    QCOMPARE(QDir(m_pLocal->path()).entryList(QDir::Files), local);
    // The list shows what the server listed last: no nameless row stays behind.
    QCOMPARE(RowOf(view, QByteArray()), -1);
    if (!logLine.isEmpty())
        QVERIFY2(LogLines(view).contains(logLine), qPrintable(LogLines(view).join("\n")));
}

void TestRemoteOpsEndToEnd::secondSequenceWaitsForTheFirst() {
    ScriptedServer script;
    // Listing lines end in CRLF, as FTP replies do.
    script.listing = "drwxr-xr-x 1 u g 0 Jan 01 2020 pub\r\n"
                     "-rw-r--r-- 1 u g 3 Jan 01 2020 a.txt\r\n";
    std::atomic<bool> held{false};
    // The peer goes after the promise: a test that fails early breaks the promise, so that the
    // held script ends and the peer can be joined.
    LoopbackPeer peer;
    // A shared_future can be copied into the answer, which waits on it from the peer's thread.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Only CWD /pub/ is held: that answer blocks the serving thread until release, then refuses
    // with 550. Other lines make the answer return false.
    script.answer = [&held, released](int fd, const std::string& line) {
        if (line != "CWD /pub/")
            return false;
        held = true;
        released.wait();
        LoopbackPeer::Send(fd, "550 Not now\r\n");
        return true;
    };
    peer.Run([&script](int fd) { script.Serve(fd); });
    CMainView* view = m_pWindow->LogIn(peer.Port(), "/", m_pLocal->path());
    QVERIFY(view);
    QStringList enabledWhileHeld;
    bool editorWhileHeld = true;
    // held is set only inside the held answer, so these checks run while the CWD is still
    // unanswered. set_value at the end lets the 550 go out.
    When whileHeld([&held] { return held.load(); },
                   [&] {
                       for (QWidget* control : std::initializer_list<QWidget*>{
                                view->m_pRemoteRefresh, view->m_pRemoteNewFolder,
                                view->m_pRemoteDelete, view->m_pRetrieve, view->m_pSend,
                                view->m_pRemoteDirBox, view->m_pConnect, view->m_pExit}) {
                           if (control->isEnabled())
                               enabledWhileHeld << control->objectName();
                       }
                       // What a user could still reach: the list's double-click and label edit, and
                       // the handlers behind the disabled controls.
                       Open(view, "..");
                       Open(view, "a.txt");
                       view->m_pRemoteList->EditLabel(RowOf(view, "a.txt"));
                       editorWhileHeld = view->m_pRemoteList->findChild<QLineEdit*>() != nullptr;
                       view->OnRemoteNewFolder();
                       view->OnRemoteDelete();
                       view->OnRemoteRefresh();
                       view->OnRemoteDirChange();
                       release.set_value();
                   });
    // Opening pub sends the CWD /pub/ that the script holds.
    Open(view, "pub");
    QVERIFY(whileHeld.Done());
    QCOMPARE(enabledWhileHeld, (QStringList{"1001", "1011"})); // Connect (Close) and Exit
    // EditLabel while the CWD was held opened no label editor.
    QVERIFY(!editorWhileHeld);
    // The new-folder handler called while held left no nameless row behind.
    QCOMPARE(RowOf(view, QByteArray()), -1);
    QVERIFY(view->m_pRemoteRefresh->isEnabled());
    view->m_pConnect->click();
    peer.Join();
    // Only QUIT follows the held CWD, so nothing tried while it was held reached the server later
    // either.
    const auto cwd = std::find(script.received.begin(), script.received.end(), "CWD /pub/");
    QVERIFY(cwd != script.received.end());
    QCOMPARE(std::vector<std::string>(cwd + 1, script.received.end()),
             std::vector<std::string>{"QUIT"});
}

void TestRemoteOpsEndToEnd::escapeInNewFolderRemovesTheRow() {
    FtpServerProcess server;
    server.AddOptions(LIST_ONLY);
    QVERIFY(server.Start());
    QVERIFY(WriteFile(QDir(server.Root()).filePath("a.txt"), "a"));
    CMainView* view = m_pWindow->LogIn(server.Port(), "/", m_pLocal->path());
    QVERIFY(view);
    const int rows = view->m_pRemoteItems->rowCount();
    // New folder adds a nameless row and opens its editor before anything is sent.
    view->m_pRemoteNewFolder->click();
    QCOMPARE(view->m_pRemoteItems->rowCount(), rows + 1);
    QCOMPARE(RowOf(view, QByteArray()), 1); // right after ".."
    QVERIFY(view->m_bRemoteNewFolder);
    // Escape drops the row and clears the new-folder flag; no MKD is sent.
    FinishEdit(view, QStringLiteral("typed"), Qt::Key_Escape);
    QCOMPARE(view->m_pRemoteItems->rowCount(), rows);
    QCOMPARE(RowOf(view, QByteArray()), -1);
    QVERIFY(!view->m_bRemoteNewFolder);
    QCOMPARE(CommandsAfterLogin(server), QStringList());
    QCOMPARE(ServerTree(server.Root()), QStringList{"a.txt"});
    // The next edit is a rename again, not a new folder.
    view->m_pRemoteList->EditLabel(RowOf(view, "a.txt"));
    FinishEdit(view, QStringLiteral("b.txt"), Qt::Key_Return);
    QCOMPARE(ServerTree(server.Root()), QStringList{"b.txt"});
}

void TestRemoteOpsEndToEnd::namesThatAreNotUtf8KeepTheirBytes() {
    FtpServerProcess server;
    server.AddOptions(LIST_ONLY);
    QVERIFY(server.Start());
    const QByteArray root = QFile::encodeName(server.Root());
    // The folder's name contains a byte that does not form valid UTF-8, so it is built with raw
    // POSIX calls that QDir cannot make.
    const QByteArray folder = root + "/d\xe9p";
    QVERIFY(::mkdir(folder.constData(), 0777) == 0);
    // The removal is made before anything goes inside the folder, so a check that ends the test
    // early still takes the whole tree away.
    const RawTreeRemoval removal(folder);
    QVERIFY(::mkdir((folder + "/old\xe9").constData(), 0777) == 0);
    std::FILE* file = std::fopen((folder + "/caf\xe9.txt").constData(), "wb");
    QVERIFY(file && std::fclose(file) == 0);
    CMainView* view = m_pWindow->LogIn(server.Port(), "/", m_pLocal->path());
    QVERIFY(view);
    // The shown name carries the replacement character U+FFFD where the invalid byte is.
    QCOMPARE(view->m_pRemoteItems->CellText(RowOf(view, "d\xe9p"), COL_NAME),
             QStringLiteral("d\uFFFDp"));
    Open(view, "d\xe9p");
    QTRY_VERIFY(!view->IsBusy());
    QVERIFY(RowOf(view, "caf\xe9.txt") >= 0);
    // The directory box's data keeps the raw bytes of the path, and later commands use them.
    QCOMPARE(view->m_pRemoteDirBox->currentData().toByteArray(), QByteArray("/d\xe9p"));
    view->m_pRemoteList->EditLabel(RowOf(view, "caf\xe9.txt"));
    // The typed name is plain Unicode, so the file is renamed to that name's UTF-8 bytes.
    FinishEdit(view, QStringLiteral("café.txt"), Qt::Key_Return);
    SelectRemote(view, {"old\xe9"});
    view->m_pRemoteDelete->click();
    QTRY_VERIFY(!view->IsBusy());
    // Only the renamed file remains: the folder with the raw name was deleted by its bytes.
    QCOMPARE(RawNames(folder), QList<QByteArray>{"caf\xc3\xa9.txt"});
    QVERIFY(RowOf(view, "caf\xc3\xa9.txt") >= 0);
}

void TestRemoteOpsEndToEnd::deleteByKeyOrMenuAsks_data() {
    QTest::addColumn<QString>("trigger"); // keys, "menu:" and the entry's text, or the button
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("question"); // none when nothing is asked
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    // The rows, from the top: "..", d1, d2, the link, f1, f2.
    QTest::newRow("Ctrl+A and Delete ask once, Enter deletes")
        << "Ctrl+A, Del" << none << "Return"
        << "Delete 2 files and 2 folders from the server?"
        << QStringList{"RMD d1", "RMD d2", "DELE f1", "DELE f2", "LIST"};
    QTest::newRow("Delete, No sends nothing") << "Del" << QStringList{"f1"} << "No"
                                              << "Delete 1 file from the server?" << none;
    QTest::newRow("Delete entry, Escape sends nothing")
        << "menu:Delete" << QStringList{"d1", "f1"} << "Escape"
        << "Delete 1 file and 1 folder from the server?" << none;
    QTest::newRow("Delete entry, Yes deletes")
        << "menu:Delete" << QStringList{"d2"} << "Yes"
        << "Delete 1 folder from the server?" << QStringList{"RMD d2", "LIST"};
    // With nothing that can be deleted, no question is asked and nothing is sent.
    QTest::newRow("Delete with only a link and the parent asks nothing")
        << "Del" << QStringList{"..", "ln -> d1"} << ""
        << "" << none;
    // The toolbar button deletes without asking; the link is still skipped.
    QTest::newRow("button asks nothing") << "button" << QStringList{"f1", "ln -> d1"} << ""
                                         << "" << QStringList{"DELE f1", "LIST"};
}

void TestRemoteOpsEndToEnd::deleteByKeyOrMenuAsks() {
    QFETCH(QString, trigger);
    QFETCH(QStringList, selected);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, commands);
    FtpServerProcess server;
    server.AddOptions(LIST_ONLY);
    QVERIFY(server.Start());
    const QDir root(server.Root());
    QVERIFY(root.mkpath("work/d1") && root.mkpath("work/d2"));
    QVERIFY(WriteFile(root.filePath("work/f1"), "1") && WriteFile(root.filePath("work/f2"), "2"));
    QVERIFY(QFile::link("d1", root.filePath("work/ln")));
    CMainView* view = m_pWindow->LogIn(server.Port(), "/work", m_pLocal->path());
    QVERIFY(view);
    // The window is shown and made active so key presses and the context menu reach the focused
    // list.
    view->window()->show();
    QVERIFY(QTest::qWaitForWindowActive(view->window()));
    view->m_pRemoteList->setFocus();
    QList<QByteArray> names;
    for (const QString& name : selected)
        names << name.toUtf8();
    SelectRemote(view, names);
    // DeleteSelection gives back the text of each question it answered, in order.
    const QStringList asked =
        DeleteSelection(view->m_pRemoteList, view->m_pRemoteDelete, trigger, answer);
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
    QCOMPARE(CommandsAfterLogin(server), commands);
}

void TestRemoteOpsEndToEnd::idleConnectionClosedLogsInAgain_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("dir");
    QTest::newRow("open a folder") << "open:inner"
                                   << "CWD /pub/inner"
                                   << "/pub/inner";
    QTest::newRow("new folder") << "newfolder:made"
                                << "MKD made"
                                << "/pub";
}

// The server closes the idle browsing connection: the next action logs in again, returns to the
// folder shown, and does what it was asked to.
void TestRemoteOpsEndToEnd::idleConnectionClosedLogsInAgain() {
    QFETCH(QString, step);
    QFETCH(QString, command);
    QFETCH(QString, dir);
    FtpServerProcess server;
    // The server closes a session that has been idle for two seconds.
    server.AddOptions({"--idle-timeout", "2"});
    QVERIFY(server.Start());
    QVERIFY(QDir(server.Root()).mkpath("pub/inner"));
    CMainView* view = m_pWindow->LogIn(server.Port(), "/pub", m_pLocal->path());
    QVERIFY(view);
    // The ten-second wait leaves room for the two-second idle timeout to pass and the close to be
    // logged.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(view).contains("Connection closed by the server"), 10000);
    // The closed connection still leaves Retrieve enabled.
    QVERIFY(view->m_pRetrieve->isEnabled());
    RunStep(view, server.Root(), step);
    QTRY_VERIFY(!view->IsBusy());
    const QStringList log = LogLines(view);
    QVERIFY2(log.contains("Logging in again to return to /pub"), qPrintable(log.join("\n")));
    const QStringList commands = server.Commands();
    // Two logins: the first one, and the one the step itself set off.
    QCOMPARE(commands.count("PASS secret"), 2);
    const qsizetype again = commands.lastIndexOf("PASS secret");
    // After the second login, the client returns to /pub before the step's own command; indexOf
    // searches only from that login on.
    QVERIFY(commands.indexOf("CWD /pub", again) > again);
    QVERIFY2(commands.indexOf(command, again) > again, qPrintable(commands.join("\n")));
    QCOMPARE(view->m_pRemoteDirBox->currentText(), dir);
    QVERIFY(view->m_pRetrieve->isEnabled());
}

QTEST_MAIN(TestRemoteOpsEndToEnd)
#include "tst_remote_ops_e2e.moc"
