/*
 * Tests the local-file pane of CMainView: listing, navigation, the directory box, new folder,
 * rename and delete, roots read from a mount table, byte-exact path text, and a recursive folder
 * walk. Before each test, init builds a fresh temporary tree with folders, files, a hidden file
 * and a symbolic link, sends message boxes into m_messages, and lists the tree in a new view;
 * cleanup deletes the view and the tree and clears the handler. The helpers find and select rows
 * by their raw name bytes, so names that are not valid UTF-8 can still be addressed. Most tests
 * call the view's slots directly, while some show the window and send keys or context-menu
 * entries, answering question boxes through MessageBoxDriver. Each test checks both what is on
 * disk and which rows the list shows, and usually also that no message appeared.
 */
#include "context_menu.h"
#include "dialog_driver.h"
#include "file_bytes.h"
#include "filelist/file_list_view.h"
#include "label_edit.h"
#include "local/local_directory.h"
#include "local/local_walk.h"
#include "platform/local_roots.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "platform/utf8_text.h"
#include "question_answer.h"
#include "session/main_view.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates or truncates the file and writes the content; a failed open records a test failure and
// returns before writing.
void MakeFile(const QString& path, const QByteArray& content = "x") {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Names are decoded from UTF-8 in row order, so invalid bytes become U+FFFD and two different byte
// names can look equal; use RowOfBytes for those.
QStringList RowNames(const CMainView& view) {
    QStringList names;
    for (int row = 0; row < view.m_pLocalItems->rowCount(); ++row)
        names << QString::fromUtf8(view.m_pLocalItems->At(row).m_strName);
    return names;
}

// Gives the first row with that decoded name, or -1 when there is none.
int RowOf(const CMainView& view, const QString& name) {
    return RowNames(view).indexOf(name);
}

// The row whose name is exactly these bytes.
int RowOfBytes(const CMainView& view, const QByteArray& name) {
    for (int row = 0; row < view.m_pLocalItems->rowCount(); ++row) {
        if (view.m_pLocalItems->At(row).m_strName == name)
            return row;
    }
    // -1 tells the caller no row matched; SelectBytes turns that into a test failure.
    return -1;
}

// Replaces the list selection with the whole rows named by each byte string; a missing name fails
// the test with its bytes in hex and stops selecting the rest.
void SelectBytes(CMainView& view, const QList<QByteArray>& names) {
    // Clearing first makes the selection exactly these rows, not an addition to whatever earlier
    // steps left selected.
    view.m_pLocalList->clearSelection();
    for (const QByteArray& name : names) {
        const int row = RowOfBytes(view, name);
        QVERIFY2(row >= 0, name.toHex().constData());
        // Select together with Rows marks every column of the row, as a click on it would.
        view.m_pLocalList->selectionModel()->select(view.m_pLocalItems->index(row, 0),
                                                    QItemSelectionModel::Select |
                                                        QItemSelectionModel::Rows);
    }
}

// Encodes each name as UTF-8, so plain-text names go through the same byte lookup.
void Select(CMainView& view, const QStringList& names) {
    QList<QByteArray> bytes;
    for (const QString& name : names)
        bytes << name.toUtf8();
    SelectBytes(view, bytes);
}

// Whether an entry with exactly these bytes as its path exists, links not followed.
bool ExistsBytes(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// Creates an empty file at exactly these bytes through POSIX open, so names that are not valid
// UTF-8 can be made; O_EXCL fails if anything already exists there.
void MakeFileBytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    QVERIFY2(fd >= 0, path.toHex().constData());
    ::close(fd);
}

// Gives the process working directory as raw bytes, or an empty array when getcwd fails, for
// example when the path does not fit the buffer.
QByteArray CurrentDirectoryBytes() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray();
}

// Texts of the directory box items in index order.
QStringList BoxEntries(const CMainView& view) {
    QStringList entries;
    for (int i = 0; i < view.m_pLocalDirBox->count(); ++i)
        entries << view.m_pLocalDirBox->itemText(i);
    return entries;
}

// Types text into the local list's label editor and ends the edit with the key.
void FinishEdit(CMainView& view, const QString& text, Qt::Key key) {
    FinishEdit(view.m_pLocalList, text, key);
}

} // namespace

// Each private slot is a test function; a slot ending in _data supplies rows to the test of the
// same name, and init and cleanup run around every test function and every data row.
class TestLocalSide : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsEntriesFoldersFilesRoots();
    void rootShowsNoParentRow();
    void navigates_data();
    void navigates();
    void missingDirectoryFallsBackToHome();
    void directoryBoxKeepsOneEntryPerDirectory();
    void refreshSortsByNameAgain();
    void newFolder_data();
    void newFolder();
    void rename_data();
    void rename();
    void rootRowCannotBeEdited();
    void deletesFilesAndEmptyFolders();
    void deleteWithNothingSelectedDoesNothing();
    void rootsFromMounts();
    void pathTextKeepsBytes_data();
    void pathTextKeepsBytes();
    void namesThatAreNotUtf8();
    void walksFoldersWithoutFollowingLinks();
    void keysAndContextMenu_data();
    void keysAndContextMenu();
    void deleteByKeyOrMenuAsks_data();
    void deleteByKeyOrMenuAsks();
    void deleteFindsRowsAgainByName_data();
    void deleteFindsRowsAgainByName();
    void refillWhileFallbackMessageShows();

