// Rows of the two file lists: a record and an image each, text made on demand.

#include "session/main_view.h"

bool CMainView::AddLocalItem(const LocalFileItem& entry) {
    m_pLocalItems->Add(entry, LocalItemImage(entry));
    return true;
}

bool CMainView::AddDriveItem(const QString& root, int image) {
    LocalFileItem drive;
    drive.m_strName = root;
    m_pLocalItems->Add(std::move(drive), image);
    return true;
}

bool CMainView::AddRemoteItem(const std::string& name, std::string_view sizeText,
                              FILETIME modified, int kind) {
    RemoteFileItem item;
    item.m_nKind = kind;
    item.m_strName = name;
    item.m_nSize = SizeFromText(sizeText);
    item.m_ftModified = modified;
    m_pRemoteItems->Add(std::move(item), RemoteItemImage(name, kind));
    return true;
}

void CMainView::FreeLocalItems() { m_pLocalItems->Clear(); }

void CMainView::FreeRemoteItems() { m_pRemoteItems->Clear(); }
