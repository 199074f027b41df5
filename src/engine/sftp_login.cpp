// Connect: the TCP connection (cancellable, within the limit), SSH's key exchange, the host key
// against known_hosts, the login in OpenSSH's order, the SFTP subsystem and the start folder.

#include "engine/sftp_session.h"

#include "engine/server_connect.h"
#include "engine/ssh_host_key.h"
#include "session/log_text.h"

#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Where keyboard-interactive stops asking: a server that keeps asking takes no password.
constexpr int MAX_PROMPT_ROUNDS = 4;

std::string SshFolder() {
    return QDir::homePath().toStdString() + "/.ssh";
}

// Whether the key file asks for a passphrase to be read.
bool NeedsPassphrase(const std::string& path) {
    bool asked = false;
    const auto ask = [](const char*, char*, std::size_t, int, int, void* userdata) {
        *static_cast<bool*>(userdata) = true;
        return -1; // no passphrase: the key stays unread
    };
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_file(path.c_str(), nullptr, ask, &asked, &key) == SSH_OK)
        ssh_key_free(key);
    return asked;
}

// The first of the user's keys, in the order ssh tries them, that needs a passphrase.
std::optional<std::string> KeyNeedingPassphrase() {
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const std::string path = SshFolder() + '/' + name;
        if (::access(path.c_str(), R_OK) == 0 && NeedsPassphrase(path))
            return path;
    }
    return std::nullopt;
}

// The small packets of SFTP (requests, window adjustments, the end of a write) go out behind
// data the server has not acknowledged yet. With Nagle's algorithm on, TCP holds each of them
// until that acknowledgement comes, which the server delays while it has nothing to send: a
// retrieve stalled again and again at a third of its speed, a listing took twice as long. Where
// turning it off fails, the session still works, only slower: the log says so.
void SendSmallPacketsAtOnce(int fd, const SessionLog& log) {
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0 && log)
        log(QStringLiteral("SSH: small packets may wait for acknowledgements (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

SessionResult CSftpSession::Connect() {
    if (!m_cancel.IsValid())
        return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                      QStringLiteral("no descriptor to cancel with could be made"));
    Close();
    if (m_cancel.IsRaised())
        return Cancelled();
    SessionResult result = OpenConnection();
    if (!result.Ok()) {
        Close();
        return result;
    }
    m_watch.Begin();
    for (SessionResult (CSftpSession::*step)() :
         {&CSftpSession::StartSsh, &CSftpSession::LogIn, &CSftpSession::StartSftp,
          &CSftpSession::EnterStartFolder}) {
        result = m_cancel.IsRaised() ? Cancelled() : (this->*step)();
        if (!result.Ok())
            break;
    }
    m_watch.End();
    if (!result.Ok())
        Close();
    return result;
}

SessionResult CSftpSession::OpenConnection() {
    std::vector<sockaddr_storage> addresses;
    SessionResult step = ServerAddresses(m_settings.m_strHost, m_settings.m_nPort, addresses);
    if (!step.Ok())
        return step;
    CBlockingSocket socket(m_cancel);
    const int limitMs = m_settings.m_nTimeoutSeconds > 0 ? m_settings.m_nTimeoutSeconds * 1000 : -1;
    step = ConnectToFirst(socket, addresses, {limitMs, true}, m_log);
    if (!step.Ok())
        return step;
    // libssh works on a descriptor of its own, which it leaves open: Close closes it.
    m_nSocket = ::fcntl(socket.Fd(), F_DUPFD_CLOEXEC, 0);
    socket.Close();
    if (m_nSocket >= 0)
        SendSmallPacketsAtOnce(m_nSocket, m_log);
    m_ssh = m_nSocket >= 0 ? ssh_new() : nullptr;
    if (!m_ssh)
        return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                      QStringLiteral("no SSH session could be made"));
    const std::string sshFolder = SshFolder();
    const std::string knownHosts = m_settings.m_strKnownHostsPath.empty()
                                       ? sshFolder + "/known_hosts"
                                       : m_settings.m_strKnownHostsPath;
    const unsigned int port = static_cast<unsigned int>(m_settings.m_nPort);
    const int no = 0;
    const int quiet = SSH_LOG_NOLOG;
    const long timeout = m_settings.m_nTimeoutSeconds;
    // The user's ~/.ssh/config is not read: the profile's values are the ones used.
    bool set = ssh_options_set(m_ssh, SSH_OPTIONS_LOG_VERBOSITY, &quiet) == 0 &&
               ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &no) == 0 &&
               ssh_options_set(m_ssh, SSH_OPTIONS_HOST, m_settings.m_strHost.c_str()) == 0 &&
               ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &port) == 0 &&
               ssh_options_set(m_ssh, SSH_OPTIONS_SSH_DIR, sshFolder.c_str()) == 0 &&
               ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str()) == 0 &&
               (timeout <= 0 || ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout) == 0) &&
               (m_settings.m_strUser.empty() ||
                ssh_options_set(m_ssh, SSH_OPTIONS_USER, m_settings.m_strUser.c_str()) == 0);
    if (!set || ssh_options_set(m_ssh, SSH_OPTIONS_FD, &m_nSocket) != 0)
        return SessionResult::Failure(
            SessionResult::Kind::LocalFailed,
            QStringLiteral("the SSH options cannot be set (%1)").arg(ssh_get_error(m_ssh)));
    m_watch.Watch(m_nSocket);
    return SessionResult::Success();
}

