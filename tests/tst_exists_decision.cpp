#include "queue/exists_decision.h"
#include "queue/free_name.h"

#include <QtTest>

Q_DECLARE_METATYPE(ExistsAction)
Q_DECLARE_METATYPE(ExistsStep)

// Names in failure messages instead of numbers; QTest finds these by argument lookup.
char* toString(ExistsStep step) {
    static const char* const names[] = {"Overwrite", "Resume", "Rename", "Skip", "Cancel", "Ask"};
    return qstrdup(names[int(step)]);
}

char* toString(ExistsAction action) {
    static const char* const names[] = {"Overwrite", "OverwriteIfNewer", "Resume", "Rename", "Skip",
                                        "Cancel"};
    return qstrdup(names[int(action)]);
}

namespace {

using enum ExistsAction;

const FILETIME OLDER = FileTimeFromUnix(1'700'000'000);
const FILETIME NEWER = OLDER + TICKS_PER_SECOND;

// Times of source and target as the rows name them.
enum Times { SOURCE_NEWER, SOURCE_OLDER, SAME_TIME, SOURCE_UNKNOWN, TARGET_UNKNOWN };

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

QByteArray Bytes(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

class TestExistsDecision : public QObject {
    Q_OBJECT
private slots:
    void answerGivesStep_data();
    void answerGivesStep();
    void rememberedForNextFile_data();
    void rememberedForNextFile();
    void freeName_data();
    void freeName();
    void freeNameGivesUp();
};

void TestExistsDecision::answerGivesStep_data() {
    QTest::addColumn<ExistsAction>("action");
    QTest::addColumn<bool>("forRest");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("canResume");
    QTest::addColumn<bool>("serverCannotResume");
    QTest::addColumn<ExistsStep>("step");
    for (const bool forRest : {false, true}) {
        const auto row = [forRest](const char* name) {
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
    QCOMPARE(policy.Remembered(question), ExistsStep::Ask);
    QCOMPARE(policy.Apply({action, forRest}, question), step);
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
    QTest::newRow("resume, next not resumable: asked")
        << Resume << true << Skip << int(SOURCE_NEWER) << false << ExistsStep::Ask;
    QTest::newRow("rename") << Rename << true << Overwrite << int(SOURCE_NEWER) << true
                            << ExistsStep::Rename;
    QTest::newRow("skip") << Skip << true << Resume << int(SOURCE_NEWER) << true
                          << ExistsStep::Skip;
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
    policy.Apply({first, firstForRest}, Question(SOURCE_NEWER, true));
    policy.Apply({second, false}, Question(SOURCE_OLDER, false));
    QCOMPARE(policy.Remembered(Question(Times(times), canResume)), step);
    // A new answer for the rest replaces the remembered one.
    policy.Apply({Rename, true}, Question(SOURCE_OLDER, false));
    QCOMPARE(policy.Remembered(Question(Times(times), canResume)), ExistsStep::Rename);
    QCOMPARE(CExistsPolicy().Remembered(Question(Times(times), canResume)), ExistsStep::Ask);
}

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
    const std::string found = FreeName(std::string_view(name.constData(), std::size_t(name.size())),
                                       [&](const std::string& candidate) {
                                           asked << Bytes(candidate);
                                           return taken.contains(Bytes(candidate));
                                       });
    QCOMPARE(Bytes(found), free);
    // The name found is the last asked about; every one asked before it was taken.
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.back(), free);
    for (const QByteArray& before : asked.first(asked.size() - 1))
        QVERIFY(taken.contains(before));
}

void TestExistsDecision::freeNameGivesUp() {
    int asked = 0;
    const std::string found = FreeName("report.txt", [&](const std::string&) {
        ++asked;
        return true;
    });
    QCOMPARE(found, std::string());
    QCOMPARE(asked, FREE_NAME_TRIES);
}

QTEST_MAIN(TestExistsDecision)
#include "tst_exists_decision.moc"
