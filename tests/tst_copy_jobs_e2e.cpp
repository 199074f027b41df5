#include "file_bytes.h"
#include "ftp_server_process.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "loopback_peer.h"
#include "scripted_ftp_server.h"
#include "view_log.h"
#include "when.h"

#include "platform/replaceable_dialog.h"
#include "platform/settings.h"
#include "queue/exists_dialog.h"
#include "session/main_view.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <set>
#include <sys/stat.h>
#include <utime.h>

namespace {

constexpr time_t SOURCE_TIME = 1600000000; // September 2020
constexpr time_t OLD_TIME = 1000000000;    // 2001
constexpr time_t NEW_TIME = 1900000000;    // 2030

bool SetModified(const QString& path, time_t seconds) {
    const utimbuf times{seconds, seconds};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

time_t Modified(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mtime : -1;
}

// The tree that the folder tests copy: a nested folder, a name with blanks, an empty folder.
const std::vector<std::pair<QString, QByteArray>>& TreeFiles() {
    static const std::vector<std::pair<QString, QByteArray>> files = {
        {"site/index.html", RandomBytes(10000, 1)},
        {"site/name with blanks.bin", "blank"},
        {"site/css/style.css", RandomBytes(777, 2)},
        {"site/deep/a/b/c.bin", RandomBytes(300 * 1024 + 5, 3)},
    };
    return files;
}

bool WriteTree(const QString& base) {
    const QDir dir(base);
    if (!dir.mkpath("site/empty"))
        return false;
    time_t time = SOURCE_TIME;
    for (const auto& [path, bytes] : TreeFiles()) {
        if (!dir.mkpath(QFileInfo(path).path()) || !WriteFile(dir.filePath(path), bytes) ||
            !SetModified(dir.filePath(path), time))
            return false;
        time += 1000;
    }
    return true;
}

// Answers every exists question with the next of the answers ("Overwrite", "Skip+rest", ...)
// and keeps the questions; Cancel once they run out.
class ExistsAnswers {
public:
    explicit ExistsAnswers(const QStringList& answers) : m_answers(answers) {
        DialogReplacement<ExistsDialogReplacement>() = [this](const ExistsQuestion& question) {
            m_questions.push_back(question);
            return Next();
        };
    }
    ~ExistsAnswers() { DialogReplacement<ExistsDialogReplacement>() = {}; }
    ExistsAnswers(const ExistsAnswers&) = delete;
    ExistsAnswers& operator=(const ExistsAnswers&) = delete;

    const std::vector<ExistsQuestion>& Questions() const { return m_questions; }

private:
    ExistsAnswer Next() {
        if (m_questions.size() > std::size_t(m_answers.size()))
            return {ExistsAction::Cancel, false};
        QString answer = m_answers[qsizetype(m_questions.size()) - 1];
        const bool forRest = answer.endsWith("+rest");
        answer.remove("+rest");
        static const std::map<QString, ExistsAction> actions = {
            {"Overwrite", ExistsAction::Overwrite},
            {"OverwriteIfNewer", ExistsAction::OverwriteIfNewer},
            {"Resume", ExistsAction::Resume},
            {"Rename", ExistsAction::Rename},
            {"Skip", ExistsAction::Skip},
            {"Cancel", ExistsAction::Cancel}};
        return {actions.at(answer), forRest};
    }

    QStringList m_answers;
    std::vector<ExistsQuestion> m_questions;
};

} // namespace

class TestCopyJobs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copiesFolderTrees_data();
    void copiesFolderTrees();
    void existingTargetsFollowTheAnswers_data();
    void existingTargetsFollowTheAnswers();
    void closeEndsAFolderJob();
    void textFilesCountTheirOwnSize();
    void listingsAgreeWithAndWithoutMlsd();
    void retrievedSizeIsChecked();
    void hostileTreesStayInside();
    void foldersTheServerHidesStopSafely_data();
    void foldersTheServerHidesStopSafely();

private:
    CMainView* LogIn(quint16 port) {
        m_pWindow = std::make_unique<LoggedInWindow>();
        CMainView* view = m_pWindow->LogIn(port, QStringLiteral("/"), m_pLocal->path());
        if (view)
            view->OnBinary();
        return view;
    }

    QTemporaryDir* m_pLocal = nullptr;
    std::unique_ptr<LoggedInWindow> m_pWindow;
};

