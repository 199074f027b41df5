/*
 * Drives the whole main window against a real sshd on loopback and checks each effect where it
 * lands: on the server's disk, in known_hosts, in the sshd log and in the view's log. initTestCase
 * starts the server once and authorizes a fresh ed25519 key. For each test function, init clears
 * settings and known_hosts and makes fresh server and local folders, and cleanup tears them down
 * in order. Open installs a Connect-dialog driver that switches to SFTP, builds the frame, and
 * waits until Retrieve is enabled, which the tests take as a finished login. Every dialog handler
 * a test sets is reset before the next test runs.
 */
#include "connect_answer.h"
#include "dialog_driver.h"
#include "file_bytes.h"
#include "label_edit.h"
#include "list_rows.h"
#include "question_answer.h"
#include "sshd_process.h"
#include "view_log.h"

#include "app/main_frame.h"
#include "platform/host_key_dialog.h"
#include "platform/passphrase_dialog.h"
#include "platform/replaceable_dialog.h"
#include "platform/settings.h"
#include "queue/exists_dialog.h"
#include "queue/queue_pane.h"
#include "queue/transfer_queue.h"
#include "session/main_view.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <pwd.h>
#include <unistd.h>

namespace {

// Name of the account the process runs as, read from the passwd entry of its real uid; empty when
// getpwuid finds no entry.
QString UserName() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
}

// The known_hosts file under the test's HOME. init removes it, so each test starts with no host
// trusted unless it calls TrustServer.
QString KnownHostsPath() {
    return QDir::home().filePath(".ssh/known_hosts");
}

// True only when the queue has at least one row and every row's item, looked up by the id stored
// under ID_ROLE in column 0, is in the given state. An empty queue counts as false, so a wait on
// it cannot pass before anything has been queued.
bool AllIn(const CTransferQueue* queue, QueueState state) {
    if (queue->rowCount() == 0)
        return false;
    for (int row = 0; row < queue->rowCount(); ++row) {
        const auto id = queue->index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong();
        if (queue->Find(id)->m_state != state)
            return false;
    }
    return true;
}

// Names of the remote list rows in display order, in the form the tests compare them: the '..' row
// is included and a link reads 'name -> target'.
QStringList RemoteNames(const CMainView* view) {
    QStringList names;
    for (int row = 0; row < view->m_pRemoteItems->rowCount(); ++row)
        names << QString::fromStdString(view->m_pRemoteItems->At(row).m_strName);
    return names;
}