private:
    // Owned by the test; deleting it in cleanup removes the whole tree.
    QTemporaryDir* m_pDir = nullptr;
    // Root of the temporary tree; expected paths are built by appending "/name" to it.
    QString m_strBase;
    // Rebuilt for every test, so list state and directory box entries do not carry over.
    CMainView* m_pView = nullptr;
    // Text of every message box shown through the handler, in order; most tests expect it to stay
    // empty.
    QStringList m_messages;
};

void TestLocalSide::init() {
    m_pDir = new QTemporaryDir;
    m_strBase = m_pDir->path();
    // mkpath makes both Alpha and Alpha/inner, so Alpha is not empty and deleting it must fail.
    QDir(m_strBase).mkpath("Alpha/inner");
    QDir(m_strBase).mkpath("beta");
    // Covers a name that contains a percent sign when navigating into it.
    QDir(m_strBase).mkpath("100%");
    // Five bytes against B.bin's one, so the size column shows "5" and a sort by size puts a.txt
    // after B.bin.
    MakeFile(m_strBase + "/a.txt", "12345");
    MakeFile(m_strBase + "/B.bin");
    MakeFile(m_strBase + "/.hidden");
    // A symbolic link to Alpha; it is listed as a folder and entered under its own path, not its
    // target's.
    QFile::link(m_strBase + "/Alpha", m_strBase + "/link-to-alpha");
    m_messages.clear();
    // Collects the message text instead of showing a box, so nothing waits for a user.
    SetMessageBoxHandler([this](const QString& text, const QString&) { m_messages << text; });
    // The fixture's ".hidden" is listed like every other entry.
    CSettings().setValue("Options/Show Hidden Files", 1);
    m_pView = new CMainView;
    // Setting m_strLocalDir and then refreshing is how the tests change the listed folder.
    m_pView->m_strLocalDir = m_strBase;
    m_pView->RefreshLocalList();
}

void TestLocalSide::cleanup() {
    // The view is deleted before the tree it lists.
    delete m_pView;
    delete m_pDir;
    // Clears the handler so it no longer refers to this test object.
    SetMessageBoxHandler({});
}

void TestLocalSide::listsEntriesFoldersFilesRoots() {
    // Expected order: ".." first, then folders (the link counts as one), then files, each group
    // sorted without regard to case; the roots come last.
    QStringList expected = {"..",      "100%",  "Alpha", "beta", "link-to-alpha",
                            ".hidden", "a.txt", "B.bin"};
    for (const LocalRoot& root : LocalRoots())
        expected << root.m_strPath;
    QCOMPARE(RowNames(*m_pView), expected);
    QCOMPARE(m_pView->m_pLocalItems->RowImage(0), IMG_PARENT);
    QCOMPARE(m_pView->m_pLocalItems->RowImage(RowOf(*m_pView, "link-to-alpha")), IMG_FOLDER);
    QCOMPARE(m_pView->m_pLocalItems->RowImage(RowOf(*m_pView, "a.txt")), IMG_FILE);
    // The size column shows the byte count as a plain number.
    QCOMPARE(m_pView->m_pLocalItems->CellText(RowOf(*m_pView, "a.txt"), COL_SIZE), "5");
    QCOMPARE(m_pView->m_pLocalItems->RowImage(RowOf(*m_pView, "/")), IMG_FIXED_DRIVE);
    // Listing a folder also makes it the process working directory.
    QCOMPARE(QDir::currentPath(), m_strBase);
}

// At "/" there is neither a ".." nor a "." row; the check for "proc" needs a Linux-style root.
void TestLocalSide::rootShowsNoParentRow() {
    m_pView->m_strLocalDir = "/";
    m_pView->RefreshLocalList();
    const QStringList names = RowNames(*m_pView);
    QVERIFY(!names.contains(".."));
    QVERIFY(!names.contains("."));
    QVERIFY(names.contains("proc"));
}

void TestLocalSide::navigates_data() {
    // start is appended to the base path, row is selected, change alters the disk after the
    // selection, and expected is appended to the base unless it starts with '='.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder") << ""
                            << "Alpha"
                            << ""
                            << "/Alpha";
    QTest::newRow("folder named 100%") << ""
                                       << "100%"
                                       << ""
                                       << "/100%";
    QTest::newRow("link to a folder") << ""
                                      << "link-to-alpha"
                                      << ""
                                      << "/link-to-alpha";
    // An empty expected value means the base folder itself.
    QTest::newRow("parent") << "/Alpha"
                            << ".."
                            << ""
                            << "";
    // A trailing slash still leads to the base, not back to Alpha.
    QTest::newRow("parent of trailing slash") << "/Alpha/"
                                              << ".."
                                              << ""
                                              << "";
    // The folder disappears after it was listed; the double-click leaves the folder unchanged and
    // shows no message.
    QTest::newRow("vanished folder") << ""
                                     << "beta"
                                     << "remove"
                                     << "";
    // The folder is replaced by a file of the same name, and the double-click must not try to
    // enter it.
    QTest::newRow("file replaced folder") << ""
                                          << "beta"
                                          << "file"
                                          << "";
    QTest::newRow("file row stays") << ""
                                    << "a.txt"
                                    << ""
                                    << "";
    // The '=' prefix marks an absolute target, so this row expects exactly "/".
    QTest::newRow("root row") << ""
                              << "/"
                              << ""
                              << "=/";
}

