/*
 * Drives the main frame and its view through Qt Test, building a fresh CMainFrame in most tests
 * and finding its controls by their numeric object names. The tests also inspect the settings
 * store, the status panes and the file lists' actions. init runs before each test and clears the
 * stored settings, so each frame starts as on a first run. It also installs a ConnectDialogDriver
 * that cancels the Connect dialog, which opens by itself after start-up. A test that needs other
 * dialog handling, such as startUpState, replaces m_pDriver before it builds its frame.
 */
#include "dialog_driver.h"

#include "app/frame_size.h"
#include "app/main_frame.h"
#include "filelist/file_list_view.h"
#include "platform/settings.h"
#include "session/main_view.h"
#include "session/status_panes.h"
#include "view_log.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QtTest>

namespace {

// Searches the view's descendants for an object whose objectName is the decimal form of id, so
// 1003 looks for "1003". Returns null when none is found or the match is not a Control.
template <class Control> Control* FindControl(const CMainView* view, int id) {
    return view->findChild<Control*>(QString::number(id));
}

// The texts of the entries the list's context menu shows now.
QStringList ContextMenuTexts(const CFileListView* list) {
    // Fills a throwaway menu the same way the list does before showing it, then keeps the visible
    // entries that are not separators, in menu order. Tests therefore compare what a user would
    // see, not every action the list owns.
    QMenu menu;
    list->FillContextMenu(menu);
    QStringList texts;
    for (const QAction* action : menu.actions()) {
        if (action->isVisible() && !action->isSeparator())
            texts << action->text();
    }
    return texts;
}

} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows for the slot of the same
// name, which then runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void formHasEveryControl_data();
    void formHasEveryControl();
    void tabOrderFollowsTheForm();
    void startUpState();
    void statusBarHasThreeFixedPanes();
    void optionsAreRead_data();
    void optionsAreRead();
    void optionsAreWrittenBackOnClose();
    void frameSize_data();
    void frameSize();
    void firstStartKeepsTheFrameSize();
    void windowStateIsKeptAcrossRuns_data();
    void windowStateIsKeptAcrossRuns();
    void contextMenus_data();
    void contextMenus();
    void remoteListActionsWaitForTheServer();

private:
    // Handles the Connect dialog for the current test and counts how often it opened, through
    // Opened().
    std::unique_ptr<ConnectDialogDriver> m_pDriver;
};

// Clearing first keeps values written by one test, such as the options stored by
// optionsAreWrittenBackOnClose, from reaching the next.
void TestMainWindow::init() {
    CSettings().clear();
    // A fresh driver per test also restarts its count of openings at zero.
    m_pDriver = std::make_unique<ConnectDialogDriver>(&ConnectDialogDriver::Cancel);
}

// One row per control, named by its id so a failure points at that control. The text is what the
// user sees: a button's text, a group box's title, or the accessible name for the others.
void TestMainWindow::formHasEveryControl_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    const struct {
        int id;
        const char* kind;
        const char* text;
    } controls[] = {
        {1019, "QPushButton", "Binary"},        {1021, "QPushButton", "Ascii"},
        {1003, "QPushButton", "Refresh"},       {1005, "QPushButton", "New Folder"},
        {1006, "QPushButton", "Delete"},        {1001, "QPushButton", "Connect"},
        {1015, "QComboBox", "Local directory"}, {1016, "QComboBox", "Remote directory"},
        {1010, "QPushButton", "Send->"},        {1009, "QPushButton", "<-Retrieve"},
        {1004, "QPushButton", "Refresh"},       {1008, "QPushButton", "New Folder"},
        {1007, "QPushButton", "Delete"},        {1000, "CLogView", "Log"},
        {1013, "QTreeView", "Local files"},     {1014, "QTreeView", "Remote files"},
        {1017, "QGroupBox", "Local Drive"},     {1018, "QGroupBox", "FTP Server"},
        {1024, "QPushButton", "Auto"},          {1011, "QPushButton", "Exit"},
    };
    for (const auto& control : controls)
        QTest::newRow(QByteArray::number(control.id).constData())
            << control.id << control.kind << control.text;
}

