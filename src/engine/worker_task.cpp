/*
 * Runs one transfer task to its end and turns the session's result into the single report that
 * closes it. Run loops over attempts. Each Attempt connects when the session has no connection,
 * works out a resume offset on a retry, and then hands the file to the session's send or retrieve,
 * whose progress callback feeds TellProgress. The lastTold time point belongs to the caller, so it
 * throttles progress across all the tasks of one connection. m_nBytes and m_nAttemptStart let a
 * retry tell whether the last attempt wrote anything, and a successful task may then carry the
 * source's modification time over to its target.
 */
#include "worker_task.h"

#include "filelist/file_time.h"
#include "session/log_text.h"
#include "transfer/local_file_time.h"
#include "transfer/transfer_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// The strerror text is converted from the locale's encoding into a QString.
QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

CWorkerTask::CWorkerTask(IRemoteSession& session, int worker, const TransferTask& task,
                         std::function<void(WorkerReport*)> post, SessionLog log,
                         std::function<bool(std::chrono::milliseconds)> pause,
                         std::chrono::steady_clock::time_point& lastTold)
    : m_session(session), m_nWorker(worker), m_task(task), m_post(std::move(post)),
      m_log(std::move(log)), m_pause(std::move(pause)), m_lastTold(lastTold) {}

// The pause doubles with each retry: retry 1 waits 1000 ms, retry 2 waits 2000 ms and retry 3
// waits 4000 ms. The retry number must be 1 or more.
std::chrono::milliseconds CWorkerTask::RetryPause(int retry) {
    return std::chrono::milliseconds(1000 << (retry - 1));
}

std::unique_ptr<WorkerReport> CWorkerTask::Run() {
    // The task may start from an offset of its own. m_nBytes starts there so that the final
    // progress report carries it even when nothing moves.
    std::uint64_t offset = m_task.m_nOffset;
    m_nBytes = offset;
    SessionResult result;
    // Attempt 0 is the first try and each later one is a retry. With MAX_RETRIES at 3, a
    // connection lost four times makes four attempts with pauses of 1, 2 and 4 s, and the fourth
    // loss ends the loop.
    for (int retry = 0;; ++retry) {
        bool connectFailed = false;
        result = Attempt(retry, offset, connectFailed);
        if (result.Ok() || result.m_kind == SessionResult::Kind::Cancelled)
            break;
        // Only a connect failure on the first attempt lands here. On a later attempt the same
        // failure counts as a dropped connection and is retried.
        if (retry == 0 && connectFailed) {
            // Nothing has moved: the queue takes the task back for another connection.
            if (result.m_kind != SessionResult::Kind::Unavailable)
                break;
            // Returning here skips the final progress report and the Finished report: the task
            // ends with Unavailable alone.
            auto unavailable = std::make_unique<WorkerReport>(WorkerReport::Kind::Unavailable,
                                                              m_nWorker, m_task.m_nId);
            unavailable->m_strText = result.m_strReason;
            return unavailable;
        }
        // Any other failure, such as a refused file, fails the task at once with no retry.
        const bool dropped = result.m_kind == SessionResult::Kind::Lost || connectFailed;
        if (!dropped || retry == MAX_RETRIES)
            break;
        // After attempt 0 the pause is RetryPause(1), which is 1 s; after attempt 2 it is 4 s. The
        // log shows it in whole seconds.
        const std::chrono::milliseconds pause = RetryPause(retry + 1);
        Log(QStringLiteral("Transfer of %1 interrupted (%2); trying again in %3 s")
                .arg(LogTextFromBytes(m_task.m_strRemote), result.m_strReason,
                     QString::number(pause.count() / 1000)));
        // A pause cut short by a cancel turns the result into Cancelled, so the task's outcome is
        // Cancelled rather than Failed.
        if (!m_pause(pause)) {
            result =
                SessionResult::Failure(SessionResult::Kind::Cancelled, QStringLiteral("cancelled"));
            break;
        }
    }
    // This goes out only when the count differs from the last one told, or when nothing has been
    // told yet. The window thus sees the end count even within the 50 ms interval.
    TellProgress(m_nBytes, true);
    if (result.m_kind == SessionResult::Kind::Cancelled)
        return Finished(WorkerReport::Outcome::Cancelled, result.m_strReason);
    if (!result.Ok())
        return Finished(WorkerReport::Outcome::Failed, result.m_strReason);
    // The time is kept only on success. A failure to keep it is logged but leaves the outcome
    // Done.
    if (m_task.m_bKeepTime) {
        if (m_task.m_bRetrieve)
            KeepRetrievedTime();
        else
            KeepSentTime();
    }
    return Finished(WorkerReport::Outcome::Done, {});
}

