#include "open_dialog.h"
#include "platform/certificate_dialog.h"
#include "when.h"

#include <QAccessible>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

const QString SERVER = QStringLiteral("ftp.example.org:21");
const QString TRUST = QStringLiteral("Trust this certificate for this server");
const QString CANCEL = QStringLiteral("Cancel");
const QString CHANGED_WARNING =
    QStringLiteral("WARNING: the certificate of this server has changed since you trusted it.\n"
                   "Someone may be intercepting the connection.");

CertificateInfo SelfSigned(bool changed) {
    CertificateInfo info;
    info.m_strSubject = QStringLiteral("CN=ftp.example.org,O=Example <b>R&D</b>");
    info.m_strIssuer = info.m_strSubject;
    info.m_strValidFrom = QStringLiteral("Dec 15 22:00:00 2025 GMT");
    info.m_strValidUntil = QStringLiteral("Dec 15 22:00:00 2026 GMT");
    info.m_strFingerprint = QStringLiteral(
        "3A:7F:09:C4:5E:21:B8:D0:6C:93:4F:E2:17:AB:58:0D:C1:76:2E:9B:F4:03:8A:65:D7:1C:B2:49:"
        "E0:5F:86:3D");
    info.m_strProblem = QStringLiteral("self-signed certificate");
    info.m_bChanged = changed;
    return info;
}

} // namespace

class TestCertificateDialog : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void handlerAnswersInsteadOfDialog_data();
    void handlerAnswersInsteadOfDialog();
    void dialogShowsCertificate_data();
    void dialogShowsCertificate();
    void dialogAnswer_data();
    void dialogAnswer();

private:
    void CheckContents(QDialog* dialog, const CertificateInfo& info);
};

void TestCertificateDialog::cleanup() {
    SetCertificateDialogHandler({});
}

void TestCertificateDialog::handlerAnswersInsteadOfDialog_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("changed");
    QTest::newRow("trusted") << true << false;
    QTest::newRow("refused, certificate changed") << false << true;
}

void TestCertificateDialog::handlerAnswersInsteadOfDialog() {
    QFETCH(bool, answer);
    QFETCH(bool, changed);
    QStringList servers;
    CertificateInfo asked;
    SetCertificateDialogHandler([&](const QString& server, const CertificateInfo& info) {
        servers << server;
        asked = info;
        return answer;
    });
    // Closes a real dialog should one open, so that the test ends either way.
    When dialogOpened(DialogIsOpen, [] { OpenDialog()->reject(); });

    QCOMPARE(AskTrustCertificate(nullptr, SERVER, SelfSigned(changed)), answer);
    QCOMPARE(servers, QStringList{SERVER});
    QCOMPARE(asked.m_strFingerprint, SelfSigned(changed).m_strFingerprint);
    QCOMPARE(asked.m_strProblem, SelfSigned(changed).m_strProblem);
    QCOMPARE(asked.m_bChanged, changed);
    QVERIFY(!dialogOpened.Done());
}

void TestCertificateDialog::CheckContents(QDialog* dialog, const CertificateInfo& info) {
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pelko"));
    QVERIFY(dialog->isModal());
    QLabel* problem = LabelWithText(dialog, "The certificate of " + SERVER +
                                                " could not be verified: self-signed certificate.");
    QVERIFY(problem);
    QLabel* warning = LabelWithText(dialog, CHANGED_WARNING);
    QCOMPARE(warning != nullptr, info.m_bChanged);
    if (warning)
        QVERIFY(warning->y() < problem->y());

    const std::pair<QString, QString> fields[] = {
        {"Subject", info.m_strSubject},
        {"Issuer", info.m_strIssuer},
        {"Valid from", info.m_strValidFrom},
        {"Valid until", info.m_strValidUntil},
        {"SHA-256 fingerprint", info.m_strFingerprint},
    };
    for (const auto& [caption, value] : fields) {
        QLabel* field = Field(dialog, caption);
        QVERIFY2(field, qPrintable(caption));
        QCOMPARE(field->text(), value);
        // Server text is shown as it stands, never as markup.
        QCOMPARE(field->textFormat(), Qt::PlainText);
        QVERIFY(field->textInteractionFlags() & Qt::TextSelectableByMouse);
        // A screen reader reads the value, as it stands, and what it is.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), value);
        QCOMPARE(accessible->text(QAccessible::Description), caption);
        QCOMPARE(AccessibleLabels(field), QList<QObject*>{LabelWithText(dialog, caption + ':')});
    }
    // The font asked for is the desktop's fixed font. Which font the machine has for it, and
    // whether its font database knows that font to be of fixed pitch, is the machine's.
    QLabel* fingerprint = Field(dialog, "SHA-256 fingerprint");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(fingerprint->font().family(), fixed.family());
    QCOMPARE(fingerprint->font().styleHint(), fixed.styleHint());
    QVERIFY(fingerprint->width() >= fingerprint->sizeHint().width());
    QVERIFY(Button(dialog, TRUST));
    QVERIFY(Button(dialog, CANCEL));
    QVERIFY(Button(dialog, CANCEL)->isDefault());
}

void TestCertificateDialog::dialogShowsCertificate_data() {
    QTest::addColumn<bool>("changed");
    QTest::newRow("first time") << false;
    QTest::newRow("changed since trusted") << true;
}

void TestCertificateDialog::dialogShowsCertificate() {
    QFETCH(bool, changed);
    const CertificateInfo info = SelfSigned(changed);
    When look(DialogIsOpen, [&] {
        CheckContents(OpenDialog(), info);
        OpenDialog()->reject();
    });
    QVERIFY(!AskTrustCertificate(nullptr, SERVER, info));
    QVERIFY(look.Done());
}

void TestCertificateDialog::dialogAnswer_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("Trust clicked") << TRUST << CLICK << true;
    QTest::newRow("Space on Trust") << TRUST << int(Qt::Key_Space) << true;
    QTest::newRow("Cancel clicked") << CANCEL << CLICK << false;
    QTest::newRow("Escape") << QString() << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter") << QString() << int(Qt::Key_Return) << false;
    QTest::newRow("Enter on Trust") << TRUST << int(Qt::Key_Return) << false;
}

// The user acts on the named button, or with no button named on the widget that has the focus
// when the dialog opens.
void TestCertificateDialog::dialogAnswer() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, trusted);
    bool closedByUser = false;
    When answer(DialogIsOpen, [&] {
        QDialog* dialog = OpenDialog();
        QWidget* target = button.isEmpty() ? dialog->focusWidget() : Button(dialog, button);
        closedByUser = ActOn(dialog, target, key);
    });
    QCOMPARE(AskTrustCertificate(nullptr, SERVER, SelfSigned(false)), trusted);
    QVERIFY(closedByUser);
}

QTEST_MAIN(TestCertificateDialog)
#include "tst_certificate_dialog.moc"
