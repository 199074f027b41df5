/*
 * Tests the three modal questions the platform layer asks: whether to trust a TLS certificate,
 * whether to trust an SSH host key, and what a key's passphrase is. Each question has a handler
 * setter. With a handler set, the Ask function returns the handler's answer and opens no dialog,
 * and cleanup clears all three handlers so later tests see real dialogs. Without a handler, the
 * Ask call blocks inside the dialog, so a When created before the call inspects or answers the
 * dialog from the event loop, and its Done shows whether it ran. Data-driven rows pair a button or
 * key with the answer each must produce.
 */
#include "open_dialog.h"
#include "platform/certificate_dialog.h"
#include "platform/host_key_dialog.h"
#include "platform/passphrase_dialog.h"
#include "when.h"

#include <QAccessible>
#include <QDialog>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString SERVER = QStringLiteral("ftp.example.org:21");
const QString TRUST = QStringLiteral("Trust this certificate for this server");
const QString CANCEL = QStringLiteral("Cancel");
// Must be the exact text of one label, placed above the label that states the problem.
const QString CHANGED_WARNING =
    QStringLiteral("WARNING: the certificate of this server has changed since you trusted it.\n"
                   "Someone may be intercepting the connection.");

// The subject holds markup and '&', so CheckValue's plain-text comparison shows it is displayed
// literally. The issuer equals the subject, as in a self-signed certificate, and changed alone
// decides whether the warning label should exist.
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

