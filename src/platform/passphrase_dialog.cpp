/*
 * Asks for the passphrase of an SSH key in a modal dialog, or lets a test handler answer. The
 * dialog shows an explanation, the key file as a selectable row, and a field that hides what is
 * typed. OK returns what was typed, which may be an empty string; any other way of closing returns
 * no value. Callers can therefore tell a cancel from an empty passphrase.
 */
#include "passphrase_dialog.h"

#include "dialog_labels.h"
#include "replaceable_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* PassphraseRow(QFormLayout* form, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    // Room for a long passphrase; the explanation above reads in fewer lines too.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 40);
    // Screen readers get the same caption as the visible label.
    edit->setAccessibleName(QStringLiteral("Passphrase:"));
    auto* label = new QLabel(QStringLiteral("Passphrase:"), parent);
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

std::optional<QString> ShowPassphraseDialog(QWidget* parent, const QString& keyPath) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Pelko"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(PlainTextLabel(QStringLiteral("Your SSH key is protected by a passphrase. "
                                                    "Enter it to log in with this key, or cancel "
                                                    "to log in without it."),
                                     &dialog));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    AddValueRow(form, QStringLiteral("Key file"), keyPath, &dialog);
    QLineEdit* passphrase = PassphraseRow(form, &dialog);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Enter in the field confirms what was typed.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Focus goes to the field before exec, so the user can start typing at once.
    passphrase->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The text is read while the dialog, which owns the field, still exists.
    return passphrase->text();
}

} // namespace

std::optional<QString> AskKeyPassphrase(QWidget* parent, const QString& keyPath) {
    if (const auto& handler = DialogReplacement<PassphraseDialogHandler>())
        return handler(keyPath);
    return ShowPassphraseDialog(parent, keyPath);
}

void SetPassphraseDialogHandler(PassphraseDialogHandler handler) {
    DialogReplacement<PassphraseDialogHandler>() = std::move(handler);
}
