// The operations on one remote file or folder besides listings and transfers.

#include "engine/sftp_session.h"

#include "engine/sftp_handles.h"

#include <sys/time.h>

SessionResult CSftpSession::MakeFolder(const std::string& path) {
    // Each operation is a lambda handed to Run, and the lambda returns the SessionResult for the
    // operation.
    return Run([&] {
        LogOperation("mkdir", Absolute(path));
        // 0755 asks for a folder that its owner may read, write and enter, and others may read and
        // enter.
        return Status(sftp_mkdir(m_sftp, Absolute(path).c_str(), 0755) == 0);
    });
}

SessionResult CSftpSession::Remove(const std::string& path, bool folder) {
    return Run([&] {
        // unlink takes a link itself away, never what it points to.
        LogOperation(folder ? "rmdir" : "remove", Absolute(path));
        // The folder flag alone picks the request; the path is not checked to be a folder or a
        // file first.
        const int done = folder ? sftp_rmdir(m_sftp, Absolute(path).c_str())
                                : sftp_unlink(m_sftp, Absolute(path).c_str());
        return Status(done == 0);
    });
}

SessionResult CSftpSession::Rename(const std::string& from, const std::string& to) {
    return Run([&] {
        LogOperation("rename", Absolute(from) + " -> " + Absolute(to));
        return Status(sftp_rename(m_sftp, Absolute(from).c_str(), Absolute(to).c_str()) == 0);
    });
}

SessionResult CSftpSession::Size(const std::string& path, std::uint64_t& size) {
    return Run([&] {
        LogOperation("stat", Absolute(path));
        // SftpAttributes frees the reply on every return below; a null reply means the request
        // failed, and Failed turns that into the result.
        const SftpAttributes attributes(sftp_stat(m_sftp, Absolute(path).c_str()));
        if (!attributes)
            return Failed();
        // A reply may leave the size out; that is reported as Unsupported rather than as a size of
        // 0, and size is left untouched.
        if ((attributes->flags & SSH_FILEXFER_ATTR_SIZE) == 0)
            return SessionResult::Failure(SessionResult::Kind::Unsupported,
                                          QStringLiteral("the server gives no size"));
        size = attributes->size;
        return Status(true);
    });
}

SessionResult CSftpSession::ModifiedTime(const std::string& path, std::int64_t& seconds) {
    return Run([&] {
        LogOperation("stat", Absolute(path));
        const SftpAttributes attributes(sftp_stat(m_sftp, Absolute(path).c_str()));
        if (!attributes)
            return Failed();
        // The flag covers access and modification time together; without it mtime holds no time
        // the server gave.
        if ((attributes->flags & SSH_FILEXFER_ATTR_ACMODTIME) == 0)
            return SessionResult::Failure(SessionResult::Kind::Unsupported,
                                          QStringLiteral("the server gives no time"));
        seconds = attributes->mtime;
        return Status(true);
    });
}

SessionResult CSftpSession::SetTime(const std::string& path, std::int64_t seconds) {
    return Run([&] {
        // Version 3 carries a time as 32 bits without sign.
        if (seconds < 0 || seconds > static_cast<std::int64_t>(UINT32_MAX))
            return SessionResult::Failure(SessionResult::Kind::Refused,
                                          QStringLiteral("the time is beyond what SFTP can carry"));
        LogOperation("setstat", Absolute(path));
        // The first entry is the access time and the second the modification time; both get
        // seconds, so the access time changes too.
        const timeval times[2] = {{static_cast<time_t>(seconds), 0},
                                  {static_cast<time_t>(seconds), 0}};
        return Status(sftp_utimes(m_sftp, Absolute(path).c_str(), times) == 0);
    });
}
