#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssh_bind_struct;

// A small SSH server for password login tests, made with libssh's server API, since OpenSSH's
// sshd takes a password only through PAM or the system's user database. It listens on a free
// port of 127.0.0.1 with an ed25519 host key made at start, serves one connection at a time on a
// thread of its own, and offers only the login methods the test chooses (never publickey). Every
// password or keyboard-interactive attempt is recorded; only the expected user and password log
// in.
// It serves nothing after the login: every channel is refused, so SFTP cannot start and a client
// that logged in fails at its next step.
class SshPasswordServer {
public:
    struct Options {
        bool m_bPassword = false;            // offers "password"
        bool m_bKeyboardInteractive = false; // offers "keyboard-interactive"
        // keyboard-interactive: a shown prompt comes before the hidden "Password: " one.
        bool m_bShownPrompt = false;
        std::string m_strUser;
        std::string m_strPass;
    };
    // One login attempt as the server received it.
    struct Attempt {
        std::string m_strMethod; // "password" or "keyboard-interactive"
        std::string m_strUser;
        // password: the password; keyboard-interactive: the answers in the order of the prompts.
        std::vector<std::string> m_answers;
    };

    explicit SshPasswordServer(Options options);
    ~SshPasswordServer();
    SshPasswordServer(const SshPasswordServer&) = delete;
    SshPasswordServer& operator=(const SshPasswordServer&) = delete;

    // False with the reason in Error() when the key, the port or libssh cannot be made ready.
    bool Start();
    std::uint16_t Port() const { return m_nPort; }
    QString Error() const { return m_strError; }
    // The host key's public line ("ssh-ed25519 AAAA...") and its fingerprint as ssh prints it.
    QString HostKeyLine() const { return m_strKeyLine; }
    QString HostKeyFingerprint() const { return m_strFingerprint; }
    std::vector<Attempt> Attempts() const;

private:
    friend class SshPasswordConnection;

    // Records the attempt; whether it logs in.
    bool Take(Attempt attempt);
    bool Fail(const QString& why);
    bool MakeHostKey();
    void Serve(int fd);

    Options m_options;
    ssh_bind_struct* m_bind = nullptr;
    int m_nListen = -1;
    std::uint16_t m_nPort = 0;
    QString m_strError;
    QString m_strKeyLine;
    QString m_strFingerprint;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    int m_nClient = -1; // the connection being served, so that the destructor can end it
    bool m_bStopping = false;
    std::vector<Attempt> m_attempts;
};
