// Local file operations: new folder, rename by label edit, delete. Each ends with a refresh,
// so the list shows the directory as it now is.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "local/local_directory.h"
#include "platform/message_box.h"

#include <QDateTime>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// Gives an entry a new name, never replacing an entry that has that name already.
bool RenameWithoutReplacing(const QString& from, const QString& to) {
    if (::renameat2(AT_FDCWD, Native(from).constData(), AT_FDCWD, Native(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace flag: look first.
    struct stat info {};
    if (::lstat(Native(to).constData(), &info) == 0)
        return false;
    return ::rename(Native(from).constData(), Native(to).constData()) == 0;
}

} // namespace

void CMainView::OnLocalNewFolder() {
    m_bLocalNewFolder = true;
    LocalFileItem folder;
    folder.m_dwAttributes = FILE_ATTRIBUTE_DIRECTORY;
    folder.m_ftModified = FileTimeFromUnix(QDateTime::currentSecsSinceEpoch());
    AddLocalItem(folder);
    m_pLocalItems->Sort(COL_NAME);
    for (int row = 0; row < m_pLocalItems->rowCount(); ++row) {
        if (m_pLocalItems->At(row).m_strName.isEmpty()) {
            m_pLocalList->setFocus();
            m_pLocalList->EditLabel(row);
            return;
        }
    }
}

bool CMainView::OnLocalBeginLabelEdit() {
    const int row = m_pLocalList->FirstSelectedRow();
    if (row >= 0)
        m_szOldLocalName = m_pLocalItems->At(row).m_strName;
    return !IsLocalDriveName(m_szOldLocalName);
}

void CMainView::OnLocalEndLabelEdit(const std::optional<QString>& text) {
    const QString dir = SelectedLocalDirectory();
    if (text && !text->isEmpty() && *text != m_szOldLocalName && !dir.isEmpty()) {
        // A typed name names one entry here; anything else would reach another place.
        if (IsPlainLocalName(*text)) {
            const QString newPath = JoinLocalPath(dir, *text);
            if (m_bLocalNewFolder)
                ::mkdir(Native(newPath).constData(), 0777);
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
    if (rows.isEmpty())
        return;
    for (const int row : rows) {
        const QString dir = SelectedLocalDirectory();
        if (dir.isEmpty())
            continue;
        const QString path = JoinLocalPath(dir, m_pLocalItems->At(row).m_strName);
        switch (m_pLocalItems->RowImage(row)) {
        case IMG_FOLDER:
            if (::rmdir(Native(path).constData()) != 0)
                ShowMessageBox(this, QStringLiteral("Couldn't delete directory %1! Directory must "
                                                    "be empty before deleting.")
                                         .arg(path));
            break;
        case IMG_FILE:
            if (::unlink(Native(path).constData()) != 0)
                ShowMessageBox(this, QStringLiteral("Couldn't delete file %1!").arg(path));
            break;
        default:
            break;
        }
    }
    RefreshLocalList();
}
