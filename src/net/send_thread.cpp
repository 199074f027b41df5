/*
 * Runs the send loop. Each turn hands one step to CFileBlockSender, counts what the socket took,
 * and then goes on, waits for the socket to become writable, or finishes with an outcome. m_nDone
 * belongs to the thread alone, while m_nUntold and m_bReported are shared with TakeSent under the
 * mutex, which keeps at most one Sent report pending.
 */
#include "send_thread.h"

#include <poll.h>
#include <pthread.h>
#include <utility>

namespace {

constexpr std::chrono::milliseconds REPORT_INTERVAL{20};

} // namespace

CSendThread::CSendThread(int socketFd, CSocketTransport& transport, int fileFd, std::uint64_t start,
                         std::uint64_t length, std::size_t blockSize,
                         std::function<void(News)> report)
    : m_nSocket(socketFd), m_transport(transport), m_nFile(fileFd), m_nLength(length),
      m_nBlockSize(blockSize), m_report(std::move(report)), m_nDone(start) {}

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
    // Run reads the flag at the top of each turn, so a thread between calls stops before sending
    // more.
    m_bStop = true;
    m_thread.WakeAndJoin();
}

void CSendThread::Run() {
    ::pthread_setname_np(::pthread_self(), "pelko-send"); // tells it apart in top and perf
    while (!m_bStop && SendSome()) {
    }
}

bool CSendThread::SendSome() {
    // Reaching the range's end is the only path to Outcome::Done; a start equal to length finishes
    // at once without reading.
    if (m_nDone == m_nLength) {
        Finish(Outcome::Done, 0);
        return false;
    }
    if (m_buffer.empty())
        m_buffer.resize(m_nBlockSize);
    const CFileBlockSender::Outcome sent =
        m_sender.SendNext(m_transport, m_nSocket, m_nFile, m_nDone, m_nLength, m_buffer);
    // Counted before the step is looked at, because a Wait step can still carry a partial send.
    if (sent.m_nSent > 0)
        CountSent(sent.m_nSent);
    switch (sent.m_step) {
    case CFileBlockSender::Step::Sent:
        return true;
    case CFileBlockSender::Step::Wait:
        return WaitUntilWritable();
    case CFileBlockSender::Step::FileEnded:
    // A file shorter than promised ends as a file failure with error 0, as Error() documents.
    case CFileBlockSender::Step::FileFailed:
        Finish(Outcome::FileFailed, sent.m_nError);
        return false;
    case CFileBlockSender::Step::SocketFailed:
        Finish(Outcome::SocketFailed, sent.m_nError);
        return false;
    }
    return false;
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
