/*
 * Tests how the program decides what to do with a target file that already exists, and the dialog
 * that asks the user. The policy part turns an answer into a step for one file and remembers
 * answers given for the rest of a job. FreeName looks for an unused numbered name, asking a
 * callback whether each candidate is taken. AskFileExists is tested both with a replacement hook
 * that answers instead of the dialog and with the real dialog, inspected or operated by a When
 * callback once the dialog is open. Most slots are data-driven, with each _data slot supplying
 * rows to its partner, and cleanup resets the hook after every test function.
 */
#include "open_dialog.h"
#include "when.h"

#include "platform/replaceable_dialog.h"
#include "queue/exists_decision.h"
#include "queue/exists_dialog.h"
#include "queue/free_name.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Registers both enums with the meta-type system so they can be QTest columns and be read back
// with QFETCH.
Q_DECLARE_METATYPE(ExistsAction)
Q_DECLARE_METATYPE(ExistsStep)

// Names in failure messages instead of numbers; QTest finds these by argument lookup.
char* toString(ExistsStep step) {
    // The enum's integer value indexes the array, so the names must follow the declaration order
    // of ExistsStep. QTest frees the returned string with delete[], which is why it is copied with
    // qstrdup.
    static const char* const names[] = {"Overwrite", "Resume", "Rename", "Skip", "Cancel", "Ask"};
    return qstrdup(names[int(step)]);
}

// Same scheme as above; the order must match ExistsAction, including OverwriteIfNewer in second
// place.
char* toString(ExistsAction action) {
    static const char* const names[] = {"Overwrite", "OverwriteIfNewer", "Resume", "Rename", "Skip",
                                        "Cancel"};
    return qstrdup(names[int(action)]);
}

namespace {

using enum ExistsAction;

// NEWER is exactly one second after OLDER, the smallest gap the rows use to call one time newer.
const FILETIME OLDER = FileTimeFromUnix(1'700'000'000);
const FILETIME NEWER = OLDER + TICKS_PER_SECOND;

// Times of source and target as the rows name them.
enum Times { SOURCE_NEWER, SOURCE_OLDER, SAME_TIME, SOURCE_UNKNOWN, TARGET_UNKNOWN };

// Builds a fixed question: a 2000-byte source, a 1000-byte target and a zero time standing for an
// unknown one. For example, SOURCE_NEWER gives source NEWER and target OLDER, SAME_TIME gives
// OLDER on both sides, and TARGET_UNKNOWN gives source OLDER and target 0.
ExistsQuestion Question(Times times, bool canResume, bool serverCannotResume = false) {
    ExistsQuestion question;
    question.m_strTarget = QStringLiteral("report.txt");
    question.m_nSourceSize = 2000;
    question.m_nTargetSize = 1000;
    question.m_ftSource = times == SOURCE_NEWER ? NEWER : times == SOURCE_UNKNOWN ? 0 : OLDER;
    question.m_ftTarget = times == SOURCE_OLDER ? NEWER : times == TARGET_UNKNOWN ? 0 : OLDER;
    question.m_bCanResume = canResume;
    question.m_bServerCannotResume = serverCannotResume;
    return question;
}

// Copies by explicit length, so bytes that are not valid UTF-8 and zero bytes reach the comparison
// unchanged.
QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The dialog's texts.
const QString OVERWRITE = QStringLiteral("Overwrite");
const QString IF_NEWER = QStringLiteral("Overwrite if newer");
const QString RESUME = QStringLiteral("Resume");
const QString RENAME = QStringLiteral("Rename");
const QString SKIP = QStringLiteral("Skip");
const QString CANCEL = QStringLiteral("Cancel");
const QString FOR_REST = QStringLiteral("Do the same for the rest of this job");
const QString CANNOT_RESUME = QStringLiteral("The server cannot resume this file.");

// Expected text of a Source or Target field, formatted with the current UTC offset as the dialog
// shows it; a zero time gives, for example, "1 byte, last modified unknown".
QString FileText(const QString& size, FILETIME time) {
    const QString shown =
        time == 0 ? QStringLiteral("unknown") : FormatItemTime(time, CurrentUtcOffsetSeconds());
    return size + QStringLiteral(", last modified ") + shown;
}

} // namespace

// QTest runs the private slots as test functions, feeding each _data slot's rows to the slot of
// the same name, and calls cleanup after each function. CheckContents is a helper, not a slot, so
// QTest never runs it on its own.
class TestExistsDecision : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void answerGivesStep_data();
    void answerGivesStep();
    void rememberedForNextFile_data();
    void rememberedForNextFile();
    void freeName_data();
    void freeName();
    void freeNameGivesUp();
    void replacementAnswersInsteadOfDialog();
    void dialogShowsBothFiles_data();
    void dialogShowsBothFiles();
    void dialogAnswer_data();
    void dialogAnswer();

private:
    void CheckContents(QDialog* dialog, const ExistsQuestion& question, const QString& text);
};

