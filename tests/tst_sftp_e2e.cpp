/*
 * End-to-end tests that drive the SFTP session engine against a real sshd child process and, for
 * password logins, against a scripted password server. initTestCase makes a temporary HOME, starts
 * sshd, creates and authorizes a user key, and writes a known-hosts file that trusts the server's
 * key; Settings and Connected build each session from that shared state. Tests that read sshd's
 * log count started and ended connections, so each looks only at the log text its own connections
 * produced. Tests that move the shared key or add files put things back before their checks, so
 * later tests find the setup intact.
 */
#include "file_bytes.h"
#include "loopback_peer.h"
#include "session_lines.h"
#include "ssh_password_server.h"
#include "sshd_process.h"

#include "engine/known_hosts_file.h"
#include "engine/remote_session.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(SessionResult::Kind)

namespace {

// 1 << 20 is 1048576 bytes; the transfer rows use 3 * MIB + 777 = 3146505 bytes and a resume
// offset of MIB + 5 = 1048581.
constexpr qsizetype MIB = 1 << 20;
// The password the test SSH server takes; every password of these tests has "horse" in it.
constexpr const char* RIGHT_PASSWORD = "right horse battery";

// How many connections sshd has seen end.
int EndedConnections(const SshdProcess& sshd) {
    // Compiled once; matches any of the three sshd log phrases that mark the end of a connection.
    // It counts over the whole log, so callers compare counts taken before and after.
    static const QRegularExpression ended(
        QStringLiteral("Received disconnect from|Connection closed by|Connection reset by"));
    return static_cast<int>(sshd.LogText().count(ended));
}

// Paired with EndedConnections: when the two counts are equal, every connection sshd has seen has
// also logged its end.
int StartedConnections(const SshdProcess& sshd) {
    return static_cast<int>(sshd.LogText().count(QStringLiteral("Connection from ")));
}

// Sessions log in as the user running the tests, whose key initTestCase authorizes. Gives an empty
// name when getpwuid finds no entry.
std::string UserName() {
    const passwd* user = ::getpwuid(::getuid());
    return user ? user->pw_name : "";
}

QString HostPatternFor(quint16 port) {
    return QStringLiteral("[127.0.0.1]:%1").arg(port);
}

// An attempt the password server recorded, as one line: method, user and answers.
QString AttemptLine(const SshPasswordServer::Attempt& attempt) {
    // For example, method "password", user "tester" and answer x give "password|tester|x"; a
    // keyboard-interactive round whose first answer is empty gives
    // "keyboard-interactive|tester||x".
    QStringList fields{QString::fromStdString(attempt.m_strMethod),
                       QString::fromStdString(attempt.m_strUser)};
    for (const std::string& answer : attempt.m_answers)
        fields << QString::fromStdString(answer);
    return fields.join('|');
}

// QFile::encodeName gives the local file-name bytes, which the session takes as std::string paths.
std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The set ignores order, so a listing compares the same whatever order the server sends.
std::set<std::string> Names(const std::vector<RemoteRow>& rows) {
    std::set<std::string> names;
    for (const RemoteRow& row : rows)
        names.insert(row.m_item.m_strName);
    return names;
}

// Returns the first row whose name matches exactly, or nullptr. The pointer points into rows and
// stays valid only while rows is unchanged.
const RemoteRow* RowNamed(const std::vector<RemoteRow>& rows, const std::string& name) {
    for (const RemoteRow& row : rows)
        if (row.m_item.m_strName == name)
            return &row;
    return nullptr;
}

} // namespace

// QtTest runs these slots in declaration order on one object, so the sshd process, HOME and the
// m_lines log carry over from one test to the next.
class TestSftpE2e : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void unknownHostKeyIsAskedBeforeLogin();
    void changedHostKeyIsRefused();
    void acceptedChangedKeyReplacesTheKnownOne();
    void replacingWithoutAKnownHostsFileWritesNothing();
    void folderOperationsShowOnDisk();
    void namesAreTheServersBytes();
    void retrieveIsByteForByte_data();
    void retrieveIsByteForByte();
    void sendIsByteForByte_data();
    void sendIsByteForByte();
    void cancelEndsALargeRetrieve();
    void keyWithPassphrase_data();
    void keyWithPassphrase();
    void silentServerEndsTheWait_data();
    void silentServerEndsTheWait();
    void passwordLogin_data();
    void passwordLogin();

