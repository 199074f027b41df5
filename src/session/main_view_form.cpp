// The form of the main view: every control with its number, text, kind and tab order, in
// layouts that give the extra space to both file lists and the log.

#include "session/main_view.h"

#include "filelist/compare_marks.h"
#include "filelist/file_list_view.h"
#include "filelist/list_filter_field.h"
#include "session/log_view.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sets the control's object name to the decimal form of its number and returns the same pointer,
// so a control can be created, numbered and stored in one expression; for example, number 1001
// gives the object name "1001".
template <class Control> Control* Numbered(Control* control, int id) {
    control->setObjectName(QString::number(id));
    return control;
}

// Checkable but not auto-exclusive, so a click toggles only this button. With click focus only,
// the button never takes focus from Tab, which is why none of the three type buttons is in the tab
// order below.
QPushButton* TypeButton(const QString& text, int id, QWidget* parent) {
    // Push-button look, a group of its own: the view sets the states itself.
    auto* button = Numbered(new QPushButton(text, parent), id);
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setFocusPolicy(Qt::ClickFocus);
    return button;
}

// The box is not editable, so the user can only choose one of its listed entries, which then fires
// the activated signal wired up in CreateForm. No more than 20 rows show before the popup scrolls.
QComboBox* DirectoryBox(const QString& name, int id, QWidget* parent) {
    auto* box = Numbered(new QComboBox(parent), id);
    box->setAccessibleName(name);
    box->setEditable(false);
    box->setMaxVisibleItems(20);
    return box;
}

} // namespace