// Clears the replacement hook so that one set by a test cannot answer for the dialog tests that
// follow it.
void TestExistsDecision::cleanup() {
    DialogReplacement<ExistsDialogReplacement>() = nullptr;
}

// Times is stored as an int column because the Times enum has no registered meta-type; each row
// casts it back.
void TestExistsDecision::answerGivesStep_data() {
    QTest::addColumn<ExistsAction>("action");
    QTest::addColumn<bool>("forRest");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("canResume");
    QTest::addColumn<bool>("serverCannotResume");
    QTest::addColumn<ExistsStep>("step");
    // Every row is added twice, once for one file and once for the rest of the job. The expected
    // steps follow these rules: OverwriteIfNewer overwrites only when both times are known and the
    // source is strictly newer, and skips otherwise. Resume resumes whatever the times if the file
    // can resume and the server did not refuse, and asks otherwise. The other actions map straight
    // to their step.
    for (const bool forRest : {false, true}) {
        const auto row = [forRest](const char* name) {
            // Returns the row's address, because a lambda's deduced return type would drop the
            // reference; the caller then streams into that row itself.
            return &QTest::addRow("%s%s", name, forRest ? ", for the rest" : "");
        };
        *row("overwrite, source older")
            << Overwrite << forRest << int(SOURCE_OLDER) << false << false << ExistsStep::Overwrite;
        *row("overwrite, resumable")
            << Overwrite << forRest << int(SOURCE_NEWER) << true << false << ExistsStep::Overwrite;
        *row("if newer, source newer") << OverwriteIfNewer << forRest << int(SOURCE_NEWER) << false
                                       << false << ExistsStep::Overwrite;
        *row("if newer, source newer, resumable")
            << OverwriteIfNewer << forRest << int(SOURCE_NEWER) << true << false
            << ExistsStep::Overwrite;
        *row("if newer, source older") << OverwriteIfNewer << forRest << int(SOURCE_OLDER) << false
                                       << false << ExistsStep::Skip;
        *row("if newer, same time")
            << OverwriteIfNewer << forRest << int(SAME_TIME) << false << false << ExistsStep::Skip;
        *row("if newer, source time unknown") << OverwriteIfNewer << forRest << int(SOURCE_UNKNOWN)
                                              << false << false << ExistsStep::Skip;
        *row("if newer, target time unknown") << OverwriteIfNewer << forRest << int(TARGET_UNKNOWN)
                                              << true << false << ExistsStep::Skip;
        *row("resume, resumable") << Resume << forRest << int(SOURCE_NEWER) << true << false
                                  << ExistsStep::Resume;
        *row("resume, times unknown")
            << Resume << forRest << int(SOURCE_UNKNOWN) << true << false << ExistsStep::Resume;
        *row("resume, not resumable")
            << Resume << forRest << int(SOURCE_NEWER) << false << false << ExistsStep::Ask;
        *row("resume, server refused REST")
            << Resume << forRest << int(SOURCE_NEWER) << true << true << ExistsStep::Ask;
        *row("rename, source older")
            << Rename << forRest << int(SOURCE_OLDER) << false << false << ExistsStep::Rename;
        *row("rename, resumable") << Rename << forRest << int(SOURCE_UNKNOWN) << true << false
                                  << ExistsStep::Rename;
        *row("skip, source newer")
            << Skip << forRest << int(SOURCE_NEWER) << true << false << ExistsStep::Skip;
        *row("skip, times unknown")
            << Skip << forRest << int(TARGET_UNKNOWN) << false << false << ExistsStep::Skip;
        *row("cancel, source newer")
            << Cancel << forRest << int(SOURCE_NEWER) << false << false << ExistsStep::Cancel;
        *row("cancel, resumable") << Cancel << forRest << int(SOURCE_OLDER) << true << false
                                  << ExistsStep::Cancel;
    }
}

