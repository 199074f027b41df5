#include "certificate_dialog.h"

#include "dialog_labels.h"
#include "replaceable_dialog.h"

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

QString ProblemText(const QString& server, const QString& problem) {
    const QString unverified =
        QStringLiteral("The certificate of %1 could not be verified").arg(server);
    return problem.isEmpty() ? unverified + '.' : unverified + QStringLiteral(": ") + problem + '.';
}

QLabel* ChangedWarning(QWidget* parent) {
    auto* warning = PlainTextLabel(
        QStringLiteral("WARNING: the certificate of this server has changed since you trusted it.\n"
                       "Someone may be intercepting the connection."),
        parent);
    QFont font = warning->font();
    font.setBold(true);
    warning->setFont(font);
    return warning;
}

// The icon beside the explanation: a changed certificate is the graver case.
QLabel* Icon(bool changed, QWidget* parent) {
    const QStyle::StandardPixmap kind =
        changed ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
    const int size = parent->style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    auto* icon = new QLabel(parent);
    icon->setPixmap(parent->style()->standardIcon(kind).pixmap(size, size));
    return icon;
}

QLayout* Explanation(const QString& server, const CertificateInfo& info, QWidget* parent) {
    auto* texts = new QVBoxLayout;
    if (info.m_bChanged)
        texts->addWidget(ChangedWarning(parent));
    texts->addWidget(PlainTextLabel(ProblemText(server, info.m_strProblem), parent));
    texts->addWidget(PlainTextLabel(QStringLiteral("Trust it only if you know that this is the "
                                                   "server's certificate, for example by checking "
                                                   "the fingerprint with its administrator."),
                                    parent));
    auto* row = new QHBoxLayout;
    row->addWidget(Icon(info.m_bChanged, parent), 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    return row;
}

QLayout* Details(const CertificateInfo& info, QWidget* parent) {
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto addRow = [form, parent](const QString& caption, const QString& value) {
        return AddValueRow(form, caption, value, parent);
    };
    addRow(QStringLiteral("Subject"), info.m_strSubject);
    addRow(QStringLiteral("Issuer"), info.m_strIssuer);
    addRow(QStringLiteral("Valid from"), info.m_strValidFrom);
    addRow(QStringLiteral("Valid until"), info.m_strValidUntil);
    // Pairs of hex digits are compared column by column: easier in a font of fixed width, and
    // on one line, so that it is copied whole.
    QLabel* fingerprint = addRow(QStringLiteral("SHA-256 fingerprint"), info.m_strFingerprint);
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fingerprint->setWordWrap(false);
    return form;
}

// Only a deliberate press of Trust trusts: Cancel is the default button, takes the first focus
// and answers Enter, and Enter on Trust does not press it.
QDialogButtonBox* Buttons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* trust = buttons->addButton(
        QStringLiteral("Trust this certificate for this server"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    trust->setAutoDefault(false);
    cancel->setDefault(true);
    cancel->setFocus();
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

bool ShowCertificateDialog(QWidget* parent, const QString& server, const CertificateInfo& info) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Pelko"));
    dialog.setModal(true);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Half a line between the explanation, the certificate and the buttons sets them apart.
    const int gap = dialog.fontMetrics().height() / 2;
    layout->addLayout(Explanation(server, info, &dialog));
    layout->addSpacing(gap);
    layout->addLayout(Details(info, &dialog));
    layout->addSpacing(gap);
    layout->addWidget(Buttons(&dialog));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

bool AskTrustCertificate(QWidget* parent, const QString& server, const CertificateInfo& info) {
    if (const auto& handler = DialogReplacement<CertificateDialogHandler>())
        return handler(server, info);
    return ShowCertificateDialog(parent, server, info);
}

void SetCertificateDialogHandler(CertificateDialogHandler handler) {
    DialogReplacement<CertificateDialogHandler>() = std::move(handler);
}
