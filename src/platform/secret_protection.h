#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// A protected secret, or why none could be made.
struct ProtectedSecret {
    std::optional<QByteArray> m_blob;
    QString m_strError; // set when there is no blob
};

// Protects a secret for this user: AES-256-GCM under a random key kept in
// $XDG_DATA_HOME/Quorvel/Pelko/key (folder 0700, file 0600). The key is made only where none
// exists; a key file that exists but cannot be read is left as it is and nothing is protected,
// since replacing it would make every secret protected before unreadable.
ProtectedSecret ProtectSecret(const QString& secret);

// The secret again; nothing when the blob was not made with this user's key or was changed.
std::optional<QString> UnprotectSecret(const QByteArray& blob);