SessionResult CWorkerTask::Attempt(int retry, std::uint64_t& offset, bool& connectFailed) {
    // The session connects at the worker's first task and again after a drop. Each successful
    // connect, reconnects included, posts a Connected report.
    if (!m_session.IsConnected()) {
        const SessionResult connected = m_session.Connect();
        if (!connected.Ok()) {
            connectFailed = true;
            return connected;
        }
        m_post(new WorkerReport(WorkerReport::Kind::Connected, m_nWorker, m_task.m_nId));
    }
    // The first attempt uses the offset it was given; each retry works the offset out afresh. A
    // failure from ResumeOffset returns with connectFailed still false, so a Lost result there
    // counts as a drop.
    if (retry > 0) {
        const SessionResult resumed = ResumeOffset(offset);
        if (!resumed.Ok())
            return resumed;
    }
    return Move(offset);
}

SessionResult CWorkerTask::Move(std::uint64_t offset) {
    // Both counters start at this attempt's offset, so ResumeOffset can tell from m_nBytes whether
    // this attempt moved any bytes.
    m_nAttemptStart = offset;
    m_nBytes = offset;
    const auto progress = [this](std::uint64_t bytes) { TellProgress(bytes, false); };
    if (!m_task.m_bRetrieve)
        return m_session.Send(m_task.m_strLocal, m_task.m_strRemote, m_task.m_bText, offset,
                              progress);
    return m_session.Retrieve(m_task.m_strRemote, m_task.m_strLocal, m_task.m_bText, offset,
                              m_task.m_bSizeKnown ? std::optional(m_task.m_nSize) : std::nullopt,
                              progress);
}

SessionResult CWorkerTask::ResumeOffset(std::uint64_t& offset) {
    const QString name = LogTextFromBytes(m_task.m_strRemote);
    // A text task always goes back to offset 0 and skips every size lookup.
    if (m_task.m_bText) {
        // Line ends change on the way: no count on one side tells where the other stands.
        offset = 0;
        Log(QStringLiteral("Restarting %1 from its start (text)").arg(name));
        return SessionResult::Success();
    }
    if (m_task.m_bRetrieve) {
        // Only what this task wrote counts: before its first byte the target may still be the
        // file that the task replaces.
        if (m_nBytes > m_nAttemptStart) {
            // Example: an attempt starts at 0, reports 4096 bytes and is then lost; if the local
            // file holds 4096 bytes, the retry resumes at 4096. With no progress reported, offset
            // stays where the last attempt started.
            const std::optional<CTransferFile::Existing> existing =
                CTransferFile::ExistingTarget(m_task.m_strLocal);
            offset = existing ? existing->m_nSize : 0;
        }
    } else if (m_nBytes > m_nAttemptStart) {
        // As for a retrieve: before this task's first byte the server may hold an older file.
        std::uint64_t held = 0;
        // Lost and Cancelled propagate so that the retry loop treats them as usual. Any other
        // failure from Size leads to offset 0 below.
        const SessionResult sized = m_session.Size(m_task.m_strRemote, held);
        if (sized.m_kind == SessionResult::Kind::Lost ||
            sized.m_kind == SessionResult::Kind::Cancelled)
            return sized;
        // A server that cannot say what it holds, or holds more than there is, gets it all.
        struct stat local {};
        // If the local file cannot be examined, the offset falls back to 0.
        const bool fits = ::stat(m_task.m_strLocal.c_str(), &local) == 0 &&
                          held <= static_cast<std::uint64_t>(local.st_size);
        offset = sized.Ok() && fits ? held : 0;
    }
    Log(QStringLiteral("Resuming %1 at byte %2").arg(name, QString::number(offset)));
    return SessionResult::Success();
}