// Builds the tree that foldersMoveByteForByte moves: two files of 10,000 and 70,000 random bytes
// (seeds 1 and 2) and an empty folder, so the move must carry a folder with no files in it too.
void WriteTree(const QString& root) {
    QVERIFY(QDir(root).mkpath("site/css/empty"));
    QVERIFY(WriteFile(QDir(root).filePath("site/index.html"), RandomBytes(10000, 1)));
    QVERIFY(WriteFile(QDir(root).filePath("site/css/style.css"), RandomBytes(70'000, 2)));
}

// Compares both files byte for byte between source and target, then checks that the empty folder
// exists at the target.
void CompareTrees(const QString& from, const QString& to) {
    for (const char* path : {"site/index.html", "site/css/style.css"})
        QCOMPARE(ReadFile(QDir(to).filePath(path)), ReadFile(QDir(from).filePath(path)));
    QVERIFY(QFileInfo(QDir(to).filePath("site/css/empty")).isDir());
}

} // namespace

// The window on an SFTP server: OpenSSH's sshd on loopback, the user's key in the test's HOME.
class TestSftpWindow : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs initTestCase once, runs init before and cleanup after each test function, and
    // runs each test once per row of its _data function.
    void initTestCase();
    void init();
    void cleanup();
    void hostKeyIsAskedBeforeLogin_data();
    void hostKeyIsAskedBeforeLogin();
    void passphraseIsAskedOncePerRun();
    void browsingAndFolderOperations();
    void foldersMoveByteForByte_data();
    void foldersMoveByteForByte();
    void sendResumesAPartialFile();
    void closeStopsALargeTransfer();

private:
    // Opens the window and answers the Connect dialog with an SFTP profile; the view once
    // logged in (or nullptr after 20 s when waitForLogin).
    CMainView* Open(bool waitForLogin = true);
    void TrustServer();

    // Started once for the whole run in initTestCase and shared by every test.
    SshdProcess m_sshd;
    // Both folders are new for each test function: init creates them and cleanup deletes them.
    // Open makes the server folder the profile's remote folder and the local folder its local one.
    QTemporaryDir* m_pServer = nullptr;
    QTemporaryDir* m_pLocal = nullptr;
    // Answers the Connect dialog that the frame opens; cleanup destroys the frame before the
    // driver.
    std::unique_ptr<ConnectDialogDriver> m_pDriver;
    std::unique_ptr<CMainFrame> m_pFrame;
};

void TestSftpWindow::initTestCase() {
    // Unsetting SSH_AUTH_SOCK keeps any running agent out of the logins, leaving only the key
    // files under HOME.
    qunsetenv("SSH_AUTH_SOCK");
    QVERIFY(QDir().mkpath(QDir::home().filePath(".ssh")));
    QVERIFY2(m_sshd.Start(), qPrintable(m_sshd.Error()));
    // Every login in the run uses this key, except in passphraseIsAskedOncePerRun, which moves it
    // aside for the duration of the test.
    const QString key = QDir::home().filePath(".ssh/id_ed25519");
    QVERIFY(SshdProcess::MakeKey(key));
    QVERIFY(m_sshd.Authorize(key));
}

void TestSftpWindow::init() {
    // Clears stored settings so that nothing saved in one test function carries over to the next.
    CSettings().clear();
    m_pServer = new QTemporaryDir;
    m_pLocal = new QTemporaryDir;
    // Removing known_hosts makes the server unknown again. The other_host_key pair made by the
    // changed-key rows is removed as well, so each such row makes a new pair.
    QFile::remove(KnownHostsPath());
    QFile::remove(QDir::home().filePath("other_host_key"));
    QFile::remove(QDir::home().filePath("other_host_key.pub"));
}

void TestSftpWindow::cleanup() {
    // Order matters: the host key handler is reset first, then the frame is destroyed before the
    // driver and before the folders its view lists.
    SetHostKeyDialogHandler({});
    m_pFrame.reset();
    m_pDriver.reset();
    delete m_pLocal;
    delete m_pServer;
}

void TestSftpWindow::TrustServer() {
    QVERIFY(WriteFile(KnownHostsPath(), QStringLiteral("[127.0.0.1]:%1 %2\n")
                                            .arg(m_sshd.Port())
                                            .arg(m_sshd.HostKeyLine())
                                            .toUtf8()));
}

CMainView* TestSftpWindow::Open(bool waitForLogin) {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_sshd.Port());
    const auto confirm =
        Confirm({"Box", host, UserName(), "", m_pServer->path(), m_pLocal->path()});
    // The protocol is switched to SFTP before the shared confirm answer is applied to the dialog.
    m_pDriver = std::make_unique<ConnectDialogDriver>([confirm](CConnectDlg* dialog) {
        dialog->m_pProtocol->setCurrentIndex(static_cast<int>(Protocol::Sftp));
        confirm(dialog);
    });
    // Building the frame opens the Connect dialog, which the driver answers.
    m_pFrame = std::make_unique<CMainFrame>();
    CMainView* view = m_pFrame->View();
    // An enabled Retrieve button is the sign that login has finished. With waitForLogin false the
    // view is returned at once, so a test can answer the host key question while login is still
    // pending.
    if (waitForLogin && !QTest::qWaitFor([view] { return view->m_pRetrieve->isEnabled(); }, 20000))
        return nullptr;
    // Refreshes the local list so it shows the files the test wrote before calling Open.
    view->RefreshLocalList();
    return view;
}

void TestSftpWindow::hostKeyIsAskedBeforeLogin_data() {
    // The four rows cover an unknown and a changed server key, each either trusted or cancelled.
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("unknown, trusted") << false << true;
    QTest::newRow("unknown, cancelled") << false << false;
    QTest::newRow("changed, replaced") << true << true;
    QTest::newRow("changed, cancelled") << true << false;
}

