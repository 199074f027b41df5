/*
 * Tests of stored host profiles, of the protection of their passwords with a key file, and of the
 * Connect dialog that edits, duplicates, deletes and imports profiles. Profiles are written and
 * read through SaveProfile, LoadProfile, EnumProfiles and DeleteProfile over the settings file,
 * and several tests read that file's raw bytes to prove a password never appears there in clear
 * text. init clears the settings, the key and the default site list folder, and routes message
 * boxes into m_messages, so each test can compare the exact messages it caused. Dialog tests find
 * widgets by object name or member pointer and answer nested dialogs through DialogDriver and
 * MessageBoxDriver callbacks.
 */
#include "platform/folder_chooser.h"
#include "platform/message_box.h"
#include "platform/secret_protection.h"
#include "platform/settings.h"
#include "profiles/connect_dialog.h"
#include "profiles/profile_store.h"
#include "profiles/site_import.h"
#include "support/dialog_driver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>
#include <latch>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Lets both enums be used as QTest data columns and read back with QFETCH.
Q_DECLARE_METATYPE(Encryption)
Q_DECLARE_METATYPE(Protocol)

namespace {

// The local folder the main window shows while the dialog is open.
const QString SHOWN = QStringLiteral("/home/alice/Documents/projects/website");

// Remote directory /pub and local directory /tmp are fixed; later dialog checks expect the /tmp a
// stored profile shows, and the password defaults to pw.
HostProfile Profile(const QString& name, const QString& host, const QString& pass = "pw") {
    return {name, host, "user", pass, "/pub", "/tmp"};
}

// sync writes pending values first, so the bytes read are what is on disk now; a file that cannot
// be opened reads as empty bytes.
QByteArray SettingsFileBytes() {
    CSettings settings;
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// init and several tests remove, damage or rewrite this file directly.
QString KeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           "/Quorvel/Pelko/key";
}

// Only the permission bits, comparable with octal literals such as 0600; -1 when stat fails, so a
// missing file never equals a real mode.
int Mode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// What is at a path, to tell whether anything there changed: a folder's entries, or a file's
// mode, size and (where it may be read) bytes.
QByteArray Snapshot(const QString& path) {
    // A folder is recorded by its entry names; a file by its mode in octal (0600 shows as 600),
    // its size and its bytes in hex, or a fixed word when it cannot be read.
    const QFileInfo info(path);
    if (info.isDir())
        return "folder " +
               QDir(path).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).join(' ').toUtf8();
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable";
    return QByteArray::number(Mode(path), 8) + ' ' + QByteArray::number(info.size()) + ' ' +
           bytes.toHex();
}