void TestCopyJobs::init() {
    CSettings().clear();
    m_pLocal = new QTemporaryDir;
}

void TestCopyJobs::cleanup() {
    m_pWindow.reset();
    delete m_pLocal;
}

void TestCopyJobs::copiesFolderTrees_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QString>("walkCommand"); // how the server's folders were read
    QTest::addColumn<bool>("keepTimes");
    const QStringList listOnly = {"--without", "MLST", "--without", "MLSD"};
    QTest::newRow("retrieve, MLSD") << true << QStringList() << "MLSD site/deep" << true;
    QTest::newRow("retrieve, LIST only") << true << listOnly << "CWD site/deep" << true;
    QTest::newRow("retrieve, times not kept") << true << QStringList() << "MLSD site" << false;
    QTest::newRow("send, MLSD") << false << QStringList() << "MKD site/deep/a/b" << true;
    QTest::newRow("send, LIST only, folders there already")
        << false << listOnly << "CWD site/deep/a/b" << true;
    QTest::newRow("send, times not kept") << false << QStringList() << "MKD site" << false;
}

// A tree goes whole, byte for byte and with its files' times, both ways, with its empty folder;
// the server's folders are read with MLSD, or entered and listed where it has only LIST.
void TestCopyJobs::copiesFolderTrees() {
    QFETCH(bool, retrieve);
    QFETCH(QStringList, serverOptions);
    QFETCH(QString, walkCommand);
    QFETCH(bool, keepTimes);
    FtpServerProcess server;
    server.AddOptions(serverOptions);
    QVERIFY(server.Start());
    const QString source = retrieve ? server.Root() : m_pLocal->path();
    const QString target = retrieve ? m_pLocal->path() : server.Root();
    QVERIFY(WriteTree(source));
    // Folders that exist on the server are listed to find files that the job would meet.
    if (walkCommand.startsWith("CWD") && !retrieve)
        QVERIFY(QDir(target).mkpath("site/deep/a/b"));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    view->RefreshLocalList();
    if (!keepTimes) { // as the lists' menu entry does it, which is remembered
        view->m_pKeepTimes->trigger();
        QCOMPARE(CSettings().value("Options/KeepTimes", 1).toInt(), 0);
    }
    if (retrieve)
        RetrieveRows(view, {"site"});
    else
        SendRows(view, {"site"});
    const QDir done(target);
    time_t time = SOURCE_TIME;
    for (const auto& [path, bytes] : TreeFiles()) {
        QCOMPARE(ReadFile(done.filePath(path)), bytes);
        QCOMPARE(Modified(done.filePath(path)) == time, keepTimes);
        time += 1000;
    }
    QVERIFY(QFileInfo(done.filePath("site/empty")).isDir());
    QVERIFY(server.Commands().contains(walkCommand));
    QCOMPARE(view->m_strJob,
             QStringLiteral("site/name with blanks.bin: file 4 of 4, 318.0 of 318.0 kB"));
    QCOMPARE(Matching(LogLines(view), "Transfer of"), QStringList());
}

void TestCopyJobs::existingTargetsFollowTheAnswers_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("after"); // a.bin, b.bin, a (1).bin: source, target or none
    QTest::addColumn<QString>("command");   // one the server must have seen, if any
    const QStringList noRest = {"--without", "REST"};
    for (const bool retrieve : {true, false}) {
        const QByteArray way = retrieve ? "retrieve: " : "send: ";
        QTest::newRow(way + "overwrite each")
            << retrieve << QStringList() << QStringList{"Overwrite", "Overwrite"} << 2
            << QStringList{"source", "source", "none"} << "";
        QTest::newRow(way + "overwrite for the rest")
            << retrieve << QStringList() << QStringList{"Overwrite+rest"} << 1
            << QStringList{"source", "source", "none"} << "";
        QTest::newRow(way + "skip for the rest")
            << retrieve << QStringList() << QStringList{"Skip+rest"} << 1
            << QStringList{"target", "target", "none"} << "";
        QTest::newRow(way + "rename, then skip")
            << retrieve << QStringList() << QStringList{"Rename", "Skip"} << 2
            << QStringList{"target", "target", "source"} << "";
        QTest::newRow(way + "resume, then skip")
            << retrieve << QStringList() << QStringList{"Resume", "Skip"} << 2
            << QStringList{"source", "target", "none"} << "REST 204800";
        QTest::newRow(way + "overwrite if newer for the rest")
            << retrieve << QStringList() << QStringList{"OverwriteIfNewer+rest"} << 1
            << QStringList{"source", "target", "none"} << "";
        QTest::newRow(way + "cancel") << retrieve << QStringList() << QStringList{"Cancel"} << 1
                                      << QStringList{"target", "target", "none"} << "";
    }
    // Where REST is refused, a retrieve asks again; a send appends with APPE instead.
    QTest::newRow("retrieve: resume refused, then overwrite")
        << true << noRest << QStringList{"Resume", "Overwrite", "Skip"} << 3
        << QStringList{"source", "target", "none"} << "REST 204800";
    QTest::newRow("send: resume where REST is refused")
        << false << noRest << QStringList{"Resume", "Skip"} << 2
        << QStringList{"source", "target", "none"} << "APPE a.bin";
}