private:
    SessionSettings Settings(const QString& startDir = {}) const;
    std::unique_ptr<IRemoteSession> Connected(const QString& startDir = {});
    void WriteKnownHosts(const QString& path, const QString& keyLine) const;
    QString HostPattern() const;

    // Temporary HOME for the whole run; its .ssh folder holds the user key, and the folder goes
    // when the test object is destroyed.
    QTemporaryDir m_home;
    // Its log text is what EndedConnections and StartedConnections read.
    SshdProcess m_sshd;
    QString m_strKnownHosts; // vouches for the server's key
    // Collects the log lines of sessions made through Connected and of several tests; it keeps
    // growing across tests, and tests search it for expected lines.
    SessionLines m_lines;
};

// HOME is set before sshd starts and before any key is made, so every later ~/.ssh lookup lands in
// the temporary folder.
void TestSftpE2e::initTestCase() {
    QVERIFY(m_home.isValid());
    // Never the user's own ~/.ssh, nor an agent of theirs.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qunsetenv("SSH_AUTH_SOCK");
    QVERIFY(QDir().mkpath(m_home.filePath(".ssh")));
    QVERIFY2(m_sshd.Start(), qPrintable(m_sshd.Error()));
    // The key is saved under the default name in ~/.ssh; keyWithPassphrase moves this file aside
    // to leave only a locked key.
    QVERIFY(SshdProcess::MakeKey(m_home.filePath(".ssh/id_ed25519")));
    QVERIFY(m_sshd.Authorize(m_home.filePath(".ssh/id_ed25519")));
    // A custom path rather than ~/.ssh/known_hosts, so unknownHostKeyIsAskedBeforeLogin can start
    // with no default file.
    m_strKnownHosts = m_home.filePath("trusted_hosts");
    WriteKnownHosts(m_strKnownHosts, m_sshd.HostKeyLine());
}

QString TestSftpE2e::HostPattern() const {
    return HostPatternFor(m_sshd.Port());
}

void TestSftpE2e::WriteKnownHosts(const QString& path, const QString& keyLine) const {
    // Writes one line, the host pattern followed by the key type and key. A failing QVERIFY here
    // returns from this helper, not from the calling test.
    QVERIFY(WriteFile(path, (HostPattern() + ' ' + keyLine + '\n').toUtf8()));
}

// Every session starts from these settings. The known-hosts path points at the trusted file, so
// the host-key check passes without asking; an empty startDir gives empty path bytes.
SessionSettings TestSftpE2e::Settings(const QString& startDir) const {
    SessionSettings settings;
    settings.m_strHost = "127.0.0.1";
    settings.m_nPort = m_sshd.Port();
    settings.m_strUser = UserName();
    settings.m_strStartDir = Bytes(startDir);
    settings.m_strKnownHostsPath = Bytes(m_strKnownHosts);
    return settings;
}

// On a failed Connect, logs the reason with the collected lines and returns nullptr; callers
// follow with QVERIFY(session).
std::unique_ptr<IRemoteSession> TestSftpE2e::Connected(const QString& startDir) {
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(Settings(startDir), m_lines.Log());
    const SessionResult connected = session->Connect();
    if (!connected.Ok()) {
        qWarning() << "connect:" << connected.m_strReason << m_lines.Lines();
        return nullptr;
    }
    return session;
}