void TestLocalSide::navigates() {
    QFETCH(QString, start);
    QFETCH(QString, row);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    m_pView->m_strLocalDir = m_strBase + start;
    m_pView->RefreshLocalList();
    Select(*m_pView, {row});
    // Changing the disk after selecting leaves a row that still shows a folder that no longer
    // exists.
    if (change == "remove" || change == "file")
        QVERIFY(QDir(m_strBase + "/beta").removeRecursively());
    if (change == "file")
        MakeFile(m_strBase + "/beta");
    m_pView->OnLocalDblClk();
    // Worked values: "=/" gives "/", "/Alpha" gives the base plus "/Alpha", and "" gives the base.
    const QString target = expected.startsWith('=') ? expected.mid(1) : m_strBase + expected;
    QCOMPARE(m_pView->m_strLocalDir, target);
    QCOMPARE(m_pView->m_pLocalDirBox->currentText(), target);
    QVERIFY(m_messages.isEmpty());
}

// A missing folder falls back to the home folder with one message; the missing path is not added
// to the box, and the working directory becomes home as well.
void TestLocalSide::missingDirectoryFallsBackToHome() {
    m_pView->m_strLocalDir = m_strBase + "/no-such-folder";
    m_pView->RefreshLocalList();
    QCOMPARE(m_messages,
             QStringList{"Couldn't change directory - defaulting to " + QDir::homePath()});
    QCOMPARE(m_pView->m_strLocalDir, QDir::homePath());
    QCOMPARE(m_pView->m_pLocalDirBox->currentText(), QDir::homePath());
    QVERIFY(!BoxEntries(*m_pView).contains(m_strBase + "/no-such-folder"));
    QCOMPARE(QDir::currentPath(), QDir::homePath());
}

void TestLocalSide::directoryBoxKeepsOneEntryPerDirectory() {
    // Visits beta, the base, Alpha, then beta again; the second visit to beta adds no entry, and
    // the entries end up in path order, not visit order.
    for (const char* sub : {"/beta", "", "/Alpha", "/beta"}) {
        m_pView->m_strLocalDir = m_strBase + sub;
        m_pView->RefreshLocalList();
    }
    QCOMPARE(BoxEntries(*m_pView),
             (QStringList{m_strBase, m_strBase + "/Alpha", m_strBase + "/beta"}));
    QCOMPARE(m_pView->m_pLocalDirBox->currentText(), m_strBase + "/beta");
    // Choosing index 1, the Alpha entry, and calling the slot navigates there as a user's pick
    // would.
    m_pView->m_pLocalDirBox->setCurrentIndex(1);
    m_pView->OnLocalDirChange();
    QCOMPARE(m_pView->m_strLocalDir, m_strBase + "/Alpha");
    QVERIFY(RowNames(*m_pView).contains("inner"));
}

void TestLocalSide::refreshSortsByNameAgain() {
    // Sorting by size puts a.txt (5 bytes) after B.bin (1 byte).
    m_pView->m_pLocalItems->Sort(COL_SIZE);
    QVERIFY(RowNames(*m_pView).indexOf("a.txt") > RowNames(*m_pView).indexOf("B.bin"));
    // Three refreshes must bring back name order and still leave a single a.txt row, so a refill
    // replaces the rows instead of adding to them.
    for (int i = 0; i < 3; ++i)
        m_pView->OnLocalRefresh();
    QVERIFY(RowNames(*m_pView).indexOf("a.txt") < RowNames(*m_pView).indexOf("B.bin"));
    QCOMPARE(RowNames(*m_pView).count("a.txt"), 1);
}

void TestLocalSide::newFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("created");
    // An empty created value means no folder may appear on disk.
    QTest::newRow("plain") << "Projects" << int(Qt::Key_Return) << "Projects";
    QTest::newRow("percent and blank") << "50% done" << int(Qt::Key_Return) << "50% done";
    QTest::newRow("escape") << "Projects" << int(Qt::Key_Escape) << "";
    QTest::newRow("empty") << "" << int(Qt::Key_Return) << "";
    // Names that already exist, contain a slash, or are "." or ".." are refused without a message.
    QTest::newRow("existing name") << "beta" << int(Qt::Key_Return) << "";
    QTest::newRow("slash") << "x/y" << int(Qt::Key_Return) << "";
    QTest::newRow("dot dot") << ".." << int(Qt::Key_Return) << "";
    QTest::newRow("dot") << "." << int(Qt::Key_Return) << "";
}

void TestLocalSide::newFolder() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, created);
    // Snapshot taken before the edit, hidden entries included and "." and ".." left out.
    const QStringList before =
        QDir(m_strBase).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Inserts a placeholder row with an empty name right after ".." and sets m_bLocalNewFolder
    // until the edit ends.
    m_pView->OnLocalNewFolder();
    QCOMPARE(RowNames(*m_pView).indexOf(""), 1); // right after ".."
    QVERIFY(m_pView->m_bLocalNewFolder);
    // Return or Escape must clear the flag and remove the placeholder, whether or not a folder was
    // made.
    FinishEdit(*m_pView, typed, Qt::Key(key));
    QVERIFY(!m_pView->m_bLocalNewFolder);
    QVERIFY(!RowNames(*m_pView).contains(""));
    QStringList after =
        QDir(m_strBase).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!created.isEmpty()) {
        QVERIFY(QFileInfo(m_strBase + "/" + created).isDir());
        QVERIFY(RowNames(*m_pView).contains(created));
        // Taking out the new folder lets the comparison prove that nothing else on disk changed.
        after.removeOne(created);
    }
    QCOMPARE(after, before);
    QVERIFY(m_messages.isEmpty());
}

