// Local file operations: new folder, rename by label edit, delete. Each ends with a refresh,
// so the list shows the directory as it now is.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "local/local_directory.h"
#include "platform/message_box.h"
#include "platform/question_box.h"
#include "platform/utf8_text.h"

#include <QDateTime>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives an entry a new name, never replacing an entry that has that name already.
bool RenameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace flag: look first.
    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return false;
    return ::rename(from.constData(), to.constData()) == 0;
}

} // namespace

void CMainView::OnLocalNewFolder() {
    m_bLocalNewFolder = true;
    LocalFileItem folder;
    folder.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
    folder.m_ftModified = FileTimeFromUnix(QDateTime::currentSecsSinceEpoch());
    AddLocalItem(folder);
    m_pLocalItems->Sort(COL_NAME);
    m_pLocalList->EditLabel(m_pLocalItems->RowNamed(QByteArray()));
}

bool CMainView::OnLocalBeginLabelEdit() {
    const int row = m_pLocalList->FirstSelectedRow();
    if (row >= 0)
        m_szOldLocalName = m_pLocalItems->At(row).m_strName;
    // A refill of the list may have ended a New Folder edit without telling us: an edit of a
    // row that has a name is a rename.
    m_bLocalNewFolder = m_bLocalNewFolder && m_szOldLocalName.isEmpty();
    return !IsLocalDriveName(m_szOldLocalName);
}

void CMainView::OnLocalEndLabelEdit(const std::optional<QString>& text) {
    const QByteArray dir = SelectedLocalDirectory();
    // The edit starts from the shown name: left as it is, it names the entry it started from,
    // whatever bytes that has.
    if (text && !text->isEmpty() && *text != Utf8ForDisplay(m_szOldLocalName) && !dir.isEmpty()) {
        // A typed name names one entry here; anything else would reach another place.
        if (IsPlainLocalName(*text)) {
            const QByteArray newPath = JoinLocalPath(dir, text->toUtf8());
            if (m_bLocalNewFolder)
                ::mkdir(newPath.constData(), 0777);
            else
                RenameWithoutReplacing(JoinLocalPath(dir, m_szOldLocalName), newPath);
        }
    }
    m_szOldLocalName.clear();
    m_bLocalNewFolder = false;
    RefreshLocalList();
}

void CMainView::OnLocalDelete() {
    const QList<int> rows = m_pLocalList->SelectedRows();
    if (!rows.isEmpty())
        DeleteLocalEntries(SelectedLocalDirectory(), DeletableEntries(*m_pLocalItems, rows));
}

void CMainView::OnLocalDeleteAction() {
    const QByteArray dir = SelectedLocalDirectory();
    const auto entries = DeletableEntries(*m_pLocalItems, m_pLocalList->SelectedRows());
    if (entries.empty() || !AskYesNo(this, DeleteQuestionFor(entries, false)))
        return;
    DeleteLocalEntries(dir, entries);
}

// The list is refreshed afterwards.
void CMainView::DeleteLocalEntries(const QByteArray& dir,
                                   const std::vector<DeleteEntry<QByteArray>>& entries) {
    for (const auto& entry : entries) {
        // Each message box runs the event loop: the list may show other rows, or another
        // directory, once it is closed.
        const int row = m_pLocalItems->RowNamed(entry.m_strName);
        if (dir.isEmpty() || SelectedLocalDirectory() != dir || row < 0)
            continue;
        const QByteArray path = JoinLocalPath(dir, entry.m_strName);
        switch (m_pLocalItems->RowImage(row)) {
        case IMG_FOLDER:
            if (::rmdir(path.constData()) != 0)
                ShowMessageBox(this, QStringLiteral("Couldn't delete directory %1! Directory must "
                                                    "be empty before deleting.")
                                         .arg(Utf8ForDisplay(path)));
            break;
        case IMG_FILE:
            if (::unlink(path.constData()) != 0)
                ShowMessageBox(
                    this, QStringLiteral("Couldn't delete file %1!").arg(Utf8ForDisplay(path)));
            break;
        default:
            break;
        }
    }
    RefreshLocalList();
}
