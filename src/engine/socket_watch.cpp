/*
 * Gives each watch with a limit one thread that sleeps until a call begins, then waits for the
 * deadline, which Renew may push on. If the deadline passes while the call is still busy, the
 * thread marks the watch expired and shuts the watched socket down. Cut does the same at once from
 * any thread. All state is shared under one mutex. Callers Watch a socket, bracket each call with
 * Begin and End, and Forget before closing it.
 */
#include "socket_watch.h"

#include <sys/socket.h>

CSocketWatch::CSocketWatch(int limitSeconds) : m_limit(limitSeconds) {
    if (limitSeconds > 0)
        m_thread = std::thread([this] { Run(); });
}

CSocketWatch::~CSocketWatch() {
    {
        const std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CSocketWatch::Watch(int fd) {
    const std::lock_guard lock(m_mutex);
    m_nFd = fd;
    m_bExpired = false;
}

void CSocketWatch::Forget() {
    const std::lock_guard lock(m_mutex);
    m_nFd = -1;
}

void CSocketWatch::Begin() {
    {
        const std::lock_guard lock(m_mutex);
        m_bBusy = true;
        m_deadline = Clock::now() + m_limit;
    }
    m_changed.notify_all();
}

void CSocketWatch::Renew() {
    const std::lock_guard lock(m_mutex);
    // The watcher wakes at the old deadline and waits on to this one.
    m_deadline = Clock::now() + m_limit;
}

void CSocketWatch::End() {
    const std::lock_guard lock(m_mutex);
    m_bBusy = false;
}

bool CSocketWatch::Cut() {
    const std::lock_guard lock(m_mutex);
    if (!m_bBusy || m_nFd < 0)
        return false;
    ShutDown();
    return true;
}

bool CSocketWatch::Expired() const {
    const std::lock_guard lock(m_mutex);
    return m_bExpired;
}

void CSocketWatch::ShutDown() {
    if (m_nFd >= 0)
        ::shutdown(m_nFd, SHUT_RDWR); // the descriptor stays: its owner closes it
}

void CSocketWatch::Run() {
    std::unique_lock lock(m_mutex);
    while (!m_bStop) {
        if (!m_bBusy) {
            m_changed.wait(lock);
            continue;
        }
        const Clock::time_point deadline = m_deadline;
        if (Clock::now() < deadline) {
            m_changed.wait_until(lock, deadline);
            continue;
        }
        if (m_nFd >= 0 && !m_bExpired) {
            m_bExpired = true;
            ShutDown();
        }
        // End does not notify, so the thread sleeps here until the next Begin or the destructor.
        // m_bExpired keeps it to one shutdown per Watch.
        m_changed.wait(lock); // until the call ends and another begins
    }
}
