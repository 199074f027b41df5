/*
 * Implements the local side of a transfer with POSIX calls. The static factories decide, before
 * any byte arrives, which path the data goes to (the target itself, or a hidden partial beside the
 * file it replaces) and from which offset. Create opens that path lazily, on the first Write or on
 * Commit. Commit gives the partial the replaced file's mode and renames it over that file.
 * OpenRegularFile is the only place a descriptor is opened, so every open rejects anything but a
 * regular file.
 */
#include "transfer_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loops because write may take fewer bytes than asked. An interrupted call is retried; any other
// error stops with errno left as write set it.
bool WriteAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Opens without waiting for a writer or reader of a named pipe, and keeps the file only when it
// is a regular one; -1 with errno set otherwise.
int OpenRegularFile(const std::string& path, int flags, std::uint64_t* size) {
    // O_NONBLOCK keeps open from waiting on a pipe with no partner and is cleared once the file is
    // known to be regular. For a new file, the umask filters mode 0666.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The error is chosen before close and set after it, since close may change errno.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (size)
        *size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

} // namespace

CTransferFile::CTransferFile(std::string path, bool text)
    : m_strPath(std::move(path)), m_bText(text) {}

CTransferFile::~CTransferFile() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

std::string CTransferFile::PartialPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // For "/a/b.txt" the name starts at 3, giving "/a/.b.txt.part"; a bare "b.txt" gives
    // ".b.txt.part".
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".part";
}

std::optional<CTransferFile::Existing> CTransferFile::ExistingTarget(const std::string& path) {
    // Through a link, as a retrieve that replaces the file writes beside the file it leads to.
    char resolved[PATH_MAX];
    // When realpath fails, for example because nothing exists there yet, the path is used as
    // given.
    const std::string target = ::realpath(path.c_str(), resolved) ? resolved : path;
    // The partial is tried first, so an interrupted earlier retrieve is found even when the target
    // exists too.
    for (const bool partial : {true, false}) {
        const std::string candidate = partial ? PartialPath(target) : target;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return Existing{candidate, static_cast<std::uint64_t>(info.st_size), info.st_mtime,
                            partial, target};
    }
    return std::nullopt;
}

std::unique_ptr<CTransferFile> CTransferFile::ForRetrieve(std::string path, bool text,
                                                          std::uint64_t resumeFrom) {
    if (resumeFrom > 0)
        return ForResume(std::move(path), text, resumeFrom);
    struct stat info {};
    // A missing file is no error: the data is written in place under its own name, with no
    // replaced path.
    if (::stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return nullptr;
        return std::unique_ptr<CTransferFile>(new CTransferFile(std::move(path), text));
    }
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    // A file we may not write stays as it is, as it would if it were written in place.
    if (::access(path.c_str(), W_OK) != 0)
        return nullptr;
    // A link is followed: the file it leads to is the one replaced.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return nullptr;
    // The partial sits beside the resolved file, so the later rename stays in one directory and
    // replaces the link's target, not the link.
    std::unique_ptr<CTransferFile> file(new CTransferFile(PartialPath(resolved), text));
    file->m_strReplacedPath = resolved;
    // Only permission bits are kept (setuid, setgid, sticky and rwx); Commit puts them on the
    // partial.
    file->m_replacedMode = info.st_mode & 07777;
    return file;
}

std::unique_ptr<CTransferFile> CTransferFile::ForResume(std::string path, bool text,
                                                        std::uint64_t resumeFrom) {
    const std::optional<Existing> existing = ExistingTarget(path);
    // The existing file must hold at least resumeFrom bytes. With 500 bytes on disk, resumeFrom
    // 600 fails with ERANGE; no candidate at all gives ENOENT.
    if (!existing || existing->m_nSize < resumeFrom) {
        errno = existing ? ERANGE : ENOENT;
        return nullptr;
    }
    std::unique_ptr<CTransferFile> file(new CTransferFile(existing->m_strPath, text));
    file->m_nResumeFrom = resumeFrom;
    if (existing->m_bPartial) {
        struct stat info {};
        // The file a link leads to is the one the partial replaces.
        file->m_strReplacedPath = existing->m_strTarget;
        // When the target is gone, the mode is left alone rather than applying the zeroed mode of
        // info.
        file->m_bKeepMode = ::stat(existing->m_strTarget.c_str(), &info) != 0;
        file->m_replacedMode = info.st_mode & 07777;
    }
    return file;
}

std::unique_ptr<CTransferFile> CTransferFile::OpenForSend(const std::string& path) {
    std::unique_ptr<CTransferFile> file(new CTransferFile(path, false));
    // The size comes from the same fstat that checks the file is regular.
    file->m_nFd = OpenRegularFile(path, O_RDONLY, &file->m_nSize);
    if (file->m_nFd < 0)
        return nullptr;
    ::posix_fadvise(file->m_nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

bool CTransferFile::Create() {
    // Create runs before every Write and from Commit, so a second call does nothing.
    if (m_nFd >= 0)
        return true;
    if (m_nResumeFrom == 0) {
        // A fresh retrieve empties or makes the file only now, so a refused start leaves any old
        // file untouched.
        m_nFd = OpenRegularFile(m_strPath, O_WRONLY | O_CREAT | O_TRUNC, nullptr);
        return m_nFd >= 0;
    }
    // What lies past the resumed part was not confirmed by the server: it goes.
    m_nFd = OpenRegularFile(m_strPath, O_WRONLY, nullptr);
    // A 900-byte partial resumed at 600 is cut to 600 bytes, and the next write lands at offset
    // 600.
    if (m_nFd >= 0 && ::ftruncate(m_nFd, static_cast<off_t>(m_nResumeFrom)) == 0 &&
        ::lseek(m_nFd, static_cast<off_t>(m_nResumeFrom), SEEK_SET) >= 0)
        return true;
    // errno is saved because close may overwrite it. The object goes back to having no descriptor,
    // so a later Create tries again.
    const int error = errno;
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
    errno = error;
    return false;
}

bool CTransferFile::Commit() {
    // A retrieve writing in place, whether a new file or a resumed target, has nothing to move.
    if (m_strReplacedPath.empty())
        return true;
    // When no data was written, Create makes an empty partial here, so an empty file still
    // replaces the old one.
    if (!Create() || (!m_bKeepMode && ::fchmod(m_nFd, m_replacedMode) != 0))
        return false;
    return ::rename(m_strPath.c_str(), m_strReplacedPath.c_str()) == 0;
}

bool CTransferFile::Write(const char* data, std::size_t length) {
    if (!Create())
        return false;
    if (!m_bText)
        return WriteAll(m_nFd, data, length);
    // m_converted is reused between calls. The reserve leaves room for one added CR per eight
    // bytes before the buffer grows.
    m_converted.clear();
    m_converted.reserve(length + length / 8);
    // "a\r\nb\n" becomes "a\r\nb\r\n". Every CR is dropped and every LF gets a new one, so a CR LF
    // split across two calls still comes out once.
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\r')
            continue;
        if (data[i] == '\n')
            m_converted.push_back('\r');
        m_converted.push_back(data[i]);
    }
    return WriteAll(m_nFd, m_converted.data(), m_converted.size());
}