// Three connections in turn: the first, with no default known-hosts file, must stop at
// HostKeyUnknown; the second accepts the reported fingerprint and writes the default file; the
// third is trusted through that file alone.
void TestSftpE2e::unknownHostKeyIsAskedBeforeLogin() {
    const QString defaultKnownHosts = m_home.filePath(".ssh/known_hosts");
    QVERIFY(!QFile::exists(defaultKnownHosts));
    SessionSettings settings = Settings();
    settings.m_strKnownHostsPath.clear(); // ~/.ssh/known_hosts
    // Earlier connections have logged all they will.
    QTRY_COMPARE_WITH_TIMEOUT(EndedConnections(m_sshd), StartedConnections(m_sshd), 20000);
    // Marks where this test's part of the sshd log starts; mid(logStart) later reads only the
    // newer text.
    const qsizetype logStart = m_sshd.LogText().size();
    const int disconnects = EndedConnections(m_sshd);
    const int started = StartedConnections(m_sshd);

    SessionLines lines;
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(settings, lines.Log());
    const SessionResult asked = session->Connect();
    QCOMPARE(asked.m_kind, SessionResult::Kind::HostKeyUnknown);
    QCOMPARE(asked.m_hostKey.m_strType, QStringLiteral("ssh-ed25519"));
    QCOMPARE(asked.m_hostKey.m_strFingerprint, m_sshd.HostKeyFingerprint());
    QVERIFY(!session->IsConnected());
    // The server saw the connection end without a single login step.
    QTRY_VERIFY_WITH_TIMEOUT(EndedConnections(m_sshd) > disconnects, 20000);
    // sshd logs "userauth-request" when a client asks to log in, so its absence shows no login
    // step was sent.
    QVERIFY2(!m_sshd.LogText().mid(logStart).contains(QStringLiteral("userauth-request")),
             qPrintable(m_sshd.LogText().mid(logStart)));
    QVERIFY(!QFile::exists(defaultKnownHosts));

    settings.m_strAcceptedHostKey = asked.m_hostKey.m_strFingerprint;
    session = CreateSftpSession(settings, lines.Log());
    const SessionResult accepted = session->Connect();
    QVERIFY2(accepted.Ok(), qPrintable(accepted.m_strReason + lines.Lines().join('\n')));
    QVERIFY(session->IsConnected());
    // The accepted key is written to ~/.ssh/known_hosts as a line that starts with the host
    // pattern and the key type.
    QVERIFY(ReadFile(defaultKnownHosts).startsWith(HostPattern().toUtf8() + " ssh-ed25519 "));

    // Written there, the key is known to the next session without asking.
    settings.m_strAcceptedHostKey.clear();
    session = CreateSftpSession(settings, lines.Log());
    QVERIFY(session->Connect().Ok());
    // No line logged by the session may carry private key material.
    for (const QString& line : lines.Lines())
        QVERIFY2(!line.contains(QStringLiteral("PRIVATE KEY")), qPrintable(line));
    QVERIFY(QFile::remove(defaultKnownHosts));
    // All three connections end here, so that the next test sees only its own.
    session->Close();
    // The wait at the start made the ended count equal started, so both counts reaching started +
    // 3 means all three connections begun here have ended.
    QTRY_VERIFY_WITH_TIMEOUT(StartedConnections(m_sshd) == started + 3 &&
                                 EndedConnections(m_sshd) == started + 3,
                             20000);
}

void TestSftpE2e::changedHostKeyIsRefused() {
    const QString otherKey = m_home.filePath("other_host_key");
    QVERIFY(SshdProcess::MakeKey(otherKey));
    const QByteArray other = ReadFile(otherKey + ".pub").trimmed();
    const QString knownHosts = m_home.filePath("changed_hosts");
    // Dropping everything after the last space removes the .pub comment and keeps "type key",
    // which is the form a known-hosts line needs.
    WriteKnownHosts(knownHosts, QString::fromLatin1(other.left(other.lastIndexOf(' '))));
    const QByteArray before = ReadFile(knownHosts);
    QTRY_COMPARE_WITH_TIMEOUT(EndedConnections(m_sshd), StartedConnections(m_sshd), 20000);
    const int disconnects = EndedConnections(m_sshd);
    const qsizetype logStart = m_sshd.LogText().size();

    SessionSettings settings = Settings();
    settings.m_strKnownHostsPath = Bytes(knownHosts);
    // The fingerprint of the key known before is no acceptance of the new one.
    settings.m_strAcceptedHostKey = SshdProcess::Fingerprint(otherKey + ".pub");
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(settings, m_lines.Log());
    const SessionResult refused = session->Connect();
    QCOMPARE(refused.m_kind, SessionResult::Kind::HostKeyChanged);
    QCOMPARE(refused.m_hostKey.m_strFingerprint, m_sshd.HostKeyFingerprint());
    // The known fingerprint reported is the one from the file, which is the fingerprint of the
    // other key.
    QCOMPARE(refused.m_hostKey.m_strKnownFingerprint, settings.m_strAcceptedHostKey);
    QVERIFY(!session->IsConnected());
    // The refusal leaves the known-hosts file unchanged, byte for byte.
    QCOMPARE(ReadFile(knownHosts), before);
    QTRY_VERIFY_WITH_TIMEOUT(EndedConnections(m_sshd) > disconnects, 20000);
    QVERIFY(!m_sshd.LogText().mid(logStart).contains(QStringLiteral("userauth-request")));
}

