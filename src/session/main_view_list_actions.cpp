// The keys and context menus of both file lists run the handlers of the buttons and of the
// double-click, so that each rule (the busy rule too) holds whichever way an action starts. Only
// Delete differs: a stray key press or menu pick must not delete a whole selection, so the key
// and the menu ask first; the button keeps its designed behaviour and asks nothing.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "filelist/folder_compare.h"
#include "filelist/list_comparison.h"
#include "platform/settings.h"

#include <QAction>

void CMainView::WireLocalListActions() {
    CFileListView* list = m_pLocalList;
    list->SetAction(ListAction::Open, [this] { OnLocalDblClk(); });
    list->SetAction(ListAction::Send, [this] { OnSend(); });
    list->SetAction(ListAction::Rename, [list] { list->EditLabel(list->FirstSelectedRow()); });
    list->SetAction(ListAction::Delete, [this] { OnLocalDeleteAction(); });
    list->SetAction(ListAction::NewFolder, [this] { OnLocalNewFolder(); });
    list->SetAction(ListAction::Refresh, [this] { OnLocalRefresh(); });
    list->m_dropAction = [this](const QMimeData* data) { return LocalDropAction(data); };
}

void CMainView::CreateKeepTimesOption() {
    m_pKeepTimes = new QAction(QStringLiteral("Keep modification times"), this);
    m_pKeepTimes->setCheckable(true);
    m_pKeepTimes->setChecked(m_bKeepTimes);
    connect(m_pKeepTimes, &QAction::toggled, this, [this](bool on) {
        m_bKeepTimes = on;
        WriteOptions();
    });
    m_pLocalList->AddMenuOption(m_pKeepTimes);
    m_pRemoteList->AddMenuOption(m_pKeepTimes);
}

void CMainView::CreatePaneOptions() {
    m_bShowHidden = CSettings().value(QStringLiteral("Options/Show Hidden Files"), 0).toInt() != 0;
    m_pShowHidden = new QAction(QStringLiteral("Show hidden files"), this);
    m_pShowHidden->setCheckable(true);
    m_pShowHidden->setChecked(m_bShowHidden);
    m_pShowHidden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // As the lists' own keys: not while a label editor has the focus.
    m_pShowHidden->setShortcutContext(Qt::WidgetShortcut);
    connect(m_pShowHidden, &QAction::toggled, this, [this](bool on) { OnShowHidden(on); });

    m_pComparison = new CListComparison(m_pLocalItems, m_pRemoteItems, this);
    m_pComparison->m_remoteTimeStep = [this] {
        return RemoteTimesExact() ? SECOND_STEP : MINUTE_STEP;
    };
    m_pCompare = new QAction(QStringLiteral("Compare folders"), this);
    m_pCompare->setCheckable(true);
    m_pCompare->setToolTip(QStringLiteral("Mark the files that differ between the two folders"));
    connect(m_pCompare, &QAction::toggled, this, [this](bool on) {
        m_pComparison->SetOn(on);
        m_pCompareLegend->setVisible(on);
    });
    for (CFileListView* list : {m_pLocalList, m_pRemoteList}) {
        list->addAction(m_pShowHidden);
        list->AddMenuOption(m_pShowHidden);
        list->AddMenuOption(m_pCompare);
    }
}

void CMainView::OnShowHidden(bool on) {
    m_bShowHidden = on;
    WriteOptions();
    RefreshLocalList();
    if (!m_bRemoteReady)
        return;
    // Read again as a folder that a queued file has landed in: now, or once the browsing
    // connection is free.
    m_bRemoteLanded = true;
    RefreshLandedLists();
}

void CMainView::WireRemoteListActions() {
    CFileListView* list = m_pRemoteList;
    list->SetAction(ListAction::Open, [this] { OnRemoteDblClk(); });
    list->SetAction(ListAction::Retrieve, [this] { OnRetrieve(); });
    list->SetAction(ListAction::Rename, [list] { list->EditLabel(list->FirstSelectedRow()); });
    list->SetAction(ListAction::Delete, [this] { OnRemoteDeleteAction(); });
    list->SetAction(ListAction::NewFolder, [this] { OnRemoteNewFolder(); });
    list->SetAction(ListAction::Refresh, [this] { OnRemoteRefresh(); });
    list->m_dropAction = [this](const QMimeData* data) { return RemoteDropAction(data); };
}