void TestLocalSide::rename_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("expected");
    // QDir::Name sorts with case, so ".hidden", "100%", "Alpha" and "B.bin" come before the
    // lowercase names.
    const QStringList untouched = {".hidden", "100%", "Alpha",        "B.bin",
                                   "a.txt",   "beta", "link-to-alpha"};
    QTest::newRow("file") << "a.txt"
                          << "c.txt" << QStringList{".hidden", "100%",  "Alpha",        "B.bin",
                                                    "beta",    "c.txt", "link-to-alpha"};
    QTest::newRow("folder") << "beta"
                            << "gamma" << QStringList{".hidden", "100%",  "Alpha",        "B.bin",
                                                      "a.txt",   "gamma", "link-to-alpha"};
    QTest::newRow("unchanged") << "a.txt"
                               << "a.txt" << untouched;
    // Renames onto an existing file or folder, or into another folder, leave the disk as it was.
    QTest::newRow("onto existing file") << "a.txt"
                                        << "B.bin" << untouched;
    QTest::newRow("onto existing folder") << "beta"
                                          << "Alpha" << untouched;
    QTest::newRow("into another folder") << "a.txt"
                                         << "Alpha/a.txt" << untouched;
}

void TestLocalSide::rename() {
    QFETCH(QString, row);
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);
    // Starting the edit on a row stores that row's name bytes in m_szOldLocalName for the rename.
    m_pView->m_pLocalList->EditLabel(RowOf(*m_pView, row));
    QCOMPARE(m_pView->m_szOldLocalName, row.toUtf8());
    FinishEdit(*m_pView, typed, Qt::Key_Return);
    QCOMPARE(QDir(m_strBase).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                       QDir::Name),
             expected);
    // B.bin still has its one byte, so renaming a.txt onto it did not overwrite it.
    QCOMPARE(QFile(m_strBase + "/B.bin").size(), 1);
    QVERIFY(m_pView->m_szOldLocalName.isEmpty());
    // Every expected list ends with "link-to-alpha", so this checks that the list still shows the
    // entries after the edit.
    QVERIFY(RowNames(*m_pView).contains(expected.last()));
}

void TestLocalSide::rootRowCannotBeEdited() {
    // The root row opens no editor, and a later new-folder edit still works.
    m_pView->m_pLocalList->EditLabel(RowOf(*m_pView, "/"));
    QVERIFY(!m_pView->m_pLocalList->findChild<QLineEdit*>());
    m_pView->OnLocalNewFolder();
    QVERIFY(m_pView->m_pLocalList->findChild<QLineEdit*>());
    FinishEdit(*m_pView, "after", Qt::Key_Return);
    QVERIFY(QFileInfo(m_strBase + "/after").isDir());
}

void TestLocalSide::deletesFilesAndEmptyFolders() {
    // The selection mixes a file, a non-empty folder, an empty folder, the parent row and a root;
    // only the file and the empty folder go, Alpha gives one message, and ".." and "/" are skipped
    // without one.
    Select(*m_pView, {"a.txt", "Alpha", "beta", "..", "/"});
    m_pView->OnLocalDelete();
    QCOMPARE(m_messages, QStringList{"Couldn't delete directory " + m_strBase +
                                     "/Alpha! Directory must be empty before deleting."});
    QVERIFY(!QFile::exists(m_strBase + "/a.txt"));
    QVERIFY(!QFile::exists(m_strBase + "/beta"));
    QVERIFY(QFileInfo(m_strBase + "/Alpha/inner").isDir());
    QVERIFY(!RowNames(*m_pView).contains("a.txt"));
    QVERIFY(RowNames(*m_pView).contains("Alpha"));
}

void TestLocalSide::deleteWithNothingSelectedDoesNothing() {
    MakeFile(m_strBase + "/new-on-disk");
    m_pView->m_pLocalList->clearSelection();
    m_pView->OnLocalDelete();
    // With nothing selected the list is not refilled, so a file made on disk beforehand does not
    // show up.
    QVERIFY(!RowNames(*m_pView).contains("new-on-disk"));
    QVERIFY(m_messages.isEmpty());
}