const QString SSH_SERVER = QStringLiteral("nas.example.org:22");
const QString KEY_TYPE = QStringLiteral("ssh-ed25519");
const QString NEW_KEY = QStringLiteral("SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
const QString KNOWN_KEY = QStringLiteral("SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
const QString KEY_FILE = QStringLiteral("~/.ssh/id_ed25519");
const QString TRUST_KEY = QStringLiteral("Trust");
const QString REPLACE = QStringLiteral("Replace the known key");
const QString OK = QStringLiteral("OK");
// In an answer table: the user closes the dialog's window.
constexpr int CLOSE = -1;

// The field order follows HostKeyQuestion: server, type, new fingerprint, known fingerprint,
// changed. The known fingerprint is empty unless changed is true.
HostKeyQuestion KeyQuestion(bool changed) {
    return {SSH_SERVER, KEY_TYPE, NEW_KEY, changed ? KNOWN_KEY : QString(), changed};
}

// Returns the first label whose text contains part, or nullptr. Used where only part of a sentence
// is checked.
QLabel* LabelContaining(QDialog* dialog, const QString& part) {
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->text().contains(part))
            return label;
    return nullptr;
}

// A value is shown as it stands (server text is never markup) and can be selected; a screen
// reader reads the value, with its caption as its label and its description.
void CheckValue(QDialog* dialog, const QString& caption, const QString& value) {
    // QVERIFY2 reports which caption had no field. The last check requires exactly one accessible
    // label, the caption label with ':' added; for example "Subject" must be labelled by
    // "Subject:".
    QLabel* field = Field(dialog, caption);
    QVERIFY2(field, qPrintable(caption));
    QCOMPARE(field->text(), value);
    QCOMPARE(field->textFormat(), Qt::PlainText);
    QVERIFY(field->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(field->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), value);
    QCOMPARE(accessible->text(QAccessible::Description), caption);
    QCOMPARE(AccessibleLabels(field), QList<QObject*>{LabelWithText(dialog, caption + ':')});
}

// The fingerprint stays whole on one line, in the desktop's fixed font. Which font the machine
// has for it, and whether its font database knows that font to be of fixed pitch, is the
// machine's.
void CheckFingerprint(QDialog* dialog, const QString& caption) {
    // Requiring a width at least the size hint shows the label was not squeezed narrower than its
    // unwrapped text.
    QLabel* fingerprint = Field(dialog, caption);
    QVERIFY2(fingerprint, qPrintable(caption));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QCOMPARE(fingerprint->font().family(), fixed.family());
    QCOMPARE(fingerprint->font().styleHint(), fixed.styleHint());
    QVERIFY(!fingerprint->wordWrap());
    // A failing check inside these helpers returns only from the helper, but QtTest still records
    // the failure for the test.
    QVERIFY(fingerprint->width() >= fingerprint->sizeHint().width());
}

// While ask runs, the user answers the dialog it opens: types text into its line edit, if it has
// one, then acts on the named button, or with no button named on the widget that has the focus
// when the dialog opens; or closes the window (CLOSE). True when that closed the dialog.
template <class Ask>
bool UserAnswers(Ask ask, const QString& button, int key, const QString& typed = {}) {
    // The When is made before ask, so its timer fires inside the dialog's nested event loop while
    // ask is blocked. An empty typed string sends no keys. If no dialog ever opens, closedByUser
    // stays false, so callers' QVERIFY fails. For CLOSE, visibility is checked after close()
    // because a dialog can refuse to close.
    bool closedByUser = false;
    When answer(DialogIsOpen, [&] {
        QDialog* dialog = OpenDialog();
        if (auto* edit = dialog->findChild<QLineEdit*>())
            QTest::keyClicks(edit, typed);
        QWidget* target = button.isEmpty() ? dialog->focusWidget() : Button(dialog, button);
        if (key == CLOSE) {
            dialog->close();
            closedByUser = !dialog->isVisible();
        } else {
            closedByUser = ActOn(dialog, target, key);
        }
    });
    // Blocks until the dialog ends. The When is destroyed at return, so its timer stops.
    ask();
    return closedByUser;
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
    void keyHandlersAnswerInsteadOfDialogs();
    void hostKeyDialogShowsKey_data();
    void hostKeyDialogShowsKey();
    void hostKeyDialogAnswer_data();
    void hostKeyDialogAnswer();
    void passphraseDialogShowsKeyFile();
    void passphraseDialogAnswer_data();
    void passphraseDialogAnswer();

private:
    void CheckContents(QDialog* dialog, const CertificateInfo& info);
    void CheckHostKeyContents(QDialog* dialog, bool changed, const QString& knownShown);
};

// Runs after every test function and row. An empty handler restores the real dialogs for the next
// test.
void TestCertificateDialog::cleanup() {
    SetCertificateDialogHandler({});
    SetHostKeyDialogHandler({});
    SetPassphraseDialogHandler({});
}

void TestCertificateDialog::handlerAnswersInsteadOfDialog_data() {
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("changed");
    QTest::newRow("trusted") << true << false;
    QTest::newRow("refused, certificate changed") << false << true;
}

// servers collects each call, so comparing it with a one-item list shows the handler ran exactly
// once, with that server.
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

// The warning's presence must match m_bChanged, and when it is shown it must sit above the problem
// sentence. Cancel is the default button, so pressing Enter never trusts.
void TestCertificateDialog::CheckContents(QDialog* dialog, const CertificateInfo& info) {
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pelko"));
    QVERIFY(dialog->isModal());
    // The problem sentence is built from SERVER and the "self-signed certificate" text that
    // SelfSigned sets.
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
    // CheckValue adds ':' to each caption to find its caption label.
    for (const auto& [caption, value] : fields)
        CheckValue(dialog, caption, value);
    CheckFingerprint(dialog, "SHA-256 fingerprint");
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
    // The checks run while the dialog is open, then reject makes AskTrustCertificate return false.
    // look.Done shows the dialog appeared and the checks ran.
    When look(DialogIsOpen, [&] {
        CheckContents(OpenDialog(), info);
        OpenDialog()->reject();
    });
    QVERIFY(!AskTrustCertificate(nullptr, SERVER, info));
    QVERIFY(look.Done());
}

// The rows require that Return never trusts, even with Trust focused, while Space on Trust or a
// click on Trust does.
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
    // answer starts as the opposite of the expected value, so an Ask call that never assigned it
    // fails the comparison.
    bool answer = !trusted;
    QVERIFY(UserAnswers([&] { answer = AskTrustCertificate(nullptr, SERVER, SelfSigned(false)); },
                        button, key));
    QCOMPARE(answer, trusted);
}

