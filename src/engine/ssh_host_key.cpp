/*
 * Decides whether an SSH server's host key may be trusted, from the session's known_hosts check
 * and a fingerprint the user may have accepted. CheckHostKey fetches the server's key, logs its
 * type and SHA256 fingerprint, and maps the known-hosts answer to a result. A known key passes. An
 * unknown key, or one known under another type, is written to the file only when its fingerprint
 * is the accepted one. A changed key replaces the old entries under the same condition. Any other
 * failure carries the host key, and for a changed key the known fingerprint, so the caller can ask
 * the user.
 */
#include "ssh_host_key.h"

#include "engine/known_hosts_file.h"

#include <memory>

namespace {

// This deleter lets a unique_ptr free the fetched key with ssh_key_free on every return path.
struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyHolder = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

void Log(const SessionLog& log, const QString& line) {
    if (log)
        log(line);
}

SessionResult KeyFailure(SessionResult::Kind kind, const SessionResult::HostKey& key,
                         const QString& reason) {
    SessionResult result = SessionResult::Failure(kind, reason);
    result.m_hostKey = key;
    return result;
}

// Writes the accepted key to the known_hosts file.
SessionResult Remember(ssh_session session, const SessionResult::HostKey& key,
                       const SessionLog& log) {
    if (ssh_session_update_known_hosts(session) != SSH_OK)
        return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                      QStringLiteral("the known hosts file cannot be written (%1)")
                                          .arg(QString::fromUtf8(ssh_get_error(session))));
    Log(log, QStringLiteral("SSH: host key %1 %2 accepted and added to the known hosts")
                 .arg(key.m_strType, key.m_strFingerprint));
    return SessionResult::Success();
}

// A null holder means libssh gave no key, and CheckHostKey reports that as "no usable host key".
KeyHolder ServerKey(ssh_session session) {
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK)
        return nullptr;
    return KeyHolder(raw);
}

// The key's type and its fingerprint; nothing when it has none.
std::optional<SessionResult::HostKey> HostKeyOf(ssh_key key) {
    // A key without a fingerprint gives nothing. The known fingerprint is left empty here and is
    // filled only for a changed key.
    const std::optional<QString> fingerprint = KeyFingerprint(key);
    if (!fingerprint)
        return std::nullopt;
    return SessionResult::HostKey{
        QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key))), *fingerprint, {}};
}

// A changed key the user accepted takes the place of the key known before, so that neither
// Pelko nor ssh meets the old one for this server again.
SessionResult Replace(ssh_session session, ssh_key server, const SessionResult::HostKey& key,
                      const SessionLog& log) {
    QString error;
    bool dropped = false;
    // A failure to drop the old entries stops the replace as LocalFailed. Otherwise the new key is
    // written whether or not anything was dropped.
    if (!ForgetReplacedKeys(session, server, dropped, error))
        return SessionResult::Failure(
            SessionResult::Kind::LocalFailed,
            QStringLiteral("the known hosts file cannot be written (%1)").arg(error));
    // The key known before may come from the system's file, which stays as it is.
    if (dropped)
        Log(log, QStringLiteral("SSH: the key known before for this server removed from the "
                                "known hosts"));
    return Remember(session, key, log);
}

} // namespace

// The raw hash is freed right after it is turned into text, and the text is freed once copied into
// the QString. A failure of either libssh step gives nothing.
std::optional<QString> KeyFingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return std::nullopt;
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (!text)
        return std::nullopt;
    const QString fingerprint = QString::fromLatin1(text);
    ssh_string_free_char(text);
    return fingerprint;
}

SessionResult CheckHostKey(ssh_session session, const QString& accepted, const SessionLog& log) {
    const KeyHolder server = ServerKey(session);
    std::optional<SessionResult::HostKey> key = server ? HostKeyOf(server.get()) : std::nullopt;
    if (!key)
        return SessionResult::Failure(SessionResult::Kind::Lost,
                                      QStringLiteral("the server showed no usable host key"));
    Log(log, QStringLiteral("SSH: host key %1 %2").arg(key->m_strType, key->m_strFingerprint));
    // Acceptance needs the exact fingerprint just computed for this server, so a fingerprint
    // accepted for a different key does not carry over.
    const bool isAccepted = !accepted.isEmpty() && accepted == key->m_strFingerprint;
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return SessionResult::Success();
    case SSH_KNOWN_HOSTS_CHANGED:
        if (isAccepted)
            return Replace(session, server.get(), *key, log);
        Log(log, QStringLiteral("SSH: the host key is not the one known for this server"));
        // This stays empty when the file does not show the known key's fingerprint.
        key->m_strKnownFingerprint = KnownKeyFingerprint(session, server.get()).value_or(QString());
        return KeyFailure(SessionResult::Kind::HostKeyChanged, *key,
                          QStringLiteral("the server's host key has changed"));
    case SSH_KNOWN_HOSTS_OTHER:
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (isAccepted)
            return Remember(session, *key, log);
        return KeyFailure(SessionResult::Kind::HostKeyUnknown, *key,
                          QStringLiteral("the server's host key is not known"));
    // This case, and any answer not listed, falls through to the read failure below, since the
    // switch has no default.
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    return SessionResult::Failure(SessionResult::Kind::LocalFailed,
                                  QStringLiteral("the known hosts file cannot be read (%1)")
                                      .arg(QString::fromUtf8(ssh_get_error(session))));
}