void TestSftpE2e::acceptedChangedKeyReplacesTheKnownOne() {
    const QString otherKey = m_home.filePath("replaced_host_key");
    QVERIFY(SshdProcess::MakeKey(otherKey));
    const QByteArray other = ReadFile(otherKey + ".pub").trimmed();
    const QByteArray otherLine = other.left(other.lastIndexOf(' '));
    const QString knownHosts = m_home.filePath("replaced_hosts");
    // Another server's line and a comment stay as they are.
    const QByteArray kept = "# kept\nother.example " + otherLine + '\n';
    // The file holds a comment, another host's line, and then this server's line with the wrong
    // key.
    QVERIFY(WriteFile(knownHosts, kept + (HostPattern() + ' ').toUtf8() + otherLine + '\n'));

    SessionSettings settings = Settings();
    settings.m_strKnownHostsPath = Bytes(knownHosts);
    // This time the acceptance is the fingerprint of the key the server really presents.
    settings.m_strAcceptedHostKey = m_sshd.HostKeyFingerprint();
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(settings, m_lines.Log());
    const SessionResult replaced = session->Connect();
    QVERIFY2(replaced.Ok(), qPrintable(replaced.m_strReason));
    // The file is read only after the session has been destroyed.
    session.reset();
    const QByteArray after = ReadFile(knownHosts);
    QVERIFY2(after.startsWith(kept), after.constData());
    // Past the kept lines, the old key must be gone.
    QVERIFY2(!after.mid(kept.size()).contains(otherLine), after.constData());

    // The next connection needs no acceptance: the file vouches for the new key alone.
    settings.m_strAcceptedHostKey.clear();
    session = CreateSftpSession(settings, m_lines.Log());
    const SessionResult again = session->Connect();
    QVERIFY2(again.Ok(), qPrintable(again.m_strReason));
}

// A changed key known only from the system's file leaves the user without a file of his own:
// there is nothing to take out, and no file is made for it (the new key's line makes it).
void TestSftpE2e::replacingWithoutAKnownHostsFileWritesNothing() {
    // Calls ForgetReplacedKeys directly, on a raw libssh session whose known-hosts option names a
    // file that does not exist, with a freshly generated ed25519 key.
    const QString missing = m_home.filePath("no_known_hosts");
    ssh_session session = ssh_new();
    QVERIFY(session);
    ssh_key key = nullptr;
    // Each step runs only if the one before succeeded, so key stays nullptr if an option fails.
    const bool ready =
        ssh_options_set(session, SSH_OPTIONS_HOST, "127.0.0.1") == SSH_OK &&
        ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, Bytes(missing).c_str()) == SSH_OK &&
        ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) == SSH_OK;
    // Starts true, so the later !dropped check shows that the call itself set it to false.
    bool dropped = true;
    QString error;
    const bool forgotten = ready && ForgetReplacedKeys(session, key, dropped, error);
    // Both are freed before the QVERIFY checks, because a failing check returns at once.
    ssh_key_free(key);
    ssh_free(session);
    QVERIFY(ready);
    QVERIFY2(forgotten, qPrintable(error));
    QVERIFY(!dropped);
    QVERIFY(!QFile::exists(missing));
}

