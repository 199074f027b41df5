#pragma once

#include <chrono>
#include <functional>
#include <thread>

// A thread whose waits for a socket also watch a wake descriptor, so that its owner can end
// them: the owner tells the thread's loop to stop in its own way, then wakes and joins it.
class CWakeableThread {
public:
    CWakeableThread() = default;
    ~CWakeableThread() { WakeAndJoin(); }
    CWakeableThread(const CWakeableThread&) = delete;
    CWakeableThread& operator=(const CWakeableThread&) = delete;

    // Runs run on a new thread; false (errno set) when it cannot be made.
    bool Start(std::function<void()> run);
    bool IsRunning() const { return m_thread.joinable(); }
    // Ends the thread's wait, if it waits, and waits for the thread to end.
    void WakeAndJoin();
    enum class Wait { Ready, Woken, Failed };
    // On the thread: waits until fd shows events, or until the thread is woken, or until the
    // wait fails (errno set). Whenever untold holds, a pause of interval calls tell, so that
    // progress is told while the connection pauses, not only with its next block.
    Wait WaitFor(int fd, short events, std::chrono::milliseconds interval,
                 const std::function<bool()>& untold, const std::function<void()>& tell);

private:
    int m_nWakeFd = -1; // an eventfd
    std::thread m_thread;
};
