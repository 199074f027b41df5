#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// OpenSSH's sshd started for one test on a free port of 127.0.0.1, as the user running the
// test, with its own ed25519 host key, config and authorized_keys in a temporary folder. Key
// login only; its SFTP is sshd's internal one.
class SshdProcess {
public:
    ~SshdProcess();

    // False with the reason in Error() when sshd or its key cannot be made ready.
    bool Start();
    quint16 Port() const { return m_nPort; }
    QString Error() const { return m_strError; }
    // The host key's public line ("ssh-ed25519 AAAA...") and its fingerprint as ssh prints it.
    QString HostKeyLine() const;
    QString HostKeyFingerprint() const;
    // Lets the public key of the key pair at privateKeyPath log in.
    bool Authorize(const QString& privateKeyPath);
    // Everything sshd has logged so far.
    QString LogText() const;

    // Makes a key pair of the type (ssh-keygen's -t) at path (and path + ".pub"), protected by
    // the passphrase where one is given.
    static bool MakeKey(const QString& path, QString* error = nullptr,
                        const QString& type = QStringLiteral("ed25519"),
                        const QString& passphrase = {});
    // The SHA256 fingerprint of the public key file, as ssh-keygen -l prints it.
    static QString Fingerprint(const QString& publicKeyPath);

private:
    bool Fail(const QString& why);
    bool WriteConfig();

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_nPort = 0;
    QString m_strError;
};
