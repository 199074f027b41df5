#pragma once

#include "filelist/file_list_view.h"
#include "session/main_view.h"

#include <QByteArray>
#include <QList>

// Selects the rows of a list whose names are given; every other row is unselected.
template <class Model, class NameOf>
void Select(CFileListView* list, const Model* model, const QList<QByteArray>& names,
            NameOf nameOf) {
    list->clearSelection();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (names.contains(nameOf(model->At(row))))
            list->selectionModel()->select(model->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

inline void SelectRemote(CMainView* view, const QList<QByteArray>& names) {
    Select(view->m_pRemoteList, view->m_pRemoteItems, names,
           [](const RemoteFileItem& item) { return QByteArray::fromStdString(item.m_strName); });
}

inline void SelectLocal(CMainView* view, const QList<QByteArray>& names) {
    Select(view->m_pLocalList, view->m_pLocalItems, names,
           [](const LocalFileItem& item) { return item.m_strName; });
}

// Retrieves the remote rows of these names, as the button does with them selected.
inline void RetrieveRows(CMainView* view, const QList<QByteArray>& names) {
    SelectRemote(view, names);
    view->OnRetrieve();
}

// Sends the local rows of these names, as the button does with them selected.
inline void SendRows(CMainView* view, const QList<QByteArray>& names) {
    SelectLocal(view, names);
    view->OnSend();
}
