/*
 * Starts a private OpenSSH sshd for one test. Start checks that the binary and the privilege
 * separation folder exist, makes an ed25519 host key with ssh-keygen in the temporary folder,
 * picks a free loopback port, writes an sshd_config whose paths all point into that folder, then
 * runs sshd in the foreground with its log going to sshd.log, and waits until the log says it
 * listens. The port, host key line, fingerprint, authorized_keys and log are all read from that
 * one folder, so they mean something only after Start has made them. Failures are stored through
 * Fail for Error(), and the destructor stops sshd, first gently and then by force.
 */
#include "sshd_process.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds each wait for a tool, for sshd's start, and for its first listen line: 20 seconds.
constexpr int WAIT_MS = 20000;
const QString SSHD = QStringLiteral("/usr/sbin/sshd");
// The privilege separation folder of Debian's sshd: an empty folder it insists on.
const QString PRIVSEP_FOLDER = QStringLiteral("/run/sshd");

// Runs a tool to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> RunTool(const QString& program, const QStringList& arguments) {
    // A tool that fails to start, runs past WAIT_MS, crashes or exits non-zero all give nullopt.
    // Only standard output is returned; standard error is never read.
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(WAIT_MS) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

// A port of 127.0.0.1 that nothing uses now: the system picks it for a socket that then closes.
quint16 FreeLoopbackPort() {
    // The value-initialized address has port 0, so bind lets the system choose a port, and
    // getsockname reads it back in network byte order for ntohs. Any failed step gives 0, which
    // Start treats as a failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = fd >= 0 &&
                       ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // The socket is closed whether or not bind succeeded, as long as one was made.
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

} // namespace

// terminate asks sshd to stop. After 5 seconds without an exit it is killed, and the second wait
// lets the process be reaped before m_process is destroyed.
SshdProcess::~SshdProcess() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Returns false so that Start can end with a single "return Fail(...)".
bool SshdProcess::Fail(const QString& why) {
    m_strError = why;
    return false;
}

bool SshdProcess::MakeKey(const QString& path, QString* error, const QString& type,
                          const QString& passphrase) {
    // Old files are removed first, so ssh-keygen never finds an existing key at path to ask about.
    QFile::remove(path);
    QFile::remove(path + ".pub");
    // With the default empty passphrase, -N makes an unprotected key; -q keeps ssh-keygen quiet.
    if (RunTool(QStringLiteral("ssh-keygen"),
                {"-q", "-t", type, "-N", passphrase, "-C", "pelko-test", "-f", path}))
        return true;
    if (error)
        *error = QStringLiteral("ssh-keygen could not make %1").arg(path);
    return false;
}

QString SshdProcess::Fingerprint(const QString& publicKeyPath) {
    // "256 SHA256:... comment (ED25519)"
    const std::optional<QByteArray> listed =
        RunTool(QStringLiteral("ssh-keygen"), {"-l", "-E", "sha256", "-f", publicKeyPath});
    // As the sample line shows, the second space-separated field is the "SHA256:..." text. A
    // failed tool, or output with fewer than two fields, gives an empty string.
    const QList<QByteArray> fields = listed ? listed->split(' ') : QList<QByteArray>();
    return fields.size() > 1 ? QString::fromLatin1(fields[1]) : QString();
}

QString SshdProcess::HostKeyLine() const {
    QFile key(m_folder.filePath("host_ed25519.pub"));
    if (!key.open(QIODevice::ReadOnly))
        return {};
    // trimmed drops the line end. Only the key type and key data fields are kept, and the trailing
    // comment is dropped.
    const QList<QByteArray> fields = key.readAll().trimmed().split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields[0] + ' ' + fields[1]) : QString();
}

QString SshdProcess::HostKeyFingerprint() const {
    return Fingerprint(m_folder.filePath("host_ed25519.pub"));
}

// The file is opened to append, so every call adds one more key. It fails if the .pub file cannot
// be read or holds nothing to write.
bool SshdProcess::Authorize(const QString& privateKeyPath) {
    QFile publicKey(privateKeyPath + ".pub");
    QFile authorized(m_folder.filePath("authorized_keys"));
    return publicKey.open(QIODevice::ReadOnly) && authorized.open(QIODevice::Append) &&
           authorized.write(publicKey.readAll()) > 0;
}

// Reads the whole file again on every call; Start polls it until sshd reports it is listening.
QString SshdProcess::LogText() const {
    QFile log(m_folder.filePath("sshd.log"));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

// m_nPort must be set before this runs. All four %2 placeholders take the temporary folder from
// the one arg call.
bool SshdProcess::WriteConfig() {
    QFile config(m_folder.filePath("sshd_config"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    const QString folder = m_folder.path();
    const QString text =
        QStringLiteral("Port %1\n"
                       "ListenAddress 127.0.0.1\n"
                       "HostKey %2/host_ed25519\n"
                       "PidFile %2/sshd.pid\n"
                       "AuthorizedKeysFile %2/authorized_keys\n"
                       "UsePAM no\n"
                       "StrictModes no\n"
                       "PermitRootLogin prohibit-password\n"
                       "PubkeyAuthentication yes\n"
                       "PasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\n"
                       // Every step of a login is logged, so a test sees whether one began.
                       "LogLevel DEBUG1\n"
                       "Subsystem sftp internal-sftp\n")
            .arg(m_nPort)
            .arg(folder);
    // An empty or failed write counts as failure.
    return config.write(text.toUtf8()) > 0;
}

// The order of steps matters: the config names the host key file and holds the port, so both must
// exist before WriteConfig, and sshd reads all of them when it starts.
bool SshdProcess::Start() {
    if (!m_folder.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    if (!QFile::exists(SSHD))
        return Fail(QStringLiteral("%1 is not installed").arg(SSHD));
    // The folder is created only when missing, with mode 0755. If mkdir fails, Start fails.
    if (!QDir().exists(PRIVSEP_FOLDER) &&
        ::mkdir(PRIVSEP_FOLDER.toLocal8Bit().constData(), 0755) != 0)
        return Fail(QStringLiteral("%1 cannot be made").arg(PRIVSEP_FOLDER));
    QString error;
    if (!MakeKey(m_folder.filePath("host_ed25519"), &error))
        return Fail(error);
    m_nPort = FreeLoopbackPort();
    if (m_nPort == 0 || !WriteConfig())
        return Fail(QStringLiteral("no port or config for sshd"));
    // sshd -e logs to standard error, which goes to a file: a pipe that the test does not empty
    // while it waits in a blocking call would fill up and stop sshd.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(m_folder.filePath("sshd.log"));
    // -D keeps sshd in the foreground so m_process tracks sshd itself, -e sends its log to
    // standard error (that is, to sshd.log), and -f selects the written config.
    m_process.start(SSHD, {"-D", "-e", "-f", m_folder.filePath("sshd_config")});
    if (!m_process.waitForStarted(WAIT_MS))
        return Fail(QStringLiteral("sshd did not start"));
    // It says when it listens.
    if (!QTest::qWaitFor(
            [this] { return LogText().contains(QStringLiteral("Server listening on")); }, WAIT_MS))
        return Fail(QStringLiteral("sshd did not listen: %1").arg(LogText()));
    return true;
}
