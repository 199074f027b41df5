#pragma once

#include "engine/remote_session.h"

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The browsing connection for a protocol whose session makes blocking calls (SFTP): each call
// runs on a thread of its own while the window goes on with its event loop. The session's log
// lines and the end of each call reach the window as posted calls, in the order they happened,
// so that a call counts as done only once every line it logged has been shown.
class CBrowsingSession {
public:
    using Call = std::function<SessionResult(IRemoteSession&)>;

    // showLine is called on the window's thread for every line the session logs.
    CBrowsingSession(const SessionFactory& makeSession,
                     std::function<void(const QString&)> showLine);
    // Cancels the call that runs, says goodbye briefly and ends the thread.
    ~CBrowsingSession();
    CBrowsingSession(const CBrowsingSession&) = delete;
    CBrowsingSession& operator=(const CBrowsingSession&) = delete;

    // Starts a call; one that has not begun yet is replaced. What a call reads or writes must
    // be its own (held by the call), since a window that stops waiting leaves it to run out.
    void Start(Call call);
    // Whether the last call started has ended, as the window's thread sees it.
    bool IsDone() const { return m_bDone; }
    SessionResult Result() const { return m_result; }

private:
    void Run();

    QObject m_window; // posted calls go through it: none runs once the session has gone
    std::unique_ptr<IRemoteSession> m_pSession;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Call m_next;
    bool m_bStopping = false;
    bool m_bRunning = false;      // a call runs on the thread
    std::uint64_t m_nStarted = 0; // the number of the call started last
    bool m_bDone = true;
    SessionResult m_result;
    std::thread m_thread;
};
