/*
 * Runs the receive loop. Each turn the thread waits for queue room or a hand-over, then takes one
 * of three paths: it reads a malloc'ed block into the queue, reads into its own buffer and gives
 * that to the sink, or splices socket bytes straight into the sink's file. The mutex guards the
 * queue, the sink fields and the progress counters shared with TakeBlocks and HandTo. m_room wakes
 * the thread when one of those makes room or when Stop sets the flag.
 */
#include "receive_thread.h"

#include "net/socket_transport.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <pthread.h>
#include <utility>

namespace {

// Blocks read ahead of the taker: enough to keep the connection busy while a batch is written,
// few enough to keep memory flat.
constexpr std::size_t MAX_WAITING_BLOCKS = 16;
// Serves two purposes: the longest wait for the socket before untold sink progress is reported,
// and the least gap between two reports made after blocks.
constexpr std::chrono::milliseconds HAND_ON_REPORT_INTERVAL{20};

} // namespace

CReceiveThread::CReceiveThread(int fd, CSocketTransport& transport, std::size_t blockSize,
                               std::function<void(News)> report)
    : m_nFd(fd), m_transport(transport), m_nBlockSize(blockSize), m_report(std::move(report)) {}

CReceiveThread::~CReceiveThread() {
    Stop();
    // Blocks that were never taken still belong here, so they are freed once the thread has
    // stopped.
    for (const ReceivedBlock& block : m_blocks)
        std::free(block.m_pBlock);
}

bool CReceiveThread::Start() {
    return m_thread.Start([this] { Run(); });
}

std::uint64_t CReceiveThread::TakeBlocks(std::deque<ReceivedBlock>& into) {
    std::uint64_t handedOn = 0;
    {
        const std::lock_guard lock(m_mutex);
        for (const ReceivedBlock& block : m_blocks)
            into.push_back(block);
        m_blocks.clear();
        handedOn = std::exchange(m_nHandedOn, 0);
        m_bReported = false;
    }
    m_room.notify_one();
    return handedOn;
}

bool CReceiveThread::HandTo(BlockSink sink, int spliceFd) {
    {
        const std::lock_guard lock(m_mutex);
        // A later call keeps the first sink and splice descriptor, so a HandTo that returned false
        // can simply be called again.
        if (!m_sink) {
            m_sink = std::move(sink);
            m_nSpliceFd = spliceFd;
        }
        // Handing over while blocks wait would let later bytes overtake them. Meanwhile the thread
        // stays parked, because once a sink is set WaitForRoom waits for m_bHandingOn.
        if (!m_blocks.empty())
            return false;
        m_bHandingOn = true;
    }
    m_room.notify_one();
    return true;
}

void CReceiveThread::Stop() {
    if (!m_thread.IsRunning())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_room.notify_one();
    m_thread.WakeAndJoin();
}

void CReceiveThread::Run() {
    ::pthread_setname_np(::pthread_self(), "pelko-receive"); // tells it apart in top and perf
    // Each turn does one read or one splice and the loop stops when either returns false. Splicing
    // is chosen only after the hand-over, with a descriptor given and no earlier splice failure.
    bool handOn = false;
    // m_nSpliceFd is read only once the hand-over has been seen under the mutex.
    while (WaitForRoom(handOn) &&
           (handOn && m_nSpliceFd >= 0 && !m_bSpliceFailed ? SpliceBlock() : ReadBlock(handOn))) {
    }
}

bool CReceiveThread::SpliceBlock() {
    if (!m_splice.IsOpen() && !m_splice.Open(m_nBlockSize)) {
        m_bSpliceFailed = true;
        // A pipe that cannot be opened turns splicing off for good; returning true makes the next
        // turn use ReadBlock.
        return true;
    }
    const CSpliceReceiver::Outcome moved =
        m_splicer.MoveBlock(m_splice, m_nFd, m_nSpliceFd, m_nBlockSize);
    // Bytes already moved are counted before the step is looked at, so an ending step still
    // reports them.
    if (moved.m_nCount > 0)
        CountHandedOn(moved.m_nCount);
    switch (moved.m_step) {
    case CSpliceReceiver::Step::Moved:
        return true;
    case CSpliceReceiver::Step::Wait:
        return WaitUntilReadable();
    case CSpliceReceiver::Step::End:
        Finish(0);
        return false;
    case CSpliceReceiver::Step::ReadInstead:
        m_bSpliceFailed = true;
        return true;
    case CSpliceReceiver::Step::TakeBack:
        // What the pipe holds goes through the sink, and so does everything after it.
        m_bSpliceFailed = true;
        return TakeBackFromPipe(
            m_splice, SinkBuffer(), m_nBlockSize,
            [this](const char* block, std::size_t length) { return HandOn(block, length); });
    case CSpliceReceiver::Step::FileFailed:
        FailSink(moved.m_nError);
        return false;
    case CSpliceReceiver::Step::SocketFailed:
        break;
    }
    Finish(moved.m_nError);
    return false;
}

