#pragma once

#include <QString>
#include <functional>

class QWidget;

// What the user is asked about an SSH server's key that no known host vouches for.
struct HostKeyQuestion {
    QString m_strServer;      // "host:port" as the dialog names it
    QString m_strType;        // the server's key type, "ssh-ed25519"
    QString m_strFingerprint; // the server's key, "SHA256:..." as ssh prints it
    // The key known for this server when it has changed; empty when it cannot be read.
    QString m_strKnownFingerprint;
    bool m_bChanged = false; // another key is known for the server; else the server is unknown
};

// Asks in a modal dialog whether to trust an unknown server key, or (with a warning naming both
// fingerprints) to replace the known one by a changed key. True only when the user explicitly
// chose to; closing the dialog in any other way trusts nothing.
bool AskTrustHostKey(QWidget* parent, const HostKeyQuestion& question);

// Replaces the dialog, so that tests can answer it without a user. An empty handler restores the
// real dialog.
using HostKeyDialogHandler = std::function<bool(const HostKeyQuestion&)>;
void SetHostKeyDialogHandler(HostKeyDialogHandler handler);
