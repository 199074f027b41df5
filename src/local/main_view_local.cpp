// The left half: listing a local directory, the local directory box, moving around.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "filelist/hidden_names.h"
#include "local/local_directory.h"
#include "platform/local_roots.h"
#include "platform/message_box.h"
#include "platform/utf8_text.h"
#include "platform/wait_cursor.h"

#include <QComboBox>
#include <QDir>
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
    return ::chdir(LocalPathBytes(dir).constData()) == 0;
}

} // namespace

void CMainView::EnterLocalDirectory() {
    if (ChangeDirectory(m_strLocalDir))
        return;
    const QString home = QDir::homePath();
    ShowMessageBox(this, QStringLiteral("Couldn't change directory - defaulting to ") + home);
    m_strLocalDir = home;
    ChangeDirectory(home);
}

void CMainView::ListLocalDirectory(QString dir) {
    RecordLocalDirectory(dir);
    ReadLocalDirectory(LocalPathBytes(dir), [this](const LocalFileItem& entry) {
        const QByteArray& name = entry.m_strName;
        if (m_bShowHidden || !IsHiddenName(std::string_view(name.constData(), name.size())))
            AddLocalItem(entry);
    });
    for (const LocalRoot& root : LocalRoots())
        AddDriveItem(root.m_strPath, DriveImage(root.m_nKind));
}

void CMainView::RecordLocalDirectory(const QString& dir) {
    // One entry per directory, kept in order; Linux paths differ by letter case. An entry is
    // found by the path's bytes, which it keeps: two paths that are not UTF-8 can look alike.
    const QByteArray path = LocalPathBytes(dir);
    int index = m_pLocalDirBox->findData(path);
    if (index < 0) {
        index = 0;
        while (index < m_pLocalDirBox->count()) {
            const QByteArray entry = m_pLocalDirBox->itemData(index).toByteArray();
            const int order =
                CompareNamesNoCase(std::string_view(path.constData(), std::size_t(path.size())),
                                   std::string_view(entry.constData(), std::size_t(entry.size())));
            if (order < 0 || (order == 0 && path < entry))
                break;
            ++index;
        }
        m_pLocalDirBox->insertItem(index, Utf8ForDisplay(path), path);
    }
    m_pLocalDirBox->setCurrentIndex(index);
}

QByteArray CMainView::SelectedLocalDirectory() const {
    return m_pLocalDirBox->currentData().toByteArray();
}

void CMainView::RefreshLocalList() {
    // Entered before the fill begins: the message about a directory that cannot be entered runs
    // the event loop, which must not find the list half filled.
    EnterLocalDirectory();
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
    if (IsBusy())
        return;
    CWaitCursor waitCursor;
    m_strLocalDir = LocalPathText(SelectedLocalDirectory());
    RefreshLocalList();
}

void CMainView::OnLocalDblClk() {
    const int row = m_pLocalList->FirstSelectedRow();
    if (row < 0 || IsBusy())
        return;
    CWaitCursor waitCursor;
    if (m_pLocalItems->RowImage(row) == IMG_FILE) {
        OnSend();
        return;
    }
    const QByteArray name = m_pLocalItems->At(row).m_strName;
    if (IsLocalDriveName(name)) {
        m_strLocalDir = LocalPathText(name);
    } else if (name == "..") {
        m_strLocalDir = LocalParentDirectory(m_strLocalDir);
    } else {
        const QByteArray candidate = JoinLocalPath(LocalPathBytes(m_strLocalDir), name);
        if (IsLocalDirectory(candidate))
            m_strLocalDir = LocalPathText(candidate);
    }
    RefreshLocalList();
}