void TestSftpE2e::folderOperationsShowOnDisk() {
    QTemporaryDir remote;
    const QDir root(remote.path());
    QVERIFY(WriteFile(root.filePath("a.txt"), "hello"));
    QVERIFY(root.mkdir("sub"));
    QVERIFY(WriteFile(root.filePath("sub/kept"), "kept"));
    // A relative symlink "link" that points at "sub".
    QVERIFY(QFile::link("sub", root.filePath("link")));
    std::unique_ptr<IRemoteSession> session = Connected(remote.path());
    QVERIFY(session);
    const std::string base = Bytes(remote.path()) + '/';

    QVERIFY(session->MakeFolder(base + "new").Ok());
    QVERIFY(QFileInfo(root.filePath("new")).isDir());

    std::vector<RemoteRow> rows;
    // The empty path lists the start folder, which Connected set to remote.path().
    QVERIFY(session->List("", rows).Ok()); // the start folder
    // A link's row name carries its target after " -> ".
    QCOMPARE(Names(rows), (std::set<std::string>{"a.txt", "link -> sub", "new", "sub"}));
    const RemoteRow* file = RowNamed(rows, "a.txt");
    QCOMPARE(file->m_item.m_nKind, KIND_FILE);
    QCOMPARE(file->m_item.m_nSize, 5u);
    // The listed time must equal the file's modification time in seconds, passed through
    // FileTimeFromUnix.
    QCOMPARE(file->m_item.m_ftModified,
             FileTimeFromUnix(QFileInfo(root.filePath("a.txt")).lastModified().toSecsSinceEpoch()));
    QCOMPARE(RowNamed(rows, "sub")->m_item.m_nKind, KIND_DIRECTORY);
    QCOMPARE(RowNamed(rows, "link -> sub")->m_item.m_nKind, KIND_LINK);
    QCOMPARE(RowNamed(rows, "link -> sub")->m_nImage, IMG_LINK);

    QVERIFY(session->Rename(base + "a.txt", base + "b.txt").Ok());
    QVERIFY(!root.exists("a.txt"));
    QCOMPARE(ReadFile(root.filePath("b.txt")), QByteArray("hello"));

    // A link goes as a link: what it points to stays.
    QVERIFY(session->Remove(base + "link", false).Ok());
    QVERIFY(!QFileInfo(root.filePath("link")).isSymLink());
    QCOMPARE(ReadFile(root.filePath("sub/kept")), QByteArray("kept"));
    // Takes away the folder made by MakeFolder above; this call passes true as the second
    // argument, while the link and file removals pass false.
    QVERIFY(session->Remove(base + "new", true).Ok());
    QVERIFY(!root.exists("new"));

    std::uint64_t size = 0;
    QVERIFY(session->Size(base + "b.txt", size).Ok());
    QCOMPARE(size, 5u);
    // 1000000000 seconds since the epoch; it is read back both from the disk and through
    // ModifiedTime.
    QVERIFY(session->SetTime(base + "b.txt", 1000000000).Ok());
    QCOMPARE(QFileInfo(root.filePath("b.txt")).lastModified().toSecsSinceEpoch(), 1000000000);
    std::int64_t seconds = 0;
    QVERIFY(session->ModifiedTime(base + "b.txt", seconds).Ok());
    QCOMPARE(seconds, 1000000000);

    // The server's no leaves the session as it was.
    const SessionResult missing = session->Remove(base + "missing", false);
    QCOMPARE(missing.m_kind, SessionResult::Kind::Refused);
    QVERIFY(session->IsConnected());
    // The log keeps the server's status text and the opendir of the start folder.
    QVERIFY(m_lines.Lines().contains(QStringLiteral("SFTP: status no such file")));
    QVERIFY(m_lines.Lines().contains(QStringLiteral("SFTP: opendir ") + remote.path()));
    // After the link is removed, listing the real sub folder by its absolute path still shows only
    // "kept".
    QVERIFY(session->List(Bytes(remote.path()) + "/sub", rows).Ok());
    QCOMPARE(Names(rows), (std::set<std::string>{"kept"}));
    session->Close();
    QVERIFY(!session->IsConnected());
}

void TestSftpE2e::namesAreTheServersBytes() {
    QTemporaryDir remote;
    // The name's bytes must come back from the server unchanged; the std::string set compares them
    // byte for byte.
    const std::string name = "caf\xe9 \x01";
    const std::string path = Bytes(remote.path()) + '/' + name;
    // Qt's file names are text: the file is made by its bytes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    std::unique_ptr<IRemoteSession> session = Connected();
    QVERIFY(session);
    std::vector<RemoteRow> rows;
    QVERIFY(session->List(Bytes(remote.path()), rows).Ok());
    QCOMPARE(Names(rows), (std::set<std::string>{name}));
    // Removing by the same bytes must leave the folder empty.
    QVERIFY(session->Remove(path, false).Ok());
    QVERIFY(QDir(remote.path()).isEmpty());
}

void TestSftpE2e::retrieveIsByteForByte_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("offset");
    // For "resumed", the first 1048581 bytes are already present locally; "empty" moves zero
    // bytes.
    QTest::newRow("a few MiB") << 3 * MIB + 777 << qsizetype(0);
    QTest::newRow("resumed") << 3 * MIB + 777 << MIB + 5;
    QTest::newRow("empty") << qsizetype(0) << qsizetype(0);
}

