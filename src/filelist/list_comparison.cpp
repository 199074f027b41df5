/*
 * Feeds the two list models to CompareFolders and writes the marks back row by row. Each side's
 * comparable rows are gathered into entries plus a parallel vector of row numbers, so result index
 * i belongs to row rows[i]. Entries hold views of the models' bytes, and link names are kept in a
 * deque for the length of one update. Any reset, insertion or removal in either model recomputes
 * the marks while the comparison is on.
 */
#include "list_comparison.h"

#include "filelist/file_list_model.h"
#include "remote/remote_paths.h"

#include <deque>

namespace {

// The view borrows the array's bytes and lasts only while that array is unchanged.
std::string_view BytesView(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// The entries of the local folder (not "..", not the roots, not a row being named) and the row
// of each.
void LocalEntries(const CLocalListModel& items, std::vector<CompareEntry>& entries,
                  std::vector<int>& rows) {
    for (int row = 0; row < items.rowCount(); ++row) {
        const int image = items.RowImage(row);
        const LocalFileItem& item = items.At(row);
        // Rows with any other image, the parent row among them, and the unnamed row being named
        // are not compared.
        if ((image != IMG_FOLDER && image != IMG_FILE) || item.m_strName.isEmpty())
            continue;
        entries.push_back({BytesView(item.m_strName),
                           image == IMG_FOLDER ? CompareKind::Folder : CompareKind::File,
                           item.m_dwSize, item.m_ftModified});
        rows.push_back(row);
    }
}

// The same for the remote folder; a link is named by its own name, kept in linkNames.
void RemoteEntries(const CRemoteListModel& items, std::vector<CompareEntry>& entries,
                   std::vector<int>& rows, std::deque<std::string>& linkNames) {
    for (int row = 0; row < items.rowCount(); ++row) {
        const RemoteFileItem& item = items.At(row);
        if (items.RowImage(row) == IMG_PARENT || item.m_strName.empty())
            continue;
        CompareKind kind = CompareKind::File;
        std::string_view name = item.m_strName;
        if (item.m_nKind == KIND_DIRECTORY) {
            kind = CompareKind::Folder;
        } else if (item.m_nKind == KIND_LINK) {
            kind = CompareKind::Link;
            // Growing a deque leaves its earlier strings in place, so the views already pushed
            // stay valid.
            name = linkNames.emplace_back(RemoteLinkName(item.m_strName));
        }
        entries.push_back({name, kind, item.m_nSize, item.m_ftModified});
        rows.push_back(row);
    }
}

// The marks of the entries put at their rows; rows without an entry stay unmarked.
std::vector<RowMark> MarksByRow(int rowCount, const std::vector<int>& rows,
                                const std::vector<RowMark>& marks) {
    // Example: 5 rows with entries at rows 1 and 3 give those two rows their marks and leave rows
    // 0, 2 and 4 at None.
    std::vector<RowMark> byRow(std::size_t(std::max(rowCount, 0)));
    for (std::size_t i = 0; i < rows.size(); ++i)
        byRow[std::size_t(rows[i])] = marks[i];
    return byRow;
}

} // namespace

CListComparison::CListComparison(CLocalListModel* local, CRemoteListModel* remote, QObject* parent)
    : QObject(parent), m_pLocal(local), m_pRemote(remote) {
    for (QAbstractItemModel* model :
         {static_cast<QAbstractItemModel*>(local), static_cast<QAbstractItemModel*>(remote)}) {
        connect(model, &QAbstractItemModel::modelReset, this, [this] { Update(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Update(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Update(); });
    }
}

void CListComparison::SetOn(bool on) {
    m_bOn = on;
    if (on) {
        Update();
        return;
    }
    // Turning off clears both lists' marks at once instead of waiting for a change.
    m_pLocal->SetMarks({});
    m_pRemote->SetMarks({});
}

void CListComparison::Update() {
    if (!m_bOn)
        return;
    // No folder is listed there (no session): nothing is compared.
    if (m_pRemote->rowCount() == 0) {
        m_pLocal->SetMarks({});
        m_pRemote->SetMarks({});
        return;
    }
    std::vector<CompareEntry> local, remote;
    std::vector<int> localRows, remoteRows;
    std::deque<std::string> linkNames;
    LocalEntries(*m_pLocal, local, localRows);
    RemoteEntries(*m_pRemote, remote, remoteRows, linkNames);
    // An unset callback means seconds, and the step is never finer than a second; with MINUTE_STEP
    // both sides' times are cut to whole minutes before either counts as newer.
    const FILETIME remoteStep = m_remoteTimeStep ? m_remoteTimeStep() : SECOND_STEP;
    const FolderComparison result =
        CompareFolders(local, remote, std::max(SECOND_STEP, remoteStep));
    m_pLocal->SetMarks(MarksByRow(m_pLocal->rowCount(), localRows, result.m_left));
    m_pRemote->SetMarks(MarksByRow(m_pRemote->rowCount(), remoteRows, result.m_right));
}
