#include "send_thread.h"

#include "net/socket_transport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::chrono::milliseconds REPORT_INTERVAL{20};
// What one sendfile call may move: large enough to cost few calls, small enough that a stop
// is seen at once even when the peer takes everything as fast as it comes.
constexpr std::size_t KERNEL_COPY_CHUNK = 1 << 20;

} // namespace

CSendThread::CSendThread(int socketFd, CSocketTransport& transport, bool kernelCopy, int fileFd,
                         std::uint64_t start, std::uint64_t length, std::size_t blockSize,
                         std::function<void(News)> report)
    : m_nSocket(socketFd), m_transport(transport), m_nFile(fileFd), m_nLength(length),
      m_nBlockSize(blockSize), m_report(std::move(report)), m_bKernelCopy(kernelCopy),
      m_nDone(start) {}

CSendThread::~CSendThread() {
    Stop();
}

bool CSendThread::Start() {
    return m_thread.Start([this] { Run(); });
}

std::uint64_t CSendThread::TakeSent() {
    const std::lock_guard lock(m_mutex);
    m_bReported = false;
    return std::exchange(m_nUntold, 0);
}

void CSendThread::Stop() {
    m_bStop = true;
    m_thread.WakeAndJoin();
}

void CSendThread::Run() {
    ::pthread_setname_np(::pthread_self(), "pelko-send"); // tells it apart in top and perf
    // sendfile raises SIGPIPE on a connection the peer has closed, which would end the
    // program; blocked here, the call's EPIPE says it instead.
    sigset_t pipe;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!m_bStop && SendSome()) {
    }
}

bool CSendThread::SendSome() {
    const std::uint64_t left = m_nLength - m_nDone;
    if (left == 0) {
        Finish(Outcome::Done, 0);
        return false;
    }
    const std::size_t length =
        std::min<std::uint64_t>(left, m_bKernelCopy ? KERNEL_COPY_CHUNK : m_nBlockSize);
    bool ended = false;
    std::size_t tried = length;
    const ssize_t count =
        m_bKernelCopy ? SendFromFile(length) : SendFromBuffer(length, tried, ended);
    if (ended)
        return false;
    if (count > 0) {
        CountSent(static_cast<std::size_t>(count));
        // A short count means a full socket: waiting now saves the call that would say so.
        return static_cast<std::size_t>(count) == tried || WaitUntilWritable();
    }
    if (count == 0) { // sendfile at the file's end: it is shorter than it was
        Finish(Outcome::FileFailed, 0);
        return false;
    }
    const int error = errno;
    if (WouldBlock(error))
        return WaitUntilWritable();
    if (m_bKernelCopy) {
        // sendfile does not say whether the file or the socket failed, and some files take
        // none: reading and sending do the rest, and say it.
        m_bKernelCopy = false;
        return true;
    }
    Finish(Outcome::SocketFailed, error);
    return false;
}

ssize_t CSendThread::SendFromFile(std::size_t length) {
    auto offset = static_cast<off_t>(m_nDone);
    return ::sendfile(m_nSocket, m_nFile, &offset, length);
}

ssize_t CSendThread::SendFromBuffer(std::size_t length, std::size_t& tried, bool& ended) {
    if (m_nBufferStart == m_nBufferEnd) {
        if (m_buffer.empty())
            m_buffer.resize(m_nBlockSize);
        ssize_t count = -1;
        do {
            count = ::pread(m_nFile, m_buffer.data(), length, static_cast<off_t>(m_nDone));
        } while (count < 0 && errno == EINTR);
        if (count <= 0) {
            Finish(Outcome::FileFailed, count == 0 ? 0 : errno);
            ended = true;
            return -1;
        }
        m_nBufferStart = 0;
        m_nBufferEnd = static_cast<std::size_t>(count);
    }
    tried = m_nBufferEnd - m_nBufferStart;
    const ssize_t sent = m_transport.Send(m_nSocket, m_buffer.data() + m_nBufferStart, tried);
    if (sent > 0)
        m_nBufferStart += static_cast<std::size_t>(sent);
    return sent;
}

bool CSendThread::WaitUntilWritable() {
    const CWakeableThread::Wait waited = m_thread.WaitFor(
        m_nSocket, POLLOUT, REPORT_INTERVAL, [this] { return HasUntoldProgress(); },
        [this] { ReportProgress(true); });
    if (waited == CWakeableThread::Wait::Failed)
        Finish(Outcome::SocketFailed, errno);
    return waited == CWakeableThread::Wait::Ready;
}

void CSendThread::CountSent(std::size_t length) {
    m_nDone += length;
    {
        const std::lock_guard lock(m_mutex);
        m_nUntold += length;
    }
    ReportProgress(false);
}

void CSendThread::ReportProgress(bool overdue) {
    // A few dozen reports a second: waking the window for every block would take the
    // processor from the transfer.
    const auto now = std::chrono::steady_clock::now();
    bool report = false;
    {
        const std::lock_guard lock(m_mutex);
        report =
            !m_bReported && m_nUntold > 0 && (overdue || now - m_lastReport >= REPORT_INTERVAL);
        if (report)
            m_bReported = true;
    }
    if (!report)
        return;
    m_lastReport = now;
    m_report(News::Sent);
}

bool CSendThread::HasUntoldProgress() {
    const std::lock_guard lock(m_mutex);
    return !m_bReported && m_nUntold > 0;
}

void CSendThread::Finish(Outcome outcome, int error) {
    m_outcome = outcome; // read only after the thread has been joined
    m_nError = error;
    m_report(News::Ended);
}