void TestSftpE2e::retrieveIsByteForByte() {
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, offset);
    QTemporaryDir remote;
    QTemporaryDir local;
    const QByteArray content = RandomBytes(size, 11);
    QVERIFY(WriteFile(remote.filePath("file.bin"), content));
    const QString target = local.filePath("file.bin");
    // In the resumed row, the local file already holds the first offset bytes, and Retrieve is
    // given the offset and the full size.
    if (offset > 0)
        QVERIFY(WriteFile(target, content.left(offset)));
    std::unique_ptr<IRemoteSession> session = Connected();
    QVERIFY(session);
    std::uint64_t last = 0;
    const SessionResult retrieved =
        session->Retrieve(Bytes(remote.filePath("file.bin")), Bytes(target), false,
                          static_cast<std::uint64_t>(offset), static_cast<std::uint64_t>(size),
                          [&last](std::uint64_t bytes) { last = bytes; });
    QVERIFY2(retrieved.Ok(), qPrintable(retrieved.m_strReason));
    QVERIFY(ReadFile(target) == content);
    // The last progress value counts the whole file, offset included: 3146505 in both the "a few
    // MiB" and "resumed" rows. The size == offset case expects 0, and in the empty row both sides
    // are 0.
    QCOMPARE(last, static_cast<std::uint64_t>(size == offset ? 0 : size));
}

void TestSftpE2e::sendIsByteForByte_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<bool>("replaces");
    QTest::newRow("a few MiB") << 3 * MIB + 777 << qsizetype(0) << false;
    // The remote file first holds 2 * MIB bytes; sending MIB bytes over it must leave exactly MIB
    // bytes.
    QTest::newRow("over a longer file") << MIB << qsizetype(0) << true;
    QTest::newRow("resumed") << 3 * MIB + 777 << MIB + 5 << false;
}

void TestSftpE2e::sendIsByteForByte() {
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, offset);
    QFETCH(bool, replaces);
    QTemporaryDir remote;
    QTemporaryDir local;
    const QByteArray content = RandomBytes(size, 13);
    QVERIFY(WriteFile(local.filePath("file.bin"), content));
    const QString target = remote.filePath("file.bin");
    if (offset > 0)
        QVERIFY(WriteFile(target, content.left(offset)));
    if (replaces)
        QVERIFY(WriteFile(target, RandomBytes(2 * size, 17)));
    std::unique_ptr<IRemoteSession> session = Connected();
    QVERIFY(session);
    std::uint64_t last = 0;
    const SessionResult sent = session->Send(Bytes(local.filePath("file.bin")), Bytes(target),
                                             false, static_cast<std::uint64_t>(offset),
                                             [&last](std::uint64_t bytes) { last = bytes; });
    QVERIFY2(sent.Ok(), qPrintable(sent.m_strReason));
    QVERIFY(ReadFile(target) == content);
    // Progress ends at the full size, so in the resumed row it counts the 1048581 bytes already
    // present.
    QCOMPARE(last, static_cast<std::uint64_t>(size));
}

void TestSftpE2e::cancelEndsALargeRetrieve() {
    QTemporaryDir remote;
    QTemporaryDir local;
    QFile large(remote.filePath("large.bin"));
    constexpr qint64 LARGE = 2048 * MIB; // sparse: no disk needed
    QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(LARGE));
    large.close();
    const QString target = local.filePath("large.bin");
    // After the cancel, the old local file must still hold this text.
    QVERIFY(WriteFile(target, "the old file"));
    std::unique_ptr<IRemoteSession> session = Connected();
    QVERIFY(session);

    // Another thread cancels once the transfer runs, as the queue does.
    std::thread canceller;
    std::atomic<std::uint64_t> last{0};
    IRemoteSession* running = session.get();
    const SessionResult cancelled =
        session->Retrieve(Bytes(remote.filePath("large.bin")), Bytes(target), false, 0, LARGE,
                          [&](std::uint64_t bytes) {
                              // last is still 0 only until the first callback at or above MIB, so
                              // exactly one canceller thread starts; callbacks below MIB neither
                              // start it nor set last.
                              if (last == 0 && bytes >= static_cast<std::uint64_t>(MIB))
                                  canceller = std::thread([running] { running->Cancel(); });
                              if (bytes >= static_cast<std::uint64_t>(MIB))
                                  last = bytes;
                          });
    canceller.join();
    QCOMPARE(cancelled.m_kind, SessionResult::Kind::Cancelled);
    // Stopping below 2048 MiB shows the transfer ended early.
    QVERIFY(last < static_cast<std::uint64_t>(LARGE));
    QCOMPARE(ReadFile(target), QByteArray("the old file"));
    // Later calls stay cancelled until the cancel is cleared; then the session connects again.
    std::vector<RemoteRow> rows;
    QCOMPARE(session->List(Bytes(remote.path()), rows).m_kind, SessionResult::Kind::Cancelled);
    session->ClearCancel();
    // The cancel may have dropped the connection, so the test reconnects only when it did.
    if (!session->IsConnected())
        QVERIFY(session->Connect().Ok());
    QVERIFY(session->List(Bytes(remote.path()), rows).Ok());
    QCOMPARE(Names(rows), (std::set<std::string>{"large.bin"}));
}

