#include "browsing_session.h"

#include <QMetaObject>
#include <QThread>

CBrowsingSession::CBrowsingSession(const SessionFactory& makeSession,
                                   std::function<void(const QString&)> showLine) {
    m_pSession = makeSession([this, showLine = std::move(showLine)](const QString& line) {
        // The goodbye at the end is said on the window's thread, when nothing is posted any more.
        if (QThread::currentThread() == m_window.thread()) {
            showLine(line);
            return;
        }
        QMetaObject::invokeMethod(
            &m_window, [showLine, line] { showLine(line); }, Qt::QueuedConnection);
    });
    m_thread = std::thread([this] { Run(); });
}

CBrowsingSession::~CBrowsingSession() {
    bool running = false;
    {
        const std::lock_guard lock(m_mutex);
        m_bStopping = true;
        running = m_bRunning;
    }
    // A call that runs is cut short; an idle connection gets its goodbye.
    if (running)
        m_pSession->Cancel();
    m_wake.notify_one();
    m_thread.join();
    m_pSession->Close();
}

void CBrowsingSession::Start(Call call) {
    m_bDone = false;
    {
        const std::lock_guard lock(m_mutex);
        m_next = std::move(call);
        ++m_nStarted;
    }
    m_wake.notify_one();
}

void CBrowsingSession::Run() {
    for (;;) {
        Call call;
        std::uint64_t number = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_bStopping || m_next; });
            if (m_bStopping)
                return;
            call = std::move(m_next);
            m_next = nullptr;
            number = m_nStarted;
            m_bRunning = true;
        }
        SessionResult result = call(*m_pSession);
        {
            const std::lock_guard lock(m_mutex);
            m_bRunning = false;
        }
        QMetaObject::invokeMethod(
            &m_window,
            [this, number, result = std::move(result)] {
                // The end of a call that a later one replaced says nothing of that one.
                const std::lock_guard lock(m_mutex);
                if (number != m_nStarted)
                    return;
                m_result = result;
                m_bDone = true;
            },
            Qt::QueuedConnection);
    }
}
