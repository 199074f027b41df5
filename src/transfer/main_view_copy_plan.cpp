// Copy jobs, first step: what a selection of files and folders becomes. Folders are walked
// before anything moves, so that the job knows its totals and every name is checked once.

#include "session/main_view.h"

#include "local/local_directory.h"
#include "local/local_walk.h"
#include "remote/remote_paths.h"
#include "session/log_text.h"
#include "transfer/copy_job.h"
#include "transfer/listing_fill.h"
#include "transfer/transfer_rules.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// A server can show folders without end: the walk stops this far down, and a job stops growing
// at this many entries.
constexpr int MAX_FOLDER_DEPTH = 64;
constexpr std::size_t MAX_JOB_ENTRIES = 1'000'000;

CopyItem LocalFileItemOf(const LocalWalkEntry& entry) {
    CopyItem item;
    item.m_strRemote = entry.m_strRelative.toStdString();
    item.m_strLocal = entry.m_strPath.toStdString();
    item.m_nSize = entry.m_nSize;
    item.m_ftModified = entry.m_ftModified;
    item.m_bExactTime = true;
    return item;
}

} // namespace

void CMainView::PlanRetrieve(const std::vector<std::string>& names, CCopyJob& job) {
    const std::string localDir = LocalPathBytes(m_strLocalDir).toStdString();
    const unsigned session = m_control.Session();
    for (const std::string& listed : names) {
        // Names are bytes: a row that differs only in case is another entry.
        const int row = m_pRemoteItems->RowNamed(listed);
        if (row < 0 || m_pRemoteItems->RowImage(row) == IMG_PARENT)
            continue;
        // A copy: walking a folder may refill the list.
        const RemoteFileItem entry = m_pRemoteItems->At(row);
        PlanRemoteEntry(entry, "", localDir, 0, job);
        if (!JobGoesOn(session))
            return;
    }
}

void CMainView::PlanRemoteEntry(const RemoteFileItem& entry, const std::string& folder,
                                const std::string& localFolder, int depth, CCopyJob& job) {
    const bool link = entry.m_nKind == KIND_LINK;
    // A link is read by its own name, which the server resolves; its target may lie elsewhere.
    const std::string name = link ? RemoteLinkName(entry.m_strName) : entry.m_strName;
    const std::string remote = JoinRelativePath(folder, name);
    if (!IsPlainRemoteName(name)) {
        // A name with a path in it would write outside the local folder.
        AddLog(
            QStringLiteral("Skipped \"%1\": not a plain file name").arg(LogTextFromBytes(remote)));
        return;
    }
    const std::string local =
        JoinLocalPath(QByteArray::fromStdString(localFolder), QByteArray::fromStdString(name))
            .toStdString();
    if (entry.m_nKind == KIND_DIRECTORY) {
        PlanRemoteFolder(remote, local, depth + 1, job);
        return;
    }
    CopyItem item;
    item.m_strRemote = remote;
    item.m_strLocal = local;
    item.m_nSize = entry.m_nSize;
    item.m_ftModified = entry.m_ftModified;
    // MLSD and SFTP give times to the second, in UTC.
    item.m_bExactTime = RemoteTimesExact() && entry.m_ftModified != 0;
    // A link row's size and time are the link's own; the server's facts tell those of what it
    // leads to, and whether that is a folder, which is not followed.
    item.m_bSizeKnown = !link;
    if (link && m_features.m_bMlst) {
        if (const std::optional<ListingEntry> facts = RemoteFacts(remote)) {
            if (facts->m_nKind == KIND_DIRECTORY) {
                AddLog(QStringLiteral("Skipped \"%1\": a link to a folder")
                           .arg(LogTextFromBytes(remote)));
                return;
            }
            item.m_nSize = facts->m_nSize;
            item.m_bSizeKnown = facts->m_nKind == KIND_FILE;
            item.m_ftModified = facts->m_ftModified;
            item.m_bExactTime = facts->m_ftModified != 0;
        }
    }
    job.Add(std::move(item));
}