// Truncate replaces whatever key was there, and the written size has to match the bytes given.
void WriteKeyFile(const QByteArray& bytes) {
    QFile file(KeyPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The five text fields in one list, so a loop can check them all.
QList<QLineEdit*> Fields(const CConnectDlg& dialog) {
    return {dialog.m_pHost, dialog.m_pUser, dialog.m_pPass, dialog.m_pRemoteDir,
            dialog.m_pLocalDir};
}

// An editable combo box with this object name gives its line edit, so the profile name is found
// and typed like any other field.
QLineEdit* TextField(const CConnectDlg& dialog, const QString& id) {
    if (auto* combo = dialog.findChild<QComboBox*>(id))
        return combo->lineEdit();
    return dialog.findChild<QLineEdit*>(id);
}

// Selecting all first makes the typed text replace the field's text, and each character goes
// through the dialog as typed input.
void TypeOver(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The OK button is found by its object name 1.
void PressOk(CConnectDlg& dialog) {
    QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
}

// setCurrentIndex alone does not emit activated, so the signal is emitted by hand as a pick by the
// user would emit it.
void Choose(CConnectDlg& dialog, const QString& name) {
    dialog.m_pProfile->setCurrentIndex(dialog.m_pProfile->findText(name));
    emit dialog.m_pProfile->activated(dialog.m_pProfile->currentIndex());
}

QStringList ListedProfiles(const CConnectDlg& dialog) {
    QStringList names;
    for (int i = 0; i < dialog.m_pProfile->count(); ++i)
        names << dialog.m_pProfile->itemText(i);
    return names;
}

// Clicks the box's button as a user would.
void Answer(QMessageBox* box, QMessageBox::StandardButton answer) {
    // A missing button rejects the box first, since a modal box left open would stop the test
    // instead of letting it fail.
    QAbstractButton* button = box->button(answer);
    if (!button) {
        box->reject(); // so that the test goes on to fail instead of waiting for ever
        QFAIL("The box has no such button");
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

// A small site list of FileZilla's: a password in base64 ("site-pw-64"), an SFTP site with its
// password in plain text, a site in a folder and one that cannot be imported.
const QByteArray SITE_LIST = R"(<?xml version="1.0" encoding="UTF-8"?>
<FileZilla3 version="3.66.5" platform="linux"><Servers>
  <Server><Host>ftp.example.com</Host><Port>2121</Port><Protocol>0</Protocol>
    <User>anna</User><Pass encoding="base64">c2l0ZS1wdy02NA==</Pass><Logontype>1</Logontype>
    <Name>Web</Name><RemoteDir>1 0 3 www</RemoteDir></Server>
  <Folder>Clients
    <Server><Host>sftp.example.com</Host><Port>22</Port><Protocol>1</Protocol>
      <User>deploy</User><Pass>plain-sftp-pw</Pass><Logontype>1</Logontype><Name>Acme</Name>
    </Server>
  </Folder>
  <Server><Host>secure.example.com</Host><Port>990</Port><Protocol>3</Protocol>
    <Name>Old FTPS</Name></Server>
</Servers></FileZilla3>
)";

// Makes the parent folders first, since init removes the default site list folder and the other
// test writes under home.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Imports through the Connect dialog, answering the file chooser with the file and the summary
// with OK. Returns the summary's text; the chooser's start folder goes to startedIn.
QString ImportThroughDialog(CConnectDlg& dialog, const QString& path, QString& startedIn) {
    // Both drivers are in place before the click, since the chooser and then the summary box open
    // while the click is being handled.
    DialogDriver<QFileDialog> chooser([&](QFileDialog* files) {
        startedIn = files->directory().absolutePath();
        files->selectFile(path);
        static_cast<QDialog*>(files)->accept(); // the file dialog's own: it checks the file
    });
    QString summary;
    MessageBoxDriver box([&summary](QMessageBox* shown) {
        summary = shown->text();
        Answer(shown, QMessageBox::Ok);
    });
    // When the import fails, no summary box opens and the returned text stays empty.
    QTest::mouseClick(dialog.m_pImport, Qt::LeftButton);
    return summary;
}

} // namespace

class TestProfiles : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstRunIsEmpty();
    void savesAndLoadsAllValues();
    void currentIsNotListed();
    void namesIgnoreLetterCase();
    void missingAndEmptyValues();
    void passwordIsNeverStoredInTheClear();
    void plainTextPasswordIsProtectedOnSave();
    void unreadablePasswordReadsAsMissing_data();
    void unreadablePasswordReadsAsMissing();
    void dialogStartsEmptyAndAsksForNames_data();
    void dialogStartsEmptyAndAsksForNames();
    void dialogStoresProfileTwice();
    void dialogShowsCurrentAndSwitchesProfiles();
    void dialogLimitsTypedText_data();
    void dialogLimitsTypedText();
    void dialogStartsNewProfilesInShownFolder();
    void dialogBrowsePutsChosenFolder();
    void passiveModeIsStoredPerProfile();
    void choiceIsStoredAsText_data();
    void choiceIsStoredAsText();
    void missingOrUnknownChoiceReadsDefault_data();
    void missingOrUnknownChoiceReadsDefault();
    void dialogKeepsChoicePerProfile_data();
    void dialogKeepsChoicePerProfile();
    void dialogTurnsFtpChoicesOffForSftp_data();
    void dialogTurnsFtpChoicesOffForSftp();
    void dialogGrowsOnlyWider();
    void dialogCancelWritesNothing();
    void storesRacingForTheFirstKeyShareIt();
    void unusableKeyIsNeverReplaced_data();
    void unusableKeyIsNeverReplaced();
    void dialogSaysWhyPasswordIsNotStored();
    void dialogProfileButtonsFollowTheProfile();
    void dialogDeletesAfterTheQuestion_data();
    void dialogDeletesAfterTheQuestion();
    void dialogDuplicatesWithPasswordAndProtocol();
    void dialogImportsFileZillaSites();
    void dialogSaysWhyAnImportFails();

private:
    // The text of every message box shown through the handler since init, in order.
    QStringList m_messages;
};

void TestProfiles::init() {
    CSettings().clear();
    // The key path is removed both as a folder and as a file, because one data row leaves a folder
    // where the key belongs.
    QDir(KeyPath()).removeRecursively();
    QFile::remove(KeyPath());
    QDir(QFileInfo(DefaultSiteManagerPath()).absolutePath()).removeRecursively();
    m_messages.clear();
    SetMessageBoxHandler([this](const QString& text, const QString&) { m_messages << text; });
}

void TestProfiles::cleanup() {
    SetMessageBoxHandler({});
    // Clears the folder chooser handler that the browse test installs, so it cannot answer a later
    // test.
    SetFolderChooserHandler({});
}

// On a first run no profile is listed, and the current profile reads every field as the default
// given to LoadProfile.
void TestProfiles::firstRunIsEmpty() {
    QVERIFY(EnumProfiles().isEmpty());
    const HostProfile current = LoadProfile(CURRENT_PROFILE, "NULL");
    for (const QString& value : {current.m_strProfile, current.m_strHost, current.m_strUser,
                                 current.m_strPass, current.m_strRemoteDir, current.m_strLocalDir})
        QCOMPARE(value, QStringLiteral("NULL"));
}

void TestProfiles::savesAndLoadsAllValues() {
    // Values with a port, a space and an @ check that nothing is trimmed or changed on the way in
    // and out.
    const HostProfile work{"Work",   "ftp.example.com:2121", "anna", "p@ss word", "/pub/x",
                           "/home/a"};
    SaveProfile("Work", work);
    const HostProfile loaded = LoadProfile("Work", "NULL");
    QCOMPARE(loaded.m_strProfile, work.m_strProfile);
    QCOMPARE(loaded.m_strHost, work.m_strHost);
    QCOMPARE(loaded.m_strUser, work.m_strUser);
    QCOMPARE(loaded.m_strPass, work.m_strPass);
    QCOMPARE(loaded.m_strRemoteDir, work.m_strRemoteDir);
    QCOMPARE(loaded.m_strLocalDir, work.m_strLocalDir);
}

// The current profile is stored like any other but never appears among the listed names.
void TestProfiles::currentIsNotListed() {
    SaveProfile(CURRENT_PROFILE, Profile("Work", "a"));
    SaveProfile("Work", Profile("Work", "a"));
    SaveProfile("Home", Profile("Home", "b"));
    QStringList names = EnumProfiles();
    names.sort();
    QCOMPARE(names, (QStringList{"Home", "Work"}));
}

void TestProfiles::namesIgnoreLetterCase() {
    // Names ignore letter case: the second save overwrites the first, which keeps its spelling
    // WORK as the listed name while the host becomes second.
    SaveProfile("WORK", Profile("WORK", "first"));
    SaveProfile("Work", Profile("Work", "second"));
    QCOMPARE(EnumProfiles(), QStringList{"WORK"});
    QCOMPARE(LoadProfile("work", "NULL").m_strHost, QStringLiteral("second"));
    SaveProfile(CURRENT_PROFILE, Profile("Work", "third"));
    // current matches the current profile's name in other letters, so it overwrites host third
    // with fourth, and WORK is still the only listed profile.
    SaveProfile("current", Profile("current", "fourth")); // the current profile itself
    QCOMPARE(LoadProfile(CURRENT_PROFILE, "NULL").m_strHost, QStringLiteral("fourth"));
    QCOMPARE(EnumProfiles(), QStringList{"WORK"});
}

// An empty value is stored and read back as empty, not as the default.
void TestProfiles::missingAndEmptyValues() {
    SaveProfile("Empty", HostProfile{"Empty", "", "", "", "", ""});
    const HostProfile empty = LoadProfile("Empty", "NULL");
    QCOMPARE(empty.m_strHost, QString(""));
    QCOMPARE(empty.m_strPass, QString(""));
    {
        // Partial gets a host and a user written straight into the settings, and nothing else.
        CSettings settings;
        settings.setValue("Hosts/Partial/Host Address", "only-host");
        settings.setValue("Hosts/Partial/User", "NULL");
    }
    const HostProfile partial = LoadProfile("Partial", "dflt");
    QCOMPARE(partial.m_strHost, QStringLiteral("only-host"));
    // LoadProfile returns a stored NULL as that text; missing keys such as the password and the
    // local directory read as the default dflt.
    QCOMPARE(partial.m_strUser, QStringLiteral("NULL"));
    QCOMPARE(partial.m_strPass, QStringLiteral("dflt"));
    QCOMPARE(partial.m_strLocalDir, QStringLiteral("dflt"));
}

// The settings file never holds the password, the stored value is a byte array, the key file is
// 0600 and its folder 0700.
void TestProfiles::passwordIsNeverStoredInTheClear() {
    SaveProfile(CURRENT_PROFILE, Profile("Work", "host", "hunter2-secret"));
    QVERIFY(!SettingsFileBytes().contains("hunter2"));
    QCOMPARE(CSettings().value("Hosts/Current/Pass").typeId(), int(QMetaType::QByteArray));
    QCOMPARE(LoadProfile(CURRENT_PROFILE, "NULL").m_strPass, QStringLiteral("hunter2-secret"));
    QCOMPARE(Mode(KeyPath()), 0600);
    QCOMPARE(Mode(QFileInfo(KeyPath()).absolutePath()), 0700);
}

void TestProfiles::plainTextPasswordIsProtectedOnSave() {
    // A password stored as a plain string is read as it is, and is protected the next time that
    // profile is saved.
    CSettings().setValue("Hosts/Old/Pass", QStringLiteral("plain-old-pw"));
    QVERIFY(SettingsFileBytes().contains("plain-old-pw"));
    HostProfile old = LoadProfile("Old", "NULL");
    QCOMPARE(old.m_strPass, QStringLiteral("plain-old-pw"));
    SaveProfile("Old", old);
    QVERIFY(!SettingsFileBytes().contains("plain-old-pw"));
    QCOMPARE(LoadProfile("Old", "NULL").m_strPass, QStringLiteral("plain-old-pw"));
}

void TestProfiles::unreadablePasswordReadsAsMissing_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("changed byte") << "flip";
    QTest::newRow("cut short") << "cut";
    QTest::newRow("other key") << "key";
}

// Three ways make a stored password unreadable: one changed byte, five bytes cut off, or a new key
// after the old one is deleted; each reads as the default, while the host still loads.
void TestProfiles::unreadablePasswordReadsAsMissing() {
    QFETCH(QString, damage);
    SaveProfile("Work", Profile("Work", "host", "secret"));
    if (damage == "key") {
        QVERIFY(QFile::remove(KeyPath()));
        SaveProfile("Other", Profile("Other", "host")); // makes a new key
    } else {
        CSettings settings;
        // XOR with 0x20 changes one bit of the third-last byte; the damaged blob must read as the
        // default, not as some other text.
        QByteArray blob = settings.value("Hosts/Work/Pass").toByteArray();
        if (damage == "flip")
            blob[blob.size() - 3] = char(blob[blob.size() - 3] ^ 0x20);
        else
            blob.chop(5);
        // The damaged blob replaces the stored one as a byte array.
        settings.setValue("Hosts/Work/Pass", blob);
    }
    QCOMPARE(LoadProfile("Work", "NULL").m_strPass, QStringLiteral("NULL"));
    QCOMPARE(LoadProfile("Work", "NULL").m_strHost, QStringLiteral("host"));
}

void TestProfiles::dialogStartsEmptyAndAsksForNames_data() {
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("message");
    // OK checks in order: a missing profile name is reported even when a host is given, then a
    // missing host, then a slash or backslash in the name.
    QTest::newRow("no profile") << ""
                                << ""
                                << "Enter a Profile name first";
    QTest::newRow("no profile, host given") << ""
                                            << "h"
                                            << "Enter a Profile name first";
    QTest::newRow("no host") << "Work"
                             << ""
                             << "Enter a Host Name or IP Address first";
    QTest::newRow("slash in name") << "a/b"
                                   << "h"
                                   << "A Profile name cannot contain / or \\";
    QTest::newRow("backslash in name") << "a\\b"
                                       << "h"
                                       << "A Profile name cannot contain / or \\";
}

void TestProfiles::dialogStartsEmptyAndAsksForNames() {
    QFETCH(QString, profile);
    QFETCH(QString, host);
    QFETCH(QString, message);
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Connect"));
    QCOMPARE(dialog.m_pProfile->count(), 0);
    QVERIFY(dialog.m_pProfile->currentText().isEmpty());
    for (QLineEdit* field : Fields(dialog)) {
        // Every field starts empty except the local directory, which holds the shown folder.
        if (field != dialog.m_pLocalDir)
            QVERIFY(field->text().isEmpty());
    }
    QCOMPARE(dialog.m_pLocalDir->text(), SHOWN); // a new profile starts where the user is
    QCOMPARE(dialog.m_pPass->echoMode(), QLineEdit::Password);
    // setEditText and setText fill the fields without typing, so no typed-name handling runs here.
    dialog.m_pProfile->setEditText(profile);
    dialog.m_pHost->setText(host);
    PressOk(dialog);
    // Exactly one message; the dialog stays open with the typed host kept, and nothing is stored.
    QCOMPARE(m_messages, QStringList{message});
    QVERIFY(dialog.isVisible());
    QVERIFY(EnumProfiles().isEmpty());
    QCOMPARE(dialog.m_pHost->text(), host);
}

// One OK stores the profile twice, under its own name and as the current profile.
void TestProfiles::dialogStoresProfileTwice() {
    CConnectDlg dialog(SHOWN);
    dialog.show();
    dialog.m_pProfile->setEditText("Work");
    dialog.m_pHost->setText("127.0.0.1:2121");
    dialog.m_pUser->setText("anna");
    dialog.m_pPass->setText("pw");
    // A cleared local directory is stored empty, not replaced by the shown folder.
    dialog.m_pLocalDir->clear();
    PressOk(dialog);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    for (const QString& name : {CURRENT_PROFILE, QStringLiteral("Work")}) {
        const HostProfile stored = LoadProfile(name, "NULL");
        QCOMPARE(stored.m_strProfile, QStringLiteral("Work"));
        QCOMPARE(stored.m_strHost, QStringLiteral("127.0.0.1:2121"));
        QCOMPARE(stored.m_strPass, QStringLiteral("pw"));
        // The remote directory, left empty in the dialog, is stored as /.
        QCOMPARE(stored.m_strRemoteDir, QStringLiteral("/"));
        QCOMPARE(stored.m_strLocalDir, QString(""));
    }
    QCOMPARE(EnumProfiles(), QStringList{"Work"});
}

// Profiles are listed sorted without regard to letter case (alpha, Bare, then Zeta), and the
// dialog opens on the current profile with focus on its name.
void TestProfiles::dialogShowsCurrentAndSwitchesProfiles() {
    SaveProfile("Zeta", HostProfile{"Zeta", "z-host", "z-user", "z-pw", "/z", "/tmp/z"});
    SaveProfile("alpha", HostProfile{"alpha", "a-host", "NULL", "", "/a", "/tmp/a"});
    {
        CSettings settings; // a profile that never stored its user and directories
        settings.setValue("Hosts/Bare/Host Address", "b-host");
    }
    SaveProfile(CURRENT_PROFILE, HostProfile{"Zeta", "z-host", "z-user", "z-pw", "/z", "/tmp/z"});
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QVERIFY(dialog.focusWidget() == dialog.m_pProfile ||
            dialog.focusWidget() == dialog.m_pProfile->lineEdit());
    QCOMPARE(dialog.m_pProfile->currentText(), QStringLiteral("Zeta"));
    QCOMPARE(dialog.m_pUser->text(), QStringLiteral("z-user"));
    QCOMPARE(dialog.m_pProfile->count(), 3);
    QCOMPARE(dialog.m_pProfile->itemText(0), QStringLiteral("alpha"));
    QCOMPARE(dialog.m_pProfile->itemText(1), QStringLiteral("Bare"));

    dialog.m_pProfile->setCurrentIndex(0);
    emit dialog.m_pProfile->activated(0);
    QCOMPARE(dialog.m_pHost->text(), QStringLiteral("a-host"));
    QCOMPARE(dialog.m_pUser->text(), QString("")); // stored as the text "NULL"
    QCOMPARE(dialog.m_pRemoteDir->text(), QStringLiteral("/a"));

    dialog.m_pProfile->setCurrentIndex(1);
    emit dialog.m_pProfile->activated(1);
    // A profile that stored only its host shows every other field empty, not a default.
    QCOMPARE(dialog.m_pHost->text(), QStringLiteral("b-host"));
    QCOMPARE(dialog.m_pUser->text(), QString(""));
    QCOMPARE(dialog.m_pPass->text(), QString(""));
    QCOMPARE(dialog.m_pLocalDir->text(), QString(""));
}

// id is the field's object name, key its settings key under Hosts/Current, and limit the most
// characters typing can put in it.
void TestProfiles::dialogLimitsTypedText_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("key"); // the stored value the field shows
    QTest::addColumn<int>("limit");
    QTest::newRow("profile") << "1007"
                             << "Profile" << 40;
    QTest::newRow("host") << "1009"
                          << "Host Address" << 255;
    QTest::newRow("user") << "1003"
                          << "User" << 255;
    QTest::newRow("password") << "1005"
                              << "Pass" << 255;
    QTest::newRow("remote directory") << "1015"
                                      << "Remote Directory" << 4096;
    QTest::newRow("local directory") << "1011"
                                     << "Local Directory" << 4096;
}