void TestLocalSide::rootsFromMounts() {
    // Lines in /proc/mounts form: device, mount point, type, options; "\040" is the octal escape
    // for a space.
    const std::string mounts = "/dev/vda / ext4 rw 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "/dev/sdb1 /media/anna/USB\\040STICK vfat rw 0 0\n"
                               "/dev/sr0 /run/media/anna/CDROM iso9660 ro 0 0\n"
                               "server:/export /mnt/nas nfs4 rw 0 0\n"
                               "/dev/loop0 /mnt/image udf ro 0 0\n"
                               "tmpfs /mnt tmpfs rw 0 0\n";
    // The second argument is the home folder, which appears as a fixed root right after "/".
    const std::vector<LocalRoot> roots = LocalRootsFromMounts(mounts, "/home/anna");
    QStringList paths;
    QList<int> kinds;
    for (const LocalRoot& root : roots) {
        paths << root.m_strPath;
        kinds << root.m_nKind;
    }
    // The proc and tmpfs mounts are dropped, escapes are decoded, and the remaining paths follow
    // "/" and home in path order; vfat counts as removable, iso9660 and udf as CD-ROM, and nfs4 as
    // fixed.
    QCOMPARE(paths, (QStringList{"/", "/home/anna", "/media/anna/USB STICK", "/mnt/image",
                                 "/mnt/nas", "/run/media/anna/CDROM"}));
    QCOMPARE(kinds, (QList<int>{LocalRoot::Fixed, LocalRoot::Fixed, LocalRoot::Removable,
                                LocalRoot::CdRom, LocalRoot::Fixed, LocalRoot::CdRom}));
}

void TestLocalSide::pathTextKeepsBytes_data() {
    // The path bytes must survive the trip through the text form unchanged; the shown column is
    // what Utf8ForDisplay makes of them.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("/tmp/a b") << "/tmp/a b";
    QTest::newRow("UTF-8") << QByteArray("/tmp/caf\xc3\xa9") << "/tmp/caf\u00e9";
    // A single invalid byte and a properly encoded U+FFFD look the same on screen, yet each must
    // return to its own bytes.
    QTest::newRow("Latin-1 byte") << QByteArray("/tmp/caf\xe9") << "/tmp/caf\ufffd";
    QTest::newRow("real U+FFFD") << QByteArray("/tmp/caf\xef\xbf\xbd") << "/tmp/caf\ufffd";
    // Each byte of an encoded surrogate becomes its own U+FFFD, three in all.
    QTest::newRow("encoded surrogate") << QByteArray("x\xed\xb3\xa9") << "x\ufffd\ufffd\ufffd";
    QTest::newRow("U+10080, a pair ending in DC80")
        << QByteArray("x\xf0\x90\x82\x80") << QString::fromUcs4(U"x\U00010080");
    QTest::newRow("pair then Latin-1 byte")
        << QByteArray("\xf0\x90\x82\x80\xe9") << QString::fromUcs4(U"\U00010080\ufffd");
    // A four-byte sequence that is cut short shows one U+FFFD for each byte that is present.
    QTest::newRow("cut sequence") << QByteArray("x\xf0\x90\x82") << "x\ufffd\ufffd\ufffd";
    QTest::newRow("overlong slash") << QByteArray("x\xc0\xaf") << "x\ufffd\ufffd";
    QTest::newRow("byte order mark first")
        << QByteArray("\xef\xbb\xbfx") << QStringLiteral("\ufeffx");
    QTest::newRow("every high byte")
        << QByteArray("\x80\xbf\xc0\xc1\xf5\xff") << QString(6, QChar(0xFFFD));
}

void TestLocalSide::pathTextKeepsBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    // Only the round trip back to bytes is checked; the text form itself is not compared.
    const QString text = LocalPathText(bytes);
    QCOMPARE(LocalPathBytes(text), bytes);
    QCOMPARE(Utf8ForDisplay(bytes), shown);
}