// A server key known_hosts does not vouch for is shown with its type and fingerprint (a changed
// one with the known fingerprint too) before anything is sent. Trusted, it goes into known_hosts
// in place of the old one and the login goes on; cancelled, nothing is sent and nothing stored.
void TestSftpWindow::hostKeyIsAskedBeforeLogin() {
    QFETCH(bool, changed);
    QFETCH(bool, trusted);
    const QString otherKey = QDir::home().filePath("other_host_key");
    // Changed rows make a second key pair and write its public key into known_hosts under the
    // server's name, so the server's own key differs from the known one.
    QVERIFY(!changed || SshdProcess::MakeKey(otherKey));
    const QByteArray other = changed ? ReadFile(otherKey + ".pub").trimmed() : QByteArray();
    // A .pub line reads 'type base64 comment'. Cutting at the last blank leaves 'type base64', the
    // form a known_hosts line has after the host.
    const QByteArray otherLine = other.left(other.lastIndexOf(' '));
    if (changed)
        QVERIFY(WriteFile(KnownHostsPath(),
                          QStringLiteral("[127.0.0.1]:%1 ").arg(m_sshd.Port()).toUtf8() +
                              otherLine + '\n'));
    // Kept so the cancelled rows can prove that known_hosts is left byte for byte as it was.
    const QByteArray knownBefore = ReadFile(KnownHostsPath());
    QList<HostKeyQuestion> asked;
    // Records each question and answers it with the row's trusted value.
    SetHostKeyDialogHandler([&asked, trusted](const HostKeyQuestion& question) {
        asked << question;
        return trusted;
    });
    // Only sshd log text written after this point belongs to this login attempt.
    const qsizetype logStart = m_sshd.LogText().size();
    CMainView* view = Open(false);
    // Waits up to 20 s for exactly one question.
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 20000);
    QCOMPARE(asked.front().m_strType, QStringLiteral("ssh-ed25519"));
    QCOMPARE(asked.front().m_strFingerprint, m_sshd.HostKeyFingerprint());
    // The known fingerprint is empty for an unknown key; for a changed key it is the fingerprint
    // of the key that known_hosts held.
    QCOMPARE(asked.front().m_strKnownFingerprint,
             changed ? SshdProcess::Fingerprint(otherKey + ".pub") : QString());
    if (trusted) {
        QTRY_VERIFY_WITH_TIMEOUT(view->m_pRetrieve->isEnabled(), 20000);
        const QByteArray known = ReadFile(KnownHostsPath());
        QVERIFY(known.contains(m_sshd.HostKeyLine().toUtf8()));
        // A replaced key must leave no line of the old key behind.
        QVERIFY(!changed || !known.contains(otherLine));
        // 'Accepted publickey' in the sshd log shows that the login went on with the user's key.
        QVERIFY(m_sshd.LogText().mid(logStart).contains("Accepted publickey"));
        return;
    }
    // After a cancel, the button reads Connect again and Retrieve stays disabled.
    QTRY_COMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QVERIFY(!view->m_pRetrieve->isEnabled());
    QCOMPARE(ReadFile(KnownHostsPath()), knownBefore);
    // This attempt's log must show neither an authentication request nor an accepted login.
    QVERIFY(!m_sshd.LogText().mid(logStart).contains("userauth-request"));
    QVERIFY(!m_sshd.LogText().mid(logStart).contains("Accepted"));
}

// A key behind a passphrase is asked about once in a run: the next login uses the answer.
void TestSftpWindow::passphraseIsAskedOncePerRun() {
    TrustServer();
    const QString usual = QDir::home().filePath(".ssh/id_ed25519");
    const QString locked = QDir::home().filePath(".ssh/id_ecdsa");
    // Moves the usual key aside so that only the passphrase-protected ecdsa key can log in. It is
    // put back before any check can return early.
    QVERIFY(QFile::rename(usual, usual + ".aside"));
    // The results of making and authorizing the key are checked only at the end, after the usual
    // key has been restored.
    const bool made = SshdProcess::MakeKey(locked, nullptr, QStringLiteral("ecdsa"),
                                           QStringLiteral("open sesame")) &&
                      m_sshd.Authorize(locked);
    QStringList asked;
    // Records every key path asked about and always answers with the same passphrase.
    SetPassphraseDialogHandler([&asked](const QString& keyPath) -> std::optional<QString> {
        asked << keyPath;
        return QStringLiteral("open sesame");
    });
    // If the key could not be made, Open is skipped and view stays null; the checks after the
    // restore then fail.
    CMainView* view = made ? Open() : nullptr;
    if (view) {
        // The same button closes and then reconnects. The second login must reuse the answer given
        // the first time.
        view->m_pConnect->click(); // Close
        view->m_pConnect->click(); // Connect, answered as the first time
    }
    const bool again =
        view && QTest::qWaitFor([view] { return view->m_pRetrieve->isEnabled(); }, 20000);
    // The handler reset and the file restores come before every check, so a failure cannot leave
    // the usual key aside for later test functions.
    SetPassphraseDialogHandler({});
    QVERIFY(QFile::remove(locked) && QFile::remove(locked + ".pub"));
    QVERIFY(QFile::rename(usual + ".aside", usual));
    QVERIFY(made);
    QVERIFY(view);
    QVERIFY(again);
    // One question in total across two logins, with the path shown in ~ form.
    QCOMPARE(asked, QStringList{"~/.ssh/id_ecdsa"});
    // The passphrase must not appear anywhere in the view's log.
    QVERIFY(!LogLines(view).join('\n').contains("sesame"));
}