// The answer gives its step for the file asked about; the same file met again in the job gets
// that step without asking only when the answer was for the rest of the job, and Cancel never.
void TestExistsDecision::answerGivesStep() {
    QFETCH(ExistsAction, action);
    QFETCH(bool, forRest);
    QFETCH(int, times);
    QFETCH(bool, canResume);
    QFETCH(bool, serverCannotResume);
    QFETCH(ExistsStep, step);
    const ExistsQuestion question = Question(Times(times), canResume, serverCannotResume);
    CExistsPolicy policy;
    // A fresh policy has nothing remembered, so it asks.
    QCOMPARE(policy.Remembered(question), ExistsStep::Ask);
    QCOMPARE(policy.Apply({action, forRest}, question), step);
    // Cancel is never kept. A row whose step is Ask, such as Resume on a file that cannot resume,
    // also stays Ask after being kept.
    const bool remembered = forRest && action != Cancel;
    QCOMPARE(policy.Remembered(question), remembered ? step : ExistsStep::Ask);
}

void TestExistsDecision::rememberedForNextFile_data() {
    QTest::addColumn<ExistsAction>("first");
    QTest::addColumn<bool>("firstForRest");
    QTest::addColumn<ExistsAction>("second"); // answered for the second file, for it alone
    QTest::addColumn<int>("times");           // of the next file
    QTest::addColumn<bool>("canResume");      // of the next file
    QTest::addColumn<ExistsStep>("step");     // remembered for the next file
    QTest::newRow("overwrite") << Overwrite << true << Skip << int(SOURCE_OLDER) << false
                               << ExistsStep::Overwrite;
    QTest::newRow("if newer, next newer") << OverwriteIfNewer << true << Rename << int(SOURCE_NEWER)
                                          << false << ExistsStep::Overwrite;
    QTest::newRow("if newer, next older")
        << OverwriteIfNewer << true << Rename << int(SOURCE_OLDER) << true << ExistsStep::Skip;
    QTest::newRow("if newer, next time unknown")
        << OverwriteIfNewer << true << Overwrite << int(SOURCE_UNKNOWN) << false
        << ExistsStep::Skip;
    QTest::newRow("resume, next resumable")
        << Resume << true << Skip << int(SOURCE_NEWER) << true << ExistsStep::Resume;
    // The remembered Resume is checked again for each file; a file that cannot resume goes back to
    // asking.
    QTest::newRow("resume, next not resumable: asked")
        << Resume << true << Skip << int(SOURCE_NEWER) << false << ExistsStep::Ask;
    QTest::newRow("rename") << Rename << true << Overwrite << int(SOURCE_NEWER) << true
                            << ExistsStep::Rename;
    QTest::newRow("skip") << Skip << true << Resume << int(SOURCE_NEWER) << true
                          << ExistsStep::Skip;
    // Cancel is not kept even when it was given for the rest of the job.
    QTest::newRow("cancel is never remembered")
        << Cancel << true << Skip << int(SOURCE_NEWER) << true << ExistsStep::Ask;
    QTest::newRow("answer for one file only")
        << Overwrite << false << Rename << int(SOURCE_NEWER) << true << ExistsStep::Ask;
}

// An answer for the rest of the job serves every later file, also after an answer given for one
// file alone, until the job is dropped with its policy.
void TestExistsDecision::rememberedForNextFile() {
    QFETCH(ExistsAction, first);
    QFETCH(bool, firstForRest);
    QFETCH(ExistsAction, second);
    QFETCH(int, times);
    QFETCH(bool, canResume);
    QFETCH(ExistsStep, step);
    CExistsPolicy policy;
    // The first answer is given on a newer, resumable source. The second, for one file alone, is
    // given on an older, non-resumable source and must not displace the first.
    policy.Apply({first, firstForRest}, Question(SOURCE_NEWER, true));
    policy.Apply({second, false}, Question(SOURCE_OLDER, false));
    // The remembered action is weighed against the next file, not replayed as the first file's
    // step. In "if newer, next older" the first file was overwritten, but the next one gives Skip.
    QCOMPARE(policy.Remembered(Question(Times(times), canResume)), step);
    // A new answer for the rest replaces the remembered one.
    policy.Apply({Rename, true}, Question(SOURCE_OLDER, false));
    QCOMPARE(policy.Remembered(Question(Times(times), canResume)), ExistsStep::Rename);
    // Remembered answers live in the policy object only; a new policy asks again.
    QCOMPARE(CExistsPolicy().Remembered(Question(Times(times), canResume)), ExistsStep::Ask);
}