// Nothing is replaced without an answer; each answer does what it says, an answer for the rest
// of the job serves the next file, Cancel ends the job.
void TestCopyJobs::existingTargetsFollowTheAnswers() {
    QFETCH(bool, retrieve);
    QFETCH(QStringList, serverOptions);
    QFETCH(QStringList, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, after);
    QFETCH(QString, command);
    FtpServerProcess server;
    server.AddOptions(serverOptions);
    QVERIFY(server.Start());
    const QDir source(retrieve ? server.Root() : m_pLocal->path());
    const QDir target(retrieve ? m_pLocal->path() : server.Root());
    const QByteArray sourceA = RandomBytes(600 * 1024, 4);
    const QByteArray sourceB = RandomBytes(400 * 1024, 5);
    // a.bin is an older copy cut short, b.bin a newer other file.
    const QByteArray targetA = sourceA.left(200 * 1024);
    const QByteArray targetB = "another file";
    QVERIFY(WriteFile(source.filePath("a.bin"), sourceA) &&
            WriteFile(source.filePath("b.bin"), sourceB));
    QVERIFY(WriteFile(target.filePath("a.bin"), targetA) &&
            WriteFile(target.filePath("b.bin"), targetB));
    QVERIFY(SetModified(source.filePath("a.bin"), SOURCE_TIME) &&
            SetModified(source.filePath("b.bin"), SOURCE_TIME));
    QVERIFY(SetModified(target.filePath("a.bin"), OLD_TIME) &&
            SetModified(target.filePath("b.bin"), NEW_TIME));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    view->RefreshLocalList();
    const ExistsAnswers answered(answers);
    if (retrieve)
        RetrieveRows(view, {"a.bin", "b.bin"});
    else
        SendRows(view, {"a.bin", "b.bin"});
    QCOMPARE(int(answered.Questions().size()), questions);
    const ExistsQuestion& first = answered.Questions().front();
    QCOMPARE(first.m_bRetrieve, retrieve);
    QCOMPARE(first.m_nSourceSize, std::uint64_t(sourceA.size()));
    QCOMPARE(first.m_nTargetSize, std::uint64_t(targetA.size()));
    QVERIFY(first.m_bCanResume);
    const std::map<QString, QByteArray> a = {{"source", sourceA}, {"target", targetA}};
    const std::map<QString, QByteArray> b = {{"source", sourceB}, {"target", targetB}};
    QCOMPARE(ReadFile(target.filePath("a.bin")), a.at(after[0]));
    QCOMPARE(ReadFile(target.filePath("b.bin")), b.at(after[1]));
    QCOMPARE(ReadFile(target.filePath("a (1).bin")),
             after[2] == "none" ? QByteArray("<missing>") : sourceA);
    if (!command.isEmpty())
        QVERIFY2(server.Commands().contains(command), qPrintable(server.Commands().join(", ")));
    if (answers.contains("Overwrite") && serverOptions == QStringList{"--without", "REST"}) {
        QVERIFY(answered.Questions()[1].m_bServerCannotResume);
        QVERIFY(!answered.Questions()[1].m_bCanResume);
    }
    if (answers == QStringList{"Cancel"})
        QVERIFY(LogLines(view).contains("Stopped: 2 more files not transferred"));
}

