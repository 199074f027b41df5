#include "session/main_view.h"

void CMainView::ParseListLine(std::string_view line, const ListingClock& clock) {
    std::optional<ListingEntry> entry = ParseListingLine(line, clock);
    if (entry)
        AddRemoteItem(std::move(entry->m_strName), entry->m_nSize, entry->m_ftModified,
                      entry->m_nKind);
}