char* CReceiveThread::SinkBuffer() {
    if (m_sinkBuffer.empty())
        m_sinkBuffer.resize(m_nBlockSize);
    return m_sinkBuffer.data();
}

bool CReceiveThread::ReadBlock(bool handOn) {
    // Queued blocks need memory of their own because the caller takes them later. A sink block is
    // finished with before the next read, so one buffer serves them all.
    char* block = handOn ? SinkBuffer() : static_cast<char*>(std::malloc(m_nBlockSize));
    if (!block) {
        Finish(ENOMEM);
        return false;
    }
    const ssize_t count = m_transport.Receive(m_nFd, block, m_nBlockSize);
    if (count > 0) {
        const auto length = static_cast<std::size_t>(count);
        if (!(handOn ? HandOn(block, length) : Deliver(block, length)))
            return false;
        if (!m_transport.ReachedEnd())
            return true;
        Finish(0); // the socket itself may never show this end
        return false;
    }
    const int err = errno;
    if (!handOn)
        std::free(block);
    // A zero count is the peer's orderly end and is reported as error 0; any error other than
    // would-block also ends reading.
    if (count == 0 || !WouldBlock(err)) {
        Finish(count == 0 ? 0 : err);
        return false;
    }
    return WaitUntilReadable();
}

bool CReceiveThread::WaitForRoom(bool& handOn) {
    std::unique_lock lock(m_mutex);
    m_room.wait(lock, [this] {
        // Without a sink the thread waits for room below 16 blocks. Once a sink is set it waits
        // for the hand-over even when the queue has room, so no block read now can land behind
        // queued ones.
        return m_bStop || (m_sink ? m_bHandingOn : m_blocks.size() < MAX_WAITING_BLOCKS);
    });
    handOn = m_bHandingOn;
    return !m_bStop;
}

bool CReceiveThread::WaitUntilReadable() {
    const CWakeableThread::Wait waited = m_thread.WaitFor(
        m_nFd, POLLIN, HAND_ON_REPORT_INTERVAL, [this] { return HasUntoldProgress(); },
        [this] { ReportProgress(true); });
    if (waited == CWakeableThread::Wait::Failed)
        Finish(errno);
    return waited == CWakeableThread::Wait::Ready;
}

bool CReceiveThread::Deliver(char* block, std::size_t length) {
    bool report = false;
    bool handedOver = false;
    {
        const std::lock_guard lock(m_mutex);
        // A hand-over while this block was read found nothing waiting: the block belongs to
        // the sink, ahead of every later one.
        handedOver = m_bHandingOn;
        if (!handedOver) {
            m_blocks.push_back({block, static_cast<int>(length)});
            report = !std::exchange(m_bReported, true);
        }
    }
    if (report)
        m_report(News::Received);
    if (!handedOver)
        return true;
    const bool taken = HandOn(block, length);
    // This block never reached the queue, so nobody else frees it.
    std::free(block);
    return taken;
}

bool CReceiveThread::HandOn(const char* block, std::size_t length) {
    if (!m_sink(block, length)) {
        FailSink(errno);
        return false;
    }
    CountHandedOn(length);
    return true;
}

void CReceiveThread::CountHandedOn(std::size_t length) {
    {
        const std::lock_guard lock(m_mutex);
        m_nHandedOn += length;
    }
    ReportProgress(false);
}

void CReceiveThread::FailSink(int error) {
    m_bSinkFailed = true;
    // A refusing sink that left errno at 0 is reported as EIO, so Error() still shows a failure.
    Finish(error != 0 ? error : EIO);
}

void CReceiveThread::ReportProgress(bool overdue) {
    // Progress is told a few dozen times a second: waking the window for every block would
    // take the processor from the transfer.
    const auto now = std::chrono::steady_clock::now();
    bool report = false;
    {
        const std::lock_guard lock(m_mutex);
        // Reports only when no report is pending and the interval has passed. For example, with
        // the last report at 0 ms, bytes at 15 ms wait and bytes at 22 ms are reported, unless a
        // socket wait timed out first.
        report = !m_bReported && m_nHandedOn > 0 &&
                 (overdue || now - m_lastHandOnReport >= HAND_ON_REPORT_INTERVAL);
        if (report) {
            m_bReported = true;
            m_lastHandOnReport = now;
        }
    }
    if (report)
        m_report(News::Received);
}

bool CReceiveThread::HasUntoldProgress() {
    const std::lock_guard lock(m_mutex);
    return !m_bReported && m_nHandedOn > 0;
}

void CReceiveThread::Finish(int error) {
    m_nError = error; // read only after the thread has been joined
    m_report(News::Ended);
}
