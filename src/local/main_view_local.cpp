// The left half: listing a local directory, the local directory box, moving around.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "local/local_directory.h"
#include "platform/local_roots.h"
#include "platform/message_box.h"
#include "platform/wait_cursor.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <unistd.h>

namespace {

int DriveImage(LocalRoot::Kind kind) {
    switch (kind) {
    case LocalRoot::Removable:
        return IMG_REMOVABLE_DRIVE;
    case LocalRoot::CdRom:
        return IMG_CDROM_DRIVE;
    default:
        return IMG_FIXED_DRIVE;
    }
}

bool ChangeDirectory(const QString& dir) {
    return ::chdir(QFile::encodeName(dir).constData()) == 0;
}

} // namespace

void CMainView::ListLocalDirectory(QString dir) {
    if (!ChangeDirectory(dir)) {
        const QString home = QDir::homePath();
        ShowMessageBox(this, QStringLiteral("Couldn't change directory - defaulting to ") + home);
        dir = home;
        m_strLocalDir = home;
        ChangeDirectory(home);
    }
    RecordLocalDirectory(m_strLocalDir);
    ReadLocalDirectory(dir, [this](const LocalFileItem& entry) { AddLocalItem(entry); });
    for (const LocalRoot& root : LocalRoots())
        AddDriveItem(root.m_strPath, DriveImage(root.m_nKind));
}

void CMainView::RecordLocalDirectory(const QString& dir) {
    // One entry per directory, kept in order; Linux paths differ by letter case.
    int index = m_pLocalDirBox->findText(dir, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        index = 0;
        while (index < m_pLocalDirBox->count()) {
            const QString entry = m_pLocalDirBox->itemText(index);
            const int order = CompareNamesNoCase(QStringView(dir), QStringView(entry));
            if (order < 0 || (order == 0 && dir < entry))
                break;
            ++index;
        }
        m_pLocalDirBox->insertItem(index, dir);
    }
    m_pLocalDirBox->setCurrentIndex(index);
}

QString CMainView::SelectedLocalDirectory() const {
    return m_pLocalDirBox->currentText();
}

void CMainView::RefreshLocalList() {
    m_pLocalItems->BeginFill();
    FreeLocalItems();
    ListLocalDirectory(m_strLocalDir);
    m_pLocalItems->EndFill();
    m_pLocalItems->Sort(COL_NAME);
}

void CMainView::OnLocalRefresh() {
    RefreshLocalList();
}

void CMainView::OnLocalDirChange() {
    CWaitCursor waitCursor;
    m_strLocalDir = m_pLocalDirBox->currentText();
    RefreshLocalList();
}

void CMainView::OnLocalDblClk() {
    const int row = m_pLocalList->FirstSelectedRow();
    if (row < 0)
        return;
    CWaitCursor waitCursor;
    if (m_pLocalItems->RowImage(row) == IMG_FILE) {
        OnSend();
        return;
    }
    const QString name = m_pLocalItems->At(row).m_strName;
    if (IsLocalDriveName(name)) {
        m_strLocalDir = name;
    } else if (name == QLatin1String("..")) {
        m_strLocalDir = LocalParentDirectory(m_strLocalDir);
    } else {
        const QString candidate = JoinLocalPath(m_strLocalDir, name);
        if (IsLocalDirectory(candidate))
            m_strLocalDir = candidate;
    }
    RefreshLocalList();
}