void CMainView::PlanRemoteFolder(const std::string& remote, const std::string& local, int depth,
                                 CCopyJob& job) {
    if (job.Items().size() >= MAX_JOB_ENTRIES) {
        if (!m_bJobLost)
            AddLog(QStringLiteral("Stopped: the folders hold more than %1 entries")
                       .arg(MAX_JOB_ENTRIES));
        m_bJobLost = true;
        return;
    }
    if (depth > MAX_FOLDER_DEPTH) {
        // One arg call: a "%2" in the server's name must stay as it is.
        AddLog(QStringLiteral("Skipped the folder \"%1\": more than %2 folders deep")
                   .arg(LogTextFromBytes(remote), QString::number(MAX_FOLDER_DEPTH)));
        return;
    }
    CopyItem folder;
    folder.m_bFolder = true;
    folder.m_strRemote = remote;
    folder.m_strLocal = local;
    job.Add(std::move(folder));
    const std::optional<std::vector<RemoteRow>> rows = ListRemoteFolder(remote);
    if (!rows)
        return;
    const unsigned session = m_control.Session();
    for (const RemoteRow& row : *rows) {
        if (row.m_nImage == IMG_PARENT)
            continue;
        PlanRemoteEntry(row.m_item, remote, local, depth, job);
        if (!JobGoesOn(session))
            return;
    }
}

std::optional<std::vector<RemoteRow>> CMainView::ListRemoteFolder(const std::string& remote) {
    const QString shown = LogTextFromBytes(remote);
    bool listed = false;
    if (m_pSftp) {
        std::optional<std::vector<RemoteRow>> rows = ListSftpRows(remote);
        listed = rows.has_value();
        if (listed)
            m_walkRows = std::move(*rows);
    } else if (m_features.m_bMlst) {
        listed = ReceiveListing(remote, false);
    } else if (m_strListedRemoteDir.empty()) {
        AddLog(QStringLiteral("Skipped the folder \"%1\": the server named no current directory "
                              "to come back to")
                   .arg(shown));
        return std::nullopt;
    } else {
        // LIST takes options and patterns on many servers, which a folder's name may look like:
        // the folder is entered and listed as it is, then left again.
        SendCommand("CWD ", remote);
        if (!ReadReply()) {
            AddLog(QStringLiteral("Skipped the folder \"%1\": it cannot be entered").arg(shown));
            return std::nullopt;
        }
        listed = ReceiveListing("", false);
        SendCommand("CWD ", m_strListedRemoteDir);
        if (!ReadReply()) {
            // Every later path of the job is relative to that directory.
            if (InterruptionReason(m_control.Session()).isEmpty())
                AddLog(QStringLiteral("Stopped: the directory %1 cannot be entered again")
                           .arg(LogTextFromBytes(m_strListedRemoteDir)));
            m_bJobLost = true;
            return std::nullopt;
        }
    }
    if (!listed) {
        AddLog(QStringLiteral("Skipped the folder \"%1\": it cannot be listed").arg(shown));
        return std::nullopt;
    }
    return std::move(m_walkRows);
}

void CMainView::PlanSend(const QList<QByteArray>& names, CCopyJob& job) {
    const QByteArray localDir = LocalPathBytes(m_strLocalDir);
    for (const QByteArray& name : names) {
        const int row = m_pLocalItems->RowNamed(name);
        if (row < 0)
            continue;
        const QByteArray path = JoinLocalPath(localDir, name);
        const int image = m_pLocalItems->RowImage(row);
        if (image != IMG_FOLDER && image != IMG_FILE)
            continue;
        struct stat own {};
        if (image == IMG_FOLDER && ::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode)) {
            AddLog(QStringLiteral("Skipped \"%1\": a link to a folder").arg(LocalPathText(name)));
            continue;
        }
        if (image == IMG_FILE) {
            const LocalFileItem& file = m_pLocalItems->At(row);
            job.Add(LocalFileItemOf(
                {LocalWalkEntry::Kind::File, path, name, file.m_dwSize, file.m_ftModified}));
            continue;
        }
        for (const LocalWalkEntry& entry : WalkLocalFolder(path, name)) {
            const QString shown = LocalPathText(entry.m_strRelative);
            switch (entry.m_kind) {
            case LocalWalkEntry::Kind::Folder:
                job.Add(CopyItem{true, entry.m_strRelative.toStdString(),
                                 entry.m_strPath.toStdString()});
                break;
            case LocalWalkEntry::Kind::File:
                job.Add(LocalFileItemOf(entry));
                break;
            case LocalWalkEntry::Kind::LinkToFolder:
                AddLog(QStringLiteral("Skipped \"%1\": a link to a folder").arg(shown));
                break;
            case LocalWalkEntry::Kind::NotAFile:
                AddLog(QStringLiteral("Skipped \"%1\": not a regular file").arg(shown));
                break;
            case LocalWalkEntry::Kind::Unreadable:
                AddLog(QStringLiteral("Skipped the folder \"%1\": it cannot be read (%2)")
                           .arg(shown, QString::fromLocal8Bit(std::strerror(entry.m_nError))));
                break;
            }
        }
    }
}
