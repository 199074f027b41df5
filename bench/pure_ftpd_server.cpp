/*
 * Runs pure-ftpd from an unpacked package for the bench. Start first writes a one-user database
 * into a temporary folder through pure-pw and picks a free loopback port. It then launches the
 * server and polls until the server takes connections. Port reads 0 until Start has picked one.
 * Root is the user's home inside the scratch folder, made by AddUser. The destructor stops the
 * process with terminate, then kill.
 */
#include "pure_ftpd_server.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// pure-ftpd refuses root as a virtual user's owner: a bench run as root lends it "nobody".
constexpr uid_t NOBODY = 65534;
const char* const SECRET_HASH =
    "$6$benchsalt$q9MuV9hhfkGoXDS1AtvptzAA/r/DjSa7mIywLZFUe.UNsSK1b2j0LH"
    "SWWb4kMOM/W0qWeW4vyTY5T17yMWHcE1";

// A port of 127.0.0.1 that is free now; 0 if none could be had.
std::uint16_t FreeLoopbackPort() {
    // Binding to port 0 lets the kernel choose one, and getsockname reads it back. The socket
    // closes on return, so the port is only known to be free as of this call.
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // If socket() failed, Get gives -1, bind fails and 0 comes back.
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

// Whether something takes connections at 127.0.0.1:port.
bool Accepts(std::uint16_t port) {
    const UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Only whether connect succeeded matters here, and the connection is closed again as fd goes
    // out of scope.
    return ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

} // namespace

PureFtpdServer::PureFtpdServer(std::string packageFolder)
    : m_strPackage(std::move(packageFolder)) {}

PureFtpdServer::~PureFtpdServer() {
    // The server gets up to 5 s to end after terminate. Only then is it killed, with a second wait
    // so that it has ended before m_process is destroyed.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

std::string PureFtpdServer::Root() const {
    return m_scratch.filePath(QStringLiteral("home")).toStdString();
}

Failure PureFtpdServer::AddUser() {
    // Run as root, both ids become NOBODY; otherwise they are the bench's own uid and gid.
    const uid_t uid = ::getuid() == 0 ? NOBODY : ::getuid();
    const gid_t gid = ::getuid() == 0 ? NOBODY : ::getgid();
    const QString home = QString::fromStdString(Root());
    if (!QDir().mkpath(home))
        return "cannot make " + Root();
    // Another owner than the bench's must be able to write there.
    if (uid != ::getuid())
        QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                        QFileDevice::WriteOther | QFileDevice::ExeOther);
    // pure-pw would hash "secret" with argon2id at a cost that makes every login take seconds;
    // a SHA-512 crypt hash (openssl passwd -6 -salt benchsalt secret) costs nothing.
    const QString users = m_scratch.filePath(QStringLiteral("users.txt"));
    // The line's fields, in order, are the name, the hash, the uid, the gid, an empty field, and
    // the home followed by "/./", then empty fields.
    QFile list(users);
    if (!list.open(QIODevice::WriteOnly) ||
        list.write(QStringLiteral("tester:%1:%2:%3::%4/./::::::::::::\n")
                       .arg(QLatin1String(SECRET_HASH))
                       .arg(uid)
                       .arg(gid)
                       .arg(home)
                       .toLocal8Bit()) < 0)
        return "cannot write " + users.toStdString();
    list.close();
    QProcess pw;
    pw.start(QString::fromStdString(m_strPackage + "/usr/bin/pure-pw"),
             {QStringLiteral("mkdb"), m_scratch.filePath(QStringLiteral("users.pdb")),
              QStringLiteral("-f"), users});
    // pure-pw gets up to 10 s. A timeout, a crash and a nonzero exit code all fail, with its
    // stderr attached.
    if (!pw.waitForFinished(10000) || pw.exitStatus() != QProcess::NormalExit || pw.exitCode() != 0)
        return "pure-pw failed: " + pw.readAllStandardError().toStdString();
    return std::nullopt;
}

Failure PureFtpdServer::Start() {
    if (!m_scratch.isValid())
        return std::string("cannot make pure-ftpd's folder");
    if (auto failure = AddUser())
        return failure;
    m_nPort = FreeLoopbackPort();
    // No anonymous users, no name lookups, and listings as long as the bench's.
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_process.start(QString::fromStdString(m_strPackage + "/usr/sbin/pure-ftpd"),
                    {QStringLiteral("-S"), QStringLiteral("127.0.0.1,%1").arg(m_nPort),
                     QStringLiteral("-l"),
                     QStringLiteral("puredb:") + m_scratch.filePath(QStringLiteral("users.pdb")),
                     QStringLiteral("-E"), QStringLiteral("-H"), QStringLiteral("-L"),
                     QStringLiteral("100000:5")});
    if (!m_process.waitForStarted(10000))
        return "cannot start " + m_strPackage + "/usr/sbin/pure-ftpd";
    // The loop tries every 10 ms, up to 1000 times, so the wait is about 10 s plus the time of the
    // connects. A server that has already ended is reported at once instead of after every
    // attempt.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (Accepts(m_nPort))
            return std::nullopt;
        if (m_process.state() != QProcess::Running)
            return std::string("pure-ftpd ended at its start");
        QThread::msleep(10);
    }
    return std::string("pure-ftpd does not take connections");
}