// The rows show how a free name is formed. " (n)" goes before the last dot, unless the only dot is
// the first character: ".config.old" gives ".config (1).old", ".bashrc" gives ".bashrc (1)" and
// "notes." gives "notes (1).". Numbering starts at 1 and takes the first unused number, so with 1,
// 2 and 4 taken it gives 3. Names are compared byte for byte and by case, and invalid UTF-8 bytes
// are kept as they are.
void TestExistsDecision::freeName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArrayList>("taken");
    QTest::addColumn<QByteArray>("free");
    QTest::newRow("plain") << QByteArray("README") << QByteArrayList{"README"}
                           << QByteArray("README (1)");
    QTest::newRow("extension") << QByteArray("report.txt") << QByteArrayList{}
                               << QByteArray("report (1).txt");
    QTest::newRow("double extension")
        << QByteArray("a.tar.gz") << QByteArrayList{} << QByteArray("a.tar (1).gz");
    QTest::newRow("dot-file") << QByteArray(".bashrc") << QByteArrayList{}
                              << QByteArray(".bashrc (1)");
    QTest::newRow("dot-file with extension")
        << QByteArray(".config.old") << QByteArrayList{} << QByteArray(".config (1).old");
    QTest::newRow("ends in a dot")
        << QByteArray("notes.") << QByteArrayList{} << QByteArray("notes (1).");
    QTest::newRow("(1) taken") << QByteArray("report.txt") << QByteArrayList{"report (1).txt"}
                               << QByteArray("report (2).txt");
    QTest::newRow("first gap") << QByteArray("a.tar.gz")
                               << QByteArrayList{"a.tar (1).gz", "a.tar (2).gz", "a.tar (4).gz"}
                               << QByteArray("a.tar (3).gz");
    QTest::newRow("other names taken do not count")
        << QByteArray("report.txt") << QByteArrayList{"report (1).TXT", "Report (1).txt"}
        << QByteArray("report (1).txt");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9\xff.txt") << QByteArrayList{}
                               << QByteArray("caf\xe9\xff (1).txt");
    QTest::newRow("not UTF-8, taken")
        << QByteArray("r\xc3\x28.\xfe") << QByteArrayList{"r\xc3\x28 (1).\xfe"}
        << QByteArray("r\xc3\x28 (2).\xfe");
    QTest::newRow("UTF-8 name") << QByteArray("na\xc3\xafve.txt") << QByteArrayList{}
                                << QByteArray("na\xc3\xafve (1).txt");
}

void TestExistsDecision::freeName() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArrayList, taken);
    QFETCH(QByteArray, free);
    QByteArrayList asked;
    // The name goes in with its explicit size. The callback records every candidate and reports it
    // taken when it is in the row's list.
    const std::string found = FreeName(std::string_view(name.constData(), std::size_t(name.size())),
                                       [&](const std::string& candidate) {
                                           asked << Bytes(candidate);
                                           return taken.contains(Bytes(candidate));
                                       });
    QCOMPARE(Bytes(found), free);
    // The name found is the last asked about; every one asked before it was taken.
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.back(), free);
    // first(size - 1) covers every candidate before the last one; each of them must have been
    // reported taken.
    for (const QByteArray& before : asked.first(asked.size() - 1))
        QVERIFY(taken.contains(before));
}

// With every candidate taken, FreeName stops after exactly FREE_NAME_TRIES questions and returns
// an empty string to mean no name was found.
void TestExistsDecision::freeNameGivesUp() {
    int asked = 0;
    const std::string found = FreeName("report.txt", [&](const std::string&) {
        ++asked;
        return true;
    });
    QCOMPARE(found, std::string());
    QCOMPARE(asked, FREE_NAME_TRIES);
}

void TestExistsDecision::replacementAnswersInsteadOfDialog() {
    QList<ExistsQuestion> asked;
    // The hook records every question it receives and answers Rename for the rest of the job.
    DialogReplacement<ExistsDialogReplacement>() = [&](const ExistsQuestion& question) {
        asked << question;
        return ExistsAnswer{Rename, true};
    };
    // Closes a real dialog should one open, so that the test ends either way.
    When dialogOpened(DialogIsOpen, [] { OpenDialog()->reject(); });
    ExistsQuestion question = Question(SOURCE_NEWER, true);
    // A non-default retrieve flag shows that the hook receives the question's own fields.
    question.m_bRetrieve = false;
    const ExistsAnswer answer = AskFileExists(nullptr, question);
    QCOMPARE(answer.m_action, Rename);
    QVERIFY(answer.m_bForRest);
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked[0].m_strTarget, question.m_strTarget);
    QCOMPARE(asked[0].m_bRetrieve, false);
    QCOMPARE(asked[0].m_ftSource, NEWER);
    // The When callback never ran, so no dialog opened while the hook was set.
    QVERIFY(!dialogOpened.Done());
}