void TestProfiles::dialogLimitsTypedText() {
    QFETCH(QString, id);
    QFETCH(QString, key);
    QFETCH(int, limit);
    // A stored value 5 characters over the limit: 45 characters for the profile field, whose limit
    // is 40.
    const QString stored(limit + 5, 's');
    CSettings().setValue("Hosts/Current/" + key, stored); // a password as plain text is read as is
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QLineEdit* field = TextField(dialog, id);
    QVERIFY(field);
    QCOMPARE(field->text(), stored); // a stored value is shown whole
    field->end(false);               // the focused name is selected; type after it
    QTest::keyClicks(field, "x");
    // Typing at the end of an over-long value adds nothing.
    QCOMPARE(field->text(), stored);
    QTest::keyClick(field, Qt::Key_Backspace);
    // Backspace still removes one, leaving limit + 4, so an over-long value can be edited down.
    QCOMPARE(field->text().size(), limit + 4);
    // OK refuses the over-long value with a message that names the limit, and the dialog stays
    // open.
    PressOk(dialog);
    QCOMPARE(m_messages,
             QStringList{QStringLiteral("Please enter no more than %1 characters.").arg(limit)});
    QVERIFY(dialog.isVisible());

    field->clear();
    // 41 characters are cut to 40 in the profile field and fit whole in every other field.
    QTest::keyClicks(field, QString(41, 'a'));
    QCOMPARE(field->text().size(), std::min(41, limit));
    // Where 41 fit, limit - 40 more make limit + 1 in all and the last one is dropped; in the
    // profile field nothing more is typed, and it stays at 40.
    QTest::keyClicks(field, QString(limit - 40, 'b')); // one past the limit in all
    QCOMPARE(field->text().size(), limit);
}

