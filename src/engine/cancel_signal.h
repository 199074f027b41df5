#pragma once

#include <mutex>

// Ends the waits of a session from any thread: an eventfd that every cancellable wait polls
// besides its sockets, readable for as long as the signal is raised.
class CCancelSignal {
public:
    CCancelSignal();
    ~CCancelSignal();
    CCancelSignal(const CCancelSignal&) = delete;
    CCancelSignal& operator=(const CCancelSignal&) = delete;

    // False where no eventfd could be made: no wait could then be ended.
    bool IsValid() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    // Any thread.
    void Raise();
    void Clear();
    bool IsRaised() const;

private:
    const int m_nFd;
    mutable std::mutex m_mutex; // Raise and Clear change the flag and the descriptor together
    bool m_bRaised = false;
};
