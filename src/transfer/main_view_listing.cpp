// The remote listing: PWD, LIST over the data connection, the rows of the remote list.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "platform/wait_cursor.h"
#include "session/log_text.h"
#include "transfer/transfer_rules.h"

#include <QComboBox>

namespace {

// A listing line longer than this is cut: no real entry comes near it.
constexpr std::size_t MAX_LISTING_LINE = 64 * 1024;

std::string_view WithoutCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

void CMainView::ParseListLine(std::string_view line, const ListingClock& clock) {
    std::optional<ListingEntry> entry = ParseListingLine(line, clock);
    if (entry)
        AddRemoteItem(std::move(entry->m_strName), entry->m_nSize, entry->m_ftModified,
                      entry->m_nKind);
}

bool CMainView::ListRemoteDirectory() {
    CBusyScope busy(this);
    SendCommand("PWD", "");
    if (!ReadReply())
        return false;
    m_strListedRemoteDir = DirectoryFromPwdReply(m_strReply);
    // Entries are told apart by their bytes: /Pub and /pub are two directories on most servers.
    const QByteArray directory = QByteArray::fromStdString(m_strListedRemoteDir);
    if (m_pRemoteDirBox->findData(directory) < 0) {
        m_pRemoteDirBox->addItem(LogTextFromBytes(m_strListedRemoteDir), directory);
        m_pRemoteDirBox->model()->sort(0);
    }
    ShowListedRemoteDirectory();
    // Set before the port opens: a server may connect (and fail) as soon as it has the port.
    m_strTransferMode = QStringLiteral("Receiving List");
    m_strListRest.clear();
    m_listingEntries.clear();
    BeginDataTransfer(true);
    if (!OpenDataPort())
        return false;
    if (m_bBinary) {
        SendCommand("TYPE A", "");
        ReadReply();
    }
    // A data connection that has failed already would leave the server waiting for another.
    bool listed = !m_bTransferFailed;
    if (listed) {
        SendCommand("LIST", "");
        listed = ReadReply() && AwaitTransferEnd();
    }
    if (!listed) {
        CloseDataConnection();
        CloseListenSocket();
    }
    return listed;
}

void CMainView::ShowListedRemoteDirectory() {
    m_pRemoteDirBox->setCurrentIndex(
        m_pRemoteDirBox->findData(QByteArray::fromStdString(m_strListedRemoteDir)));
}

void CMainView::AppendListingBlock(std::string_view text) {
    // Lines are parsed as they come, so that only the rows are kept, never the whole text.
    const ListingClock clock = ListingClock::Now();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        if (m_strListRest.size() < MAX_LISTING_LINE)
            m_strListRest.append(piece.substr(0, MAX_LISTING_LINE - m_strListRest.size()));
        if (end == std::string_view::npos)
            return;
        if (std::optional<ListingEntry> entry = ParseListingLine(WithoutCR(m_strListRest), clock))
            m_listingEntries.push_back(std::move(*entry));
        m_strListRest.clear();
        text.remove_prefix(end + 1);
    }
}

void CMainView::FillRemoteList() {
    CWaitCursor waitCursor;
    // A last line without its line end is a line too.
    if (!m_strListRest.empty()) {
        if (std::optional<ListingEntry> entry =
                ParseListingLine(WithoutCR(m_strListRest), ListingClock::Now()))
            m_listingEntries.push_back(std::move(*entry));
        m_strListRest.clear();
    }
    m_pRemoteItems->BeginFill();
    FreeRemoteItems();
    AddRemoteItem("..", 0, m_ftYearStart, KIND_DIRECTORY);
    for (ListingEntry& entry : m_listingEntries)
        AddRemoteItem(std::move(entry.m_strName), entry.m_nSize, entry.m_ftModified, entry.m_nKind);
    m_listingEntries.clear();
    m_listingEntries.shrink_to_fit();
    m_pRemoteItems->EndFill();
    m_pRemoteItems->Sort(COL_NAME);
}

void CMainView::OnRemoteRefresh() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    ListRemoteDirectory();
}
