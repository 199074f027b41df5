#pragma once

#include <QString>
#include <libssh/libssh.h>
#include <optional>

// The lines of the session's known_hosts file that name its server (plainly or hashed) with a
// key of the same type as serverKey but another key: the one a changed key replaces.

// The fingerprint of the first such key, as ssh prints it; nothing when there is none or the
// file cannot be read.
std::optional<QString> KnownKeyFingerprint(ssh_session session, ssh_key serverKey);

// Writes the file again without those lines, every other line as it was; dropped tells whether
// there were any. False with the reason when it cannot.
bool ForgetReplacedKeys(ssh_session session, ssh_key serverKey, bool& dropped, QString& error);
