/*
 * Runs a libssh server for login tests on a background thread. Start makes the bind, gives it a
 * freshly generated ed25519 key, listens on loopback and starts a thread that accepts connections
 * one after another. Serve hands each descriptor to libssh and polls the session until it closes
 * or errs. A SshPasswordConnection per connection installs the callbacks: password goes to
 * OnPassword, and keyboard-interactive goes to OnMessage, which first sends prompts (Ask) and then
 * checks the answers (Check). Both record through Take under m_mutex, which also guards m_nClient
 * and m_bStopping, shared with the destructor.
 */
#include "ssh_password_server.h"

#include "loopback_peer.h"

#include <cerrno>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr const char* HIDDEN_PROMPT = "Password: ";
constexpr const char* SHOWN_PROMPT = "Verification code (leave empty): ";

// Whether the connection still runs: the client has neither said goodbye nor gone away.
bool StillOpen(ssh_session session) {
    // Either closed bit ends the serving loop.
    return (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) == 0;
}

std::string Text(const char* text) {
    return text ? text : "";
}

} // namespace

// The login of one connection, as libssh's callbacks see it on the server's thread.
class SshPasswordConnection {
public:
    explicit SshPasswordConnection(SshPasswordServer& server) : m_server(server) {
        // libssh passes userdata back as the data argument, which is how the static callbacks
        // reach this connection.
        m_callbacks.userdata = this;
        m_callbacks.auth_password_function = OnPassword;
        ssh_callbacks_init(&m_callbacks);
    }

    bool Begin(ssh_session session) {
        // Begin runs before the key exchange, so the callbacks are in place before any login
        // request.
        if (ssh_set_server_callbacks(session, &m_callbacks) != SSH_OK)
            return false;
        ssh_set_message_callback(session, OnMessage, this);
        const SshPasswordServer::Options& offered = m_server.m_options;
        // With both options false, no method is offered and every login fails.
        ssh_set_auth_methods(
            session, (offered.m_bPassword ? SSH_AUTH_METHOD_PASSWORD : 0) |
                         (offered.m_bKeyboardInteractive ? SSH_AUTH_METHOD_INTERACTIVE : 0));
        return true;
    }

private:
    static int OnPassword(ssh_session, const char* user, const char* password, void* data) {
        auto* self = static_cast<SshPasswordConnection*>(data);
        // Take comes first, so an attempt is recorded even when password is not offered; such an
        // attempt is still denied.
        const bool right = self->m_server.Take({"password", Text(user), {Text(password)}}) &&
                           self->m_server.m_options.m_bPassword;
        return right ? SSH_AUTH_SUCCESS : SSH_AUTH_DENIED;
    }

    // 0: answered here; 1: libssh gives its default answer, which is the list of the offered
    // methods for a login request and a refusal for everything else.
    static int OnMessage(ssh_session session, ssh_message message, void* data) {
        auto* self = static_cast<SshPasswordConnection*>(data);
        if (ssh_message_type(message) != SSH_REQUEST_AUTH ||
            ssh_message_subtype(message) != SSH_AUTH_METHOD_INTERACTIVE ||
            !self->m_server.m_options.m_bKeyboardInteractive)
            return 1;
        // The first request carries no answers and gets the prompts. The follow-up carries the
        // answers and gets checked. Returning 1 on a failure lets libssh refuse.
        if (!ssh_message_auth_kbdint_is_response(message))
            return self->Ask(message) ? 0 : 1;
        return self->Check(session, message) ? 0 : 1;
    }

    bool Ask(ssh_message message) {
        m_strUser = Text(ssh_message_auth_user(message));
        std::vector<const char*> prompts;
        std::vector<char> echo;
        if (m_server.m_options.m_bShownPrompt) {
            prompts.push_back(SHOWN_PROMPT);
            echo.push_back(1);
        }
        // The hidden prompt always comes last, because Take compares the last answer with the
        // password.
        prompts.push_back(HIDDEN_PROMPT);
        echo.push_back(0);
        // Kept so that Check can require one answer per prompt.
        m_nPrompts = static_cast<int>(prompts.size());
        return ssh_message_auth_interactive_request(message, "Pelko test login", "",
                                                    static_cast<unsigned int>(prompts.size()),
                                                    prompts.data(), echo.data()) == SSH_OK;
    }

    // Whether the answers log in; the success is sent here, a failure by libssh.
    bool Check(ssh_session session, ssh_message message) {
        SshPasswordServer::Attempt attempt{"keyboard-interactive", m_strUser, {}};
        const int answers = ssh_userauth_kbdint_getnanswers(session);
        for (int i = 0; i < answers; ++i)
            attempt.m_answers.push_back(
                Text(ssh_userauth_kbdint_getanswer(session, static_cast<unsigned int>(i))));
        // With two prompts and one answer, for example, the attempt is recorded but refused.
        const bool complete = answers == m_nPrompts;
        return m_server.Take(std::move(attempt)) && complete &&
               ssh_message_auth_reply_success(message, 0) == SSH_OK;
    }

