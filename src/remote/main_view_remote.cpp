// Moving through the server's directories: double-click on a row, a pick in the remote
// directory box. A change the server agrees to is followed by a listing.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "platform/wait_cursor.h"
#include "remote/remote_paths.h"

#include <QComboBox>

bool CMainView::ChangeRemoteDirectory(const char* command, const std::string& argument) {
    CBusyScope busy(this);
    if (m_pSftp)
        return ChangeSftpFolder(command, argument);
    SendCommand(command, argument);
    if (!ReadReply())
        return false;
    ListRemoteDirectory();
    return true;
}

void CMainView::OnRemoteDblClk() {
    // Checked first: the reply flag belongs to a reader that may be waiting.
    if (IsBusy() || !m_bRemoteReady)
        return;
    m_bControlData = false;
    m_nBytesReceived = 0;
    const int row = m_pRemoteList->FirstSelectedRow();
    if (row < 0)
        return;
    CWaitCursor waitCursor;
    const std::string name = m_pRemoteItems->At(row).m_strName;
    const std::string base = m_pRemoteDirBox->currentData().toByteArray().toStdString();
    switch (m_pRemoteItems->RowImage(row)) {
    case IMG_PARENT:
        ChangeRemoteDirectory("CDUP", "");
        break;
    case IMG_FOLDER:
        ChangeRemoteDirectory("CWD ", JoinRemotePath(base, name));
        break;
    case IMG_LINK:
        // The server resolves the link by its own name; one that is no directory is fetched
        // as a file.
        if (!ChangeRemoteDirectory("CWD ", JoinRemotePath(base, RemoteLinkName(name))))
            RetrieveNames({name}); // the row read before the wait, whatever is selected now
        break;
    case IMG_FILE:
        OnRetrieve();
        break;
    default:
        break;
    }
}

void CMainView::OnRemoteDirChange() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    CWaitCursor waitCursor;
    m_nBytesReceived = 0;
    const std::string picked = m_pRemoteDirBox->currentData().toByteArray().toStdString();
    if (!ChangeRemoteDirectory("CWD ", picked))
        ShowListedRemoteDirectory();
}