// Listing with a link, entering and leaving folders, a new folder, a rename and deletes, each
// checked on the server's disk.
void TestSftpWindow::browsingAndFolderOperations() {
    TrustServer();
    const QString root = m_pServer->path();
    QVERIFY(QDir(root).mkpath("pub/inner"));
    QVERIFY(WriteFile(QDir(root).filePath("notes.txt"), "notes"));
    // A relative symbolic link named shortcut that points at notes.txt.
    QVERIFY(QFile::link("notes.txt", QDir(root).filePath("shortcut")));
    CMainView* view = Open();
    QVERIFY(view);
    // The folder box holds the path as encoded file-name bytes; login lands in the server folder
    // the profile names.
    QCOMPARE(view->m_pRemoteDirBox->currentData().toByteArray(), QFile::encodeName(root));
    // Folders are listed before files here, and the link reads 'shortcut -> notes.txt'.
    QCOMPARE(RemoteNames(view), (QStringList{"..", "pub", "notes.txt", "shortcut -> notes.txt"}));

    SelectRemote(view, {"pub"});
    // Emitting doubleClicked on the current index enters pub, as a user's double-click would.
    emit view->m_pRemoteList->doubleClicked(view->m_pRemoteList->currentIndex());
    QTRY_COMPARE(view->m_pRemoteDirBox->currentData().toByteArray(),
                 QFile::encodeName(root + "/pub"));
    QCOMPARE(RemoteNames(view), (QStringList{"..", "inner"}));
    // Double-clicking '..' returns to the parent folder.
    SelectRemote(view, {".."});
    emit view->m_pRemoteList->doubleClicked(view->m_pRemoteList->currentIndex());
    QTRY_COMPARE(view->m_pRemoteDirBox->currentData().toByteArray(), QFile::encodeName(root));

    // New folder starts an inline edit. Return commits the name 'made', which must appear on disk
    // and then in the list.
    view->m_pRemoteNewFolder->click();
    FinishEdit(view->m_pRemoteList, "made", Qt::Key_Return);
    QTRY_VERIFY(QFileInfo(QDir(root).filePath("made")).isDir());
    QTRY_VERIFY(RemoteNames(view).contains("made"));

    SelectRemote(view, {"notes.txt"});
    view->m_pRemoteList->EditLabel(view->m_pRemoteList->FirstSelectedRow());
    FinishEdit(view->m_pRemoteList, "renamed.txt", Qt::Key_Return);
    QTRY_COMPARE(ReadFile(QDir(root).filePath("renamed.txt")), QByteArray("notes"));

    // A link is renamed by its own name, whatever the edit left of its target.
    SelectRemote(view, {"shortcut -> notes.txt"});
    view->m_pRemoteList->EditLabel(view->m_pRemoteList->FirstSelectedRow());
    // The edit keeps ' -> notes.txt'; only 'link2' becomes the new name, and the old name no
    // longer exists as a link.
    FinishEdit(view->m_pRemoteList, "link2 -> notes.txt", Qt::Key_Return);
    QTRY_VERIFY(QFileInfo(QDir(root).filePath("link2")).isSymLink());
    QVERIFY(!QFileInfo(QDir(root).filePath("shortcut")).isSymLink());

    // The link goes as a link: what it led to is no business of the delete.
    SelectRemote(view, {"made", "link2 -> notes.txt"});
    // The confirmation is answered with Yes, and the list DeleteSelection returns must be empty.
    QCOMPARE(DeleteSelection(view->m_pRemoteList, view->m_pRemoteDelete, "button", "Yes").size(),
             0);
    QTRY_VERIFY(!QFileInfo::exists(QDir(root).filePath("made")));
    // The link itself is gone, while renamed.txt remains on the server.
    QVERIFY(!QFileInfo(QDir(root).filePath("link2")).isSymLink());
    QVERIFY(QFileInfo::exists(QDir(root).filePath("renamed.txt")));
    QTRY_COMPARE(RemoteNames(view), (QStringList{"..", "pub", "renamed.txt"}));
    const QStringList log = LogLines(view);
    // The view's log must show SFTP folder reads and OK status replies; on failure the whole log
    // is printed.
    QVERIFY2(!Matching(log, "SFTP: opendir ").isEmpty(), qPrintable(log.join('\n')));
    QVERIFY(!Matching(log, "SFTP: status OK").isEmpty());
}

void TestSftpWindow::foldersMoveByteForByte_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::newRow("retrieve") << true;
    QTest::newRow("send") << false;
}

