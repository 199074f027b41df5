#include "known_hosts_file.h"

#include "engine/ssh_host_key.h"

#include <QFile>
#include <QSaveFile>
#include <string>

namespace {

struct EntryFree {
    void operator()(ssh_knownhosts_entry* entry) const { ssh_knownhosts_entry_free(entry); }
};
using EntryHolder = std::unique_ptr<ssh_knownhosts_entry, EntryFree>;

QString KnownHostsPath(ssh_session session) {
    char* path = nullptr;
    if (ssh_options_get(session, SSH_OPTIONS_KNOWNHOSTS, &path) != SSH_OK || !path)
        return {};
    const QString shown = QString::fromLocal8Bit(path);
    ssh_string_free_char(path);
    return shown;
}

// The server as known_hosts names it: "host", or "[host]:port" off port 22, as ssh writes it.
std::string KnownHostName(ssh_session session) {
    char* host = nullptr;
    unsigned int port = 22;
    if (ssh_options_get(session, SSH_OPTIONS_HOST, &host) != SSH_OK || !host)
        return {};
    std::string name = host;
    ssh_string_free_char(host);
    if (ssh_options_get_port(session, &port) == SSH_OK && port != 22)
        name = '[' + name + "]:" + std::to_string(port);
    return name;
}

// The line's key, when the line names the server with another key of the same type.
EntryHolder ReplacedEntry(const std::string& host, const QByteArray& line, ssh_key serverKey) {
    const QByteArray text = line.trimmed();
    if (text.isEmpty() || text.startsWith('#'))
        return nullptr;
    ssh_knownhosts_entry* raw = nullptr;
    if (ssh_known_hosts_parse_line(host.c_str(), text.constData(), &raw) != SSH_OK)
        return nullptr; // another host, a marker line, or one libssh does not read
    EntryHolder entry(raw);
    if (!entry->publickey || ssh_key_type(entry->publickey) != ssh_key_type(serverKey) ||
        ssh_key_cmp(entry->publickey, serverKey, SSH_KEY_CMP_PUBLIC) == 0)
        return nullptr;
    return entry;
}

} // namespace

std::optional<QString> KnownKeyFingerprint(ssh_session session, ssh_key serverKey) {
    QFile file(KnownHostsPath(session));
    const std::string host = KnownHostName(session);
    if (host.empty() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    while (!file.atEnd()) {
        const EntryHolder entry = ReplacedEntry(host, file.readLine(), serverKey);
        if (entry)
            return KeyFingerprint(entry->publickey);
    }
    return std::nullopt;
}

bool ForgetReplacedKeys(ssh_session session, ssh_key serverKey, bool& dropped, QString& error) {
    const QString path = KnownHostsPath(session);
    const std::string host = KnownHostName(session);
    dropped = false;
    if (host.empty()) {
        error = QStringLiteral("the session names no server");
        return false;
    }
    // Without a file of the user's own the key known before came from the system's file,
    // which stays as it is.
    if (!QFile::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QByteArray kept;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (ReplacedEntry(host, line, serverKey)) {
            dropped = true;
            continue;
        }
        kept += line;
    }
    file.close();
    if (!dropped)
        return true;
    // The file is replaced whole, so that a failure leaves the old one as it was.
    QSaveFile saved(path);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(kept) != kept.size() || !saved.commit()) {
        error = saved.errorString();
        return false;
    }
    return true;
}
