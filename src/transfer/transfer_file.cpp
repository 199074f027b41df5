#include "transfer_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace

CTransferFile::CTransferFile(std::string path, bool text)
    : m_strPath(std::move(path)), m_bText(text) {}

CTransferFile::~CTransferFile() {
    if (m_nFd >= 0)
        ::close(m_nFd);
}

std::unique_ptr<CTransferFile> CTransferFile::ForRetrieve(std::string path, bool text) {
    return std::unique_ptr<CTransferFile>(new CTransferFile(std::move(path), text));
}

std::unique_ptr<CTransferFile> CTransferFile::OpenForSend(const std::string& path) {
    std::unique_ptr<CTransferFile> file(new CTransferFile(path, false));
    file->m_nFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->m_nFd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(file->m_nFd, &info) != 0)
        return nullptr;
    if (!S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return nullptr;
    }
    file->m_nSize = static_cast<std::uint64_t>(info.st_size);
    ::posix_fadvise(file->m_nFd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

bool CTransferFile::Create() {
    if (m_nFd >= 0)
        return true;
    m_nFd = ::open(m_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    return m_nFd >= 0;
}

bool CTransferFile::Write(const char* data, std::size_t length) {
    if (!Create())
        return false;
    if (!m_bText)
        return WriteAll(m_nFd, data, length);
    m_converted.clear();
    m_converted.reserve(length + length / 8);
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\r')
            continue;
        if (data[i] == '\n')
            m_converted.push_back('\r');
        m_converted.push_back(data[i]);
    }
    return WriteAll(m_nFd, m_converted.data(), m_converted.size());
}

ssize_t CTransferFile::Read(char* buffer, std::size_t length) {
    for (;;) {
        const ssize_t count = ::read(m_nFd, buffer, length);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}