// A folder tree goes whole through the queue, on SFTP connections of its own.
void TestSftpWindow::foldersMoveByteForByte() {
    QFETCH(bool, retrieve);
    TrustServer();
    // Retrieve moves the tree from the server to the local folder; send moves it the other way.
    const QString source = retrieve ? m_pServer->path() : m_pLocal->path();
    const QString target = retrieve ? m_pLocal->path() : m_pServer->path();
    WriteTree(source);
    CMainView* view = Open();
    QVERIFY(view);
    if (retrieve)
        RetrieveRows(view, {"site"});
    else
        SendRows(view, {"site"});
    // Waits up to 30 s until every queue row is Done.
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 30000);
    QCOMPARE(view->m_pQueue->rowCount(), 2);
    CompareTrees(source, target);
    const QStringList log = LogLines(view);
    // At least one SFTP log line tagged [1] or [2] must appear, tags that the browsing
    // connection's lines do not carry.
    QVERIFY2(!Matching(log, "[1] SFTP: ").isEmpty() || !Matching(log, "[2] SFTP: ").isEmpty(),
             qPrintable(log.join('\n')));
}

// A file half there on the server is resumed, not sent again from its start.
void TestSftpWindow::sendResumesAPartialFile() {
    TrustServer();
    // 3,000,000 random bytes (seed 5) are written locally, and the server copy holds only the
    // first 1,000,000, so a resume sends the remaining 2,000,000.
    const QByteArray bytes = RandomBytes(3'000'000, 5);
    QVERIFY(WriteFile(QDir(m_pLocal->path()).filePath("big.bin"), bytes));
    QVERIFY(WriteFile(QDir(m_pServer->path()).filePath("big.bin"), bytes.left(1'000'000)));
    CMainView* view = Open();
    QVERIFY(view);
    QList<ExistsQuestion> asked;
    // The file-exists question is answered with Resume and recorded. The handler is reset right
    // after SendRows, so the question must come up during that call.
    DialogReplacement<ExistsDialogReplacement>() = [&asked](const ExistsQuestion& question) {
        asked << question;
        return ExistsAnswer{ExistsAction::Resume, false};
    };
    SendRows(view, {"big.bin"});
    DialogReplacement<ExistsDialogReplacement>() = {};
    QCOMPARE(asked.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(AllIn(view->m_pQueue, QueueState::Done), 30000);
    // The server copy must now equal the whole local file.
    QCOMPARE(ReadFile(QDir(m_pServer->path()).filePath("big.bin")), bytes);
    const auto id = view->m_pQueue->index(0, 0).data(CTransferQueue::ID_ROLE).toULongLong();
    // m_nOffset is where the transfer started: 1,000,000, the size of the partial copy, rather
    // than 0.
    QCOMPARE(view->m_pQueue->Find(id)->m_nOffset, std::uint64_t(1'000'000));
}

// Close while a large file moves: the transfer stops, the item fails with the reason, and the
// window is ready for the next session.
void TestSftpWindow::closeStopsALargeTransfer() {
    TrustServer();
    // 2LL << 30 is 2 GiB (2,147,483,648 bytes). Resizing a new empty file leaves it sparse on file
    // systems with holes.
    constexpr qint64 HUGE_SIZE = 2LL << 30; // sparse: no disk needed on the server's side
    QFile huge(QDir(m_pServer->path()).filePath("huge.bin"));
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(HUGE_SIZE));
    huge.close();
    CMainView* view = Open();
    QVERIFY(view);
    RetrieveRows(view, {"huge.bin"});
    const auto id = view->m_pQueue->index(0, 0).data(CTransferQueue::ID_ROLE).toULongLong();
    // Waits until some bytes have moved, so the close hits a running transfer.
    QTRY_VERIFY_WITH_TIMEOUT(view->m_pQueue->Find(id)->m_nMoved > 0, 20000);
    // Clicking while connected closes the session. The checks that follow do not wait, so the
    // close must be finished by the time the click returns.
    view->m_pConnect->click();
    QCOMPARE(view->m_pConnect->text(), QStringLiteral("Connect"));
    QCOMPARE(view->m_pQueue->Find(id)->m_state, QueueState::Failed);
    QCOMPARE(view->m_pQueue->Find(id)->m_strReason, QStringLiteral("closed by the user"));
    // The local copy is smaller than 2 GiB, so the transfer stopped before the end.
    QVERIFY(QFileInfo(QDir(m_pLocal->path()).filePath("huge.bin")).size() < HUGE_SIZE);
}

QTEST_MAIN(TestSftpWindow)
#include "tst_sftp_window_e2e.moc"
