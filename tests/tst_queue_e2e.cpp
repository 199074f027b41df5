#include "file_bytes.h"
#include "ftp_server_process.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "view_log.h"

#include "platform/settings.h"
#include "queue/queue_pane.h"
#include "queue/transfer_queue.h"
#include "session/main_view.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const std::vector<std::pair<QString, QByteArray>>& TreeFiles() {
    static const std::vector<std::pair<QString, QByteArray>> files = {
        {"site/index.html", RandomBytes(10000, 1)},
        {"site/name with blanks.bin", "blank"},
        {"site/css/style.css", RandomBytes(777, 2)},
        {"site/deep/a/b/c.bin", RandomBytes(700 * 1024 + 5, 3)},
        {"site/deep/d.bin", RandomBytes(200 * 1024, 4)},
    };
    return files;
}

bool WriteTree(const QString& root) {
    for (const auto& [path, bytes] : TreeFiles()) {
        if (!QDir(root).mkpath(QFileInfo(path).path()) ||
            !WriteFile(QDir(root).filePath(path), bytes))
            return false;
    }
    return true;
}

// The state of every row of the queue, in order.
QList<QueueState> States(const CTransferQueue* queue) {
    QList<QueueState> states;
    for (int row = 0; row < queue->rowCount(); ++row) {
        const auto id = queue->index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong();
        states << queue->Find(id)->m_state;
    }
    return states;
}

std::uint64_t IdOfRow(const CTransferQueue* queue, int row) {
    return queue->index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong();
}

bool AllIn(const CTransferQueue* queue, QueueState state) {
    const QList<QueueState> states = States(queue);
    return !states.isEmpty() &&
           std::all_of(states.begin(), states.end(), [state](QueueState s) { return s == state; });
}

} // namespace

class TestQueue : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void treesMoveOnTwoConnections_data();
    void treesMoveOnTwoConnections();
    void browsingGoesOnWhileAFileMoves();
    void cancelAllStopsEveryTransfer();
    void closingTheSessionFailsWhatIsLeft();
    void oneConnectionPerAddressStillMovesTheQueue();
    void failedItemIsRetried();

private:
    CMainView* LogIn(const FtpServerProcess& server) {
        m_pWindow->UseTransferQueue();
        // Passive: pyftpdlib 1.5.7 loses a control connection's commands now and then when
        // several sessions take active data connections at once (a reused descriptor).
        CMainView* view = m_pWindow->LogIn(server.Port(), "/", m_pLocal->path(), true);
        if (view)
            view->RefreshLocalList();
        return view;
    }

    // Three large files on a slow server, retrieved: the view once two of them move; null when
    // that does not come about.
    CMainView* RetrieveThreeSlowFiles(FtpServerProcess& server) {
        server.AddOptions({"--send-limit", "500000"});
        if (!server.Start())
            return nullptr;
        for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
            if (!WriteFile(QDir(server.Root()).filePath(name), RandomBytes(20'000'000, 6)))
                return nullptr;
        }
        CMainView* view = LogIn(server);
        if (!view)
            return nullptr;
        RetrieveRows(view, {"a.bin", "b.bin", "c.bin"});
        const bool moving = QTest::qWaitFor(
            [view] { return view->m_pQueue->CountIn(QueueState::Moving) == 2; }, 20000);
        return moving ? view : nullptr;
    }

    QTemporaryDir* m_pLocal = nullptr;
    std::unique_ptr<LoggedInWindow> m_pWindow;
};

void TestQueue::init() {
    CSettings().clear();
    m_pLocal = new QTemporaryDir;
    m_pWindow = std::make_unique<LoggedInWindow>();
}

void TestQueue::cleanup() {
    m_pWindow.reset();
    delete m_pLocal;
}

void TestQueue::treesMoveOnTwoConnections_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::newRow("retrieve") << true;
    QTest::newRow("send") << false;
}