void TestProfiles::dialogStartsNewProfilesInShownFolder() {
    SaveProfile("Work", Profile("Work", "w-host"));
    SaveProfile("Bare", HostProfile{"Bare", "b-host", "", "", "/", ""});
    SaveProfile(CURRENT_PROFILE, Profile("Work", "w-host"));
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QLineEdit* name = dialog.m_pProfile->lineEdit();
    // /tmp is the current profile's local directory, as Profile saves it.
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/tmp"));
    TypeOver(name, "New");
    QCOMPARE(dialog.m_pLocalDir->text(), SHOWN);
    TypeOver(name, "work"); // a stored name in other letters: typing loads nothing
    // Typing work, a stored name in other letters, brings back /tmp, and the host stays w-host.
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/tmp"));
    QCOMPARE(dialog.m_pHost->text(), QStringLiteral("w-host"));

    // A stored profile without a local directory keeps it empty: it stays where it is.
    dialog.m_pProfile->setCurrentIndex(dialog.m_pProfile->findText("Bare"));
    emit dialog.m_pProfile->activated(dialog.m_pProfile->currentIndex());
    // Bare's empty local directory is shown empty, not filled with the shown folder.
    QCOMPARE(dialog.m_pLocalDir->text(), QString(""));
    TypeOver(name, "Newer");
    QCOMPARE(dialog.m_pLocalDir->text(), SHOWN);

    // A local directory the user typed stays, whatever name follows.
    TypeOver(dialog.m_pLocalDir, "/mine");
    // Once the user has typed a local directory, names typed after it leave it alone, even the
    // name of a stored profile.
    TypeOver(name, "Other");
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/mine"));
    TypeOver(name, "Bare");
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/mine"));
}

void TestProfiles::passiveModeIsStoredPerProfile() {
    // A profile stored before passive mode existed has no value: it stays active.
    SaveProfile("Old", Profile("Old", "old-host"));
    {
        CSettings settings;
        // Removing the value makes Old look like a profile saved before it existed.
        settings.remove("Hosts/Old/Passive");
    }
    QVERIFY(!LoadProfile("Old", "NULL").m_bPassive);
    HostProfile passive = Profile("Nat", "nat-host");
    passive.m_bPassive = true;
    SaveProfile("Nat", passive);
    // Passive mode is stored as the text 1 or 0.
    QCOMPARE(CSettings().value("Hosts/Nat/Passive").toString(), QStringLiteral("1"));
    QVERIFY(LoadProfile("Nat", "NULL").m_bPassive);

    SaveProfile(CURRENT_PROFILE, Profile("Old", "old-host"));
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QCheckBox* box = dialog.findChild<QCheckBox*>("1016");
    QCOMPARE(box, dialog.m_pPassive);
    QCOMPARE(box->text(), QStringLiteral("Passive mode"));
    QVERIFY(!box->isChecked()); // the stored profile's choice
    TypeOver(dialog.m_pProfile->lineEdit(), "Brand new");
    QVERIFY(box->isChecked()); // a new profile starts in passive mode
    dialog.m_pProfile->setCurrentIndex(dialog.m_pProfile->findText("Nat"));
    emit dialog.m_pProfile->activated(dialog.m_pProfile->currentIndex());
    QVERIFY(box->isChecked());
    // Unchecking Nat's box and pressing OK stores 0 for Nat and for the current profile.
    box->click();
    PressOk(dialog);
    QCOMPARE(CSettings().value("Hosts/Nat/Passive").toString(), QStringLiteral("0"));
    QVERIFY(!LoadProfile(CURRENT_PROFILE, "NULL").m_bPassive);
}

// key and text are the settings key and the exact text written for it; the file is searched for
// them as key=text.
void TestProfiles::choiceIsStoredAsText_data() {
    QTest::addColumn<Encryption>("encryption");
    QTest::addColumn<Protocol>("protocol");
    QTest::addColumn<QString>("key"); // the value whose text the row checks
    QTest::addColumn<QString>("text");
    QTest::newRow("encryption auto") << Encryption::Auto << Protocol::Ftp << "Encryption"
                                     << "auto";
    QTest::newRow("encryption require") << Encryption::Require << Protocol::Ftp << "Encryption"
                                        << "require";
    QTest::newRow("encryption plain") << Encryption::Plain << Protocol::Ftp << "Encryption"
                                      << "plain";
    QTest::newRow("protocol ftp") << Encryption::Require << Protocol::Ftp << "Protocol"
                                  << "ftp";
    QTest::newRow("protocol sftp") << Encryption::Require << Protocol::Sftp << "Protocol"
                                   << "sftp";
}

void TestProfiles::choiceIsStoredAsText() {
    QFETCH(Encryption, encryption);
    QFETCH(Protocol, protocol);
    QFETCH(QString, key);
    QFETCH(QString, text);
    HostProfile profile = Profile("Work", "host");
    profile.m_encryption = encryption;
    profile.m_protocol = protocol;
    SaveProfile("Work", profile);
    // The raw file holds key=text, so each choice is written as a word, not a number.
    QVERIFY(SettingsFileBytes().contains((key + '=' + text).toLatin1()));
    QCOMPARE(CSettings().value("Hosts/Work/" + key).toString(), text);
    const HostProfile loaded = LoadProfile("Work", "NULL");
    QCOMPARE(loaded.m_encryption, encryption);
    QCOMPARE(loaded.m_protocol, protocol);
}

// Profiles stored before a choice existed keep working as they did: plain FTP.
void TestProfiles::missingOrUnknownChoiceReadsDefault_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored"); // empty: no value at all
    QTest::newRow("encryption stored before the choice existed") << "Encryption"
                                                                 << "";
    QTest::newRow("unknown encryption") << "Encryption"
                                        << "tls-1.3";
    QTest::newRow("protocol stored before SFTP existed") << "Protocol"
                                                         << "";
    QTest::newRow("unknown protocol") << "Protocol"
                                      << "scp";
}

// The profile is saved with non-default choices first, so a default read back can come only from
// the removed or unknown value, while the other choice keeps its saved value.
void TestProfiles::missingOrUnknownChoiceReadsDefault() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    HostProfile profile = Profile("Work", "host");
    profile.m_encryption = Encryption::Require;
    profile.m_protocol = Protocol::Sftp;
    SaveProfile("Work", profile);
    {
        CSettings settings;
        // An empty stored text removes the key; any other text replaces the saved value.
        if (stored.isEmpty())
            settings.remove("Hosts/Work/" + key);
        else
            settings.setValue("Hosts/Work/" + key, stored);
    }
    const HostProfile loaded = LoadProfile("Work", "NULL");
    // Worked through: an Encryption row reads Plain and keeps Sftp; a Protocol row reads Ftp and
    // keeps Require.
    QCOMPARE(loaded.m_encryption, key == "Encryption" ? Encryption::Plain : Encryption::Require);
    QCOMPARE(loaded.m_protocol, key == "Protocol" ? Protocol::Ftp : Protocol::Sftp);
    QCOMPARE(loaded.m_strHost, QStringLiteral("host"));
}