// Close in the middle of a folder ends the job: what was copied stays, the file on its way is
// reported, the rest is counted.
void TestCopyJobs::closeEndsAFolderJob() {
    FtpServerProcess server;
    // b.bin takes far longer than the test waits for the first of its bytes.
    server.AddOptions({"--send-limit", "100000"});
    QVERIFY(server.Start());
    const QDir root(server.Root());
    QVERIFY(root.mkpath("job/d"));
    QVERIFY(WriteFile(root.filePath("job/a.bin"), "first"));
    QVERIFY(WriteFile(root.filePath("job/b.bin"), RandomBytes(8 << 20)));
    QVERIFY(WriteFile(root.filePath("job/c.bin"), "third"));
    QVERIFY(WriteFile(root.filePath("job/d/e.bin"), "fourth"));
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    When close(
        [view] { return view->m_strTransferFile == "job/b.bin" && view->m_nBytesReceived > 0; },
        [view] { view->m_pConnect->click(); });
    RetrieveRows(view, {"job"});
    QVERIFY(close.Done());
    QVERIFY(!view->IsBusy());
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    const QDir local(m_pLocal->path());
    // The walk goes as the list shows a folder: folders first, then files by name.
    QCOMPARE(ReadFile(local.filePath("job/d/e.bin")), QByteArray("fourth"));
    QCOMPARE(ReadFile(local.filePath("job/a.bin")), QByteArray("first"));
    QVERIFY(!QFileInfo::exists(local.filePath("job/c.bin")));
    const QStringList log = LogLines(view);
    QVERIFY2(log.contains("Transfer of job/b.bin failed (closed by the user)"),
             qPrintable(log.join('\n')));
    QVERIFY(log.contains("Stopped: 1 more file not transferred"));
}

// A text file comes with the line ends the server adds; the job still counts it by its size.
void TestCopyJobs::textFilesCountTheirOwnSize() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QDir root(server.Root());
    QVERIFY(root.mkpath("notes") && WriteFile(root.filePath("notes/a.txt"), "one\ntwo\n"));
    CMainView* view = LogIn(server.Port()); // binary, and Auto takes "txt" names as text
    QVERIFY(view);
    RetrieveRows(view, {"notes"});
    QCOMPARE(ReadFile(m_pLocal->filePath("notes/a.txt")), QByteArray("one\r\ntwo\r\n"));
    QCOMPARE(view->m_strJob, QStringLiteral("notes/a.txt: file 1 of 1, 8 of 8 bytes"));
}

// The same directory gives the same rows through MLSD and through LIST.
void TestCopyJobs::listingsAgreeWithAndWithoutMlsd() {
    using Row = std::tuple<std::string, int, std::uint64_t>;
    std::vector<std::set<Row>> listings;
    for (const QStringList& options :
         {QStringList(), QStringList{"--without", "MLST", "--without", "MLSD"}}) {
        FtpServerProcess server;
        server.AddOptions(options);
        QVERIFY(server.Start());
        const QDir root(server.Root());
        QVERIFY(WriteFile(root.filePath("name with  two blanks.txt"), "abc"));
        QVERIFY(WriteFile(root.filePath("big.bin"), RandomBytes(123457)));
        QVERIFY(root.mkdir("folder"));
        QVERIFY(root.mkdir("folder with blanks"));
        CMainView* view = LogIn(server.Port());
        QVERIFY(view);
        std::set<Row> rows;
        for (int row = 0; row < view->m_pRemoteItems->rowCount(); ++row) {
            const RemoteFileItem& item = view->m_pRemoteItems->At(row);
            rows.emplace(item.m_strName, item.m_nKind,
                         item.m_nKind == KIND_DIRECTORY ? 0 : item.m_nSize);
        }
        listings.push_back(rows);
        QVERIFY(server.Commands().contains(options.isEmpty() ? "MLSD" : "LIST"));
        m_pWindow.reset();
    }
    QCOMPARE(listings[0].size(), std::size_t(5)); // with ".."
    QCOMPARE(listings[0], listings[1]);
}