    SshPasswordServer& m_server;
    ssh_server_callbacks_struct m_callbacks{};
    std::string m_strUser; // of the keyboard-interactive request being answered
    int m_nPrompts = 0;
};

SshPasswordServer::SshPasswordServer(Options options) : m_options(std::move(options)) {}

SshPasswordServer::~SshPasswordServer() {
    {
        // The waits of the server's thread end: its accept, and the connection it serves.
        const std::lock_guard lock(m_mutex);
        // Set under the lock, so a connection accepted after this is closed unserved by Serve.
        m_bStopping = true;
        if (m_nListen >= 0)
            ::shutdown(m_nListen, SHUT_RDWR);
        if (m_nClient >= 0)
            ::shutdown(m_nClient, SHUT_RDWR);
    }
    // Joins after the shutdowns, which end the thread's accept or poll.
    if (m_thread.joinable())
        m_thread.join();
    if (m_nListen >= 0)
        ::close(m_nListen);
    ssh_bind_free(m_bind);
}

bool SshPasswordServer::Fail(const QString& why) {
    m_strError = why;
    return false;
}

std::vector<SshPasswordServer::Attempt> SshPasswordServer::Attempts() const {
    const std::lock_guard lock(m_mutex);
    return m_attempts;
}

bool SshPasswordServer::Take(Attempt attempt) {
    // An attempt with no answers never logs in.
    const bool right = attempt.m_strUser == m_options.m_strUser && !attempt.m_answers.empty() &&
                       attempt.m_answers.back() == m_options.m_strPass;
    const std::lock_guard lock(m_mutex);
    m_attempts.push_back(std::move(attempt));
    return right;
}

bool SshPasswordServer::MakeHostKey() {
    ssh_key key = nullptr;
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK)
        return Fail(QStringLiteral("no host key could be made"));
    char* base64 = nullptr;
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    // The key line is "type base64". The fingerprint is formatted from the SHA-256 hash.
    if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK &&
        ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == SSH_OK) {
        m_strKeyLine = QStringLiteral("%1 %2").arg(
            QLatin1String(ssh_key_type_to_char(ssh_key_type(key))), QLatin1String(base64));
        char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        // A null fingerprint leaves the string empty, which fails the check below.
        m_strFingerprint = QLatin1String(fingerprint ? fingerprint : "");
        ssh_string_free_char(fingerprint);
    }
    ssh_string_free_char(base64);
    // Freed whether or not the exports succeeded.
    ssh_clean_pubkey_hash(&hash);
    // The bind owns the key once it takes it.
    if (m_strFingerprint.isEmpty() ||
        ssh_bind_options_set(m_bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        // The key is freed here only when the bind has not taken it.
        ssh_key_free(key);
        return Fail(QStringLiteral("the host key cannot be used"));
    }
    return true;
}

bool SshPasswordServer::Start() {
    m_bind = ssh_bind_new();
    const bool no = false;
    // The machine's libssh server configuration is not read.
    if (!m_bind || ssh_bind_options_set(m_bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK)
        return Fail(QStringLiteral("libssh cannot make a server"));
    if (!MakeHostKey())
        return false;
    try {
        m_nListen = ListenOnLoopback(m_nPort);
    } catch (const std::runtime_error& error) {
        return Fail(QString::fromLatin1(error.what()));
    }
    m_thread = std::thread([this] {
        for (;;) {
            // EINTR retries. Any other error, including the one after the destructor's shutdown,
            // ends the thread.
            const int fd = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                Serve(fd);
            else if (errno != EINTR)
                return;
        }
    });
    return true;
}

void SshPasswordServer::Serve(int fd) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_bStopping) {
            ::close(fd);
            return;
        }
        // Published so the destructor can shut this connection down.
        m_nClient = fd;
    }
    ssh_session session = ssh_new();
    SshPasswordConnection connection(*this);
    const bool accepted = session && ssh_bind_accept_fd(m_bind, session, fd) == SSH_OK;
    if (accepted && connection.Begin(session) && ssh_handle_key_exchange(session) == SSH_OK) {
        ssh_event event = ssh_event_new();
        if (event && ssh_event_add_session(event, session) == SSH_OK) {
            // A timeout of -1 blocks until something happens. The destructor's shutdown of
            // m_nClient is what ends a wait with no client traffic.
            while (ssh_event_dopoll(event, -1) != SSH_ERROR && StillOpen(session)) {
            }
            ssh_event_remove_session(event, session);
        }
        ssh_event_free(event);
    }
    {
        const std::lock_guard lock(m_mutex);
        m_nClient = -1;
    }
    // Once the session holds the descriptor, freeing the session closes it.
    const bool owned = session && ssh_get_fd(session) == fd;
    ssh_free(session);
    if (!owned)
        ::close(fd);
}