// Each row names a combo box by object name, its label and items, its tab neighbours, its settings
// key, and the texts shown for a stored value, for a new profile and for a profile without the
// value; pickKey moves from the last of these back to the stored one.
void TestProfiles::dialogKeepsChoicePerProfile_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("previous"); // the neighbours in tab order
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored"); // what the stored profile holds, and shows
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<QString>("newText");     // a new profile's choice
    QTest::addColumn<QString>("missingText"); // a profile's stored before the choice existed
    QTest::addColumn<int>("pickKey");         // from there, the user picks the stored choice again
    QTest::newRow("encryption") << "1017"
                                << "Encryption:"
                                << QStringList{"Use TLS if available", "Require TLS",
                                               "Plain FTP (insecure)"}
                                << "1016"
                                << "1"
                                << "Encryption"
                                << "require"
                                << "Require TLS"
                                << "Use TLS if available"
                                << "Plain FTP (insecure)" << int(Qt::Key_Up);
    // Between the profile's row (its buttons last) and the host it applies to.
    QTest::newRow("protocol") << "1018"
                              << "Protocol:" << QStringList{"FTP", "SFTP (SSH)"} << "1021"
                              << "1009"
                              << "Protocol"
                              << "sftp"
                              << "SFTP (SSH)"
                              << "FTP"
                              << "FTP" << int(Qt::Key_Down);
}

void TestProfiles::dialogKeepsChoicePerProfile() {
    QFETCH(QString, id);
    QFETCH(QString, label);
    QFETCH(QStringList, items);
    QFETCH(QString, previous);
    QFETCH(QString, next);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, storedText);
    QFETCH(QString, newText);
    QFETCH(QString, missingText);
    QFETCH(int, pickKey);
    // Stored and the current profile hold the row's stored value, while Old has the key removed.
    SaveProfile("Stored", Profile("Stored", "stored-host"));
    SaveProfile(CURRENT_PROFILE, Profile("Stored", "stored-host"));
    SaveProfile("Old", Profile("Old", "old-host"));
    {
        CSettings settings;
        settings.setValue("Hosts/Stored/" + key, stored);
        settings.setValue("Hosts/Current/" + key, stored);
        settings.remove("Hosts/Old/" + key);
    }
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QComboBox* box = dialog.findChild<QComboBox*>(id);
    QVERIFY(box);
    QCOMPARE(box, id == "1017" ? dialog.m_pEncryption : dialog.m_pProtocol);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
    // The label is found through the form layout that is the first item of the dialog's layout.
    const auto* caption = qobject_cast<QLabel*>(
        static_cast<QFormLayout*>(dialog.layout()->itemAt(0)->layout())->labelForField(box));
    QVERIFY(caption);
    QCOMPARE(caption->text(), label);
    QCOMPARE(caption->buddy(), box);
    // The box's accessible name is the label's text, colon included.
    QCOMPARE(box->accessibleName(), label);
    // Tab from previous reaches the box, and Tab from the box reaches next.
    dialog.findChild<QWidget*>(previous)->setFocus();
    QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
    QCOMPARE(dialog.focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(dialog.focusWidget(), dialog.findChild<QWidget*>(next));

    QCOMPARE(box->currentText(), storedText); // the stored profile's choice
    QLineEdit* name = dialog.m_pProfile->lineEdit();
    TypeOver(name, "Brand new");
    QCOMPARE(box->currentText(), newText);
    // Typing the stored name in other letters brings back the stored choice.
    TypeOver(name, "stored");
    QCOMPARE(box->currentText(), storedText);
    dialog.m_pProfile->setCurrentIndex(dialog.m_pProfile->findText("Old"));
    emit dialog.m_pProfile->activated(dialog.m_pProfile->currentIndex());
    QCOMPARE(box->currentText(), missingText);

    // The user's pick stays whatever name is typed next, and OK stores it.
    box->setFocus();
    // For encryption Up moves from Plain FTP (insecure) to Require TLS; for protocol Down moves
    // from FTP to SFTP (SSH).
    QTest::keyClick(box, Qt::Key(pickKey));
    QCOMPARE(box->currentText(), storedText);
    // After the user's pick, names typed later, new or stored, leave the choice as it is.
    TypeOver(name, "Brand new");
    QCOMPARE(box->currentText(), storedText);
    TypeOver(name, "old");
    QCOMPARE(box->currentText(), storedText);
    TypeOver(name, "Brand new");
    PressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // OK stores the picked value under the new name and for the current profile.
    QCOMPARE(CSettings().value("Hosts/Brand new/" + key).toString(), stored);
    QCOMPARE(CSettings().value("Hosts/Current/" + key).toString(), stored);
}

void TestProfiles::dialogTurnsFtpChoicesOffForSftp_data() {
    QTest::addColumn<QString>("how"); // how SFTP comes to be shown
    QTest::newRow("the current profile's") << "opened";
    QTest::newRow("a chosen profile's") << "chosen";
    QTest::newRow("picked by the user") << "picked";
}

// SSH encrypts by itself and has no data connections: passive mode and encryption are off for
// SFTP, and come back as they were for FTP.
void TestProfiles::dialogTurnsFtpChoicesOffForSftp() {
    QFETCH(QString, how);
    HostProfile ftp = Profile("Ftp", "ftp-host");
    // The FTP profile is active with Require TLS, so the test can see both values come back
    // unchanged after SFTP.
    ftp.m_bPassive = false;
    ftp.m_encryption = Encryption::Require;
    HostProfile ssh = ftp;
    ssh.m_strProfile = "Ssh";
    ssh.m_protocol = Protocol::Sftp;
    SaveProfile("Ftp", ftp);
    SaveProfile("Ssh", ssh);
    SaveProfile(CURRENT_PROFILE, how == "opened" ? ssh : ftp);
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QComboBox* protocol = dialog.m_pProtocol;
    // Only when the dialog opens on the SFTP profile are the two controls off from the start.
    QCOMPARE(dialog.m_pPassive->isEnabled(), how != "opened");
    QCOMPARE(dialog.m_pEncryption->isEnabled(), how != "opened");
    if (how == "chosen") {
        dialog.m_pProfile->setCurrentIndex(dialog.m_pProfile->findText("Ssh"));
        emit dialog.m_pProfile->activated(dialog.m_pProfile->currentIndex());
    } else if (how == "picked") {
        protocol->setFocus();
        QTest::keyClick(protocol, Qt::Key_Down);
    }
    QCOMPARE(protocol->currentText(), QStringLiteral("SFTP (SSH)"));
    QVERIFY(!dialog.m_pPassive->isEnabled());
    QVERIFY(!dialog.m_pEncryption->isEnabled());
    // While they are off, passive shows unchecked and encryption keeps Require TLS.
    QVERIFY(!dialog.m_pPassive->isChecked());
    QCOMPARE(dialog.m_pEncryption->currentText(), QStringLiteral("Require TLS"));
    // The keyboard passes over what is off.
    QPushButton* ok = dialog.findChild<QPushButton*>("1");
    // Backtab from OK skips the disabled controls and lands on the browse button.
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Backtab);
    QCOMPARE(dialog.focusWidget(), dialog.m_pBrowse);

    protocol->setFocus();
    // Up returns to FTP; both controls are enabled again with passive unchecked and Require TLS,
    // as the FTP profile stored them.
    QTest::keyClick(protocol, Qt::Key_Up);
    QCOMPARE(protocol->currentText(), QStringLiteral("FTP"));
    QVERIFY(dialog.m_pPassive->isEnabled());
    QVERIFY(dialog.m_pEncryption->isEnabled());
    QVERIFY(!dialog.m_pPassive->isChecked());
    QCOMPARE(dialog.m_pEncryption->currentText(), QStringLiteral("Require TLS"));
}