SessionResult CSftpSession::StartSsh() {
    Log(QStringLiteral("SSH: key exchange"));
    if (ssh_connect(m_ssh) != SSH_OK)
        return Failed();
    if (const char* banner = ssh_get_serverbanner(m_ssh))
        Log(QStringLiteral("SSH: server %1").arg(LogTextFromBytes(banner)));
    // Nothing goes to the server before its key is trusted.
    return CheckHostKey(m_ssh, m_settings.m_strAcceptedHostKey, m_log);
}

std::optional<SessionResult> CSftpSession::Tried(const char* method, int answer) {
    switch (answer) {
    case SSH_AUTH_SUCCESS:
        Log(QStringLiteral("SSH: logged in with %1").arg(QLatin1String(method)));
        return SessionResult::Success();
    case SSH_AUTH_PARTIAL:
        Log(QStringLiteral("SSH: %1 taken, the server asks for more").arg(QLatin1String(method)));
        return std::nullopt;
    case SSH_AUTH_ERROR:
        if (m_cancel.IsRaised() || ssh_is_connected(m_ssh) == 0 ||
            ssh_get_error_code(m_ssh) == SSH_FATAL)
            return Failed();
        break;
    default:
        break;
    }
    Log(QStringLiteral("SSH: %1 refused").arg(QLatin1String(method)));
    return std::nullopt;
}

SessionResult CSftpSession::LogIn() {
    Log(QStringLiteral("SSH: asking for the ways to log in"));
    std::optional<SessionResult> done = Tried("none", ssh_userauth_none(m_ssh, nullptr));
    if (done)
        return *done;
    const int methods = ssh_userauth_list(m_ssh, nullptr);
    if ((methods & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
        if (std::getenv("SSH_AUTH_SOCK")) {
            Log(QStringLiteral("SSH: trying the agent's keys"));
            if ((done = Tried("the agent's key", ssh_userauth_agent(m_ssh, nullptr))))
                return *done;
        }
        Log(QStringLiteral("SSH: trying the keys in %1").arg(QString::fromStdString(SshFolder())));
        const char* passphrase =
            m_settings.m_strKeyPassphrase.empty() ? nullptr : m_settings.m_strKeyPassphrase.c_str();
        if ((done = Tried("a key", ssh_userauth_publickey_auto(m_ssh, nullptr, passphrase))))
            return *done;
        // The keys are asked about before the password, as ssh does: the user's answer decides
        // whether a key that was passed over logs in.
        if (!passphrase && !m_settings.m_bPassphraseDeclined) {
            if (const std::optional<std::string> key = KeyNeedingPassphrase()) {
                Log(QStringLiteral("SSH: the key %1 needs its passphrase")
                        .arg(QString::fromStdString(*key)));
                return SessionResult::Failure(SessionResult::Kind::PassphraseNeeded,
                                              QString::fromStdString(*key));
            }
        }
    }
    if (!m_settings.m_strPass.empty() && (methods & SSH_AUTH_METHOD_PASSWORD) != 0) {
        Log(QStringLiteral("SSH: trying the password"));
        if ((done = Tried("the password",
                          ssh_userauth_password(m_ssh, nullptr, m_settings.m_strPass.c_str()))))
            return *done;
    }
    if (!m_settings.m_strPass.empty() && (methods & SSH_AUTH_METHOD_INTERACTIVE) != 0) {
        Log(QStringLiteral("SSH: trying keyboard-interactive with the password"));
        if ((done = Tried("keyboard-interactive", AnswerPasswordPrompts())))
            return *done;
    }
    return SessionResult::Failure(SessionResult::Kind::Refused,
                                  QStringLiteral("the server refused the login"));
}

int CSftpSession::AnswerPasswordPrompts() {
    int answer = ssh_userauth_kbdint(m_ssh, nullptr, nullptr);
    for (int round = 0; answer == SSH_AUTH_INFO && round < MAX_PROMPT_ROUNDS; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(m_ssh);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            (void)ssh_userauth_kbdint_getprompt(m_ssh, static_cast<unsigned int>(i), &echo);
            // A hidden prompt asks for the password; one shown asks for something else.
            const char* reply = echo ? "" : m_settings.m_strPass.c_str();
            if (ssh_userauth_kbdint_setanswer(m_ssh, static_cast<unsigned int>(i), reply) < 0)
                return SSH_AUTH_ERROR;
        }
        answer = ssh_userauth_kbdint(m_ssh, nullptr, nullptr);
    }
    return answer == SSH_AUTH_INFO ? SSH_AUTH_DENIED : answer;
}

SessionResult CSftpSession::StartSftp() {
    m_sftp = sftp_new(m_ssh);
    if (!m_sftp)
        return Failed();
    Log(QStringLiteral("SFTP: init"));
    if (sftp_init(m_sftp) != SSH_OK)
        return Failed();
    Log(QStringLiteral("SFTP: version %1").arg(sftp_server_version(m_sftp)));
    return SessionResult::Success();
}

SessionResult CSftpSession::EnterStartFolder() {
    const std::string start = m_settings.m_strStartDir.empty() ? "." : m_settings.m_strStartDir;
    LogOperation("realpath", start);
    char* real = sftp_canonicalize_path(m_sftp, start.c_str());
    if (!real)
        return Failed();
    const std::string folder = real;
    ssh_string_free_char(real);
    LogOperation("stat", folder);
    sftp_attributes attributes = sftp_stat(m_sftp, folder.c_str());
    if (!attributes)
        return Failed();
    const bool isFolder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(attributes);
    if (!isFolder)
        return SessionResult::Failure(SessionResult::Kind::Refused,
                                      QStringLiteral("the start folder is no folder"));
    Log(QStringLiteral("SFTP: status OK"));
    m_strFolder = folder;
    return SessionResult::Success();
}
