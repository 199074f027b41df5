/*
 * End-to-end tests of the two file lists in the main window, each run against a real FTP server
 * process started for that test and a fresh temporary local folder. init clears the stored
 * settings and makes a new local folder and window before every test, and cleanup destroys the
 * window before deleting the folder it showed. Each test logs in through LogIn, which waits until
 * the window is active, then drives the lists with key sequences, context-menu actions or the
 * view's slots. The results are read back through the helpers above the class, which read the list
 * models' cell text, tooltips and background roles. Waits on IsBusy keep one server round trip
 * from starting before the previous one has finished.
 */
#include "context_menu.h"
#include "file_bytes.h"
#include "ftp_server_process.h"
#include "list_rows.h"
#include "logged_in_window.h"
#include "view_log.h"

#include "filelist/file_list_model.h"
#include "filelist/file_list_view.h"
#include "filelist/list_filter_field.h"
#include "platform/settings.h"
#include "session/main_view.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Server options that turn off the MLST and MLSD features, so the client has only LIST for reading
// folders; each option goes in as a --without pair.
const QStringList LIST_ONLY = {"--without", "MLST", "--without", "MLSD"};

// Reads the name column of every model row in model order, whether the view shows the row or not;
// MarkOf depends on this order matching the model's row numbers.
QStringList AllNames(const CFileListModel* model) {
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->CellText(row, COL_NAME);
    return names;
}

// The names of the rows the list shows, in its order.
QStringList ShownNames(const CFileListView* list) {
    // The rows counted are the model's own, each tested with IsRowShown, so a row hidden by the
    // filter is skipped but the order of the rest is kept.
    const auto* model = static_cast<const CFileListModel*>(list->model());
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (list->IsRowShown(row))
            names << model->CellText(row, COL_NAME);
    }
    return names;
}

QStringList SelectedNames(const CFileListView* list) {
    const auto* model = static_cast<const CFileListModel*>(list->model());
    QStringList names;
    // SelectedRows gives model row numbers, so each one maps straight to a name through CellText,
    // in the order SelectedRows returns them.
    for (const int row : list->SelectedRows())
        names << model->CellText(row, COL_NAME);
    return names;
}

