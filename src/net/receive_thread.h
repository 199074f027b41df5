#pragma once

#include "net/splice_receiver.h"
#include "net/wakeable_thread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

class CSocketTransport;

// A received block: malloc'ed, not zero-terminated; whoever takes it frees it.
struct ReceivedBlock {
    char* m_pBlock;
    int m_nLength;
};

// Reads one connection on a thread of its own, so that reading never waits for the event loop:
// blocks wait in a small bounded queue until they are taken, and the thread waits when it is full.
// Given a sink, the thread hands it every later block itself, as a plain read-and-write loop
// would. The thread reports through the given function, which it calls (and which must only
// post): once when blocks wait or were handed on where none had been since the last TakeBlocks,
// and once when reading has ended.
class CReceiveThread {
public:
    enum class News { Received, Ended };

    CReceiveThread(int fd, CSocketTransport& transport, std::size_t blockSize,
                   std::function<void(News)> report);
    ~CReceiveThread();
    CReceiveThread(const CReceiveThread&) = delete;
    CReceiveThread& operator=(const CReceiveThread&) = delete;

    // Starts reading; false (errno set) when the thread cannot be made.
    bool Start();
    // Moves every waiting block to the end of into, which makes room for the thread; returns the
    // bytes handed to the sink since the last call.
    std::uint64_t TakeBlocks(std::deque<ReceivedBlock>& into);
    // From now on every block read goes to sink on the thread (the first sink given stays). So
    // that the order holds, the hand-over waits until no block waits to be taken: meanwhile the
    // thread reads nothing, and a call after TakeBlocks completes it. True once handed over.
    // Given a file descriptor, the bytes are moved into it inside the kernel instead of going
    // through sink; the sink still serves where that cannot be done. Only for a socket whose
    // bytes are the data themselves (no TLS).
    bool HandTo(BlockSink sink, int spliceFd = -1);
    // Ends the thread and waits for it; the transport is the caller's again afterwards.
    void Stop();
    // After News::Ended and Stop: 0 at the end of the stream, or the errno that ended reading.
    int Error() const { return m_nError; }
    // After News::Ended and Stop: whether the sink refused a block (Error() says why).
    bool SinkFailed() const { return m_bSinkFailed; }

private:
    void Run();
    // Waits until a block may be read; false when stopped. handOn: whether it goes to the sink.
    bool WaitForRoom(bool& handOn);
    // Reads into a new block for the queue, or into the sink's buffer; false when reading ended.
    bool ReadBlock(bool handOn);
    // Moves what the socket has into the splice file; false when reading ended.
    bool SpliceBlock();
    // The thread's buffer for blocks that go to the sink.
    char* SinkBuffer();
    // Waits until the socket is readable; false when stopped or when waiting failed.
    bool WaitUntilReadable();
    // Queues the block, or gives it to the sink if the hand-over came while it was read;
    // false when the sink refused it.
    bool Deliver(char* block, std::size_t length);
    // The sink has taken a block; false when it refused it.
    bool HandOn(const char* block, std::size_t length);
    void CountHandedOn(std::size_t length);
    void FailSink(int error);
    // Reports what the sink has taken, if that is untold and due (or overdue now).
    void ReportProgress(bool overdue);
    bool HasUntoldProgress();
    void Finish(int error);

    const int m_nFd;
    CSocketTransport& m_transport;
    const std::size_t m_nBlockSize;
    const std::function<void(News)> m_report;
    CWakeableThread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_room;
    std::deque<ReceivedBlock> m_blocks; // guarded by m_mutex
    BlockSink m_sink;                   // set once, under m_mutex
    int m_nSpliceFd = -1;               // set with m_sink
    bool m_bHandingOn = false;          // m_sink takes the blocks now; m_mutex
    std::uint64_t m_nHandedOn = 0;      // bytes given to the sink since TakeBlocks; m_mutex
    bool m_bReported = false;           // a Received report waits to be answered by TakeBlocks
    std::chrono::steady_clock::time_point m_lastHandOnReport; // the thread's own
    bool m_bStop = false;
    std::vector<char> m_sinkBuffer; // the thread's own
    CSplicePipe m_splice;           // the thread's own, opened at the first splice
    CSpliceReceiver m_splicer;      // the thread's own
    bool m_bSpliceFailed = false;   // the sink serves instead
    int m_nError = 0;
    bool m_bSinkFailed = false;
};