// A folder tree goes whole and byte for byte through the queue, on two connections of its own;
// their lines are in the log, marked with their numbers, the password masked.
void TestQueue::treesMoveOnTwoConnections() {
    QFETCH(bool, retrieve);
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QString source = retrieve ? server.Root() : m_pLocal->path();
    const QString target = retrieve ? m_pLocal->path() : server.Root();
    QVERIFY(WriteTree(source));
    const QByteArray top = RandomBytes(100000, 9);
    QVERIFY(WriteFile(QDir(source).filePath("top.bin"), top));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    if (retrieve)
        RetrieveRows(view, {"site", "top.bin"});
    else
        SendRows(view, {"site", "top.bin"});
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 30000);
    QCOMPARE(view->m_pQueue->rowCount(), int(TreeFiles().size()) + 1);
    QCOMPARE(ReadFile(QDir(target).filePath("top.bin")), top);
    // The status bar tells the whole queue's progress, also once a job ends.
    QTRY_VERIFY2(view->m_strJob.startsWith("file 6 of 6, "), qPrintable(view->m_strJob));
    for (const auto& [path, bytes] : TreeFiles())
        QCOMPARE(ReadFile(QDir(target).filePath(path)), bytes);
    const QStringList log = LogLines(view);
    QVERIFY2(log.contains("[1] PASS *****") && log.contains("[2] PASS *****"),
             qPrintable(log.join("\n")));
    QVERIFY(!log.join("\n").contains("secret"));
    // The browsing connection logged in once and moved no file.
    const QStringList commands = server.Commands();
    QCOMPARE(commands.count("PASS secret"), 3);
    // The list of the folder shown has what landed in it, at its full size.
    const auto listed = [view, retrieve, &top] {
        if (retrieve) {
            for (int row = 0; row < view->m_pLocalItems->rowCount(); ++row) {
                if (view->m_pLocalItems->At(row).m_strName == "top.bin")
                    return view->m_pLocalItems->At(row).m_dwSize == std::uint64_t(top.size());
            }
            return false;
        }
        for (int row = 0; row < view->m_pRemoteItems->rowCount(); ++row) {
            if (view->m_pRemoteItems->At(row).m_strName == "top.bin")
                return view->m_pRemoteItems->At(row).m_nSize == std::uint64_t(top.size());
        }
        return false;
    };
    QTRY_VERIFY(listed());
}

// While a slow file moves on its own connection, the user enters a folder on the browsing one;
// then cancels the file, which is not left as if it were complete.
void TestQueue::browsingGoesOnWhileAFileMoves() {
    FtpServerProcess server;
    server.AddOptions({"--send-limit", "1000000"});
    QVERIFY(server.Start());
    const QByteArray big = RandomBytes(30'000'000, 5);
    QVERIFY(WriteFile(QDir(server.Root()).filePath("big.bin"), big));
    QVERIFY(QDir(server.Root()).mkpath("pub/inner"));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    RetrieveRows(view, {"big.bin"});
    QCOMPARE(view->m_pQueue->rowCount(), 1);
    const std::uint64_t id = IdOfRow(view->m_pQueue, 0);
    QTRY_VERIFY_WITH_TIMEOUT(view->m_pQueue->Find(id)->m_nMoved > 0, 20000);
    SelectRemote(view, {"pub"});
    emit view->m_pRemoteList->doubleClicked(view->m_pRemoteList->currentIndex());
    QTRY_COMPARE(view->m_pRemoteDirBox->currentText(), QStringLiteral("/pub"));
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(view->m_pQueue->Find(id)->m_state, QueueState::Moving);
    view->m_pQueuePane->m_pList->selectionModel()->select(
        view->m_pQueue->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->m_pQueuePane->m_pCancel->trigger();
    QCOMPARE(view->m_pQueue->rowCount(), 0);
    const QString local = QDir(m_pLocal->path()).filePath("big.bin");
    QVERIFY(ReadFile(local) != big);
    // The connection that moved it takes the next file.
    QVERIFY(WriteFile(QDir(server.Root()).filePath("pub/small.txt"), "small"));
    view->OnRemoteRefresh();
    RetrieveRows(view, {"small.txt"});
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 20000);
    QCOMPARE(ReadFile(QDir(m_pLocal->path()).filePath("small.txt")), QByteArray("small"));
}

