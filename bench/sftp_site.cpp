/*
 * Prepares the bench's sshd and a login both clients can use. Start points HOME at a temporary
 * folder and drops SSH_AUTH_SOCK, starts sshd, makes a key under that HOME's .ssh and authorizes
 * it, writes a known_hosts line for sshd's host key, and fills in the site only once all of that
 * succeeded. The constructor saves both variables before Start changes them, and the destructor
 * restores them.
 */
#include "sftp_site.h"

#include <QDir>
#include <QFile>
#include <pwd.h>
#include <unistd.h>

namespace {

// Tells an unset variable apart from one set to empty, so Restore can unset it rather than set it
// empty.
std::optional<QByteArray> Variable(const char* name) {
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void Restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

std::string UserName() {
    // With no passwd entry for the current uid the user name is empty.
    const passwd* user = ::getpwuid(::getuid());
    return user ? user->pw_name : "";
}

} // namespace

SftpBenchServer::SftpBenchServer()
    : m_oldHome(Variable("HOME")), m_oldAgent(Variable("SSH_AUTH_SOCK")) {}

SftpBenchServer::~SftpBenchServer() {
    Restore("HOME", m_oldHome);
    Restore("SSH_AUTH_SOCK", m_oldAgent);
}

QString SftpBenchServer::LogText() const {
    return m_sshd.LogText();
}

std::string SftpBenchServer::Root() const {
    return QFile::encodeName(m_root.path()).toStdString();
}

Failure SftpBenchServer::Start() {
    if (!m_home.isValid() || !m_root.isValid() || !QDir().mkpath(m_home.filePath(".ssh")))
        return std::string("no temporary folders for sshd");
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qunsetenv("SSH_AUTH_SOCK");
    if (!m_sshd.Start())
        return "sshd: " + m_sshd.Error().toStdString();
    const QString key = m_home.filePath(".ssh/id_ed25519");
    QString error;
    if (!SshdProcess::MakeKey(key, &error))
        return error.toStdString();
    if (!m_sshd.Authorize(key))
        return std::string("the key cannot be authorized");
    const QString hostKey = m_sshd.HostKeyLine();
    if (hostKey.isEmpty())
        return std::string("sshd's host key cannot be read");
    const QString knownHosts = m_home.filePath("known_hosts");
    QFile file(knownHosts);
    const QByteArray line =
        QStringLiteral("[127.0.0.1]:%1 %2\n").arg(m_sshd.Port()).arg(hostKey).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size())
        return "cannot write " + knownHosts.toStdString();
    m_site.m_nPort = m_sshd.Port();
    m_site.m_strUser = UserName();
    m_site.m_strKey = QFile::encodeName(key).toStdString();
    m_site.m_strKnownHosts = QFile::encodeName(knownHosts).toStdString();
    return std::nullopt;
}