void TestMainWindow::formHasEveryControl() {
    QFETCH(int, id);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    CMainFrame frame;
    QWidget* control = FindControl<QWidget>(frame.View(), id);
    QVERIFY(control);
    // inherits compares against meta-object class names, so kind must be the registered class
    // name, for example "CLogView" for the log.
    QVERIFY(control->inherits(kind.toLatin1().constData()));
    // Combo boxes, tree views and the log carry their label only as the accessible name; buttons
    // and group boxes replace it below with their visible text.
    QString shown = control->accessibleName();
    if (auto* button = qobject_cast<QPushButton*>(control))
        shown = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        shown = group->title();
    QCOMPARE(shown, text);
}

// Walks the focus chain once round, starting from the local Refresh button. The expected order
// leaves out the Binary, Ascii and Auto buttons (1019, 1021, 1024) and both group boxes.
void TestMainWindow::tabOrderFollowsTheForm() {
    CMainFrame frame;
    QWidget* first = FindControl<QWidget>(frame.View(), 1003);
    QList<int> order;
    QWidget* widget = first;
    do {
        bool ok = false;
        const int id = widget->objectName().toInt(&ok);
        // Only widgets with a numeric name that take tab focus and lie inside the view are kept,
        // so unnamed helper widgets and anything outside the view are skipped.
        if (ok && (widget->focusPolicy() & Qt::TabFocus) && frame.View()->isAncestorOf(widget))
            order << id;
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(order, (QList<int>{1003, 1005, 1006, 1001, 1015, 1016, 1010, 1009, 1004, 1008, 1007,
                                1000, 1013, 1014, 1011}));
}

void TestMainWindow::startUpState() {
    // The local host lookup may end while the dialog is open or after it: the dialog waits for
    // it, so that the status the cancel leaves is the last one.
    m_pDriver = std::make_unique<ConnectDialogDriver>([](CConnectDlg* dialog) {
        // If the dialog's parent is not the view, view is null, the wait runs to its 15-second
        // limit and the dialog is still cancelled.
        const auto* view = dynamic_cast<const CMainView*>(dialog->parentWidget());
        // Cancelled either way: a lookup that does not end fails the check of its log line.
        static_cast<void>(
            QTest::qWaitFor([view] { return view && LogLines(view).size() == 2; }, 15000));
        dialog->reject();
    });
    CMainFrame frame;
    const CMainView* view = frame.View();
    // With no session open, the transfer buttons and the remote-side buttons start disabled.
    // Connect, the local Refresh, New Folder and Delete, and Exit start enabled.
    for (int id : {1009, 1004, 1008, 1007, 1010})
        QVERIFY2(!FindControl<QPushButton>(view, id)->isEnabled(), QByteArray::number(id));
    for (int id : {1001, 1003, 1005, 1006, 1011})
        QVERIFY(FindControl<QPushButton>(view, id)->isEnabled());
    QCOMPARE(frame.windowTitle(), QStringLiteral("Pelko v. 1.0"));
    QVERIFY(frame.menuBar()->actions().isEmpty());
    const QStringList log = LogLines(view);
    QVERIFY(!log.isEmpty());
    // Only the prefix and the padded suffix of the first log line are fixed; the text between them
    // is not checked.
    QVERIFY(log.first().startsWith("POSIX sockets"));
    QVERIFY(log.first().endsWith("    Started OK"));
    QVERIFY(view->m_bWinSockStarted);
    QCOMPARE(view->m_strLocalDir, QDir::homePath());
    // m_ftYearStart must decode to midnight on January 1 of the current year.
    const CivilTime yearStart = CivilFromFileTime(view->m_ftYearStart);
    QCOMPARE(yearStart.m_nYear, QDate::currentDate().year());
    QCOMPARE(yearStart.m_nMonth, 1);
    QCOMPARE(yearStart.m_nDay, 1);
    QCOMPARE(yearStart.m_nHour, 0);
    // The local host lookup ends with its log line, whichever way it goes.
    QTRY_VERIFY_WITH_TIMEOUT(LogLines(view).size() == 2, 15000);
    const QString hostLine = LogLines(view).at(1);
    // Both outcomes of the lookup are accepted, so the test passes with or without a working name
    // lookup.
    QVERIFY2(hostLine.startsWith("Local Host name:  ") ||
                 hostLine.startsWith("Local Host lookup failed ( WinSock error 1100"),
             qPrintable(hostLine));
    // The Connect dialog opened by itself; cancelling it leaves the session idle.
    QTRY_COMPARE(m_pDriver->Opened(), 1);
    QTRY_COMPARE(frame.StatusPanes()->PaneText(0), QStringLiteral("Idle"));
    QCOMPARE(FindControl<QPushButton>(view, 1001)->text(), QStringLiteral("Connect"));
    QVERIFY(!view->m_bSessionOpen);
}

void TestMainWindow::statusBarHasThreeFixedPanes() {
    CMainFrame frame;
    CStatusPanes* panes = frame.StatusPanes();
    // The panes are checked against the constant, and the constant against literal widths, so
    // changing either one alone fails.
    for (int pane = 0; pane < 3; ++pane)
        QCOMPARE(panes->Pane(pane)->width(), CStatusPanes::PANE_WIDTHS[pane]);
    QCOMPARE(CStatusPanes::PANE_WIDTHS[0], 250);
    QCOMPARE(CStatusPanes::PANE_WIDTHS[1], 175);
    QCOMPARE(CStatusPanes::PANE_WIDTHS[2], 125);
    // The progress bar sits inside pane 1 and runs over 0 to 100.
    QCOMPARE(panes->Progress()->parentWidget(), panes->Pane(1));
    QCOMPARE(panes->Progress()->minimum(), 0);
    QCOMPARE(panes->Progress()->maximum(), 100);
    // Retried because pane 0 may show the view's status text only after the event loop has run.
    QTRY_COMPARE(panes->PaneText(0), frame.View()->m_strStatus);
}

void TestMainWindow::optionsAreRead_data() {
    QTest::addColumn<QVariant>("binary");
    QTest::addColumn<QVariant>("automatic");
    QTest::addColumn<bool>("binaryChecked");
    QTest::addColumn<bool>("autoChecked");
    // An invalid QVariant leaves the key unset, so "first start" checks the defaults: Binary on
    // and Auto on.
    QTest::newRow("first start") << QVariant() << QVariant() << true << true;
    QTest::newRow("ascii stored") << QVariant(0) << QVariant() << false << true;
    QTest::newRow("auto off") << QVariant() << QVariant(0) << true << false;
    QTest::newRow("both stored") << QVariant(1) << QVariant(0) << true << false;
}

// Binary and Ascii are exclusive: Ascii must be checked exactly when Binary is not.
void TestMainWindow::optionsAreRead() {
    QFETCH(QVariant, binary);
    QFETCH(QVariant, automatic);
    QFETCH(bool, binaryChecked);
    QFETCH(bool, autoChecked);
    {
        // The settings object is scoped so that it is gone before the frame reads the options.
        CSettings settings;
        if (binary.isValid())
            settings.setValue("Options/Binary", binary);
        if (automatic.isValid())
            settings.setValue("Options/Auto", automatic);
    }
    CMainFrame frame;
    QCOMPARE(FindControl<QPushButton>(frame.View(), 1019)->isChecked(), binaryChecked);
    QCOMPARE(FindControl<QPushButton>(frame.View(), 1021)->isChecked(), !binaryChecked);
    QCOMPARE(FindControl<QPushButton>(frame.View(), 1024)->isChecked(), autoChecked);
}

// Ascii is clicked twice: the second click on a checked Ascii leaves it checked, while a single
// click turns Auto off. Closing the frame stores both choices as 0.
void TestMainWindow::optionsAreWrittenBackOnClose() {
    {
        CMainFrame frame;
        auto* ascii = FindControl<QPushButton>(frame.View(), 1021);
        auto* automatic = FindControl<QPushButton>(frame.View(), 1024);
        QTest::mouseClick(ascii, Qt::LeftButton);
        QTest::mouseClick(ascii, Qt::LeftButton); // a second click keeps Ascii selected
        QVERIFY(ascii->isChecked());
        QVERIFY(!FindControl<QPushButton>(frame.View(), 1019)->isChecked());
        QTest::mouseClick(automatic, Qt::LeftButton);
        QVERIFY(!automatic->isChecked());
        QVERIFY(frame.close());
    }
    CSettings settings;
    QCOMPARE(settings.value("Options/Binary").toInt(), 0);
    QCOMPARE(settings.value("Options/Auto").toInt(), 0);
}

void TestMainWindow::frameSize_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QSize>("window");
    // Fixed expected pairs. In each row the window is about 79% of the screen's width and about
    // 78% of its height, for example 805 of 1024 and 600 of 768.
    QTest::newRow("1024 x 768") << QSize(1024, 768) << QSize(805, 600);
    QTest::newRow("1280 x 1024") << QSize(1280, 1024) << QSize(1007, 800);
    QTest::newRow("800 x 600") << QSize(800, 600) << QSize(629, 469);
}