// The plain files of a folder, by name.
QStringList FilesIn(const QString& folder) {
    // QDir::Files leaves folders and the dot entries out, and QDir::Hidden keeps dot files in, so
    // the result is every plain file of the folder sorted by name.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// What the comparison says about the row of this name: its tooltip.
QString MarkOf(const CFileListModel* model, const QString& name) {
    // A name with no row gives a placeholder text instead of reading an invalid index, so a
    // failing comparison shows what went wrong; an unmarked row gives an empty tooltip, which the
    // tests compare with QString().
    const int row = AllNames(model).indexOf(name);
    return row < 0 ? QStringLiteral("<no row>")
                   : model->index(row, COL_NAME).data(Qt::ToolTipRole).toString();
}

bool WriteFileAt(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
    QFile file(path);
    // The bytes are written first and the file is then opened read-write, since setFileTime works
    // only on an open file; the && chain stops at the first step that fails and returns false.
    return WriteFile(path, bytes) && file.open(QIODevice::ReadWrite) &&
           file.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

class TestPanes : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hiddenEntriesFollowTheSetting_data();
    void hiddenEntriesFollowTheSetting();
    void refusedListOptionFallsBackOnce();
    void selectAllTransfersOnlyFilteredRows_data();
    void selectAllTransfersOnlyFilteredRows();
    void compareMarksBothLists();

private:
    // Logs in at the server root with the temporary folder as the local side, then shows the
    // window and waits until it is active, because the key sequences and focus checks in the tests
    // need an active window. Returns null when either step fails, so the caller's QVERIFY stops
    // the test there.
    CMainView* LogIn(const FtpServerProcess& server) {
        CMainView* view = m_pWindow->LogIn(server.Port(), "/", m_pLocal->path());
        if (!view)
            return nullptr;
        view->window()->show();
        return QTest::qWaitForWindowActive(view->window()) ? view : nullptr;
    }

    // Made in init and deleted in cleanup after the window, so the window never outlives the local
    // folder it shows.
    QTemporaryDir* m_pLocal = nullptr;
    std::unique_ptr<LoggedInWindow> m_pWindow;
};

void TestPanes::init() {
    // Settings outlive a test, so each one starts from none; without this the hidden-files setting
    // of one data row would carry into the next.
    CSettings().clear();
    m_pLocal = new QTemporaryDir;
    m_pWindow = std::make_unique<LoggedInWindow>();
}

void TestPanes::cleanup() {
    // The window goes first, while its local folder still exists.
    m_pWindow.reset();
    delete m_pLocal;
}

// Rows vary whether the server offers MLSD, which list gets the action and how it is triggered;
// listAll says whether the server should then receive LIST -a, which happens only when LIST is the
// listing command.
void TestPanes::hiddenEntriesFollowTheSetting_data() {
    QTest::addColumn<QStringList>("serverOptions");
    QTest::addColumn<bool>("remoteList");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("listAll");
    QTest::newRow("MLSD, the remote list's menu")
        << QStringList() << true << "menu:Show hidden files" << false;
    QTest::newRow("LIST, Ctrl+H in the local list") << LIST_ONLY << false << "Ctrl+H" << true;
    QTest::newRow("LIST, Ctrl+H in the remote list") << LIST_ONLY << true << "Ctrl+H" << true;
}

// Dot entries show on both sides while the setting is on, which is kept in the settings; LIST
// asks for them with -a (pyftpdlib takes the option and lists them either way).
void TestPanes::hiddenEntriesFollowTheSetting() {
    QFETCH(QStringList, serverOptions);
    QFETCH(bool, remoteList);
    QFETCH(QString, trigger);
    QFETCH(bool, listAll);
    FtpServerProcess server;
    server.AddOptions(serverOptions);
    QVERIFY(server.Start());
    // Each side gets one dot file, one dot folder and at least one ordinary entry, so hidden and
    // visible entries can be told apart on both lists.
    const QDir root(server.Root());
    QVERIFY(WriteFile(root.filePath(".htaccess"), "deny") &&
            WriteFile(root.filePath("index.html"), "<p>") && root.mkpath(".git"));
    const QDir local(m_pLocal->path());
    QVERIFY(WriteFile(local.filePath(".env"), "A=1") && WriteFile(local.filePath("app.py"), "1") &&
            local.mkpath(".cache") && local.mkpath("src"));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    // With the setting off, the remote list holds only the parent entry and index.html; .git and
    // .htaccess are left out.
    const QStringList shownOff = {"..", "index.html"};
    QCOMPARE(AllNames(view->m_pRemoteItems), shownOff);
    QVERIFY(!AllNames(view->m_pLocalItems).contains(".env"));
    QVERIFY(!AllNames(view->m_pLocalItems).contains(".cache"));
    QVERIFY(AllNames(view->m_pLocalItems).contains("app.py"));
    // Nothing has asked the server for dot entries yet.
    QVERIFY(!server.Commands().contains("LIST -a"));

    // The action goes to one list only, yet the checks below look at both, since the setting
    // covers both sides.
    CFileListView* list = remoteList ? view->m_pRemoteList : view->m_pLocalList;
    list->setFocus();
    TriggerListAction(list, trigger);
    // QTRY_COMPARE because turning the setting on makes the remote list be read again over the
    // connection, which takes a round trip.
    QTRY_COMPARE(AllNames(view->m_pRemoteItems),
                 (QStringList{"..", ".git", ".htaccess", "index.html"}));
    const QStringList localOn = AllNames(view->m_pLocalItems);
    QVERIFY2(localOn.contains(".env") && localOn.contains(".cache") && localOn.contains("..") &&
                 localOn.contains("src"),
             qPrintable(localOn.join(", ")));
    QVERIFY(view->m_pShowHidden->isChecked());
    // The setting is stored as an integer under Options/Show Hidden Files: 1 while on and, as
    // checked at the end, 0 once off again.
    QCOMPARE(CSettings().value("Options/Show Hidden Files").toInt(), 1);
    QCOMPARE(server.Commands().contains("LIST -a"), listAll);
    // Only LIST is sent with -a; MLSD never is, even while the setting is on.
    QVERIFY(!server.Commands().contains("MLSD -a"));

    // The second toggle waits until the listing from the first one is done, so the view is idle
    // when it is triggered.
    QTRY_VERIFY(!view->IsBusy());
    list->setFocus();
    TriggerListAction(list, trigger);
    // The same action a second time turns the setting off and brings back the first listing.
    QTRY_COMPARE(AllNames(view->m_pRemoteItems), shownOff);
    QVERIFY(!AllNames(view->m_pLocalItems).contains(".env"));
    QCOMPARE(CSettings().value("Options/Show Hidden Files").toInt(), 0);
}

// A server that refuses LIST's option is listed with plain LIST, at once and from then on; the
// log says so once.
void TestPanes::refusedListOptionFallsBackOnce() {
    // Hidden files are on before login, so the very first listing already asks for LIST -a.
    CSettings().setValue("Options/Show Hidden Files", 1);
    FtpServerProcess server;
    // The server refuses LIST with any option and offers neither MLST nor MLSD.
    server.AddOptions(LIST_ONLY + QStringList{"--refuse-list-options"});
    QVERIFY(server.Start());
    QVERIFY(WriteFile(QDir(server.Root()).filePath(".profile"), "x") &&
            WriteFile(QDir(server.Root()).filePath("data.csv"), "1,2"));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    // .profile appears even though the listing that succeeded was plain LIST, because this server
    // lists dot entries either way.
    QCOMPARE(AllNames(view->m_pRemoteItems), (QStringList{"..", ".profile", "data.csv"}));
    view->OnRemoteRefresh();
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(AllNames(view->m_pRemoteItems), (QStringList{"..", ".profile", "data.csv"}));
    const QStringList lists = Matching(server.Commands(), "LIST");
    // Worked through: the login sends LIST -a, which is refused, then plain LIST at once; the
    // refresh sends plain LIST straight away without trying -a again, giving three LIST commands
    // in this order.
    QCOMPARE(lists, (QStringList{"LIST -a", "LIST", "LIST"}));
    const QStringList log = LogLines(view);
    // The refusal is logged once, at login, and not again on the refresh.
    QCOMPARE(log.filter("LIST -a refused").size(), 1);
}

void TestPanes::selectAllTransfersOnlyFilteredRows_data() {
    // retrieve copies from the server into the local folder through the remote list and filter;
    // send copies the other way through the local ones.
    QTest::addColumn<bool>("retrieve");
    QTest::newRow("retrieve") << true;
    QTest::newRow("send") << false;
}

// A filter typed after Ctrl+F narrows the list, unselects what it hides, and Ctrl+A then takes
// only the rows shown into the transfer. The filter stays when the list is read again; Escape
// clears it.
void TestPanes::selectAllTransfersOnlyFilteredRows() {
    QFETCH(bool, retrieve);
    FtpServerProcess server;
    QVERIFY(server.Start());
    // Source and target swap with the direction, so one test body checks both lists.
    const QString source = retrieve ? server.Root() : m_pLocal->path();
    const QString target = retrieve ? m_pLocal->path() : server.Root();
    // Two names match *.jpg in different letter case, one does not match, and d.jpg.txt holds .jpg
    // only in its middle, so the checks below need a case-blind match on the whole name.
    for (const char* name : {"a.jpg", "B.JPG", "c.txt", "d.jpg.txt"})
        QVERIFY(WriteFile(QDir(source).filePath(name), name));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    CFileListView* list = retrieve ? view->m_pRemoteList : view->m_pLocalList;
    CListFilterField* filter = retrieve ? view->m_pRemoteFilter : view->m_pLocalFilter;
    // c.txt is selected first, so the test can see the filter unselect a row it hides.
    if (retrieve)
        SelectRemote(view, {"c.txt"});
    else
        SelectLocal(view, {"c.txt"});
    QCOMPARE(SelectedNames(list), QStringList{"c.txt"});

    list->setFocus();
    QTest::keySequence(list, QKeySequence(Qt::CTRL | Qt::Key_F));
    // Ctrl+F moves focus to the filter field of the same list, and keyClicks then types into it.
    QTRY_COMPARE(QApplication::focusWidget(), filter);
    QTest::keyClicks(filter, "*.jpg");
    const QStringList shown = ShownNames(list);
    // The parent entry stays shown through the filter, and both .jpg files are shown whatever
    // their case.
    QVERIFY2(shown.contains("a.jpg") && shown.contains("B.JPG") && shown.contains("..") &&
                 !shown.contains("c.txt") && !shown.contains("d.jpg.txt"),
             qPrintable(shown.join(", ")));
    QVERIFY(SelectedNames(list).isEmpty());

    list->setFocus();
    // Focus goes back to the list first, so Ctrl+A selects rows instead of the filter field's
    // text.
    TriggerListAction(list, "Ctrl+A");
    QVERIFY(SelectedNames(list).contains("a.jpg"));
    QVERIFY(!SelectedNames(list).contains("c.txt"));
    if (retrieve)
        view->OnRetrieve();
    else
        view->OnSend();
    QTRY_VERIFY(!view->IsBusy());
    // Only the two shown files arrive at the target; the expected order is FilesIn's sort by name.
    QTRY_COMPARE(FilesIn(target), (QStringList{"B.JPG", "a.jpg"}));

    if (retrieve)
        view->OnRemoteRefresh();
    else
        view->OnLocalRefresh();
    QTRY_VERIFY(!view->IsBusy());
    // Read again, the list still applies the filter and shows the same rows as before the
    // transfer.
    QCOMPARE(ShownNames(list), shown);
    // Escape in the filter field empties it and shows every row again, c.txt included.
    QTest::keyClick(filter, Qt::Key_Escape);
    QVERIFY(filter->text().isEmpty());
    QVERIFY(ShownNames(list).contains("c.txt"));
}

// The comparison marks, on both sides, what exists on one side only, what differs in size and
// what is newer, and follows a list read again.
void TestPanes::compareMarksBothLists() {
    FtpServerProcess server;
    QVERIFY(server.Start());
    const QString remote = server.Root();
    const QString local = m_pLocal->path();
    // One fixed modification time for every file, so only the differences set up below tell the
    // two sides apart.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1714564800, Qt::UTC);
    // same.txt and the folder both are alike on the two sides and get no mark.
    for (const QString& side : {remote, local}) {
        QVERIFY(WriteFileAt(QDir(side).filePath("same.txt"), "same", time));
        QVERIFY(QDir(side).mkpath("both"));
    }
    // size.bin differs by 34 bytes at the same time, newer.txt has the same size but is an hour
    // newer locally, and mine.txt, localdir and theirs.txt exist on one side only.
    QVERIFY(WriteFileAt(QDir(local).filePath("size.bin"), QByteArray(1234, 'x'), time));
    QVERIFY(WriteFileAt(QDir(remote).filePath("size.bin"), QByteArray(1200, 'x'), time));
    QVERIFY(WriteFileAt(QDir(local).filePath("newer.txt"), "n", time.addSecs(3600)));
    QVERIFY(WriteFileAt(QDir(remote).filePath("newer.txt"), "n", time));
    QVERIFY(WriteFileAt(QDir(local).filePath("mine.txt"), "m", time));
    QVERIFY(WriteFileAt(QDir(remote).filePath("theirs.txt"), "t", time));
    QVERIFY(QDir(local).mkpath("localdir"));
    CMainView* view = LogIn(server);
    QVERIFY(view);
    // The legend stays hidden until comparison is turned on through the context menu.
    QVERIFY(!view->m_pCompareLegend->isVisible());
    PickFromContextMenu(view->m_pLocalList, "Compare folders");
    QVERIFY(view->m_pCompare->isChecked());
    QVERIFY(view->m_pCompareLegend->isVisible());

    const CFileListModel* mine = view->m_pLocalItems;
    const CFileListModel* theirs = view->m_pRemoteItems;
    QCOMPARE(MarkOf(mine, "same.txt"), QString());
    QCOMPARE(MarkOf(theirs, "same.txt"), QString());
    QCOMPARE(MarkOf(mine, "both"), QString());
    // A size mark gives the own side's size first, with thousands separators: 1,234 vs 1,200 on
    // the local row and the reverse on the remote one.
    QCOMPARE(MarkOf(mine, "size.bin"), QStringLiteral("Size differs: 1,234 vs 1,200 bytes"));
    QCOMPARE(MarkOf(theirs, "size.bin"), QStringLiteral("Size differs: 1,200 vs 1,234 bytes"));
    QCOMPARE(MarkOf(mine, "newer.txt"), QStringLiteral("Newer here"));
    // Only the newer side is marked; the older remote copy has no tooltip.
    QCOMPARE(MarkOf(theirs, "newer.txt"), QString());
    QCOMPARE(MarkOf(mine, "mine.txt"), QStringLiteral("Only here"));
    QCOMPARE(MarkOf(mine, "localdir"), QStringLiteral("Only here"));
    QCOMPARE(MarkOf(theirs, "theirs.txt"), QStringLiteral("Only here"));
    // The parent entry is never marked.
    QCOMPARE(MarkOf(theirs, ".."), QString());
    const int marked = AllNames(mine).indexOf("mine.txt");
    // A marked row has a background brush whose alpha is below 255, while an unmarked row has no
    // background role at all.
    QVERIFY(mine->index(marked, COL_SIZE).data(Qt::BackgroundRole).value<QBrush>().color().alpha() <
            255);
    QVERIFY(!mine->index(AllNames(mine).indexOf("same.txt"), 0).data(Qt::BackgroundRole).isValid());

    // Sorted anew, every mark stays with its own row.
    const QStringList byName = AllNames(mine);
    // Emitting sectionClicked sorts by the modified column as a header click would; the check
    // after it proves the order changed, so the marks that follow must stay with rows, not
    // positions.
    emit view->m_pLocalList->header()->sectionClicked(COL_MODIFIED);
    QVERIFY(AllNames(mine) != byName);
    QCOMPARE(MarkOf(mine, "size.bin"), QStringLiteral("Size differs: 1,234 vs 1,200 bytes"));
    QCOMPARE(MarkOf(mine, "mine.txt"), QStringLiteral("Only here"));
    QCOMPARE(MarkOf(mine, "same.txt"), QString());

    // The same file lands on the server: once its list is read again, it is no longer only here.
    QVERIFY(WriteFileAt(QDir(remote).filePath("mine.txt"), "m", time));
    // mine.txt now exists on the server with the same bytes and time; after the remote list is
    // read again, neither side marks it.
    view->OnRemoteRefresh();
    QTRY_VERIFY(!view->IsBusy());
    QCOMPARE(MarkOf(mine, "mine.txt"), QString());
    QCOMPARE(MarkOf(theirs, "mine.txt"), QString());
    // And a local file grows: read again, it differs.
    QVERIFY(WriteFileAt(QDir(local).filePath("same.txt"), "same!", time));
    // same.txt has grown from 4 to 5 bytes locally; after the local list is read again, the remote
    // row gives its own size first: 4 vs 5.
    view->OnLocalRefresh();
    QCOMPARE(MarkOf(theirs, "same.txt"), QStringLiteral("Size differs: 4 vs 5 bytes"));

    // Triggering the action again turns comparison off, hides the legend and clears the marks.
    view->m_pCompare->trigger();
    QVERIFY(!view->m_pCompareLegend->isVisible());
    QCOMPARE(MarkOf(mine, "size.bin"), QString());
    QCOMPARE(MarkOf(theirs, "theirs.txt"), QString());
}

QTEST_MAIN(TestPanes)
#include "tst_panes_e2e.moc"