void TestExistsDecision::dialogShowsBothFiles_data() {
    QTest::addColumn<bool>("retrieve");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("canResume");
    QTest::addColumn<bool>("serverCannotResume");
    QTest::addColumn<QString>("text");
    // The name carries markup and an entity so that the checks can tell literal text from rendered
    // rich text.
    const QString name = QStringLiteral("/home/u/<b>a&amp;b</b>.txt");
    // A retrieve row names this computer, a send row names the server; the third row has resume
    // possible but refused by the server.
    QTest::newRow("retrieve, resumable")
        << true << int(SOURCE_NEWER) << true << false
        << "The file " + name + " already exists on this computer.";
    QTest::newRow("send, target time unknown")
        << false << int(TARGET_UNKNOWN) << false << false
        << "The file " + name + " already exists on the server.";
    QTest::newRow("retrieve, source time unknown, REST refused")
        << true << int(SOURCE_UNKNOWN) << true << true
        << "The file " + name + " already exists on this computer.";
}

// The question of dialogShowsBothFiles: a source of 5 GiB, a target of one byte.
void TestExistsDecision::CheckContents(QDialog* dialog, const ExistsQuestion& question,
                                       const QString& text) {
    QCOMPARE(dialog->windowTitle(), QStringLiteral("File exists"));
    QVERIFY(dialog->isModal());
    // The label holding the whole "already exists" sentence must be plain text, so the markup in
    // the name is shown literally.
    QLabel* target = LabelWithText(dialog, text);
    QVERIFY(target);
    QCOMPARE(target->textFormat(), Qt::PlainText);
    // The source size is written out in full digits as 5368709120 bytes, and a one-byte target
    // uses the singular "byte".
    const std::pair<QString, QString> fields[] = {
        {"Source", FileText("5368709120 bytes", question.m_ftSource)},
        {"Target", FileText("1 byte", question.m_ftTarget)},
    };
    for (const auto& [caption, value] : fields) {
        QLabel* field = Field(dialog, caption);
        QVERIFY2(field, qPrintable(caption));
        QCOMPARE(field->text(), value);
        // A screen reader reads the size and time, and which file they are of.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), value);
        QCOMPARE(accessible->text(QAccessible::Description), caption);
        // The field's accessible label must be exactly the caption label, found by its text with a
        // colon added, such as "Source:".
        QCOMPARE(AccessibleLabels(field), QList<QObject*>{LabelWithText(dialog, caption + ':')});
    }
    // The note about resuming appears exactly when the server refused.
    QCOMPARE(LabelWithText(dialog, CANNOT_RESUME) != nullptr, question.m_bServerCannotResume);
    for (const QString& name : {OVERWRITE, IF_NEWER, RESUME, RENAME, SKIP, CANCEL}) {
        QPushButton* button = Button(dialog, name);
        QVERIFY2(button, qPrintable(name));
        // Skip is the only default button.
        QCOMPARE(button->isDefault(), name == SKIP);
        // Only Resume can be disabled: it needs resume to be possible and not refused. In the
        // third row, resume is possible but refused, so Resume is greyed out.
        QCOMPARE(button->isEnabled(),
                 name != RESUME || (question.m_bCanResume && !question.m_bServerCannotResume));
    }
    QCheckBox* forRest = dialog->findChild<QCheckBox*>();
    QVERIFY(forRest);
    QCOMPARE(forRest->text(), FOR_REST);
    QVERIFY(!forRest->isChecked());
    // Focus starts on Skip, so Enter or Space with no button named answers Skip.
    QCOMPARE(dialog->focusWidget(), Button(dialog, SKIP));
}

