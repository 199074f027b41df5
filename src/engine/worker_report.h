#pragma once

#include <QEvent>
#include <QString>
#include <QStringList>
#include <cstdint>

// What a transfer worker tells the window, posted to it as an event.
class WorkerReport : public QEvent {
public:
    enum class Kind {
        Log,         // m_lines: lines of its connection, oldest first
        Connected,   // the worker's session logged in
        Unavailable, // the server takes no connection for it: the worker has ended
        Progress,    // m_nBytes: the task's file bytes now there
        Finished,    // the task has ended: m_outcome, m_strText its reason when not done
    };
    enum class Outcome { Done, Failed, Cancelled };

    WorkerReport(Kind kind, int worker, std::uint64_t task);
    static QEvent::Type EventType();

    const Kind m_kind;
    const int m_nWorker; // the connection's number, 1 and up
    const std::uint64_t m_nTask;
    std::uint64_t m_nBytes = 0;
    Outcome m_outcome = Outcome::Done;
    QString m_strText;
    QStringList m_lines;
};
