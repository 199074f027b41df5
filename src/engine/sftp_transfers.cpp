// Retrieve and Send over SFTP. Reads are pipelined: many requests are in flight at once, so a
// transfer does not wait one round trip per block. libssh 0.10 has no asynchronous write, so a
// send writes large blocks one after the other.

#include "engine/sftp_session.h"

#include "engine/local_file_errors.h"
#include "engine/sftp_handles.h"
#include "transfer/size_check.h"
#include "transfer/transfer_file.h"

#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint32_t READ_BLOCK = 32 * 1024;
constexpr std::size_t READS_IN_FLIGHT = 32;
// What OpenSSH's server takes in one write, with room for the message around it.
constexpr std::size_t WRITE_BLOCK = 192 * 1024;

// One read request in flight.
struct ReadRequest {
    int m_nId;
    std::uint64_t m_nOffset;
};

// libssh answers every read after the file's end with 0 at once, without taking the server's
// reply, which would then wait in the session until it closes: the end mark is cleared first.
int TakeRead(sftp_file file, std::vector<char>& block, int id) {
    sftp_seek64(file, sftp_tell64(file));
    return sftp_async_read(file, block.data(), READ_BLOCK, id);
}

} // namespace

SessionResult CSftpSession::Retrieve(const std::string& remote, const std::string& local, bool text,
                                     std::uint64_t offset, std::optional<std::uint64_t> size,
                                     const Progress& progress) {
    return Run([&] { return RetrieveFile(Absolute(remote), local, text, offset, size, progress); });
}

SessionResult CSftpSession::Send(const std::string& local, const std::string& remote, bool,
                                 std::uint64_t offset, const Progress& progress) {
    // A text file goes as it is, as the browsing connection sends it.
    return Run([&] { return SendFile(local, Absolute(remote), offset, progress); });
}

SessionResult CSftpSession::RetrieveFile(const std::string& remote, const std::string& local,
                                         bool text, std::uint64_t offset,
                                         std::optional<std::uint64_t> size,
                                         const Progress& progress) {
    // The local file is made only once the server has opened its own: a refused retrieve
    // leaves it alone.
    const std::unique_ptr<CTransferFile> file = CTransferFile::ForRetrieve(local, text, offset);
    if (!file)
        return LocalFileRefused(errno);
    LogOperation("open", remote);
    const SftpFile source(sftp_open(m_sftp, remote.c_str(), O_RDONLY, 0));
    if (!source)
        return Failed();
    Log(QStringLiteral("SFTP: status OK"));
    std::vector<char> block(READ_BLOCK);
    std::deque<ReadRequest> inFlight;
    std::uint64_t next = offset;    // where the next request reads
    std::uint64_t written = offset; // what the local file holds
    bool end = false;
    while (!end || !inFlight.empty()) {
        while (!end && inFlight.size() < READS_IN_FLIGHT) {
            sftp_seek64(source.get(), next);
            const int id = sftp_async_read_begin(source.get(), READ_BLOCK);
            if (id < 0)
                return Failed();
            inFlight.push_back({id, next});
            next += READ_BLOCK;
        }
        if (m_cancel.IsRaised())
            return Failed();
        const ReadRequest request = inFlight.front();
        inFlight.pop_front();
        const int count = TakeRead(source.get(), block, request.m_nId);
        if (count < 0)
            return Failed();
        m_watch.Renew();
        // What comes after the end, or after a short block, is read again or not at all: the
        // requests behind it are taken and dropped.
        if (end || request.m_nOffset != written)
            continue;
        if (count == 0) {
            end = true;
            continue;
        }
        if (!file->Write(block.data(), static_cast<std::size_t>(count)))
            return LocalFileFailed("written", errno);
        written += static_cast<std::uint64_t>(count);
        if (progress)
            progress(written);
        if (static_cast<std::uint32_t>(count) < READ_BLOCK) {
            // Skipped from here until the pipeline is empty, then requested again from written.
            for (; !inFlight.empty(); inFlight.pop_front())
                if (TakeRead(source.get(), block, inFlight.front().m_nId) < 0)
                    return Failed();
            next = written;
        }
    }
    Log(QStringLiteral("SFTP: %1 bytes read").arg(written - offset));
    // An empty file has sent no byte: it is made now that the server says it is complete.
    if (!file->Create())
        return LocalFileFailed("created", errno);
    const QString problem = RetrievedSizeProblem(written, text, size, [&] {
        const SftpAttributes attributes(sftp_fstat(source.get()));
        return attributes && (attributes->flags & SSH_FILEXFER_ATTR_SIZE) != 0
                   ? std::optional<std::uint64_t>(attributes->size)
                   : std::nullopt;
    });
    if (!problem.isEmpty())
        return SessionResult::Failure(SessionResult::Kind::Refused, problem);
    if (!file->Commit())
        return LocalFileFailed("replaced", errno);
    return SessionResult::Success();
}

SessionResult CSftpSession::SendFile(const std::string& local, const std::string& remote,
                                     std::uint64_t offset, const Progress& progress) {
    const std::unique_ptr<CTransferFile> file = CTransferFile::OpenForSend(local);
    if (!file)
        return LocalFileRefused(errno);
    if (offset > file->Size())
        return SessionResult::Failure(
            SessionResult::Kind::LocalFailed,
            QStringLiteral("the local file holds fewer than %1 bytes").arg(offset));
    LogOperation("open", remote);
    // A resume keeps what the server has; a new send starts the file afresh.
    const int mode = O_WRONLY | O_CREAT | (offset == 0 ? O_TRUNC : 0);
    const SftpFile target(sftp_open(m_sftp, remote.c_str(), mode, 0644));
    if (!target)
        return Failed();
    Log(QStringLiteral("SFTP: status OK"));
    if (sftp_seek64(target.get(), offset) != 0)
        return Failed();
    std::vector<char> block(WRITE_BLOCK);
    std::uint64_t sent = offset;
    for (;;) {
        const ssize_t count =
            ::pread(file->Fd(), block.data(), block.size(), static_cast<off_t>(sent));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return LocalFileFailed("read", errno);
        if (count == 0)
            break;
        if (m_cancel.IsRaised())
            return Failed();
        if (sftp_write(target.get(), block.data(), static_cast<std::size_t>(count)) != count)
            return Failed();
        m_watch.Renew();
        sent += static_cast<std::uint64_t>(count);
        if (progress)
            progress(sent);
    }
    Log(QStringLiteral("SFTP: %1 bytes written").arg(sent - offset));
    const QString problem = SentSizeProblem(sent, file->Size());
    if (!problem.isEmpty())
        return SessionResult::Failure(SessionResult::Kind::Refused, problem);
    return SessionResult::Success();
}