void TestMainWindow::frameSize() {
    QFETCH(QSize, screen);
    QFETCH(QSize, window);
    QCOMPARE(FrameSizeForScreen(screen), window);
}

// With no stored geometry, the frame gets the computed size at the origin before it is shown.
// Show, unlike show, then maximizes it on a first start.
void TestMainWindow::firstStartKeepsTheFrameSize() {
    CMainFrame frame;
    QCOMPARE(frame.size(), FrameSizeForScreen(QGuiApplication::primaryScreen()->size()));
    QCOMPARE(frame.pos(), QPoint(0, 0));
    frame.Show();
    QTRY_VERIFY(frame.isMaximized());
}

void TestMainWindow::windowStateIsKeptAcrossRuns_data() {
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << false;
    QTest::newRow("maximized") << true;
}

// The first frame gets a known normal geometry and a log part 150 pixels high, and is maximized in
// one row. A second frame's Show must restore the maximized state, the normal geometry and the
// splitter sizes.
void TestMainWindow::windowStateIsKeptAcrossRuns() {
    QFETCH(bool, maximized);
    const QRect geometry(40, 50, 900, 640);
    QList<int> sizes;
    {
        CMainFrame frame;
        frame.setGeometry(geometry);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QSplitter* splitter = frame.View()->m_pLogSplitter;
        splitter->setSizes({splitter->height() - 150, 150});
        if (maximized) {
            const int height = splitter->height();
            frame.showMaximized();
            // Waiting for the splitter to grow, not just for the maximized flag, makes sure the
            // layout has followed the new window size before the sizes are read.
            QTRY_VERIFY(frame.isMaximized() && splitter->height() > height);
        }
        // Sizes are read after any maximizing, because the splitter's sizes change with the
        // window.
        sizes = splitter->sizes();
        QVERIFY(frame.close());
    }
    CMainFrame frame;
    frame.Show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QTRY_COMPARE(frame.isMaximized(), maximized);
    // normalGeometry is the restore rectangle, so it must equal the first run's geometry even when
    // the frame is maximized.
    QCOMPARE(frame.normalGeometry(), geometry);
    QTRY_COMPARE(frame.View()->m_pLogSplitter->sizes(), sizes);
}