// The two list models are created before their views because each view gets its model in its
// constructor. All widgets, models and layouts get this view as parent, directly or through a
// layout, so Qt owns and deletes them. Signals are connected only after every control exists.
void CMainView::CreateForm() {
    m_pBinary = TypeButton(QStringLiteral("Binary"), 1019, this);
    m_pAscii = TypeButton(QStringLiteral("Ascii"), 1021, this);
    m_pLocalRefresh = Numbered(new QPushButton(QStringLiteral("Refresh"), this), 1003);
    m_pLocalNewFolder = Numbered(new QPushButton(QStringLiteral("New Folder"), this), 1005);
    m_pLocalDelete = Numbered(new QPushButton(QStringLiteral("Delete"), this), 1006);
    m_pConnect = Numbered(new QPushButton(QStringLiteral("Connect"), this), 1001);
    m_pLocalDirBox = DirectoryBox(QStringLiteral("Local directory"), 1015, this);
    m_pRemoteDirBox = DirectoryBox(QStringLiteral("Remote directory"), 1016, this);
    m_pSend = Numbered(new QPushButton(QStringLiteral("Send->"), this), 1010);
    m_pRetrieve = Numbered(new QPushButton(QStringLiteral("<-Retrieve"), this), 1009);
    m_pRemoteRefresh = Numbered(new QPushButton(QStringLiteral("Refresh"), this), 1004);
    m_pRemoteNewFolder = Numbered(new QPushButton(QStringLiteral("New Folder"), this), 1008);
    m_pRemoteDelete = Numbered(new QPushButton(QStringLiteral("Delete"), this), 1007);

    // Extended selection lets the user select several log lines with Shift and Ctrl.
    m_pLog = Numbered(new CLogView(this), 1000);
    m_pLog->setAccessibleName(QStringLiteral("Log"));
    m_pLog->setSelectionMode(QAbstractItemView::ExtendedSelection);

    m_pLocalItems = new CLocalListModel(this);
    m_pRemoteItems = new CRemoteListModel(this);
    m_pLocalList = Numbered(new CFileListView(m_pLocalItems, this), 1013);
    m_pLocalList->setAccessibleName(QStringLiteral("Local files"));
    m_pRemoteList = Numbered(new CFileListView(m_pRemoteItems, this), 1014);
    m_pRemoteList->setAccessibleName(QStringLiteral("Remote files"));
    // A click on a column header sorts that list's own model by the clicked column.
    m_pLocalList->m_columnClick = [this](int column) { m_pLocalItems->Sort(column); };
    m_pRemoteList->m_columnClick = [this](int column) { m_pRemoteItems->Sort(column); };
    m_pLocalFilter = new CListFilterField(m_pLocalList, this);
    m_pLocalFilter->setAccessibleName(QStringLiteral("Filter local files"));
    m_pRemoteFilter = new CListFilterField(m_pRemoteList, this);
    m_pRemoteFilter->setAccessibleName(QStringLiteral("Filter remote files"));
    m_pCompareLegend = CreateCompareLegend(this);
    // The compare legend starts hidden, while its place in the top row is still kept in the
    // layout.
    m_pCompareLegend->hide();
    CreatePaneOptions();
    auto* compare = new QToolButton(this);
    // m_pCompare is read here only after CreatePaneOptions has run; keep that order.
    compare->setDefaultAction(m_pCompare);

    auto* localGroup = Numbered(new QGroupBox(QStringLiteral("Local Drive"), this), 1017);
    auto* remoteGroup = Numbered(new QGroupBox(QStringLiteral("FTP Server"), this), 1018);
    m_pAuto = TypeButton(QStringLiteral("Auto"), 1024, this);
    m_pExit = Numbered(new QPushButton(QStringLiteral("Exit"), this), 1011);

    // The two stretches center the type buttons between Connect on the left and the compare
    // controls and Exit on the right.
    auto* top = new QHBoxLayout;
    top->addWidget(m_pConnect);
    top->addStretch(1);
    top->addWidget(m_pBinary);
    top->addWidget(m_pAscii);
    top->addWidget(m_pAuto);
    top->addStretch(1);
    top->addWidget(m_pCompareLegend);
    top->addWidget(compare);
    top->addWidget(m_pExit);

    auto* localButtons = new QHBoxLayout;
    localButtons->addWidget(m_pLocalRefresh);
    localButtons->addWidget(m_pLocalNewFolder);
    localButtons->addWidget(m_pLocalDelete);
    localButtons->addStretch(1);
    localButtons->addWidget(m_pSend);
    auto* local = new QVBoxLayout(localGroup);
    local->addWidget(m_pLocalDirBox);
    local->addWidget(m_pLocalFilter);
    // A stretch of 1 on the list, and none on the other rows, gives all extra height inside the
    // group to the file list.
    local->addWidget(m_pLocalList, 1);
    local->addLayout(localButtons);

    auto* remoteButtons = new QHBoxLayout;
    remoteButtons->addWidget(m_pRetrieve);
    remoteButtons->addStretch(1);
    remoteButtons->addWidget(m_pRemoteRefresh);
    remoteButtons->addWidget(m_pRemoteNewFolder);
    remoteButtons->addWidget(m_pRemoteDelete);
    remoteButtons->addStretch(1);
    auto* remote = new QVBoxLayout(remoteGroup);
    remote->addWidget(m_pRemoteDirBox);
    remote->addWidget(m_pRemoteFilter);
    remote->addWidget(m_pRemoteList, 1);
    remote->addLayout(remoteButtons);

    // The two groups sit in a plain widget because QSplitter takes widgets, not layouts. Zero
    // margins line the groups up with the log below, and equal stretches give each side half of
    // the width.
    auto* panes = new QWidget(this);
    auto* sides = new QHBoxLayout(panes);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->addWidget(localGroup, 1);
    sides->addWidget(remoteGroup, 1);

    m_pLogSplitter = new QSplitter(Qt::Vertical, this);
    // Neither pane can be dragged down to nothing. The 4:1 stretch splits any extra height between
    // file lists and log; for example, 500 extra pixels give 400 to the lists and 100 to the log.
    m_pLogSplitter->setChildrenCollapsible(false);
    m_pLogSplitter->addWidget(panes);
    m_pLogSplitter->addWidget(m_pLog);
    m_pLogSplitter->setStretchFactor(0, 4);
    m_pLogSplitter->setStretchFactor(1, 1);
    CreateTransferQueue();

    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(4, 4, 4, 4);
    form->addLayout(top);
    // Only the splitter stretches, so the top row of buttons keeps its natural height.
    form->addWidget(m_pLogSplitter, 1);

    // Tab order: the order of the controls on the form.
    QWidget* const tabOrder[] = {m_pLocalRefresh,  m_pLocalNewFolder,
                                 m_pLocalDelete,   m_pConnect,
                                 m_pLocalDirBox,   m_pRemoteDirBox,
                                 m_pSend,          m_pRetrieve,
                                 m_pRemoteRefresh, m_pRemoteNewFolder,
                                 m_pRemoteDelete,  m_pLog,
                                 m_pLocalFilter,   m_pLocalList,
                                 m_pRemoteFilter,  m_pRemoteList,
                                 compare,          m_pExit};
    // Each entry is chained to the one before it. The 18 entries make 17 setTabOrder calls, which
    // set Tab to follow the array from the local Refresh button to Exit.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // One button both opens and closes a session, since OnConnect chooses by whether a session is
    // open. The status bar update is only scheduled here.
    connect(m_pConnect, &QPushButton::clicked, this, [this] {
        OnConnect();
        UpdateStatusBarSoon();
    });
    connect(m_pExit, &QPushButton::clicked, this, [this] { OnExit(); });
    connect(m_pLocalRefresh, &QPushButton::clicked, this, [this] { OnLocalRefresh(); });
    connect(m_pLocalNewFolder, &QPushButton::clicked, this, [this] { OnLocalNewFolder(); });
    connect(m_pLocalDelete, &QPushButton::clicked, this, [this] { OnLocalDelete(); });
    connect(m_pLocalDirBox, &QComboBox::activated, this, [this] { OnLocalDirChange(); });
    // The file list views take their handlers as callable members, not Qt signals. The begin-edit
    // handler's return value is passed back to the view, and the end-edit text arrives as an
    // optional that is forwarded unchanged.
    m_pLocalList->m_doubleClick = [this] { OnLocalDblClk(); };
    m_pLocalList->m_beginLabelEdit = [this](int) { return OnLocalBeginLabelEdit(); };
    m_pLocalList->m_endLabelEdit = [this](const std::optional<QString>& text) {
        OnLocalEndLabelEdit(text);
    };
    connect(m_pRetrieve, &QPushButton::clicked, this, [this] { OnRetrieve(); });
    connect(m_pSend, &QPushButton::clicked, this, [this] { OnSend(); });
    connect(m_pRemoteRefresh, &QPushButton::clicked, this, [this] { OnRemoteRefresh(); });
    connect(m_pRemoteNewFolder, &QPushButton::clicked, this, [this] { OnRemoteNewFolder(); });
    connect(m_pRemoteDelete, &QPushButton::clicked, this, [this] { OnRemoteDelete(); });
    connect(m_pRemoteDirBox, &QComboBox::activated, this, [this] { OnRemoteDirChange(); });
    m_pRemoteList->m_doubleClick = [this] { OnRemoteDblClk(); };
    m_pRemoteList->m_beginLabelEdit = [this](int) { return OnRemoteBeginLabelEdit(); };
    m_pRemoteList->m_endLabelEdit = [this](const std::optional<QString>& text) {
        OnRemoteEndLabelEdit(text);
    };
    connect(m_pBinary, &QPushButton::clicked, this, [this] { OnBinary(); });
    connect(m_pAscii, &QPushButton::clicked, this, [this] { OnAscii(); });
    connect(m_pAuto, &QPushButton::clicked, this, [this] { OnAuto(); });
    // These calls come last, so they find every list and option control already created.
    WireLocalListActions();
    WireRemoteListActions();
    CreateKeepTimesOption();
}