void TestCertificateDialog::keyHandlersAnswerInsteadOfDialogs() {
    QList<HostKeyQuestion> questions;
    QStringList keyFiles;
    // Answers with m_bChanged, so the unchanged question gives false and the changed one gives
    // true; questions[1] is the changed question, the one with a known fingerprint.
    SetHostKeyDialogHandler([&](const HostKeyQuestion& question) {
        questions << question;
        return question.m_bChanged;
    });
    // The first call returns "typed" and every later call returns nullopt, so the two
    // AskKeyPassphrase calls cover both answers.
    SetPassphraseDialogHandler([&](const QString& keyPath) -> std::optional<QString> {
        keyFiles << keyPath;
        if (keyFiles.size() == 1)
            return QStringLiteral("typed");
        return std::nullopt;
    });
    // Closes a real dialog should one open, so that the test ends either way.
    When dialogOpened(DialogIsOpen, [] { OpenDialog()->reject(); });

    QVERIFY(!AskTrustHostKey(nullptr, KeyQuestion(false)));
    QVERIFY(AskTrustHostKey(nullptr, KeyQuestion(true)));
    QCOMPARE(questions.size(), 2);
    QCOMPARE(questions[1].m_strServer, SSH_SERVER);
    QCOMPARE(questions[1].m_strType, KEY_TYPE);
    QCOMPARE(questions[1].m_strFingerprint, NEW_KEY);
    QCOMPARE(questions[1].m_strKnownFingerprint, KNOWN_KEY);
    QCOMPARE(AskKeyPassphrase(nullptr, KEY_FILE), std::optional<QString>(QStringLiteral("typed")));
    QCOMPARE(AskKeyPassphrase(nullptr, KEY_FILE), std::nullopt);
    QCOMPARE(keyFiles, (QStringList{KEY_FILE, KEY_FILE}));
    QVERIFY(!dialogOpened.Done());
}

// A changed key shows known and new fingerprints and a Replace button but no plain Fingerprint
// field or Trust button. An unknown server shows the reverse. Cancel is the default in both cases.
void TestCertificateDialog::CheckHostKeyContents(QDialog* dialog, bool changed,
                                                 const QString& knownShown) {
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Pelko"));
    QVERIFY(dialog->isModal());
    CheckValue(dialog, "Server", SSH_SERVER);
    CheckValue(dialog, "Key type", KEY_TYPE);
    QLabel* warning = LabelContaining(dialog, "WARNING");
    QCOMPARE(warning != nullptr, changed);
    if (changed) {
        CheckValue(dialog, "Known fingerprint", knownShown);
        CheckValue(dialog, "New fingerprint", NEW_KEY);
        CheckFingerprint(dialog, "Known fingerprint");
        CheckFingerprint(dialog, "New fingerprint");
        QVERIFY(!Field(dialog, "Fingerprint"));
        QVERIFY(warning->text().contains("attack"));
        QVERIFY(warning->font().bold());
        QLabel* explanation = LabelContaining(dialog, SSH_SERVER + " sent is not the one known");
        QVERIFY(explanation);
        // The bold warning must come above the sentence that explains the change.
        QVERIFY(warning->y() < explanation->y());
    } else {
        CheckValue(dialog, "Fingerprint", NEW_KEY);
        CheckFingerprint(dialog, "Fingerprint");
        QVERIFY(!Field(dialog, "Known fingerprint"));
        QVERIFY(
            LabelContaining(dialog, "The server " + SSH_SERVER + " is not in ~/.ssh/known_hosts"));
        QVERIFY(LabelWithText(dialog, "Trust this key and add it to ~/.ssh/known_hosts?"));
    }
    QCOMPARE(Button(dialog, REPLACE) != nullptr, changed);
    QCOMPARE(Button(dialog, TRUST_KEY) != nullptr, !changed);
    QVERIFY(Button(dialog, CANCEL));
    QVERIFY(Button(dialog, CANCEL)->isDefault());
}

void TestCertificateDialog::hostKeyDialogShowsKey_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("knownReadable");
    QTest::newRow("unknown server") << false << false;
    QTest::newRow("changed key") << true << true;
    QTest::newRow("changed key, the known one unreadable") << true << false;
}

// With knownReadable false, the known fingerprint is cleared, and the dialog must show the
// placeholder knownShown in its place.
void TestCertificateDialog::hostKeyDialogShowsKey() {
    QFETCH(bool, changed);
    QFETCH(bool, knownReadable);
    HostKeyQuestion question = KeyQuestion(changed);
    if (!knownReadable)
        question.m_strKnownFingerprint.clear();
    const QString knownShown =
        knownReadable ? KNOWN_KEY : QStringLiteral("(not readable from known_hosts)");
    When look(DialogIsOpen, [&] {
        CheckHostKeyContents(OpenDialog(), changed, knownShown);
        OpenDialog()->reject();
    });
    QVERIFY(!AskTrustHostKey(nullptr, question));
    QVERIFY(look.Done());
}

