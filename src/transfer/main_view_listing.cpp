// The remote listing: PWD, LIST over the data connection, the rows of the remote list.

#include "session/main_view.h"

#include "filelist/hidden_names.h"
#include "session/log_text.h"
#include "transfer/listing_command.h"
#include "transfer/listing_fill.h"
#include "transfer/transfer_rules.h"

#include <QComboBox>

void CMainView::ParseListLine(std::string_view line, const ListingClock& clock) {
    std::optional<ListingEntry> entry = ParseListingLine(line, clock);
    if (entry)
        AddRemoteItem(std::move(entry->m_strName), entry->m_nSize, entry->m_ftModified,
                      entry->m_nKind);
}

bool CMainView::ListRemoteDirectory() {
    CBusyScope busy(this);
    if (m_pSftp)
        return ListSftpFolder(m_strListedRemoteDir);
    SendCommand("PWD", "");
    if (!ReadReply())
        return false;
    m_strListedRemoteDir = DirectoryFromPwdReply(m_strReply);
    NoteListedRemoteDirectory();
    return ReceiveListing("", true);
}

void CMainView::NoteListedRemoteDirectory() {
    // Entries are told apart by their bytes: /Pub and /pub are two directories on most servers.
    const QByteArray directory = QByteArray::fromStdString(m_strListedRemoteDir);
    if (m_pRemoteDirBox->findData(directory) < 0) {
        m_pRemoteDirBox->addItem(LogTextFromBytes(m_strListedRemoteDir), directory);
        m_pRemoteDirBox->model()->sort(0);
    }
    ShowListedRemoteDirectory();
}

bool CMainView::ReceiveListing(const std::string& path, bool toPane) {
    // Set before the port opens: a server may connect (and fail) as soon as it has the port.
    m_strTransferMode = QStringLiteral("Receiving List");
    m_nTransferOffset = 0;
    // A listing still on its way is dropped: none of its rows may show in this one.
    m_bListingToPane = toPane;
    m_walkRows.clear();
    const ListingFormat format = m_features.m_bMlst ? ListingFormat::Mlsd : ListingFormat::List;
    m_pListing = std::make_shared<CListingFill>(ListingClock::Now(), m_ftYearStart, format);
    BeginDataTransfer(true);
    if (!OpenDataPort())
        return false;
    if (m_bBinary) {
        SendCommand("TYPE A", "");
        ReadReply();
    }
    // A data connection that has failed already would leave the server waiting for another.
    bool listed = !m_bTransferFailed;
    bool listAllRefused = false;
    if (listed) {
        // MLSD names every entry exactly, with its time in UTC.
        // LIST -a: the hidden entries too, from servers whose LIST takes ls's options.
        const bool listAll = format == ListingFormat::List && m_bShowHidden && !m_bListAllRefused;
        if (format == ListingFormat::Mlsd)
            SendCommand(path.empty() ? "MLSD" : "MLSD ", path);
        else
            SendCommand(listAll ? "LIST -a" : "LIST", "");
        const bool opened = ReadReply();
        listAllRefused = !opened && listAll && RefusesListOption(m_strReply);
        listed = opened && AwaitTransferEnd();
    }
    if (!listed) {
        CloseDataConnection();
        CloseListenSocket();
    }
    if (listAllRefused) {
        m_bListAllRefused = true;
        AddLog(QStringLiteral("LIST -a refused: listing with LIST for the rest of this session"));
        return ReceiveListing(path, toPane);
    }
    // The caller goes on with the rows shown, also those of a listing that failed midway.
    return AwaitListingRows() && listed;
}

bool CMainView::AwaitListingRows() {
    return m_control.WaitUntil([this] { return !m_pListing || !m_pListing->IsFinishing(); });
}

void CMainView::ShowListedRemoteDirectory() {
    m_pRemoteDirBox->setCurrentIndex(
        m_pRemoteDirBox->findData(QByteArray::fromStdString(m_strListedRemoteDir)));
}

void CMainView::AppendListingBlock(std::string_view text) {
    if (!m_pListing)
        return;
    if (!m_pDataSocket || !m_pDataSocket->ReceivesOnThread()) {
        m_pListing->Parse(text);
        return;
    }
    // The receive thread makes the rows from the next block on, once the window has taken
    // every block before it; until then the text waits, so that the window never parses a
    // batch of blocks at once.
    m_pListing->Keep(text);
    m_pDataSocket->HandReceivedTo([listing = m_pListing](const char* data, std::size_t length) {
        listing->Parse(std::string_view(data, length));
        return true;
    });
}

void CMainView::FillRemoteList() {
    if (!m_pListing)
        return;
    const std::weak_ptr<CListingFill> listing = m_pListing;
    const bool onThread = m_pListing->FinishOnThread([this, listing] {
        QMetaObject::invokeMethod(
            this, [this, listing] { ShowListingRows(listing); }, Qt::QueuedConnection);
    });
    if (onThread)
        return;
    AddLog(QStringLiteral("Sorting the listing on a thread of its own failed; sorting it in the "
                          "window instead"));
    m_pListing->Finish();
    ShowListingRows(listing);
}

void CMainView::ShowListingRows(const std::weak_ptr<CListingFill>& finished) {
    // A listing replaced or dropped meanwhile shows nothing.
    const std::shared_ptr<CListingFill> listing = finished.lock();
    if (!listing || listing != m_pListing)
        return;
    m_pListing.reset();
    CListingRows& rows = listing->Rows();
    for (const std::string& start : rows.CutLineStarts())
        AddLog(QStringLiteral("Listing line cut: longer than %1 bytes: %2")
                   .arg(CListingRows::MAX_LINE)
                   .arg(LogTextFromBytes(start)));
    if (!m_bListingToPane) {
        m_walkRows = std::move(rows.Rows());
        return;
    }
    ShowRemoteRows(std::move(rows.Rows()));
}

void CMainView::ShowRemoteRows(std::vector<RemoteRow> rows) {
    if (!m_bShowHidden)
        DropHiddenRows(rows);
    const std::size_t before = std::size_t(m_pRemoteItems->rowCount());
    m_pRemoteItems->Replace(std::move(rows));
    GiveBackRowMemory(before);
}

void CMainView::ShowReceivedCount() {
    // A listing shows its byte count; a file its progress.
    if (m_strTransferMode != QLatin1String("Receiving List")) {
        ShowTransferProgress(m_nBytesReceived, "received", false);
        return;
    }
    m_strBytes = QStringLiteral("Bytes received: %1").arg(m_nBytesReceived);
}

void CMainView::OnRemoteRefresh() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    ListRemoteDirectory();
}
