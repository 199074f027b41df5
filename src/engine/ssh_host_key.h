#pragma once

#include "engine/remote_session.h"

#include <libssh/libssh.h>

// A key's SHA256 fingerprint in the form ssh prints: "SHA256:" and unpadded base64.
std::optional<QString> KeyFingerprint(ssh_key key);

// Whether the known_hosts file of the session vouches for the server's key. A key it does not
// know, or knows otherwise, is taken only when its fingerprint is accepted: it is then written
// there, in place of the key known before for the server. A changed key's result names the known
// key's fingerprint where the file shows it. Sends nothing to the server.
SessionResult CheckHostKey(ssh_session session, const QString& accepted, const SessionLog& log);