// In the changed rows, only a click on Replace trusts; Enter, even with Replace focused, does not.
void TestCertificateDialog::hostKeyDialogAnswer_data() {
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("button"); // empty: the widget that has the focus at first
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("Trust clicked") << false << TRUST_KEY << CLICK << true;
    QTest::newRow("Space on Trust") << false << TRUST_KEY << int(Qt::Key_Space) << true;
    QTest::newRow("Cancel clicked") << false << CANCEL << CLICK << false;
    QTest::newRow("Escape") << false << QString() << int(Qt::Key_Escape) << false;
    QTest::newRow("Enter") << false << QString() << int(Qt::Key_Return) << false;
    QTest::newRow("Enter on Trust") << false << TRUST_KEY << int(Qt::Key_Return) << false;
    QTest::newRow("window closed") << false << QString() << CLOSE << false;
    QTest::newRow("changed, Replace clicked") << true << REPLACE << CLICK << true;
    QTest::newRow("changed, Enter on Replace") << true << REPLACE << int(Qt::Key_Return) << false;
    QTest::newRow("changed, Enter") << true << QString() << int(Qt::Key_Return) << false;
    QTest::newRow("changed, Escape") << true << QString() << int(Qt::Key_Escape) << false;
    QTest::newRow("changed, window closed") << true << QString() << CLOSE << false;
}

void TestCertificateDialog::hostKeyDialogAnswer() {
    QFETCH(bool, changed);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, trusted);
    bool answer = !trusted;
    QVERIFY(
        UserAnswers([&] { answer = AskTrustHostKey(nullptr, KeyQuestion(changed)); }, button, key));
    QCOMPARE(answer, trusted);
}

void TestCertificateDialog::passphraseDialogShowsKeyFile() {
    // Focus must start in the password-mode line edit. Its buddy label gives both its relation and
    // its accessible name, and OK is the default so Enter submits.
    When look(DialogIsOpen, [&] {
        QDialog* dialog = OpenDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Pelko"));
        QVERIFY(dialog->isModal());
        CheckValue(dialog, "Key file", KEY_FILE);
        auto* edit = qobject_cast<QLineEdit*>(dialog->focusWidget());
        QVERIFY(edit);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        QCOMPARE(LabelWithText(dialog, "Passphrase:")->buddy(), edit);
        QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name),
                 QStringLiteral("Passphrase:"));
        QVERIFY(Button(dialog, OK)->isDefault());
        dialog->reject();
    });
    QCOMPARE(AskKeyPassphrase(nullptr, KEY_FILE), std::nullopt);
    QVERIFY(look.Done());
}

void TestCertificateDialog::passphraseDialogAnswer_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("button"); // empty: the passphrase field, which has the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("given");
    QTest::newRow("OK clicked") << "c0rrect horse" << OK << CLICK << true;
    QTest::newRow("Enter") << "c0rrect horse" << QString() << int(Qt::Key_Return) << true;
    // With nothing typed, OK still gives a value, the empty string: an empty passphrase counts as
    // an answer, not a refusal.
    QTest::newRow("nothing typed, OK") << "" << OK << CLICK << true;
    QTest::newRow("Cancel clicked") << "c0rrect horse" << CANCEL << CLICK << false;
    QTest::newRow("Escape") << "c0rrect horse" << QString() << int(Qt::Key_Escape) << false;
    QTest::newRow("window closed") << "c0rrect horse" << QString() << CLOSE << false;
}

void TestCertificateDialog::passphraseDialogAnswer() {
    QFETCH(QString, typed);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(bool, given);
    // The starting value differs from every typed row, so an Ask call that never assigned it would
    // show.
    std::optional<QString> passphrase = QStringLiteral("not asked");
    QVERIFY(
        UserAnswers([&] { passphrase = AskKeyPassphrase(nullptr, KEY_FILE); }, button, key, typed));
    QCOMPARE(passphrase.has_value(), given);
    if (given)
        QCOMPARE(*passphrase, typed);
}

QTEST_MAIN(TestCertificateDialog)
#include "tst_certificate_dialog.moc"