void TestSftpE2e::keyWithPassphrase_data() {
    QTest::addColumn<QString>("passphrase");
    QTest::addColumn<bool>("declined");
    QTest::addColumn<SessionResult::Kind>("end");
    // With no passphrase, Connect stops and asks for one; a declined prompt or a wrong passphrase
    // ends as Refused; the right one connects.
    QTest::newRow("none given") << QString() << false << SessionResult::Kind::PassphraseNeeded;
    QTest::newRow("declined") << QString() << true << SessionResult::Kind::Refused;
    QTest::newRow("a wrong one") << QStringLiteral("wrong") << false
                                 << SessionResult::Kind::Refused;
    QTest::newRow("the right one")
        << QStringLiteral("open sesame") << false << SessionResult::Kind::Ok;
}

void TestSftpE2e::keyWithPassphrase() {
    QFETCH(QString, passphrase);
    QFETCH(bool, declined);
    QFETCH(SessionResult::Kind, end);
    // The only key of the user is an ECDSA one behind a passphrase; the usual one steps aside.
    const QString usual = m_home.filePath(".ssh/id_ed25519");
    QVERIFY(QFile::rename(usual, usual + ".aside"));
    const QString locked = m_home.filePath(".ssh/id_ecdsa");
    // Makes an ECDSA key locked with "open sesame" and authorizes it with sshd.
    const bool made = SshdProcess::MakeKey(locked, nullptr, QStringLiteral("ecdsa"),
                                           QStringLiteral("open sesame")) &&
                      m_sshd.Authorize(locked);
    SessionSettings settings = Settings();
    settings.m_strKeyPassphrase = passphrase.toStdString();
    settings.m_bPassphraseDeclined = declined;
    SessionLines lines;
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(settings, lines.Log());
    // Connects only if the key was made; otherwise the result is a default SessionResult.
    const SessionResult ended = made ? session->Connect() : SessionResult();
    // Cleanup comes before the checks, so a failure still puts the usual key back and removes the
    // ECDSA key for the tests that follow.
    session.reset();
    QVERIFY(QFile::remove(locked) && QFile::remove(locked + ".pub"));
    QVERIFY(QFile::rename(usual + ".aside", usual));
    QVERIFY(made);
    QVERIFY2(ended.m_kind == end, qPrintable(ended.m_strReason + ": " + lines.Lines().join(" | ")));
    if (end == SessionResult::Kind::PassphraseNeeded)
        QCOMPARE(ended.m_strReason, locked);
    // No log line may contain the right passphrase or the wrong one.
    for (const QString& line : lines.Lines())
        QVERIFY2(!line.contains(QStringLiteral("sesame")) &&
                     !line.contains(QStringLiteral("wrong")),
                 qPrintable(line));
}

void TestSftpE2e::silentServerEndsTheWait_data() {
    QTest::addColumn<int>("limitSeconds");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<SessionResult::Kind>("end");
    // A one-second limit ends the wait as Lost; with a limit of 0, only the cancel ends it.
    QTest::newRow("the limit") << 1 << false << SessionResult::Kind::Lost;
    QTest::newRow("cancelled, no limit") << 0 << true << SessionResult::Kind::Cancelled;
}

void TestSftpE2e::silentServerEndsTheWait() {
    QFETCH(int, limitSeconds);
    QFETCH(bool, cancel);
    QFETCH(SessionResult::Kind, end);
    // It takes the connection and never says a word: libssh waits for its greeting.
    LoopbackPeer silent;
    // The peer reads until the client closes and never writes anything.
    silent.Run([](int fd) { (void)LoopbackPeer::ReadToEnd(fd); });
    SessionSettings settings = Settings();
    settings.m_nPort = silent.Port();
    settings.m_nTimeoutSeconds = limitSeconds;
    std::thread canceller;
    IRemoteSession* running = nullptr;
    // Once the wait inside libssh has begun, another thread cancels.
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(settings, [&](const QString& line) {
        if (cancel && line == QStringLiteral("SSH: key exchange"))
            canceller = std::thread([running] { running->Cancel(); });
    });
    running = session.get();
    const SessionResult ended = session->Connect();
    // In the limit row no canceller is ever started, hence the joinable check.
    if (canceller.joinable())
        canceller.join();
    QCOMPARE(ended.m_kind, end);
    QVERIFY(!session->IsConnected());
    session->Close();
    // Close ends the client side, so the peer's read can finish before Join.
    silent.Join();
}