void TestProfiles::dialogBrowsePutsChosenFolder() {
    QStringList startedAt;
    // The handler records each start folder and returns a folder the first time and an empty
    // string, a cancel, after that.
    SetFolderChooserHandler([&startedAt](const QString& start) {
        startedAt << start;
        return startedAt.size() == 1 ? QStringLiteral("/chosen/folder") : QString();
    });
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QPushButton* browse = dialog.findChild<QPushButton*>("1012");
    QCOMPARE(browse->text(), QStringLiteral("Browse..."));
    // With the field cleared, the first browse still starts in the shown folder; the second starts
    // in the folder chosen the first time.
    dialog.m_pLocalDir->clear();
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/chosen/folder"));
    QTest::mouseClick(browse, Qt::LeftButton); // cancelled: the field keeps its folder
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/chosen/folder"));
    QCOMPARE(startedAt, (QStringList{SHOWN, "/chosen/folder"}));
    // A chosen folder counts as the user's own and stays when a new name is typed.
    TypeOver(dialog.m_pProfile->lineEdit(), "New");
    QCOMPARE(dialog.m_pLocalDir->text(), QStringLiteral("/chosen/folder"));
}

void TestProfiles::dialogGrowsOnlyWider() {
    CConnectDlg dialog(SHOWN);
    dialog.show();
    // Grown 300 pixels each way, the dialog keeps only the extra width, and both text fields widen
    // by the whole 300.
    const QSize before = dialog.size();
    const int localBefore = dialog.m_pLocalDir->width();
    const int hostBefore = dialog.m_pHost->width();
    dialog.resize(before.width() + 300, before.height() + 300);
    // QTRY_COMPARE because the new size is applied through events, not at once.
    QTRY_COMPARE(dialog.width(), before.width() + 300);
    QCOMPARE(dialog.height(), before.height());
    QTRY_COMPARE(dialog.m_pLocalDir->width(), localBefore + 300);
    QCOMPARE(dialog.m_pHost->width(), hostBefore + 300);
}

