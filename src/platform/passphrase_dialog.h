#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

// Asks in a modal dialog for the passphrase of the user's SSH key at keyPath (shown as the
// user knows it, "~/.ssh/id_ed25519"). Nothing when the user cancels: the login then goes on
// without that key.
std::optional<QString> AskKeyPassphrase(QWidget* parent, const QString& keyPath);

// Replaces the dialog, so that tests can answer it without a user. An empty handler restores the
// real dialog.
using PassphraseDialogHandler = std::function<std::optional<QString>(const QString& keyPath)>;
void SetPassphraseDialogHandler(PassphraseDialogHandler handler);
