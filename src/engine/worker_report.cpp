/*
 * Builds worker reports as events of one event type, which Qt registers once, at first use.
 */
#include "worker_report.h"

WorkerReport::WorkerReport(Kind kind, int worker, std::uint64_t task)
    : QEvent(EventType()), m_kind(kind), m_nWorker(worker), m_nTask(task) {}

QEvent::Type WorkerReport::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