void TestSftpE2e::passwordLogin_data() {
    QTest::addColumn<bool>("password");
    QTest::addColumn<bool>("keyboardInteractive");
    QTest::addColumn<bool>("shownPrompt");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("loggedIn"); // the log line of the login; empty: refused
    QTest::addColumn<QStringList>("attempts");
    const QString right = QLatin1String(RIGHT_PASSWORD);
    const QString wrong = QStringLiteral("wrong horse battery");
    QTest::newRow("password") << true << false << false << right
                              << QStringLiteral("SSH: logged in with the password")
                              << QStringList{"password|tester|" + right};
    QTest::newRow("password, a wrong one")
        << true << false << false << wrong << QString() << QStringList{"password|tester|" + wrong};
    QTest::newRow("keyboard-interactive")
        << false << true << false << right
        << QStringLiteral("SSH: logged in with keyboard-interactive")
        << QStringList{"keyboard-interactive|tester|" + right};
    // The shown prompt asks for something other than the password: it gets an empty line.
    QTest::newRow("keyboard-interactive, a shown prompt first")
        << false << true << true << right
        << QStringLiteral("SSH: logged in with keyboard-interactive")
        << QStringList{"keyboard-interactive|tester||" + right};
    QTest::newRow("keyboard-interactive, a wrong one")
        << false << true << false << wrong << QString()
        << QStringList{"keyboard-interactive|tester|" + wrong};
}

void TestSftpE2e::passwordLogin() {
    QFETCH(bool, password);
    QFETCH(bool, keyboardInteractive);
    QFETCH(bool, shownPrompt);
    QFETCH(QString, given);
    QFETCH(QString, loggedIn);
    QFETCH(QStringList, attempts);
    // The server offers no publickey, so the user's key in ~/.ssh is never tried.
    SshPasswordServer server(
        {password, keyboardInteractive, shownPrompt, "tester", RIGHT_PASSWORD});
    QVERIFY2(server.Start(), qPrintable(server.Error()));
    const QString knownHosts = m_home.filePath("password_hosts");
    // A known-hosts line for the password server's own port, so its key passes without asking.
    QVERIFY(WriteFile(
        knownHosts, (HostPatternFor(server.Port()) + ' ' + server.HostKeyLine() + '\n').toUtf8()));
    SessionSettings settings = Settings();
    settings.m_nPort = server.Port();
    settings.m_strUser = "tester";
    settings.m_strPass = given.toStdString();
    settings.m_strKnownHostsPath = Bytes(knownHosts);
    SessionLines lines;
    std::unique_ptr<IRemoteSession> session = CreateSftpSession(settings, lines.Log());
    const SessionResult ended = session->Connect();
    // The session is gone before the server's recorded attempts are read.
    session.reset();
    const QString log = lines.Lines().join(QStringLiteral(" | "));

    QStringList seen;
    for (const SshPasswordServer::Attempt& attempt : server.Attempts())
        seen << AttemptLine(attempt);
    // Exactly one attempt per row is expected, so a wrong password is not tried again.
    QCOMPARE(seen, attempts);
    const QString refusedLogin = QStringLiteral("the server refused the login");
    // An empty loggedIn marks a refused row, whose reason must be this fixed text.
    if (loggedIn.isEmpty()) {
        QVERIFY2(ended.m_kind == SessionResult::Kind::Refused, qPrintable(log));
        QCOMPARE(ended.m_strReason, refusedLogin);
    } else {
        // The server serves no SFTP: Connect ends after the login, at the next step.
        QVERIFY2(lines.Lines().contains(loggedIn), qPrintable(log));
        QVERIFY2(ended.m_strReason != refusedLogin, qPrintable(log));
        // The refused SFTP channel is told in libssh's words, not as a status code.
        QVERIFY2(!ended.m_strReason.isEmpty() && !ended.m_strReason.startsWith("status"),
                 qPrintable(ended.m_strReason));
    }
    // Every password here contains "horse", so no log line may contain it.
    for (const QString& line : lines.Lines())
        QVERIFY2(!line.contains(QStringLiteral("horse")), qPrintable(line));
}

QTEST_GUILESS_MAIN(TestSftpE2e)
#include "tst_sftp_e2e.moc"
