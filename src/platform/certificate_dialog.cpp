/*
 * Builds and runs the modal question whether to trust a server certificate that the system could
 * not verify, unless a test handler answers it instead. Explanation and Details build the text
 * layout and the value layout from a CertificateInfo, with every widget parented to the dialog.
 * RunTrustQuestion then lays them out with the buttons and returns the user's choice. A changed
 * certificate adds the bold warning and the critical icon.
 */
#include "certificate_dialog.h"

#include "dialog_labels.h"
#include "replaceable_dialog.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Example: server "example.org:443" with problem "self-signed certificate" gives "The certificate
// of example.org:443 could not be verified: self-signed certificate."; an empty problem ends the
// sentence right after "verified".
QString ProblemText(const QString& server, const QString& problem) {
    const QString unverified =
        QStringLiteral("The certificate of %1 could not be verified").arg(server);
    return problem.isEmpty() ? unverified + '.' : unverified + QStringLiteral(": ") + problem + '.';
}

// The returned layout has no parent of its own; the dialog's layout takes it over once
// RunTrustQuestion adds it.
QLayout* Explanation(const QString& server, const CertificateInfo& info, QWidget* parent) {
    auto* texts = new QVBoxLayout;
    if (info.m_bChanged)
        texts->addWidget(WarningLabel(
            QStringLiteral(
                "WARNING: the certificate of this server has changed since you trusted it.\n"
                "Someone may be intercepting the connection."),
            parent));
    texts->addWidget(PlainTextLabel(ProblemText(server, info.m_strProblem), parent));
    texts->addWidget(PlainTextLabel(QStringLiteral("Trust it only if you know that this is the "
                                                   "server's certificate, for example by checking "
                                                   "the fingerprint with its administrator."),
                                    parent));
    return texts;
}

QLayout* Details(const CertificateInfo& info, QWidget* parent) {
    QFormLayout* form = ValueForm({{QStringLiteral("Subject"), info.m_strSubject},
                                   {QStringLiteral("Issuer"), info.m_strIssuer},
                                   {QStringLiteral("Valid from"), info.m_strValidFrom},
                                   {QStringLiteral("Valid until"), info.m_strValidUntil}},
                                  parent);
    AddFingerprintRow(form, QStringLiteral("SHA-256 fingerprint"), info.m_strFingerprint, parent);
    return form;
}

// The dialog lives on the stack, so it and every label made with it as parent are destroyed when
// this returns.
bool ShowCertificateDialog(QWidget* parent, const QString& server, const CertificateInfo& info) {
    QDialog dialog(parent);
    // Made in reading order, which is also the order screen readers take the widgets in.
    QLayout* texts = Explanation(server, info, &dialog);
    QLayout* values = Details(info, &dialog);
    return RunTrustQuestion(dialog, info.m_bChanged, texts, values,
                            QStringLiteral("Trust this certificate for this server"));
}

} // namespace

bool AskTrustCertificate(QWidget* parent, const QString& server, const CertificateInfo& info) {
    // A non-empty handler gives the answer by itself and no dialog is built.
    if (const auto& handler = DialogReplacement<CertificateDialogHandler>())
        return handler(server, info);
    return ShowCertificateDialog(parent, server, info);
}

void SetCertificateDialogHandler(CertificateDialogHandler handler) {
    DialogReplacement<CertificateDialogHandler>() = std::move(handler);
}
