/*
 * Builds and runs the modal question about an SSH server key that known_hosts does not vouch for,
 * unless a test handler answers it. The question's m_bChanged picks everything that differs
 * between the two cases: the texts for an unknown or a changed key, one fingerprint row or a known
 * one and a new one, the critical icon, and the accepting button's text. The labels are parented
 * to the stack dialog and are freed with it.
 */
#include "host_key_dialog.h"

#include "dialog_labels.h"
#include "replaceable_dialog.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Named as the user finds it: the file that ssh reads too.
const QString KNOWN_HOSTS = QStringLiteral("~/.ssh/known_hosts");

// Three plain labels in reading order: what is missing, how to check the key, and the question
// that the accepting button answers.
QLayout* UnknownKeyTexts(const HostKeyQuestion& question, QWidget* parent) {
    auto* texts = new QVBoxLayout;
    texts->addWidget(
        PlainTextLabel(QStringLiteral("The server %1 is not in %2: its key cannot be checked.")
                           .arg(question.m_strServer, KNOWN_HOSTS),
                       parent));
    texts->addWidget(PlainTextLabel(QStringLiteral("Trust the key only if you know that it is the "
                                                   "server's, for example by checking the "
                                                   "fingerprint with its administrator."),
                                    parent));
    texts->addWidget(PlainTextLabel(
        QStringLiteral("Trust this key and add it to %1?").arg(KNOWN_HOSTS), parent));
    return texts;
}

// The bold warning comes first, so it is read before any fingerprint.
QLayout* ChangedKeyTexts(const HostKeyQuestion& question, QWidget* parent) {
    auto* texts = new QVBoxLayout;
    texts->addWidget(WarningLabel(
        QStringLiteral("WARNING: the key of this server has changed.\n"
                       "This may be an attack: someone may be intercepting the connection."),
        parent));
    texts->addWidget(
        PlainTextLabel(QStringLiteral("The key that %1 sent is not the one known for it in %2.")
                           .arg(question.m_strServer, KNOWN_HOSTS),
                       parent));
    texts->addWidget(PlainTextLabel(
        QStringLiteral("Replace the known key only if you know that the server's key was "
                       "changed, for example from its administrator. Otherwise cancel."),
        parent));
    return texts;
}

QLayout* KeyValues(const HostKeyQuestion& question, QWidget* parent) {
    QFormLayout* form = ValueForm({{QStringLiteral("Server"), question.m_strServer},
                                   {QStringLiteral("Key type"), question.m_strType}},
                                  parent);
    if (question.m_bChanged) {
        // A changed key is warned about as such, also when the known one cannot be shown.
        const QString known = question.m_strKnownFingerprint.isEmpty()
                                  ? QStringLiteral("(not readable from known_hosts)")
                                  : question.m_strKnownFingerprint;
        AddFingerprintRow(form, QStringLiteral("Known fingerprint"), known, parent);
        AddFingerprintRow(form, QStringLiteral("New fingerprint"), question.m_strFingerprint,
                          parent);
    } else {
        AddFingerprintRow(form, QStringLiteral("Fingerprint"), question.m_strFingerprint, parent);
    }
    return form;
}

bool ShowHostKeyDialog(QWidget* parent, const HostKeyQuestion& question) {
    QDialog dialog(parent);
    const bool changed = question.m_bChanged;
    QLayout* texts =
        changed ? ChangedKeyTexts(question, &dialog) : UnknownKeyTexts(question, &dialog);
    QLayout* values = KeyValues(question, &dialog);
    // For a changed key the button says "Replace the known key", so pressing it states what
    // happens; an unknown server gets "Trust".
    return RunTrustQuestion(dialog, changed, texts, values,
                            changed ? QStringLiteral("Replace the known key")
                                    : QStringLiteral("Trust"));
}

} // namespace

bool AskTrustHostKey(QWidget* parent, const HostKeyQuestion& question) {
    // A set handler gives the answer by itself and no dialog is built.
    if (const auto& handler = DialogReplacement<HostKeyDialogHandler>())
        return handler(question);
    return ShowHostKeyDialog(parent, question);
}

void SetHostKeyDialogHandler(HostKeyDialogHandler handler) {
    DialogReplacement<HostKeyDialogHandler>() = std::move(handler);
}
