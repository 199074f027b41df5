// The current folder, and List: the folder's entries as rows like an FTP listing's, a link named
// "name -> target".

#include "engine/sftp_session.h"

#include "engine/sftp_handles.h"
#include "filelist/item_rules.h"
#include "transfer/listing_rows.h"

namespace {

// The SFTP type byte maps onto the list's kinds. Every type but folder and link, unknown ones
// included, shows as a file.
int KindOf(std::uint8_t type) {
    switch (type) {
    case SSH_FILEXFER_TYPE_DIRECTORY:
        return KIND_DIRECTORY;
    case SSH_FILEXFER_TYPE_SYMLINK:
        return KIND_LINK;
    default:
        return KIND_FILE;
    }
}

} // namespace

SessionResult CSftpSession::CurrentFolder(std::string& path) {
    // Cleared first so that a Run that fails leaves the path empty, not the caller's old value.
    path.clear();
    return Run([&] {
        // The folder EnterStartFolder settled on; no request goes to the server for it.
        path = m_strFolder;
        return SessionResult::Success();
    });
}

SessionResult CSftpSession::List(const std::string& path, std::vector<RemoteRow>& rows) {
    rows.clear();
    return Run([&] { return ReadFolder(Absolute(path), rows); });
}

SessionResult CSftpSession::ReadFolder(const std::string& path, std::vector<RemoteRow>& rows) {
    LogOperation("opendir", path);
    const SftpFolder folder(sftp_opendir(m_sftp, path.c_str()));
    if (!folder)
        return Failed();
    for (;;) {
        const SftpAttributes entry(sftp_readdir(m_sftp, folder.get()));
        if (!entry)
            break;
        m_watch.Renew();
        std::string name = entry->name ? entry->name : "";
        // An entry without a name cannot be shown. "." never appears, and ".." is left out as List
        // promises.
        if (name.empty() || name == "." || name == "..")
            continue;
        const int kind = KindOf(entry->type);
        if (kind == KIND_LINK)
            name = LinkName(path, name);
        const int image = RemoteItemImage(name, kind);
        rows.push_back(
            {RemoteFileItem{kind, std::move(name), entry->size, FileTimeFromUnix(entry->mtime)},
             image});
    }
    // sftp_readdir gives null both at the end and on an error. Only sftp_dir_eof tells them apart,
    // so a listing that broke off fails instead of looking short.
    if (!sftp_dir_eof(folder.get()))
        return Failed();
    Log(QStringLiteral("SFTP: %1 entries").arg(rows.size()));
    return Status(true);
}

std::string CSftpSession::LinkName(const std::string& folder, const std::string& name) {
    // For example, folder "/" and name "x" give "/x", not "//x"; folder "/a" gives "/a/x".
    const std::string link = folder == "/" ? '/' + name : folder + '/' + name;
    char* target = sftp_readlink(m_sftp, link.c_str());
    if (!target)
        return name; // a link the server does not read out is shown by its name
    std::string shown = name + " -> " + target;
    // The target is copied into shown first, then freed with libssh's own function.
    ssh_string_free_char(target);
    return shown;
}