void TestLocalSide::namesThatAreNotUtf8() {
    // The base as bytes, so byte names can be joined to it directly.
    const QByteArray base = QFile::encodeName(m_strBase);
    const QByteArray folder = "d\xe9p\xf4t";
    const QByteArray latin1 = "caf\xe9";
    const QByteArray replacement = "caf\xef\xbf\xbd"; // shows the same as latin1
    QCOMPARE(::mkdir(base + '/' + folder, 0755), 0);
    MakeFileBytes(base + '/' + folder + "/inner\xff");
    MakeFileBytes(base + '/' + folder + "/r\xe9sum\xe9");
    QCOMPARE(::mkdir(base + "/empt\xff", 0755), 0);
    MakeFileBytes(base + '/' + latin1);
    // Two files whose bytes differ but whose displayed names are the same.
    MakeFileBytes(base + '/' + replacement);
    m_pView->RefreshLocalList();
    QCOMPARE(m_pView->m_pLocalItems->CellText(RowOfBytes(*m_pView, latin1), COL_NAME),
             QStringLiteral("caf\ufffd"));
    QCOMPARE(m_pView->m_pLocalItems->CellText(RowOfBytes(*m_pView, replacement), COL_NAME),
             QStringLiteral("caf\ufffd"));

    // Delete acts on the row's own bytes, not on the file whose name shows the same.
    SelectBytes(*m_pView, {latin1, "empt\xff"});
    m_pView->OnLocalDelete();
    QVERIFY(!ExistsBytes(base + '/' + latin1));
    QVERIFY(!ExistsBytes(base + "/empt\xff"));
    // The file that only looks like the deleted one is still there.
    QVERIFY(ExistsBytes(base + '/' + replacement));
    // The deleted file's row is gone from the refilled list.
    QCOMPARE(RowOfBytes(*m_pView, latin1), -1);

    // Entering the folder.
    SelectBytes(*m_pView, {folder});
    m_pView->OnLocalDblClk();
    // The text stored in m_strLocalDir gives back the exact folder bytes.
    QCOMPARE(LocalPathBytes(m_pView->m_strLocalDir), base + '/' + folder);
    QCOMPARE(CurrentDirectoryBytes(), base + '/' + folder);
    // The box shows the display form, with U+FFFD for each invalid byte.
    QCOMPARE(m_pView->m_pLocalDirBox->currentText(), m_strBase + "/d\ufffdp\ufffdt");
    QVERIFY(RowOfBytes(*m_pView, "inner\xff") >= 0);

    // Renaming and deleting inside it.
    m_pView->m_pLocalList->EditLabel(RowOfBytes(*m_pView, "r\xe9sum\xe9"));
    // The old name is kept as raw bytes, not as its display text.
    QCOMPARE(m_pView->m_szOldLocalName, QByteArray("r\xe9sum\xe9"));
    FinishEdit(*m_pView, "resume.txt", Qt::Key_Return);
    QVERIFY(ExistsBytes(base + '/' + folder + "/resume.txt"));
    QVERIFY(!ExistsBytes(base + '/' + folder + "/r\xe9sum\xe9"));
    SelectBytes(*m_pView, {"inner\xff"});
    m_pView->OnLocalDelete();
    QVERIFY(!ExistsBytes(base + '/' + folder + "/inner\xff"));
    QVERIFY(m_messages.isEmpty());

    // Up again, back in through the directory box, then the folder is renamed and, emptied,
    // deleted.
    SelectBytes(*m_pView, {".."});
    m_pView->OnLocalDblClk();
    QCOMPARE(CurrentDirectoryBytes(), base);
    // The box item's data holds the raw path bytes, found with findData, so picking the entry
    // enters the byte-exact folder again.
    m_pView->m_pLocalDirBox->setCurrentIndex(
        m_pView->m_pLocalDirBox->findData(base + '/' + folder));
    m_pView->OnLocalDirChange();
    QCOMPARE(CurrentDirectoryBytes(), base + '/' + folder);
    QVERIFY(RowOfBytes(*m_pView, "resume.txt") >= 0);
    // The file is removed outside the view, so the folder can later be deleted as empty.
    QVERIFY(::unlink(base + '/' + folder + "/resume.txt") == 0);
    SelectBytes(*m_pView, {".."});
    m_pView->OnLocalDblClk();
    m_pView->m_pLocalList->EditLabel(RowOfBytes(*m_pView, folder));
    FinishEdit(*m_pView, "d\ufffdp\ufffdt", Qt::Key_Return); // the shown name, left as it is
    QVERIFY(ExistsBytes(base + '/' + folder));
    // Typing back the displayed name is not a rename: nothing appears under the U+FFFD bytes.
    QVERIFY(!ExistsBytes(base + "/d\xef\xbf\xbdp\xef\xbf\xbdt"));
    m_pView->m_pLocalList->EditLabel(RowOfBytes(*m_pView, folder));
    FinishEdit(*m_pView, "depot", Qt::Key_Return);
    QVERIFY(!ExistsBytes(base + '/' + folder));
    QVERIFY(QFileInfo(m_strBase + "/depot").isDir());
    SelectBytes(*m_pView, {"depot"});
    m_pView->OnLocalDelete();
    QVERIFY(!ExistsBytes(base + "/depot"));
    // At the end the look-alike file from the start is still present.
    QVERIFY(ExistsBytes(base + '/' + replacement));
    QVERIFY(m_messages.isEmpty());
}

void TestLocalSide::keysAndContextMenu_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("trigger"); // keys, or "menu:" and the entry's text
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("argument");
    // Each row gives the start folder, the trigger, the row to select first, the kind of effect to
    // check, and its argument.
    const struct {
        const char* name;
        const char* start;
        const char* trigger;
        const char* row;
        const char* effect;
        const char* argument;
    } rows[] = {
        {"Enter opens a folder", "", "Return", "Alpha", "directory", "/Alpha"},
        {"keypad Enter opens a folder", "", "Enter", "Alpha", "directory", "/Alpha"},
        {"Open opens a folder", "", "menu:Open", "Alpha", "directory", "/Alpha"},
        {"Backspace goes up", "/Alpha", "Backspace", "inner", "directory", ""},
        {"Up goes up", "/Alpha", "menu:Up", "", "directory", ""},
        {"F5 refreshes", "", "F5", "a.txt", "listed", "late.txt"},
        {"Refresh refreshes", "", "menu:Refresh", "", "listed", "late.txt"},
        {"Delete deletes", "", "Del", "a.txt", "deleted", "a.txt"},
        {"Delete entry deletes", "", "menu:Delete", "a.txt", "deleted", "a.txt"},
        {"F2 renames", "", "F2", "a.txt", "renamed", "a.txt"},
        {"Rename renames", "", "menu:Rename", "B.bin", "renamed", "B.bin"},
        {"New Folder makes one", "", "menu:New Folder", "", "folder made", "fresh"},
        {"Ctrl+A selects all", "", "Ctrl+A", "a.txt", "all selected", ""},
        {"Select All selects all", "", "menu:Select All", "", "all selected", ""},
    };
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.start << row.trigger << row.row << row.effect
                                << row.argument;
}

