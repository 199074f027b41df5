#pragma once

#include "net/file_block_sender.h"
#include "net/wakeable_thread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class CSocketTransport;

// Sends the first bytes of a file over a connection on a thread of its own, so that sending
// never waits for the event loop. The bytes are read in blocks and sent through the transport,
// unchanged. Reading costs a copy that sendfile would save, but servers took whole blocks with
// clearly less work than sendfile's page-sized pieces (measured on loopback). The thread
// reports through the given function, which it calls (and which must only post): when sent
// bytes are untold and the last such report has been answered by TakeSent, at most every
// 20 ms, and once when sending has ended.
class CSendThread {
public:
    enum class News { Sent, Ended };
    enum class Outcome { Sending, Done, FileFailed, SocketFailed };

    // Sends bytes [start, length) of fileFd on socketFd, blockSize bytes read at a time.
    CSendThread(int socketFd, CSocketTransport& transport, int fileFd, std::uint64_t start,
                std::uint64_t length, std::size_t blockSize, std::function<void(News)> report);
    ~CSendThread();
    CSendThread(const CSendThread&) = delete;
    CSendThread& operator=(const CSendThread&) = delete;

    // Starts sending; false (errno set) when the thread cannot be made.
    bool Start();
    // The bytes sent since the last call.
    std::uint64_t TakeSent();
    // Ends the thread and waits for it; the transport is the caller's again afterwards.
    void Stop();
    // After News::Ended and Stop: how sending ended.
    Outcome Result() const { return m_outcome; }
    // After a failure: the errno of the call that failed; 0 when the file ended before length.
    int Error() const { return m_nError; }

private:
    void Run();
    // Sends what the socket takes now; false once sending has ended.
    bool SendSome();
    // Waits until the socket takes more; false when stopped or when waiting failed.
    bool WaitUntilWritable();
    void CountSent(std::size_t length);
    // Reports sent bytes, if they are untold and due (or overdue now).
    void ReportProgress(bool overdue);
    bool HasUntoldProgress();
    void Finish(Outcome outcome, int error);

    const int m_nSocket;
    CSocketTransport& m_transport;
    const int m_nFile;
    const std::uint64_t m_nLength;
    const std::size_t m_nBlockSize;
    const std::function<void(News)> m_report;
    CWakeableThread m_thread;
    std::atomic<bool> m_bStop = false;
    std::mutex m_mutex;
    std::uint64_t m_nUntold = 0; // sent since TakeSent; m_mutex
    bool m_bReported = false;    // a Sent report waits to be answered by TakeSent; m_mutex
    std::chrono::steady_clock::time_point m_lastReport; // the thread's own
    std::uint64_t m_nDone;                              // the thread's own: the next byte
    std::vector<char> m_buffer;                         // the thread's own
    CFileBlockSender m_sender;                          // the thread's own
    Outcome m_outcome = Outcome::Sending;
    int m_nError = 0;
};