void TestExistsDecision::dialogShowsBothFiles() {
    QFETCH(bool, retrieve);
    QFETCH(int, times);
    QFETCH(bool, canResume);
    QFETCH(bool, serverCannotResume);
    QFETCH(QString, text);
    ExistsQuestion question = Question(Times(times), canResume, serverCannotResume);
    question.m_bRetrieve = retrieve;
    question.m_strTarget = QStringLiteral("/home/u/<b>a&amp;b</b>.txt");
    question.m_nSourceSize = 5'368'709'120; // 5 GiB
    question.m_nTargetSize = 1;
    // The dialog is closed also when a check fails, so that the test goes on to report it.
    When look(DialogIsOpen, [&] {
        CheckContents(OpenDialog(), question, text);
        OpenDialog()->reject();
    });
    // Rejecting the dialog comes back as Cancel.
    QCOMPARE(AskFileExists(nullptr, question).m_action, Cancel);
    // Proves the callback actually ran; otherwise the checks in CheckContents would never have
    // been made.
    QVERIFY(look.Done());
}

void TestExistsDecision::dialogAnswer_data() {
    QTest::addColumn<bool>("canResume");
    QTest::addColumn<bool>("checkForRest");
    QTest::addColumn<QString>("button"); // empty: where the focus is when the dialog opens
    QTest::addColumn<int>("key");
    QTest::addColumn<ExistsAction>("action");
    QTest::addColumn<bool>("closes"); // false: the dialog stays open, and the test cancels it
    // With canResume false, Resume is disabled, so clicking it or pressing Space leaves the dialog
    // open. Enter triggers the default Skip even while Overwrite is the target. Escape gives
    // Cancel.
    QTest::newRow("Overwrite clicked") << true << false << OVERWRITE << CLICK << Overwrite << true;
    QTest::newRow("Overwrite clicked, for the rest")
        << false << true << OVERWRITE << CLICK << Overwrite << true;
    QTest::newRow("Overwrite if newer clicked")
        << false << false << IF_NEWER << CLICK << OverwriteIfNewer << true;
    QTest::newRow("Resume clicked, for the rest")
        << true << true << RESUME << CLICK << Resume << true;
    QTest::newRow("Rename clicked") << true << false << RENAME << CLICK << Rename << true;
    QTest::newRow("Skip clicked, for the rest") << false << true << SKIP << CLICK << Skip << true;
    QTest::newRow("Space on Rename")
        << false << false << RENAME << int(Qt::Key_Space) << Rename << true;
    QTest::newRow("Cancel clicked") << true << false << CANCEL << CLICK << Cancel << true;
    QTest::newRow("Escape") << true << false << QString() << int(Qt::Key_Escape) << Cancel << true;
    QTest::newRow("Escape, for the rest")
        << true << true << QString() << int(Qt::Key_Escape) << Cancel << true;
    QTest::newRow("Enter") << true << false << QString() << int(Qt::Key_Return) << Skip << true;
    QTest::newRow("Enter on Overwrite")
        << true << false << OVERWRITE << int(Qt::Key_Return) << Skip << true;
    QTest::newRow("Resume not offered") << false << false << RESUME << CLICK << Cancel << false;
    QTest::newRow("Space on Resume not offered")
        << false << false << RESUME << int(Qt::Key_Space) << Cancel << false;
}

// The user acts on the named button, or with no button named on the widget that has the focus
// when the dialog opens; the check box is ticked first where the row says so.
void TestExistsDecision::dialogAnswer() {
    QFETCH(bool, canResume);
    QFETCH(bool, checkForRest);
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(ExistsAction, action);
    QFETCH(bool, closes);
    // Set from ActOn's return value, which reports whether the user's action closed the dialog.
    bool closedByUser = false;
    When answer(DialogIsOpen, [&] {
        QDialog* dialog = OpenDialog();
        // The opening focus is taken before the check box is ticked, because ticking moves focus
        // to the check box. Rows with no button named then still act on the widget that had focus
        // at opening.
        QWidget* focus = dialog->focusWidget();
        auto* forRest = dialog->findChild<QCheckBox*>();
        if (checkForRest && forRest) {
            forRest->setFocus();
            QTest::keyClick(forRest, Qt::Key_Space);
        }
        QWidget* target = button.isEmpty() ? focus : Button(dialog, button);
        closedByUser = ActOn(dialog, target, key);
    });
    // The source is newer in every row, and only canResume varies.
    const ExistsAnswer given = AskFileExists(nullptr, Question(SOURCE_NEWER, canResume));
    QVERIFY(answer.Done());
    QCOMPARE(closedByUser, closes);
    QCOMPARE(given.m_action, action);
    // The for-rest flag follows the check box even for Cancel, as the Escape row with the box
    // ticked shows.
    QCOMPARE(given.m_bForRest, checkForRest);
}

// QTEST_MAIN provides main with the application object the widgets need. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestExistsDecision)
#include "tst_exists_decision.moc"
