/*
 * Builds and runs the modal question shown when a copy job meets an existing target. It shows the
 * target line, a Source/Target form with sizes and times, a note when the server refused REST, the
 * "for the rest" box and a row of action buttons. Each action button ends the dialog with a result
 * coded from its action, while Cancel, Escape or closing reject it with 0. The result is decoded
 * back into an action and paired with the box's state. AskFileExists checks for a replacement
 * handler first and shows the dialog only when none is set.
 */
#include "exists_dialog.h"

#include "platform/dialog_labels.h"
#include "platform/replaceable_dialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString TargetText(const ExistsQuestion& question) {
    const QString where = question.m_bRetrieve
                              ? QStringLiteral("The file %1 already exists on this computer.")
                              : QStringLiteral("The file %1 already exists on the server.");
    return where.arg(question.m_strTarget);
}

QString SizeText(std::uint64_t size) {
    // Example: 1 gives "1 byte", 0 gives "0 bytes" and 2048 gives "2048 bytes".
    return size == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(size);
}

// In local time, as the file lists show it.
QString TimeText(FILETIME time) {
    // A time of 0 is never formatted, and a formatted time that comes back empty also shows as
    // "unknown".
    const QString shown = time == 0 ? QString() : FormatItemTime(time, CurrentUtcOffsetSeconds());
    return shown.isEmpty() ? QStringLiteral("unknown") : shown;
}

QString FileText(std::uint64_t size, FILETIME time) {
    return QStringLiteral("%1, last modified %2").arg(SizeText(size), TimeText(time));
}

// A screen reader reads each file's size and time, with Source or Target as its label.
QLayout* Files(const ExistsQuestion& question, QWidget* parent) {
    auto* form = new QFormLayout;
    AddValueRow(form, QStringLiteral("Source"),
                FileText(question.m_nSourceSize, question.m_ftSource), parent);
    AddValueRow(form, QStringLiteral("Target"),
                FileText(question.m_nTargetSize, question.m_ftTarget), parent);
    return form;
}

struct ActionButton {
    ExistsAction m_action;
    const char* m_szText;
    const char* m_szDescription;
};

// Buttons appear in this order from left to right; Cancel is not listed, as Buttons adds it after
// the stretch and wires it to reject.
constexpr ActionButton ACTION_BUTTONS[] = {
    {ExistsAction::Overwrite, "Overwrite", "Replace the target with the source."},
    {ExistsAction::OverwriteIfNewer, "Overwrite if newer",
     "Replace the target only if the source is newer; skip it otherwise."},
    {ExistsAction::Resume, "Resume", "Copy the rest of the source onto the end of the target."},
    {ExistsAction::Rename, "Rename",
     "Keep the target and copy the source under a free name, such as \"name (1).ext\"."},
    {ExistsAction::Skip, "Skip", "Leave the target as it is and go on with the next file."},
};

// The dialog's result for an action; 0 stays QDialog::Rejected, which is Cancel.
int ResultOf(ExistsAction action) {
    // Example: Overwrite (0) gives 1 and Skip (4) gives 5, and ActionOf(5) gives back Skip.
    return int(action) + 1;
}

ExistsAction ActionOf(int result) {
    return result == QDialog::Rejected ? ExistsAction::Cancel : ExistsAction(result - 1);
}

// Skip is the default and takes the first focus; no other button answers Enter, so that only a
// deliberate press replaces a file.
QLayout* Buttons(const ExistsQuestion& question, QDialog* dialog) {
    auto* row = new QHBoxLayout;
    for (const ActionButton& action : ACTION_BUTTONS) {
        auto* button = new QPushButton(QString::fromLatin1(action.m_szText), dialog);
        button->setToolTip(QString::fromLatin1(action.m_szDescription));
        button->setAccessibleDescription(button->toolTip());
        // A focused auto-default button would take Enter inside a dialog, so turning this off for
        // every button keeps Enter on Skip.
        button->setAutoDefault(false);
        // The result is fixed for each button when it is made, so each click reports its own
        // action.
        QObject::connect(button, &QPushButton::clicked, dialog,
                         [dialog, result = ResultOf(action.m_action)] { dialog->done(result); });
        // Resume stays in the row but is greyed out when resuming is not offered, so the set of
        // buttons never changes.
        if (action.m_action == ExistsAction::Resume)
            button->setEnabled(OffersResume(question));
        if (action.m_action == ExistsAction::Skip) {
            button->setDefault(true);
            button->setFocus();
        }
        row->addWidget(button);
    }
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setToolTip(QStringLiteral("End this job: no further file is copied."));
    cancel->setAccessibleDescription(cancel->toolTip());
    cancel->setAutoDefault(false);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addWidget(cancel);
    return row;
}

ExistsAnswer ShowExistsDialog(QWidget* parent, const ExistsQuestion& question) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("File exists"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    // The dialog cannot be shrunk below what its rows need.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Names come from the server or the file system: never read as markup.
    QLabel* target = PlainTextLabel(TargetText(question), &dialog);
    dialog.setAccessibleDescription(target->text());
    layout->addWidget(target);
    layout->addLayout(Files(question, &dialog));
    if (question.m_bServerCannotResume)
        layout->addWidget(
            PlainTextLabel(QStringLiteral("The server cannot resume this file."), &dialog));
    auto* forRest = new QCheckBox(QStringLiteral("Do the same for the rest of this job"), &dialog);
    layout->addWidget(forRest);
    layout->addLayout(Buttons(question, &dialog));
    const ExistsAction action = ActionOf(dialog.exec());
    // The box is read after exec() returns; the dialog and its children live on this stack frame
    // until the return.
    return {action, forRest->isChecked()};
}

} // namespace

ExistsAnswer AskFileExists(QWidget* parent, const ExistsQuestion& question) {
    // With a handler set, parent is not used and no window opens.
    if (const auto& handler = DialogReplacement<ExistsDialogReplacement>())
        return handler(question);
    return ShowExistsDialog(parent, question);
}
