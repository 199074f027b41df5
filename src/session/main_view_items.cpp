// Rows of the two file lists: a record and an image each, text made on demand.

#include "session/main_view.h"

#include "local/local_directory.h"
#include "transfer/listing_fill.h"

bool CMainView::AddLocalItem(const LocalFileItem& entry) {
    m_pLocalItems->Add(entry, LocalItemImage(entry));
    return true;
}

bool CMainView::AddDriveItem(const QString& root, int image) {
    LocalFileItem drive;
    drive.m_strName = LocalPathBytes(root);
    m_pLocalItems->Add(std::move(drive), image);
    return true;
}

bool CMainView::AddRemoteItem(std::string name, std::uint64_t size, FILETIME modified, int kind) {
    const int image = RemoteItemImage(name, kind);
    m_pRemoteItems->Add(RemoteFileItem{kind, std::move(name), size, modified}, image);
    return true;
}

void CMainView::FreeLocalItems() {
    m_pLocalItems->Clear();
}

void CMainView::FreeRemoteItems() {
    // A listing still on its way goes with the rows: none of it may show later.
    m_pListing.reset();
    const std::size_t freed = std::size_t(m_pRemoteItems->rowCount());
    m_pRemoteItems->Clear();
    GiveBackRowMemory(freed);
}
