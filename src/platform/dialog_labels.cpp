/*
 * Builds the pieces shared by the trust and passphrase dialogs: plain-text and bold labels, form
 * rows of selectable values, and the finished trust question. Callers make the text and value
 * layouts with widgets parented to the dialog. RunTrustQuestion then puts them under one layout
 * with an icon and the cautious buttons and runs the dialog modally.
 */
#include "dialog_labels.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QLabel* Icon(bool grave, QWidget* parent) {
    const QStyle::StandardPixmap kind =
        grave ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
    // The icon is scaled to the size the style gives message box icons, so it matches the
    // platform's own boxes.
    const int size = parent->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    auto* icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(kind).pixmap(size, size));
    return icon;
}

// Only a deliberate press of the accepting button trusts: Cancel is the default button, takes the
// first focus and answers Enter, and Enter on the other button does not press it.
QDialogButtonBox* CautiousButtons(QDialog* dialog, const QString& acceptText) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* trust = buttons->addButton(acceptText, QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    trust->setAutoDefault(false);
    cancel->setDefault(true);
    cancel->setFocus();
    // The box emits accepted only for the AcceptRole button, and only that makes exec return
    // Accepted; Cancel, Escape and closing the window all reject.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

QLabel* PlainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Qt's default AutoText would render a text that looks like HTML as rich text; PlainText turns
    // that detection off.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* WarningLabel(const QString& text, QWidget* parent) {
    auto* warning = PlainTextLabel(text, parent);
    QFont font = warning->font();
    font.setBold(true);
    warning->setFont(font);
    return warning;
}

QLabel* AddValueRow(QFormLayout* form, const QString& caption, const QString& value,
                    QWidget* parent) {
    auto* field = PlainTextLabel(value, parent);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field->setAccessibleDescription(caption);
    // A long value wraps: its caption stays beside its first line.
    auto* label = new QLabel(caption + ':', parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}

QFormLayout* ValueForm(std::initializer_list<std::pair<QString, QString>> captionsAndValues,
                       QWidget* parent) {
    auto* form = new QFormLayout;
    // AllNonFixedFieldsGrow lets each value label widen to the form's full width before it has to
    // wrap.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const auto& [caption, value] : captionsAndValues)
        AddValueRow(form, caption, value, parent);
    return form;
}

QLabel* AddFingerprintRow(QFormLayout* form, const QString& caption, const QString& value,
                          QWidget* parent) {
    QLabel* fingerprint = AddValueRow(form, caption, value, parent);
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Turns off the wrapping that PlainTextLabel switched on, so the fingerprint stays on one line
    // however narrow the dialog is.
    fingerprint->setWordWrap(false);
    return fingerprint;
}

bool RunTrustQuestion(QDialog& dialog, bool grave, QLayout* texts, QLayout* values,
                      const QString& acceptText) {
    dialog.setWindowTitle(QStringLiteral("Pelko"));
    dialog.setModal(true);
    auto* explanation = new QHBoxLayout;
    explanation->addWidget(Icon(grave, &dialog), 0, Qt::AlignTop);
    // Stretch 1 gives the texts all the width beside the icon, whose stretch is 0.
    explanation->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(&dialog);
    // SetMinimumSize keeps the dialog at least as large as its content, so wrapped labels and the
    // one-line fingerprint are never cut off.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Half a line between the explanation, the values and the buttons sets them apart.
    const int gap = dialog.fontMetrics().height() / 2;
    layout->addLayout(explanation);
    layout->addSpacing(gap);
    layout->addLayout(values);
    layout->addSpacing(gap);
    layout->addWidget(CautiousButtons(&dialog, acceptText));
    // exec blocks until the dialog closes; only accept(), from the accepting button, yields
    // Accepted.
    return dialog.exec() == QDialog::Accepted;
}
