#pragma once

#include "profiles/profile_store.h"
#include "transfer/listing_rows.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a session needs to connect and log in: the values of the profile the browsing connection
// logged in with.
struct SessionSettings {
    std::string m_strHost; // a name or an address literal, without brackets
    int m_nPort = 21;
    std::string m_strUser;
    std::string m_strPass;
    // Where the session goes after the login (CWD); empty: where the server puts it.
    std::string m_strStartDir;
    bool m_bPassive = true;
    Encryption m_encryption = Encryption::Plain;
    // The fingerprint of a certificate the user trusted for this server ("" when none): a
    // certificate the trust store does not vouch for is taken only when it has this one.
    QString m_strTrustedFingerprint;
    // How long a wait may see nothing from the server; 0: no limit.
    int m_nTimeoutSeconds = 30;
    // SSH: the known_hosts file that vouches for servers' keys; empty: ~/.ssh/known_hosts.
    std::string m_strKnownHostsPath;
    // SSH: the fingerprint of a server key the user accepted for this run ("" when none): a key
    // the known_hosts file does not vouch for is taken only when it has this one, and written
    // there.
    QString m_strAcceptedHostKey;
    // SSH: the passphrase of the user's keys; empty: keys without one only.
    std::string m_strKeyPassphrase;
    // SSH: the user declined to give the passphrase: keys that need one are passed over.
    bool m_bPassphraseDeclined = false;
};

// How one operation of a session ended.
struct SessionResult {
    enum class Kind {
        Ok,
        Refused,     // the server said no (its reply in m_strReason), or what it sent is not the
                     // whole file; the session goes on
        Lost,        // the connection, or the one that carried the file, went away or went
                     // silent: IsConnected says whether the session goes on
        Unavailable, // Connect only: the server takes no further connection (refused, 421, 530)
        LocalFailed, // the local file could not be read or written (m_strReason says why)
        Cancelled,   // Cancel() ended it
        Unsupported, // the server has no way to do it; nothing was asked
        // Connect only, before anything is sent: no known host vouches for the server's key
        // (m_hostKey).
        HostKeyUnknown,
        // Connect only, before anything is sent: the server's key is not the one known for it.
        HostKeyChanged,
        // Connect only: a key of the user's needs its passphrase, which the settings do not
        // hold (m_strReason: the key's file); the login went no further.
        PassphraseNeeded,
    };
    // A server's key as the user is shown it: its type and its fingerprint as ssh prints it.
    struct HostKey {
        QString m_strType;        // "ssh-ed25519"
        QString m_strFingerprint; // "SHA256:..."
        // HostKeyChanged: the fingerprint of the key known for the server, where it can be read.
        QString m_strKnownFingerprint;
    };
    Kind m_kind = Kind::Ok;
    QString m_strReason;
    HostKey m_hostKey; // HostKeyUnknown and HostKeyChanged

    bool Ok() const { return m_kind == Kind::Ok; }
    static SessionResult Success() { return {}; }
    static SessionResult Failure(Kind kind, QString reason) {
        return {kind, std::move(reason), {}};
    }
};

// One connection to a server, whatever its protocol. Every call blocks until it ends; the
// calls come from one thread at a time, except Cancel, which any thread may call.
class IRemoteSession {
public:
    // Bytes of the file now there (a resume's offset included); called on the session's thread.
    using Progress = std::function<void(std::uint64_t fileBytes)>;

    virtual ~IRemoteSession() = default;

    // Connects, logs in and enters the start folder; a connection still open is closed first.
    virtual SessionResult Connect() = 0;
    // Whether the session is logged in and idle as it should be: a connection that the server
    // has closed, or is closing, counts as none.
    virtual bool IsConnected() const = 0;
    // The folder the session is in, absolute as the server names it.
    virtual SessionResult CurrentFolder(std::string& path) = 0;
    // The rows of a folder (absolute path, the server's bytes; empty: the folder the session
    // is in), ".." left out.
    virtual SessionResult List(const std::string& path, std::vector<RemoteRow>& rows) = 0;
    // Retrieves remote into the local file at local (the file system's bytes), from offset on
    // (what the local file or its partial file holds up to there stays). size: the file's, where
    // known. A file that replaces another takes its place only once complete: a binary one whose
    // count is not the file's size (the given one, else the server's now) fails as Refused.
    virtual SessionResult Retrieve(const std::string& remote, const std::string& local, bool text,
                                   std::uint64_t offset, std::optional<std::uint64_t> size,
                                   const Progress& progress) = 0;
    // Sends local to remote from offset on (the server keeps what it has up to there). A text
    // file goes as it is, as the browsing connection sends it.
    virtual SessionResult Send(const std::string& local, const std::string& remote, bool text,
                               std::uint64_t offset, const Progress& progress) = 0;
    virtual SessionResult MakeFolder(const std::string& path) = 0;
    virtual SessionResult Remove(const std::string& path, bool folder) = 0;
    virtual SessionResult Rename(const std::string& from, const std::string& to) = 0;
    // Size, ModifiedTime and SetTime are Unsupported where the server offers no way to do them.
    virtual SessionResult Size(const std::string& path, std::uint64_t& size) = 0;
    // The file's modification time, seconds since 1970 UTC.
    virtual SessionResult ModifiedTime(const std::string& path, std::int64_t& seconds) = 0;
    virtual SessionResult SetTime(const std::string& path, std::int64_t seconds) = 0;
    // Ends the call running now, and every later one, as Cancelled until ClearCancel.
    virtual void Cancel() = 0;
    virtual void ClearCancel() = 0;
    // Says goodbye where the protocol has a way to (briefly), then closes the connection.
    virtual void Close() = 0;
};

// Every line the session sends or receives, for the log (a password never appears in it);
// called on the session's thread.
using SessionLog = std::function<void(const QString& line)>;
// Makes a session whose log lines go to the given log.
using SessionFactory = std::function<std::unique_ptr<IRemoteSession>(SessionLog log)>;

std::unique_ptr<IRemoteSession> CreateFtpSession(const SessionSettings& settings, SessionLog log);
std::unique_ptr<IRemoteSession> CreateSftpSession(const SessionSettings& settings, SessionLog log);
