#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Protects a secret for this user: AES-256-GCM under a random key kept in
// $XDG_DATA_HOME/Quorvel/Pelko/key (folder 0700, file 0600), made on first use.
// Nothing when no key can be had.
std::optional<QByteArray> ProtectSecret(const QString& secret);

// The secret again; nothing when the blob was not made with this user's key or was changed.
std::optional<QString> UnprotectSecret(const QByteArray& blob);
