#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a call of a library that waits on a socket by itself and cannot watch the cancel signal
// (libssh): when the call sees nothing for longer than the limit, or is cancelled, the socket is
// shut down under it, which ends its wait at once. The connection is gone after that.
class CSocketWatch {
public:
    // limitSeconds 0: no limit, only Cut ends a call.
    explicit CSocketWatch(int limitSeconds);
    ~CSocketWatch();
    CSocketWatch(const CSocketWatch&) = delete;
    CSocketWatch& operator=(const CSocketWatch&) = delete;

    // The socket the calls wait on (the watch never closes it); Forget before it is closed.
    void Watch(int fd);
    void Forget();
    // A call starts: the limit counts from now.
    void Begin();
    // The call has seen something: the limit counts again.
    void Renew();
    void End();
    // Any thread: ends the running call now; false when none runs (nothing is done then).
    bool Cut();
    // Whether the limit ended a call since Watch.
    bool Expired() const;

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    void ShutDown();

    const std::chrono::seconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nFd = -1;
    bool m_bBusy = false;
    bool m_bExpired = false;
    bool m_bStop = false;
    Clock::time_point m_deadline;
    std::thread m_thread; // last: it uses the members above
};
