// The keys and context menus of both file lists run the handlers of the buttons and of the
// double-click, so that each rule (the busy rule too) holds whichever way an action starts.

#include "session/main_view.h"

#include "filelist/file_list_view.h"

void CMainView::WireLocalListActions() {
    CFileListView* list = m_pLocalList;
    list->SetAction(ListAction::Open, [this] { OnLocalDblClk(); });
    list->SetAction(ListAction::Send, [this] { OnSend(); });
    list->SetAction(ListAction::Rename, [list] { list->EditLabel(list->FirstSelectedRow()); });
    list->SetAction(ListAction::Delete, [this] { OnLocalDelete(); });
    list->SetAction(ListAction::NewFolder, [this] { OnLocalNewFolder(); });
    list->SetAction(ListAction::Refresh, [this] { OnLocalRefresh(); });
    list->m_dropAction = [this](const QMimeData* data) { return LocalDropAction(data); };
}

void CMainView::WireRemoteListActions() {
    CFileListView* list = m_pRemoteList;
    list->SetAction(ListAction::Open, [this] { OnRemoteDblClk(); });
    list->SetAction(ListAction::Retrieve, [this] { OnRetrieve(); });
    list->SetAction(ListAction::Rename, [list] { list->EditLabel(list->FirstSelectedRow()); });
    list->SetAction(ListAction::Delete, [this] { OnRemoteDelete(); });
    list->SetAction(ListAction::NewFolder, [this] { OnRemoteNewFolder(); });
    list->SetAction(ListAction::Refresh, [this] { OnRemoteRefresh(); });
    list->m_dropAction = [this](const QMimeData* data) { return RemoteDropAction(data); };
}