void TestLocalSide::keysAndContextMenu() {
    QFETCH(QString, start);
    QFETCH(QString, trigger);
    QFETCH(QString, row);
    QFETCH(QString, effect);
    QFETCH(QString, argument);
    CFileListView* list = m_pView->m_pLocalList;
    m_pView->m_strLocalDir = m_strBase + start;
    m_pView->RefreshLocalList();
    // late.txt is made after the listing, so only a refresh can show it.
    MakeFile(m_strBase + "/late.txt");
    // Keys reach the list only when the window is active and the list has focus.
    m_pView->show();
    QVERIFY(QTest::qWaitForWindowActive(m_pView));
    list->setFocus();
    list->clearSelection();
    if (!row.isEmpty())
        Select(*m_pView, {row});
    // The user confirms a question with Enter.
    MessageBoxDriver confirm([](QMessageBox* box) { AnswerBox(box, "Return"); });
    // Sends the key sequence, or opens the context menu and picks the entry named after "menu:".
    TriggerListAction(list, trigger);

    if (effect == "directory") {
        QCOMPARE(m_pView->m_strLocalDir, m_strBase + argument);
    } else if (effect == "listed") {
        QVERIFY(RowNames(*m_pView).contains(argument));
    } else if (effect == "deleted") {
        QVERIFY(!QFile::exists(m_strBase + "/" + argument));
        QVERIFY(!RowNames(*m_pView).contains(argument));
    } else if (effect == "renamed") {
        // F2 and Rename only open the editor; finishing the edit here does the rename.
        FinishEdit(*m_pView, "renamed", Qt::Key_Return);
        QVERIFY(!QFile::exists(m_strBase + "/" + argument));
        QVERIFY(QFileInfo(m_strBase + "/renamed").isFile());
    } else if (effect == "folder made") {
        FinishEdit(*m_pView, argument, Qt::Key_Return);
        QVERIFY(QFileInfo(m_strBase + "/" + argument).isDir());
    } else {
        // Select All takes every row, ".." and the root rows included.
        QCOMPARE(list->SelectedRows().size(), m_pView->m_pLocalItems->rowCount());
    }
    QVERIFY(m_messages.isEmpty());
}

void TestLocalSide::deleteByKeyOrMenuAsks_data() {
    QTest::addColumn<QString>("trigger"); // keys, "menu:" and the entry's text, or the button
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("question"); // none when nothing is asked
    QTest::addColumn<QStringList>("deleted");
    // Each row gives the trigger, the rows to select, the answer to a question, the one question
    // expected, and the names that must be gone afterwards.
    QTest::newRow("Delete, Enter deletes") << "Del" << QStringList{"a.txt"} << "Return"
                                           << "Delete 1 file?" << QStringList{"a.txt"};
    QTest::newRow("Delete entry, Yes deletes")
        << "menu:Delete" << QStringList{"a.txt", "beta"} << "Yes"
        << "Delete 1 file and 1 folder?" << QStringList{"a.txt", "beta"};
    QTest::newRow("Delete, No keeps") << "Del" << QStringList{"beta"} << "No"
                                      << "Delete 1 folder?" << QStringList{};
    QTest::newRow("Delete entry, Escape keeps")
        << "menu:Delete" << QStringList{"a.txt", "B.bin"} << "Escape"
        << "Delete 2 files?" << QStringList{};
    // Drive rows and ".." are never deleted, so they are not counted; a link to a folder is a
    // folder row.
    QTest::newRow("Ctrl+A and Delete ask once, No keeps all")
        << "Ctrl+A, Del" << QStringList{} << "No"
        << "Delete 3 files and 4 folders?" << QStringList{};
    QTest::newRow("Delete with only rows it keeps asks nothing")
        << "Del" << QStringList{"..", "/"} << ""
        << "" << QStringList{};
    // The delete button deletes without asking.
    QTest::newRow("button asks nothing") << "button" << QStringList{"a.txt", "beta"} << ""
                                         << "" << QStringList{"a.txt", "beta"};
}

void TestLocalSide::deleteByKeyOrMenuAsks() {
    QFETCH(QString, trigger);
    QFETCH(QStringList, selected);
    QFETCH(QString, answer);
    QFETCH(QString, question);
    QFETCH(QStringList, deleted);
    // Snapshot of the entries before the delete, so the deleted names can be removed from it and
    // compared.
    const QStringList before = QDir(m_strBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                         QDir::Hidden | QDir::System);
    m_pView->show();
    QVERIFY(QTest::qWaitForWindowActive(m_pView));
    m_pView->m_pLocalList->setFocus();
    Select(*m_pView, selected);
    // Fires the trigger, answers any question box with the answer, and returns the text of each
    // question asked.
    const QStringList asked =
        DeleteSelection(m_pView->m_pLocalList, m_pView->m_pLocalDelete, trigger, answer);
    QCOMPARE(asked, question.isEmpty() ? QStringList() : QStringList{question});
    QStringList expected = before;
    for (const QString& name : deleted)
        expected.removeAll(name);
    QCOMPARE(QDir(m_strBase).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                       QDir::System),
             expected);
    QVERIFY(m_messages.isEmpty());
}

void TestLocalSide::deleteFindsRowsAgainByName_data() {
    QTest::addColumn<QString>("trigger");
    QTest::newRow("list refilled while an error shows") << "button";
    QTest::newRow("list refilled while the question shows") << "Del";
}