void TestProfiles::dialogCancelWritesNothing() {
    // Choosing a profile loads it into the fields, but Cancel, object name 2, leaves the settings
    // file byte for byte as before and the current profile unchanged.
    SaveProfile("Other", Profile("Other", "other-host"));
    SaveProfile(CURRENT_PROFILE, Profile("Work", "work-host"));
    const QByteArray before = SettingsFileBytes();
    CConnectDlg dialog(SHOWN);
    dialog.show();
    dialog.m_pProfile->setCurrentIndex(0);
    emit dialog.m_pProfile->activated(0);
    QCOMPARE(dialog.m_pHost->text(), QStringLiteral("other-host"));
    QTest::mouseClick(dialog.findChild<QPushButton*>("2"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(SettingsFileBytes(), before);
    QCOMPARE(LoadProfile(CURRENT_PROFILE, "NULL").m_strHost, QStringLiteral("work-host"));
}

void TestProfiles::storesRacingForTheFirstKeyShareIt() {
    // Eight threads protect a password each while no key exists, twenty rounds over; every result
    // has to unprotect to its own text with the one key left, which shows all threads used the
    // same key.
    constexpr int STORES = 8;
    const QString folder = QFileInfo(KeyPath()).absolutePath();
    for (int round = 0; round < 20; ++round) {
        QFile::remove(KeyPath());
        std::vector<ProtectedSecret> results(STORES);
        // The latch lets all threads go together once every one has arrived, so they reach key
        // creation at about the same moment.
        std::latch start(STORES);
        std::vector<std::thread> stores;
        for (int i = 0; i < STORES; ++i)
            stores.emplace_back([&results, &start, i] {
                start.arrive_and_wait();
                results[std::size_t(i)] = ProtectSecret(QStringLiteral("pw-%1").arg(i));
            });
        for (std::thread& store : stores)
            store.join();
        for (int i = 0; i < STORES; ++i) {
            const ProtectedSecret& result = results[std::size_t(i)];
            // The failure message of ProtectSecret is shown when a thread got no blob.
            QVERIFY2(result.m_blob, qPrintable(result.m_strError));
            QCOMPARE(UnprotectSecret(*result.m_blob), QStringLiteral("pw-%1").arg(i));
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"key"}); // no half-made key left behind
        // The one key file left is 32 bytes with mode 0600, and the folder holds nothing else, not
        // even a hidden file.
        QCOMPARE(QFileInfo(KeyPath()).size(), 32);
        QCOMPARE(Mode(KeyPath()), 0600);
    }
}

void TestProfiles::unusableKeyIsNeverReplaced_data() {
    // Damage rows: an empty key, its first five bytes, one byte too many, a folder in its place,
    // or no permission bits at all.
    QTest::addColumn<QString>("damage");
    QTest::newRow("empty") << "empty";
    QTest::newRow("short") << "short";
    QTest::newRow("long") << "long";
    QTest::newRow("folder in its place") << "folder";
    QTest::newRow("no permission to read") << "mode";
}

void TestProfiles::unusableKeyIsNeverReplaced() {
    QFETCH(QString, damage);
    // root reads a file whatever its mode, so the mode row is skipped when running as root.
    if (damage == "mode" && ::geteuid() == 0)
        QSKIP("root reads any file");
    // An empty problem text means the save went through; this first save makes the key.
    QVERIFY(SaveProfile("Other", Profile("Other", "host", "other-pw")).isEmpty()); // makes the key
    QFile file(KeyPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray keyBytes = file.readAll();
    file.close();
    // An empty Permissions on the mode row clears every permission bit of the key file.
    if (damage == "empty")
        WriteKeyFile("");
    else if (damage == "short")
        WriteKeyFile(keyBytes.left(5));
    else if (damage == "long")
        WriteKeyFile(keyBytes + "x");
    else if (damage == "mode")
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    else {
        QVERIFY(QFile::remove(KeyPath()));
        QVERIFY(QDir().mkpath(KeyPath() + "/inside"));
    }
    // The snapshot before the save makes any rewrite or replacement of the damaged key show.
    const QByteArray before = Snapshot(KeyPath());

    // The save returns a problem naming the key path, stores no password at all, and keeps the
    // typed password readable in this run.
    const QString problem = SaveProfile("Work", Profile("Work", "host", "work-pw"));
    QCOMPARE(Snapshot(KeyPath()), before);
    QVERIFY(problem.contains(KeyPath()));
    QVERIFY(!CSettings().contains("Hosts/Work/Pass"));
    QVERIFY(!SettingsFileBytes().contains("work-pw"));
    QCOMPARE(LoadProfile("Work", "NULL").m_strPass, QStringLiteral("work-pw")); // for this run

    // The key readable again: the password stored before it was damaged is still there, and
    // the next save stores the new one protected.
    QDir(KeyPath()).removeRecursively();
    // The path is cleared as a folder and as a file, since either may be there now.
    QFile::remove(KeyPath());
    WriteKeyFile(keyBytes);
    // Restored with owner read and write only, the 0600 a key made by the store has.
    QVERIFY(QFile::setPermissions(KeyPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(LoadProfile("Other", "NULL").m_strPass, QStringLiteral("other-pw"));
    QVERIFY(SaveProfile("Work", Profile("Work", "host", "work-pw")).isEmpty());
    QCOMPARE(CSettings().value("Hosts/Work/Pass").typeId(), int(QMetaType::QByteArray));
    QCOMPARE(LoadProfile("Work", "NULL").m_strPass, QStringLiteral("work-pw"));
}

void TestProfiles::dialogSaysWhyPasswordIsNotStored() {
    // A five-byte key file is shorter than a key, so OK stores the profile without its password.
    QVERIFY(QDir().mkpath(QFileInfo(KeyPath()).absolutePath()));
    WriteKeyFile("short");
    const QByteArray before = Snapshot(KeyPath());
    CConnectDlg dialog(SHOWN);
    dialog.show();
    dialog.m_pProfile->setEditText("Work");
    dialog.m_pHost->setText("127.0.0.1");
    dialog.m_pPass->setText("typed-pw");
    PressOk(dialog);
    // One message names the key path and says the password is kept for the session only; the
    // dialog still accepts and the key file is untouched.
    QCOMPARE(m_messages,
             QStringList{"The password could not be stored protected (the key file " + KeyPath() +
                         " is shorter than a key). It is used for this session but "
                         "not saved."});
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(Snapshot(KeyPath()), before);
    QVERIFY(!SettingsFileBytes().contains("typed-pw"));
    QVERIFY(!CSettings().contains("Hosts/Current/Pass"));
    // With QString() as the default, a non-empty password can only come from this run.
    QCOMPARE(LoadProfile(CURRENT_PROFILE, QString()).m_strPass, QStringLiteral("typed-pw"));

    // Without the damaged file a key is made and the password stored, without a message.
    QVERIFY(QFile::remove(KeyPath()));
    // The dialog opened next shows the current profile with the password still held, so OK alone
    // stores it, now protected and without a message.
    m_messages.clear();
    CConnectDlg again(SHOWN);
    again.show();
    PressOk(again);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(CSettings().value("Hosts/Current/Pass").typeId(), int(QMetaType::QByteArray));
    QCOMPARE(LoadProfile("Work", "NULL").m_strPass, QStringLiteral("typed-pw"));
}

void TestProfiles::dialogProfileButtonsFollowTheProfile() {
    SaveProfile("Work", Profile("Work", "w-host"));
    SaveProfile(CURRENT_PROFILE, Profile("Work", "w-host"));
    CConnectDlg dialog(SHOWN);
    dialog.show();
    // The three buttons with their object names, texts and accessible names, in the tab order they
    // follow after the profile name.
    const struct {
        QPushButton* m_pButton;
        const char* m_pszId;
        const char* m_pszText;
        const char* m_pszAccessibleName;
    } buttons[] = {
        {dialog.m_pDuplicate, "1019", "Duplicate...", "Duplicate profile..."},
        {dialog.m_pDelete, "1020", "Delete", "Delete profile"},
        {dialog.m_pImport, "1021", "Import...", "Import profiles from FileZilla..."},
    };
    QWidget* previous = dialog.m_pProfile;
    for (const auto& button : buttons) {
        QCOMPARE(dialog.findChild<QPushButton*>(button.m_pszId), button.m_pButton);
        QCOMPARE(button.m_pButton->text(), QString(button.m_pszText));
        QCOMPARE(button.m_pButton->accessibleName(), QString(button.m_pszAccessibleName));
        // Not auto-default, so a focused button does not become the one Enter presses.
        QVERIFY(!button.m_pButton->autoDefault());
        previous->setFocus();
        QTest::keyClick(previous, Qt::Key_Tab);
        QCOMPARE(dialog.focusWidget(), button.m_pButton);
        previous = button.m_pButton;
    }
    QTest::keyClick(previous, Qt::Key_Tab);
    QCOMPARE(dialog.focusWidget(), dialog.m_pProtocol);

    // Only a stored profile can be duplicated or deleted; "Current" is never one.
    QLineEdit* name = dialog.m_pProfile->lineEdit();
    // Work in any letter case is stored, so Duplicate and Delete are on; Current and a new name
    // are not stored, and only Import stays on.
    for (const auto& [typed, stored] :
         {std::pair{"Work", true}, {"work", true}, {"Current", false}, {"New", false}}) {
        TypeOver(name, typed);
        QCOMPARE(dialog.m_pDuplicate->isEnabled(), stored);
        QCOMPARE(dialog.m_pDelete->isEnabled(), stored);
        QVERIFY(dialog.m_pImport->isEnabled());
    }
}

void TestProfiles::dialogDeletesAfterTheQuestion_data() {
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::newRow("yes deletes") << QMessageBox::Yes;
    QTest::newRow("no keeps") << QMessageBox::No;
}

void TestProfiles::dialogDeletesAfterTheQuestion() {
    QFETCH(QMessageBox::StandardButton, answer);
    SaveProfile("Work", Profile("Work", "w-host", "work-pw"));
    SaveProfile("Home", Profile("Home", "h-host"));
    SaveProfile(CURRENT_PROFILE, Profile("Work", "w-host", "work-pw"));
    const QByteArray before = SettingsFileBytes();
    CConnectDlg dialog(SHOWN);
    dialog.show();
    // Typed in other letters, the stored profile is still found, and the question quotes its
    // stored name Work.
    TypeOver(dialog.m_pProfile->lineEdit(), "WORK"); // the stored profile in other letters
    QStringList asked;
    // The driver records each question and answers it with the row's button.
    MessageBoxDriver driver([&asked, answer](QMessageBox* box) {
        asked << box->text();
        Answer(box, answer);
    });
    QTest::mouseClick(dialog.m_pDelete, Qt::LeftButton);
    QCOMPARE(asked, QStringList{"Delete the profile \"Work\"?"});
    QVERIFY(m_messages.isEmpty());
    if (answer == QMessageBox::No) {
        // No keeps the settings file byte for byte and the dialog as it was.
        QCOMPARE(SettingsFileBytes(), before);
        QCOMPARE(ListedProfiles(dialog), (QStringList{"Home", "Work"}));
        QCOMPARE(dialog.m_pHost->text(), QStringLiteral("w-host"));
        return;
    }
    QCOMPARE(EnumProfiles(), QStringList{"Home"});
    QCOMPARE(ListedProfiles(dialog), QStringList{"Home"});
    // The current copy of the deleted profile goes with it, password and all.
    for (const QString group : {"Hosts/Work/", "Hosts/Current/"}) {
        // The Work group and the current profile, a copy of Work, both lose their host and
        // password.
        QVERIFY(!CSettings().contains(group + "Host Address"));
        QVERIFY(!CSettings().contains(group + "Pass"));
    }
    QCOMPARE(LoadProfile("Home", "NULL").m_strHost, QStringLiteral("h-host"));
    // The dialog shows a new profile, with nothing left to delete.
    QVERIFY(dialog.m_pProfile->currentText().isEmpty());
    // After deleting, the dialog shows an empty new profile in the shown folder, with Delete off.
    QVERIFY(dialog.m_pHost->text().isEmpty());
    QVERIFY(dialog.m_pPass->text().isEmpty());
    QCOMPARE(dialog.m_pLocalDir->text(), SHOWN);
    QVERIFY(!dialog.m_pDelete->isEnabled());
    // Deleting again reports that no such profile exists.
    QCOMPARE(DeleteProfile("Work"), QStringLiteral("there is no profile named \"Work\""));
}

void TestProfiles::dialogDuplicatesWithPasswordAndProtocol() {
    HostProfile ssh{"Ssh", "ssh-host:2222", "deploy", "dup-secret-pw", "/srv", "/tmp/ssh"};
    ssh.m_protocol = Protocol::Sftp;
    ssh.m_encryption = Encryption::Require;
    SaveProfile("Ssh", ssh);
    SaveProfile("Home", Profile("Home", "h-host"));
    SaveProfile(CURRENT_PROFILE, Profile("Home", "h-host"));
    CConnectDlg dialog(SHOWN);
    dialog.show();
    // Choose loads Ssh, so Duplicate copies it.
    Choose(dialog, "Ssh");
    // Names that a profile has already are refused with a message, and asked for again.
    QStringList proposed;
    // Names typed in turn: Home and the current profile's name in other letters, a name with a
    // slash, then Ssh 2 with spaces around it.
    const QStringList typed{"HOME", "current", "a/b", " Ssh 2 "};
    {
        // Each time the name dialog opens, the driver records the proposed text and accepts the
        // next typed name; one opening too many is rejected.
        DialogDriver<QInputDialog> driver([&](QInputDialog* ask) {
            proposed << ask->textValue();
            if (proposed.size() > typed.size()) {
                ask->reject(); // asked once too often: the test fails below instead of waiting
                return;
            }
            ask->setTextValue(typed[proposed.size() - 1]);
            ask->accept();
        });
        QTest::mouseClick(dialog.m_pDuplicate, Qt::LeftButton);
    }
    // The first proposal is the name followed by (copy); after each refusal the refused name is
    // proposed again.
    QCOMPARE(proposed, (QStringList{"Ssh (copy)", "HOME", "current", "a/b"}));
    QCOMPARE(m_messages, (QStringList{"A profile named \"HOME\" exists already. Choose another "
                                      "name.",
                                      "A profile named \"current\" exists already. Choose "
                                      "another name.",
                                      "A Profile name cannot contain / or \\"}));

    // The copy is stored as Ssh 2, with the spaces around the typed name trimmed.
    const HostProfile copy = LoadProfile("Ssh 2", "NULL");
    QCOMPARE(copy.m_strProfile, QStringLiteral("Ssh 2"));
    QCOMPARE(copy.m_strHost, ssh.m_strHost);
    QCOMPARE(copy.m_strUser, ssh.m_strUser);
    QCOMPARE(copy.m_strPass, ssh.m_strPass);
    QCOMPARE(copy.m_strRemoteDir, ssh.m_strRemoteDir);
    QCOMPARE(copy.m_strLocalDir, ssh.m_strLocalDir);
    QCOMPARE(copy.m_protocol, Protocol::Sftp);
    QCOMPARE(copy.m_encryption, Encryption::Require);
    // The copied password is stored protected as a byte array, and its clear text never reaches
    // the file.
    QCOMPARE(CSettings().value("Hosts/Ssh 2/Pass").typeId(), int(QMetaType::QByteArray));
    QVERIFY(!SettingsFileBytes().contains("dup-secret-pw"));
    QCOMPARE(LoadProfile("Ssh", "NULL").m_strPass, ssh.m_strPass); // the original stays
    // The dialog shows the copy, ready to connect with.
    QCOMPARE(ListedProfiles(dialog), (QStringList{"Home", "Ssh", "Ssh 2"}));
    QCOMPARE(dialog.m_pProfile->currentText(), QStringLiteral("Ssh 2"));
    QCOMPARE(dialog.m_pPass->text(), ssh.m_strPass);
    QCOMPARE(dialog.m_pProtocol->currentText(), QStringLiteral("SFTP (SSH)"));

    // Cancelled, nothing is stored.
    const QByteArray before = SettingsFileBytes();
    // Cancelling the name dialog stores nothing; Opened shows it appeared exactly once.
    DialogDriver<QInputDialog> cancel([](QInputDialog* ask) { ask->reject(); });
    QTest::mouseClick(dialog.m_pDuplicate, Qt::LeftButton);
    QCOMPARE(cancel.Opened(), 1);
    QCOMPARE(SettingsFileBytes(), before);
}

void TestProfiles::dialogImportsFileZillaSites() {
    // The site list is written to the default place, which init cleared.
    const QString path = DefaultSiteManagerPath();
    WriteFile(path, SITE_LIST);
    SaveProfile(CURRENT_PROFILE, Profile("Home", "h-host"));
    SaveProfile("Home", Profile("Home", "h-host"));
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QString startedIn;
    const QString summary = ImportThroughDialog(dialog, path, startedIn);
    // The chooser starts in the default site list's folder under XDG_CONFIG_HOME.
    QCOMPARE(startedIn, qEnvironmentVariable("XDG_CONFIG_HOME") + "/filezilla");
    // Two of the three sites are imported; the summary names the skipped site and why it was
    // skipped.
    QCOMPARE(summary, "Imported 2 of 3 sites from " + path +
                          ".\n\nSkipped \"Old FTPS\": implicit FTP over TLS is not supported.");
    QVERIFY(m_messages.isEmpty());
    // A site inside a folder is named folder - site, and the list stays sorted.
    QCOMPARE(ListedProfiles(dialog), (QStringList{"Clients - Acme", "Home", "Web"}));
    QCOMPARE(dialog.m_pProfile->currentText(), QStringLiteral("Home")); // what was shown stays

    const HostProfile web = LoadProfile("Web", "NULL");
    QCOMPARE(web.m_strHost, QStringLiteral("ftp.example.com:2121"));
    QCOMPARE(web.m_strPass, QStringLiteral("site-pw-64"));
    QCOMPARE(web.m_strRemoteDir, QStringLiteral("/www"));
    QCOMPARE(web.m_protocol, Protocol::Ftp);
    // An FTP site is imported with Auto encryption; the SFTP site keeps its protocol.
    QCOMPARE(web.m_encryption, Encryption::Auto);
    const HostProfile acme = LoadProfile("Clients - Acme", "NULL");
    QCOMPARE(acme.m_strHost, QStringLiteral("sftp.example.com"));
    QCOMPARE(acme.m_strPass, QStringLiteral("plain-sftp-pw"));
    QCOMPARE(acme.m_protocol, Protocol::Sftp);
    // Stored protected: neither the clear text nor FileZilla's base64 is in the settings file.
    const QByteArray stored = SettingsFileBytes();
    // Neither the clear passwords nor the base64 text of the list may be in the settings file.
    for (const char* secret : {"site-pw-64", "c2l0ZS1wdy02NA", "plain-sftp-pw"})
        QVERIFY2(!stored.contains(secret), secret);
    QCOMPARE(CSettings().value("Hosts/Web/Pass").typeId(), int(QMetaType::QByteArray));

    // Importing again adds nothing: the names are taken.
    const QString again = ImportThroughDialog(dialog, path, startedIn);
    // Importing again adds nothing, skips each taken name, and leaves the settings file byte for
    // byte as it was.
    QVERIFY2(again.startsWith("Imported 0 of 3 sites from " + path + "."), qPrintable(again));
    QVERIFY(again.contains("Skipped \"Web\": a profile of this name exists already."));
    QCOMPARE(SettingsFileBytes(), stored);
}

void TestProfiles::dialogSaysWhyAnImportFails() {
    // A file outside the default folder, cut to its first 200 bytes so the XML ends early.
    const QString path = QDir::homePath() + "/sites/broken.xml";
    WriteFile(path, SITE_LIST.left(200));
    CConnectDlg dialog(SHOWN);
    dialog.show();
    QString startedIn;
    const QString summary = ImportThroughDialog(dialog, path, startedIn);
    // The whole list is refused: no profile is stored and no summary box opens.
    QVERIFY(summary.isEmpty()); // no summary: nothing was imported
    QCOMPARE(m_messages.size(), 1);
    // One message names the path and the XML parser's error with its line.
    QVERIFY2(m_messages[0].startsWith(path + " is not a FileZilla site list: Premature end of "
                                             "document (line "),
             qPrintable(m_messages[0]));
    QVERIFY(EnumProfiles().isEmpty());
    // FileZilla never ran here: the chooser starts at home.
    QCOMPARE(startedIn, QDir::homePath());
}

QTEST_MAIN(TestProfiles)
#include "tst_profiles.moc"
