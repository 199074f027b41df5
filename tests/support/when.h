#pragma once

#include <QTimer>
#include <functional>

// Runs the action once the condition holds, checking every few milliseconds from the event
// loop: also from inside a handler's nested wait, where the test's own code cannot run.
class When {
public:
    When(std::function<bool()> condition, std::function<void()> action)
        : m_condition(std::move(condition)), m_action(std::move(action)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_bDone || !m_condition())
                return;
            m_bDone = true;
            m_timer.stop();
            m_action();
        });
        m_timer.start(10);
    }

    bool Done() const { return m_bDone; }

private:
    std::function<bool()> m_condition;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_bDone = false;
};
