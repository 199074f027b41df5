// Remote file operations: new folder and rename through the remote list's label edit, delete.
// A change the server makes is shown by listing the directory again, never by editing rows.

#include "session/main_view.h"

#include "filelist/file_list_view.h"
#include "filelist/item_rules.h"
#include "platform/question_box.h"
#include "platform/wait_cursor.h"
#include "remote/remote_paths.h"

#include <QDateTime>

void CMainView::OnRemoteNewFolder() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    m_bRemoteNewFolder = true;
    AddRemoteItem(std::string(), 0, FileTimeFromUnix(QDateTime::currentSecsSinceEpoch()),
                  KIND_DIRECTORY);
    m_pRemoteItems->Sort(COL_NAME);
    m_pRemoteList->EditLabel(m_pRemoteItems->RowNamed(std::string()));
}

bool CMainView::OnRemoteBeginLabelEdit() {
    // An edit could only end in a command, and one sequence at a time talks to the server.
    if (IsBusy() || !m_bRemoteReady)
        return false;
    const int row = m_pRemoteList->FirstSelectedRow();
    if (row < 0)
        return true;
    m_szOldRemoteName = m_pRemoteItems->At(row).m_strName;
    // A new folder's edit is that of the nameless row; a listing may have ended it unannounced.
    m_bRemoteNewFolder = m_bRemoteNewFolder && m_szOldRemoteName.empty();
    return true;
}

void CMainView::OnRemoteEndLabelEdit(const std::optional<QString>& text) {
    const std::optional<std::string> name = TypedRemoteName(text);
    const std::string oldName = std::move(m_szOldRemoteName);
    const bool newFolder = m_bRemoteNewFolder;
    m_szOldRemoteName.clear();
    m_bRemoteNewFolder = false;
    const bool listed =
        name && (newFolder ? MakeRemoteFolder(*name) : RenameRemoteEntry(oldName, *name));
    // A folder that was not made leaves no nameless row behind.
    if (newFolder && !listed)
        RemoveNamelessRemoteRow();
}

std::optional<std::string> CMainView::TypedRemoteName(const std::optional<QString>& text) {
    if (!text || IsBusy() || !m_bRemoteReady)
        return std::nullopt;
    // The edit starts from the shown name: left as it is, it names the entry it started from,
    // whatever bytes that has.
    if (text->isEmpty() || *text == RemoteNameText(m_szOldRemoteName))
        return std::nullopt;
    if (text->contains(QLatin1Char('\r')) || text->contains(QLatin1Char('\n'))) {
        AddLog(QStringLiteral("Name not used: it contains a line break"));
        return std::nullopt;
    }
    return text->toUtf8().toStdString();
}

bool CMainView::MakeRemoteFolder(const std::string& name) {
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    if (m_pSftp) {
        const std::string path = RemoteFilePath(m_strListedRemoteDir, name);
        return RunSftpStep([path](IRemoteSession& session) {
                   return session.MakeFolder(path);
               }).Ok() &&
               ListRemoteDirectory();
    }
    SendCommand("MKD ", name);
    return ReadReply() && ListRemoteDirectory();
}

bool CMainView::RenameRemoteEntry(const std::string& from, const std::string& to) {
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    if (m_pSftp) {
        // A link row shows "name -> target": the link goes by its own name, and a target left
        // as it was in the edit is no part of the new one.
        const int row = m_pRemoteItems->RowNamed(from);
        const bool link = row >= 0 && m_pRemoteItems->RowImage(row) == IMG_LINK;
        const std::string oldPath =
            RemoteFilePath(m_strListedRemoteDir, link ? RemoteLinkName(from) : from);
        const std::string newPath =
            RemoteFilePath(m_strListedRemoteDir, link ? RemoteLinkName(to) : to);
        return RunSftpStep([oldPath, newPath](IRemoteSession& session) {
                   return session.Rename(oldPath, newPath);
               }).Ok() &&
               ListRemoteDirectory();
    }
    SendCommand("RNFR ", from);
    if (!ReadReply())
        return false;
    SendCommand("RNTO ", to);
    return ReadReply() && ListRemoteDirectory();
}

void CMainView::RemoveNamelessRemoteRow() {
    const int row = m_pRemoteItems->RowNamed(std::string());
    if (row >= 0)
        m_pRemoteItems->Remove(row);
}

void CMainView::OnRemoteDelete() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    const QList<int> rows = m_pRemoteList->SelectedRows();
    if (!rows.isEmpty())
        DeleteRemoteEntries(DeletableEntries(*m_pRemoteItems, rows, RemovesLinks()));
}

void CMainView::OnRemoteDeleteAction() {
    if (IsBusy() || !m_bRemoteReady)
        return;
    const auto entries =
        DeletableEntries(*m_pRemoteItems, m_pRemoteList->SelectedRows(), RemovesLinks());
    if (entries.empty())
        return;
    const unsigned session = m_control.Session();
    if (!AskYesNo(this, DeleteQuestionFor(entries, true)))
        return;
    // While the box was open the connection may have ended, or another sequence begun.
    if (IsBusy() || !m_bRemoteReady || session != m_control.Session())
        return;
    DeleteRemoteEntries(entries);
}

// The directory is listed again afterwards, also when nothing was sent.
void CMainView::DeleteRemoteEntries(const std::vector<DeleteEntry<std::string>>& entries) {
    // Commands by name, made before the first wait: the list may be refilled while one waits.
    std::vector<std::pair<const char*, std::string>> commands;
    for (const auto& entry : entries) {
        const int row = m_pRemoteItems->RowNamed(entry.m_strName);
        if (row < 0 || !IsDeletable(m_pRemoteItems->RowImage(row), RemovesLinks()))
            continue;
        const int image = m_pRemoteItems->RowImage(row);
        // A link goes by its own name: the link is removed, not what it leads to.
        commands.emplace_back(image == IMG_FOLDER ? "RMD " : "DELE ",
                              image == IMG_LINK ? RemoteLinkName(entry.m_strName)
                                                : entry.m_strName);
    }
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    const unsigned session = m_control.Session();
    for (const auto& [command, name] : commands) {
        if (m_pSftp) {
            const std::string path = RemoteFilePath(m_strListedRemoteDir, name);
            const bool folder = std::string_view(command) == "RMD ";
            if (!RunSftpStep([path, folder](IRemoteSession& session) {
                     return session.Remove(path, folder);
                 }).Ok())
                break;
            continue;
        }
        SendCommand(command, name);
        if (!ReadReply())
            break;
    }
    if (session == m_control.Session())
        ListRemoteDirectory();
}