void TestMainWindow::contextMenus_data() {
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("rowSelected");
    QTest::addColumn<QStringList>("texts");
    // Open, Send or Retrieve, Rename and Delete appear only when a row is selected. Send belongs
    // to the local list and Retrieve to the remote one; the three options close both menus.
    const QStringList options = {"Show hidden files", "Compare folders", "Keep modification times"};
    QTest::newRow("local row") << false << true
                               << QStringList{"Open", "Send",       "Rename",  "Delete",
                                              "Up",   "New Folder", "Refresh", "Select All"} +
                                      options;
    QTest::newRow("local, nothing selected")
        << false << false << QStringList{"Up", "New Folder", "Refresh", "Select All"} + options;
    QTest::newRow("remote row") << true << true
                                << QStringList{"Open", "Retrieve",   "Rename",  "Delete",
                                               "Up",   "New Folder", "Refresh", "Select All"} +
                                       options;
    QTest::newRow("remote, nothing selected")
        << true << false << QStringList{"Up", "New Folder", "Refresh", "Select All"} + options;
}

void TestMainWindow::contextMenus() {
    QFETCH(bool, remote);
    QFETCH(bool, rowSelected);
    QFETCH(QStringList, texts);
    CMainFrame frame;
    CMainView* view = frame.View();
    // Only the remote list is given a row here; for the local list, row 0 comes from what it
    // already shows.
    view->AddRemoteItem("file.bin", 3, 0, KIND_FILE);
    CFileListView* list = remote ? view->m_pRemoteList : view->m_pLocalList;
    list->clearSelection();
    if (rowSelected)
        list->selectionModel()->select(list->model()->index(0, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(ContextMenuTexts(list), texts);
}

// Compares ten states in a fixed order: seven remote-list actions, the local Send action, then
// whether a drop from one list onto the other would be acted on, in each direction.
void TestMainWindow::remoteListActionsWaitForTheServer() {
    CMainFrame frame;
    CMainView* view = frame.View();
    CFileListView* local = view->m_pLocalList;
    CFileListView* remote = view->m_pRemoteList;
    // The drag data is built once; each drop check only asks whether an action would follow,
    // turned into a bool.
    const std::unique_ptr<QMimeData> remoteRows(remote->CreateDragData());
    const std::unique_ptr<QMimeData> localRows(local->CreateDragData());
    const auto remoteActionsEnabled = [&] {
        QList<bool> states;
        for (ListAction action :
             {ListAction::Open, ListAction::Up, ListAction::Retrieve, ListAction::Rename,
              ListAction::Delete, ListAction::NewFolder, ListAction::Refresh})
            states << remote->Action(action)->isEnabled();
        states << local->Action(ListAction::Send)->isEnabled()
               << bool(view->LocalDropAction(remoteRows.get()))
               << bool(view->RemoteDropAction(localRows.get()));
        return states;
    };
    const QList<bool> allOff(10, false);
    QCOMPARE(remoteActionsEnabled(), allOff); // not connected
    view->EnableRemoteButtons();
    QCOMPARE(remoteActionsEnabled(), QList<bool>(10, true));
    {
        // While the busy scope lives, all ten states are off. Leaving the block restores them, as
        // the comparison after it checks.
        CBusyScope busy(view);
        QCOMPARE(remoteActionsEnabled(), allOff);
        // Local editing still works while busy; only navigation of the local directory is blocked.
        for (ListAction action : {ListAction::Refresh, ListAction::NewFolder, ListAction::Delete,
                                  ListAction::Rename, ListAction::SelectAll})
            QVERIFY(local->Action(action)->isEnabled());
        // The local directory stays put while a transfer may take paths from it.
        QVERIFY(!local->Action(ListAction::Open)->isEnabled());
        QVERIFY(!local->Action(ListAction::Up)->isEnabled());
        QVERIFY(!view->m_pLocalDirBox->isEnabled());
        // Select All on the remote list and the Exit and Connect buttons stay usable while busy.
        QVERIFY(remote->Action(ListAction::SelectAll)->isEnabled());
        QVERIFY(view->m_pExit->isEnabled());
        QVERIFY(view->m_pConnect->isEnabled());
    }
    QCOMPARE(remoteActionsEnabled(), QList<bool>(10, true));
    QVERIFY(local->Action(ListAction::Open)->isEnabled());
    QVERIFY(view->m_pLocalDirBox->isEnabled());
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