void CWorkerTask::TellProgress(std::uint64_t bytes, bool final) {
    m_nBytes = bytes;
    const auto now = std::chrono::steady_clock::now();
    // A final call is due if nothing has been told yet or the count has changed. Any other call
    // waits for the interval since m_lastTold, which the connection's earlier tasks may have set.
    // Example: a call 20 ms after the last report is skipped, but a final one at that moment still
    // goes out.
    const bool due =
        final ? !m_bTold || bytes != m_nToldBytes : now - m_lastTold >= PROGRESS_INTERVAL;
    if (!due)
        return;
    auto report = new WorkerReport(WorkerReport::Kind::Progress, m_nWorker, m_task.m_nId);
    report->m_nBytes = bytes;
    m_post(report);
    m_bTold = true;
    m_nToldBytes = bytes;
    m_lastTold = now;
}

void CWorkerTask::KeepRetrievedTime() {
    std::int64_t seconds = m_task.m_nSourceTime;
    // A source time of 0 makes the code ask the server. A server that does not support the request
    // is passed over without a log line.
    if (seconds == 0) {
        const SessionResult asked = m_session.ModifiedTime(m_task.m_strRemote, seconds);
        if (asked.m_kind == SessionResult::Kind::Unsupported)
            return;
        if (!asked.Ok()) {
            Log(QStringLiteral("Cannot keep the time of %1: %2")
                    .arg(LogTextFromBytes(m_task.m_strLocal), asked.m_strReason));
            return;
        }
    }
    if (!SetLocalModifiedTime(m_task.m_strLocal, FileTimeFromUnix(seconds)))
        Log(QStringLiteral("Cannot set the time of %1 (%2)")
                .arg(LogTextFromBytes(m_task.m_strLocal), ErrnoText(errno)));
}

void CWorkerTask::KeepSentTime() {
    std::int64_t seconds = m_task.m_nSourceTime;
    // A source time of 0 makes the code use the local file's modification time.
    if (seconds == 0) {
        struct stat local {};
        if (::stat(m_task.m_strLocal.c_str(), &local) != 0) {
            Log(QStringLiteral("Cannot keep the time of %1: %2")
                    .arg(LogTextFromBytes(m_task.m_strRemote), ErrnoText(errno)));
            return;
        }
        seconds = local.st_mtime;
    }
    const SessionResult set = m_session.SetTime(m_task.m_strRemote, seconds);
    // An Unsupported result is not logged, as on a retrieve.
    if (!set.Ok() && set.m_kind != SessionResult::Kind::Unsupported)
        Log(QStringLiteral("Cannot keep the time of %1: %2")
                .arg(LogTextFromBytes(m_task.m_strRemote), set.m_strReason));
}

std::unique_ptr<WorkerReport> CWorkerTask::Finished(WorkerReport::Outcome outcome,
                                                    const QString& reason) {
    auto report =
        std::make_unique<WorkerReport>(WorkerReport::Kind::Finished, m_nWorker, m_task.m_nId);
    report->m_outcome = outcome;
    report->m_strText = reason;
    return report;
}

void CWorkerTask::Log(const QString& line) {
    // With no log callback set, the line is dropped.
    if (m_log)
        m_log(line);
}
