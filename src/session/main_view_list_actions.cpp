// The keys and context menus of both file lists run the handlers of the buttons and of the
// double-click, so that each rule (the busy rule too) holds whichever way an action starts. Only
// Delete differs: a stray key press or menu pick must not delete a whole selection, so the key
// and the menu ask first; the button keeps its designed behaviour and asks nothing.

#include "session/main_view.h"

#include "filelist/file_list_view.h"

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