// A file that arrives with another size than the server gave fails, with both figures.
void TestCopyJobs::retrievedSizeIsChecked() {
    ScriptedServer script;
    script.listing = "-rw-r--r-- 1 u g 100 Jan 01 2020 f.bin\r\n";
    script.retrieve = [](int control, const sockaddr_in& port, const std::string&) {
        ScriptedServer::SendOverData(control, port, std::string(50, 'x'));
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    RetrieveRows(view, {"f.bin"});
    QVERIFY2(LogLines(view).contains(
                 "Transfer of f.bin failed (received 50 bytes, but the file has 100)"),
             qPrintable(LogLines(view).join('\n')));
}

// A server's tree cannot lead the copy outside the local folder or on without end.
void TestCopyJobs::hostileTreesStayInside() {
    ScriptedServer script;
    // Every folder holds itself again and a name that climbs out.
    script.listing = "drwxr-xr-x 2 u g 0 Jan 01 2020 sub%2\r\n"
                     "-rw-r--r-- 1 u g 3 Jan 01 2020 ../escape\r\n";
    script.retrieve = [](int control, const sockaddr_in& port, const std::string&) {
        ScriptedServer::SendOverData(control, port, "bad");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    QTemporaryDir outer;
    QVERIFY(QDir(outer.path()).mkdir("local"));
    m_pWindow = std::make_unique<LoggedInWindow>();
    CMainView* view = m_pWindow->LogIn(peer.Port(), "/", outer.filePath("local"));
    QVERIFY(view);
    RetrieveRows(view, {"sub%2"});
    const QStringList log = LogLines(view);
    // The server's "%2" is shown as it is, never filled in.
    QVERIFY(!Matching(log, "Skipped the folder \"sub%2/sub%2/")
                 .filter("sub%2\": more than 64 folders deep")
                 .isEmpty());
    QVERIFY(log.contains("Skipped \"sub%2/../escape\": not a plain file name"));
    QDirIterator files(outer.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
    QVERIFY(!view->IsBusy());
}

void TestCopyJobs::foldersTheServerHidesStopSafely_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<QString>("refused"); // the command line the server refuses...
    QTest::addColumn<int>("from");        // ...from its first or a later time on
    QTest::addColumn<QString>("logLine");
    QTest::newRow("retrieve: the directory cannot be entered again")
        << true << "CWD /" << 2 << "Stopped: the directory / cannot be entered again";
    QTest::newRow("send: a folder that is there cannot be listed")
        << false << "CWD site" << 1
        << "Skipped site/a.bin: what its folder on the server holds is not known";
}

// Where the server will not show what a folder holds, or lets the walk not come back, nothing
// is moved on a guess: no file is replaced unasked, no path lands in the wrong folder.
void TestCopyJobs::foldersTheServerHidesStopSafely() {
    QFETCH(bool, retrieve);
    QFETCH(QString, refused);
    QFETCH(int, from);
    QFETCH(QString, logLine);
    ScriptedServer script;
    script.listing = "drwxr-xr-x 2 u g 0 Jan 01 2020 site\r\n"
                     "-rw-r--r-- 1 u g 3 Jan 01 2020 a.bin\r\n";
    int seen = 0;
    script.answer = [&seen, refused, from](int fd, const std::string& line) {
        if ((line == refused.toStdString() && ++seen >= from) || line.rfind("MKD", 0) == 0) {
            LoopbackPeer::Send(fd, "550 No\r\n");
            return true;
        }
        return false;
    };
    script.retrieve = [](int control, const sockaddr_in& port, const std::string&) {
        ScriptedServer::SendOverData(control, port, "new");
    };
    LoopbackPeer peer;
    peer.Run([&script](int fd) { script.Serve(fd); });
    const QDir local(m_pLocal->path());
    QVERIFY(local.mkpath("site") && WriteFile(local.filePath("site/a.bin"), "old"));
    CMainView* view = LogIn(peer.Port());
    QVERIFY(view);
    view->RefreshLocalList();
    if (retrieve)
        RetrieveRows(view, {"site"});
    else
        SendRows(view, {"site"});
    QVERIFY2(LogLines(view).contains(logLine), qPrintable(LogLines(view).join('\n')));
    QVERIFY(!view->IsBusy());
    view->m_pConnect->click();
    peer.Join();
    for (const std::string& line : script.received)
        QVERIFY2(line.rfind("RETR", 0) != 0 && line.rfind("STOR", 0) != 0, line.c_str());
    QCOMPARE(ReadFile(local.filePath("site/a.bin")), QByteArray("old"));
}

QTEST_MAIN(TestCopyJobs)
#include "tst_copy_jobs_e2e.moc"