// Cancel all empties the queue and stops both connections' transfers at once.
void TestQueue::cancelAllStopsEveryTransfer() {
    FtpServerProcess server;
    CMainView* view = RetrieveThreeSlowFiles(server);
    QVERIFY(view);
    QTRY_VERIFY(!view->m_strJob.isEmpty());
    view->m_pQueuePane->m_pCancelAll->trigger();
    QCOMPARE(view->m_pQueue->rowCount(), 0);
    QVERIFY(!view->m_pQueue->HasWork());
    QTRY_COMPARE(view->m_strJob, QString());
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        QVERIFY(QFileInfo(QDir(m_pLocal->path()).filePath(name)).size() < 20'000'000);
}

// Close ends the transfers; what was left fails with the reason, so that nothing goes to the
// server of the next login unasked.
void TestQueue::closingTheSessionFailsWhatIsLeft() {
    FtpServerProcess server;
    CMainView* view = RetrieveThreeSlowFiles(server);
    QVERIFY(view);
    view->m_pConnect->click();
    QVERIFY(AllIn(view->m_pQueue, QueueState::Failed));
    const QueueItem* waiting = view->m_pQueue->Find(IdOfRow(view->m_pQueue, 2));
    QCOMPARE(waiting->m_strReason, QStringLiteral("closed by the user"));
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        QVERIFY(QFileInfo(QDir(m_pLocal->path()).filePath(name)).size() < 20'000'000);
}

// A server that takes one connection per address: the browsing connection moves the queue.
void TestQueue::oneConnectionPerAddressStillMovesTheQueue() {
    FtpServerProcess server;
    server.AddOptions({"--max-cons-per-ip", "1"});
    QVERIFY(server.Start());
    QVERIFY(WriteTree(server.Root()));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    RetrieveRows(view, {"site"});
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 30000);
    for (const auto& [path, bytes] : TreeFiles())
        QCOMPARE(ReadFile(QDir(m_pLocal->path()).filePath(path)), bytes);
    QVERIFY2(!Matching(LogLines(view), "[1] The server takes no further connection").isEmpty(),
             qPrintable(LogLines(view).join("\n")));
    // A later job goes the same way.
    QVERIFY(WriteFile(QDir(server.Root()).filePath("later.bin"), "later"));
    view->OnRemoteRefresh();
    RetrieveRows(view, {"later.bin"});
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 30000);
    QCOMPARE(ReadFile(QDir(m_pLocal->path()).filePath("later.bin")), QByteArray("later"));
}

// A send the server refuses fails with its reply; once the cause is gone, Retry sends it.
void TestQueue::failedItemIsRetried() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QByteArray bytes = RandomBytes(50000, 8);
    QVERIFY(WriteFile(QDir(m_pLocal->path()).filePath("a.bin"), bytes));
    // A folder of the file's name: the server cannot store the file there.
    QVERIFY(QDir(server.Root()).mkpath("a.bin"));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    SendRows(view, {"a.bin"});
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Failed), 20000);
    const QueueItem* failed = view->m_pQueue->Find(IdOfRow(view->m_pQueue, 0));
    QVERIFY2(failed->m_strReason.startsWith("550"), qPrintable(failed->m_strReason));
    QVERIFY(QDir(server.Root()).rmdir("a.bin"));
    view->m_pQueuePane->m_pRetryFailed->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 20000);
    QCOMPARE(ReadFile(QDir(server.Root()).filePath("a.bin")), bytes);
}

QTEST_MAIN(TestQueue)
#include "tst_queue_e2e.moc"