// A box runs the event loop, and a refill meanwhile (as the end of a transfer makes one) moves
// the rows: a file that sorts before the selected ones appears.
void TestLocalSide::deleteFindsRowsAgainByName() {
    QFETCH(QString, trigger);
    m_pView->show();
    QVERIFY(QTest::qWaitForWindowActive(m_pView));
    m_pView->m_pLocalList->setFocus();
    Select(*m_pView, {"Alpha", "a.txt", "B.bin"});
    bool refilled = false;
    // Runs only once: it makes 0.txt, which sorts before the selected rows, and refills the list,
    // so the row positions from before the box move down by one.
    const auto refill = [this, &refilled] {
        if (refilled)
            return;
        refilled = true;
        MakeFile(m_strBase + "/0.txt");
        m_pView->RefreshLocalList();
    };
    // With the button, which asks nothing, the error about Alpha is the box during which the
    // refill happens.
    SetMessageBoxHandler([&](const QString& text, const QString&) {
        m_messages << text;
        refill();
    });
    // With Del, the refill happens while the question shows, and the question is then confirmed.
    MessageBoxDriver driver([&](QMessageBox* box) {
        refill();
        AnswerBox(box, "Return");
    });
    if (trigger == "button")
        m_pView->m_pLocalDelete->click();
    else
        TriggerListAction(m_pView->m_pLocalList, trigger);
    QVERIFY(refilled);
    QVERIFY(QFile::exists(m_strBase + "/0.txt"));
    // a.txt and B.bin are deleted and 0.txt is kept, so the rows were found again by name after
    // the refill.
    QVERIFY(!QFile::exists(m_strBase + "/a.txt"));
    QVERIFY(!QFile::exists(m_strBase + "/B.bin"));
    QVERIFY(QFileInfo(m_strBase + "/Alpha/inner").isDir());
    QCOMPARE(m_messages, QStringList{"Couldn't delete directory " + m_strBase +
                                     "/Alpha! Directory must be empty before deleting."});
}

// The message about a directory that cannot be entered runs the event loop; a refill meanwhile
// must not meet a list half filled.
void TestLocalSide::refillWhileFallbackMessageShows() {
    bool refilled = false;
    SetMessageBoxHandler([&](const QString& text, const QString&) {
        m_messages << text;
        if (refilled)
            return;
        refilled = true;
        // Starts a second refresh from inside the message that the outer refresh is still showing.
        m_pView->RefreshLocalList();
    });
    m_pView->m_strLocalDir = m_strBase + "/gone";
    m_pView->RefreshLocalList();
    QVERIFY(refilled);
    QCOMPARE(m_pView->m_strLocalDir, QDir::homePath());
    QVERIFY(!m_messages.isEmpty());
    // The message may appear more than once, but each time it must be the fallback text.
    for (const QString& message : std::as_const(m_messages))
        QCOMPARE(message, "Couldn't change directory - defaulting to " + QDir::homePath());
    const QStringList names = RowNames(*m_pView);
    // No name appears twice and there is exactly one "/" row, so the nested fill left no rows from
    // the other fill behind.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), names.size());
    QCOMPARE(names.count("/"), 1);
}

// A walk lists a folder before what it holds, by name; a link to a file is the file, a link to
// a folder (here one that leads back up) is told and not followed, a pipe is no file.
void TestLocalSide::walksFoldersWithoutFollowingLinks() {
    QTemporaryDir dir;
    const QDir base(dir.path());
    QVERIFY(base.mkpath("top/b-folder/inner") && base.mkpath("top/a-empty"));
    QVERIFY(WriteFile(base.filePath("top/b-folder/inner/deep.bin"), "deep"));
    QVERIFY(WriteFile(base.filePath("top/c.txt"), "twelve bytes"));
    // The relative target "c.txt" resolves inside top, making d-link a link to a file.
    QVERIFY(QFile::link("c.txt", base.filePath("top/d-link")));
    // "up" points back to b-folder's parent, a loop if the walk followed it.
    QVERIFY(QFile::link("..", base.filePath("top/b-folder/up")));
    // mkfifo creates a named pipe, which the walk must report as not a file.
    QVERIFY(::mkfifo(QFile::encodeName(base.filePath("top/e-pipe")).constData(), 0600) == 0);
    QStringList walked;
    for (const LocalWalkEntry& entry :
         WalkLocalFolder(QFile::encodeName(base.filePath("top")), "top")) {
        walked << QString::number(int(entry.m_kind)) + ' ' +
                      QString::fromUtf8(entry.m_strRelative) + ' ' + QString::number(entry.m_nSize);
        QCOMPARE(entry.m_strPath, QFile::encodeName(base.filePath(entry.m_strRelative)));
    }
    using Kind = LocalWalkEntry::Kind;
    const auto line = [](Kind kind, const char* path, int size) {
        return QString::number(int(kind)) + ' ' + path + ' ' + QString::number(size);
    };
    QCOMPARE(walked,
             (QStringList{
                 line(Kind::Folder, "top", 0), line(Kind::Folder, "top/a-empty", 0),
                 line(Kind::Folder, "top/b-folder", 0), line(Kind::Folder, "top/b-folder/inner", 0),
                 line(Kind::File, "top/b-folder/inner/deep.bin", 4),
                 line(Kind::LinkToFolder, "top/b-folder/up", 0), line(Kind::File, "top/c.txt", 12),
                 line(Kind::File, "top/d-link", 12), line(Kind::NotAFile, "top/e-pipe", 0)}));
}

QTEST_MAIN(TestLocalSide)
#include "tst_local_side.moc"
