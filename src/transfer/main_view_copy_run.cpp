// Copy jobs, second step: folders made and files moved in the order of the walk. An existing
// target is never replaced without the user's answer, which holds for this job only.

#include "session/main_view.h"

#include "local/local_directory.h"
#include "platform/wait_cursor.h"
#include "queue/exists_decision.h"
#include "queue/exists_dialog.h"
#include "queue/free_name.h"
#include "remote/remote_paths.h"
#include "session/log_text.h"
#include "transfer/copy_job.h"
#include "transfer/transfer_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat does not follow links, so a dangling link counts. A leftover partial file also claims its
// name, so a free name chosen on a rename meets neither.
bool LocalNameTaken(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ||
           ::lstat(CTransferFile::PartialPath(path).c_str(), &info) == 0;
}

// Adds a listed entry to what the server holds, by its path; a link by its own name.
void NoteRemoteFile(std::map<std::string, RemoteFileItem>& files, const std::string& folder,
                    RemoteFileItem entry) {
    // Folders are left out: only files and links can meet a file the job sends.
    if (entry.m_nKind == KIND_DIRECTORY)
        return;
    if (entry.m_nKind == KIND_LINK)
        entry.m_strName = RemoteLinkName(entry.m_strName);
    std::string path = JoinRelativePath(folder, entry.m_strName);
    // emplace keeps the first entry noted for a path; a later duplicate is dropped.
    files.emplace(std::move(path), std::move(entry));
}

} // namespace

void CMainView::RetrieveNames(const std::vector<std::string>& names) {
    if (IsBusy() || !m_bRemoteReady)
        return;
    CBusyScope busy(this);
    CWaitCursor waitCursor;
    const unsigned session = m_control.Session();
    // Planning sets m_bJobLost when the walk is cut short, so it starts false for every job.
    m_bJobLost = false;
    CCopyJob job;
    PlanRetrieve(names, job);
    // A job that planning could not finish does not run. Its files are logged as not started
    // unless an interruption reason is set.
    if (JobGoesOn(session))
        RunRetrieveJob(job);
    else if (InterruptionReason(session).isEmpty() && job.FileCount() > 0)
        LogNotStarted(job.FileCount());
}

void CMainView::RunRetrieveJob(const CCopyJob& job) {
    m_strTransferMode = QStringLiteral("Receiving File");
    m_nBytesSent = 0;
    m_bJobRetrieves = true;
    // Remembered answers live in this policy, so they last for this job only.
    CExistsPolicy policy;
    RunJobSteps(
        job, [this](const CopyItem& folder) { MakeLocalFolder(folder); },
        [this, &policy](const CopyItem& file) { return RetrieveJobFile(file, policy); });
    RefreshLocalList();
}

void CMainView::RunJobSteps(const CCopyJob& job,
                            const std::function<void(const CopyItem& folder)>& makeFolder,
                            const std::function<JobStep(const CopyItem& file)>& moveFile) {
    const unsigned session = m_control.Session();
    BeginJobProgress(job);
    std::size_t filesLeft = job.FileCount();
    // Items come in walk order, so each folder is made before the files planned into it.
    for (const CopyItem& item : job.Items()) {
        if (!JobGoesOn(session))
            break;
        if (item.m_bFolder) {
            makeFolder(item);
            continue;
        }
        if (moveFile(item) == JobStep::Stop)
            break;
        --filesLeft;
    }
    // Example: 10 files, and the 4th returns Stop. Only 3 were counted off, so 7, the stopped one
    // included, are logged as not started.
    if (filesLeft > 0)
        LogNotStarted(filesLeft);
    EndJobProgress();
    // When transfers are queued, moveFile only queued the files, and the collected batch still has
    // to be flushed.
    if (TransfersQueued()) {
        FlushQueueBatch();
        ShowQueueProgress(); // the queue's totals, not this job's, are what the bar shows
    }
}

void CMainView::MakeLocalFolder(const CopyItem& item) {
    // A folder that already exists counts as made. A failure is logged and the job goes on, so the
    // files planned into that folder still get their turn.
    if (::mkdir(item.m_strLocal.c_str(), 0777) == 0 ||
        IsLocalDirectory(QByteArray::fromStdString(item.m_strLocal)))
        return;
    AddLog(QStringLiteral("Cannot make the folder %1 (%2)")
               .arg(LocalPathText(QByteArray::fromStdString(item.m_strLocal)),
                    QString::fromLocal8Bit(std::strerror(errno))));
}

CMainView::JobStep CMainView::RetrieveJobFile(const CopyItem& item, CExistsPolicy& policy) {
    JobTarget target;
    target.m_bRetrieve = true;
    // Resuming starts from the local file's size. That size matches the server's bytes only for a
    // non-text copy of a file whose size is known.
    target.m_bResumable = item.m_bSizeKnown && !IsTextTransferOf(item.m_strRemote);
    target.m_find = [](const std::string& path) -> std::optional<JobTarget::Found> {
        const std::optional<CTransferFile::Existing> existing = CTransferFile::ExistingTarget(path);
        if (!existing)
            return std::nullopt;
        // The partial path is passed only when a partial file was found, so the question names
        // what is really on disk.
        return JobTarget::Found{existing->m_nSize, FileTimeFromUnix(existing->m_nModifiedSeconds),
                                existing->m_bPartial ? existing->m_strPath : std::string()};
    };
    target.m_taken = LocalNameTaken;
    target.m_shown = [](const std::string& path) {
        return LocalPathText(QByteArray::fromStdString(path));
    };
    target.m_move = [this, &item](const std::string& path, std::uint64_t offset) {
        return RetrieveFile(item, path, offset);
    };
    target.m_sourceTime = [this, &item] { return ExactRemoteTime(item.m_strRemote, item); };
    // On a retrieve the offset is always the found local size, so Resume here never needs a second
    // question.
    target.m_resumeFrom = [](const std::string&, const JobTarget::Found& found) {
        return std::optional<std::uint64_t>(found.m_nSize);
    };
    target.m_done = [this, &item](const std::string& path) { KeepRetrievedTime(item, path); };
    return RunJobFile(item, item.m_strLocal, policy, target);
}

CMainView::JobStep CMainView::RunJobFile(const CopyItem& item, std::string path,
                                         CExistsPolicy& policy, const JobTarget& target) {
    ++m_nJobFile;
    const unsigned session = m_control.Session();
    // A refusal of REST earlier in the session keeps Resume from being offered again.
    bool serverCannotResume = m_bRestRefused;
    FileOutcome outcome = FileOutcome::Failed;
    // Each pass looks for the target afresh. A pass repeats only when resuming proved impossible,
    // and then the question comes back without Resume.
    for (;;) {
        std::uint64_t offset = 0;
        std::string dropPartial;
        if (const std::optional<JobTarget::Found> found = target.m_find(path)) {
            ExistsQuestion question;
            question.m_bRetrieve = target.m_bRetrieve;
            question.m_strTarget =
                target.m_shown(found->m_strPartial.empty() ? path : found->m_strPartial);
            question.m_nSourceSize = item.m_nSize;
            question.m_ftSource = target.m_sourceTime();
            question.m_nTargetSize = found->m_nSize;
            question.m_ftTarget = found->m_ftModified;
            question.m_bServerCannotResume = serverCannotResume;
            // Resume is offered only for a shorter target, for example 400 bytes here against
            // 1,000 at the source.
            question.m_bCanResume =
                !serverCannotResume && target.m_bResumable && found->m_nSize < item.m_nSize;
            switch (DecideExisting(question, policy)) {
            case ExistsStep::Skip:
                return SkipJobFile(
                    item, QStringLiteral("Skipped %1: the file exists").arg(target.m_shown(path)));
            case ExistsStep::Rename: {
                const std::string folder = ParentPath(path);
                const std::string name =
                    FreeName(LastPathName(path), [&](const std::string& candidate) {
                        return target.m_taken(JoinRelativePath(folder, candidate));
                    });
                // An empty name means FreeName found no candidate that m_taken leaves free.
                if (name.empty())
                    return SkipJobFile(item, QStringLiteral("Skipped %1: no free name for it")
                                                 .arg(target.m_shown(path)));
                // The transfer then goes to the new name without a second lookup, since m_taken
                // already found it free.
                path = JoinRelativePath(folder, name);
                break;
            }
            case ExistsStep::Resume:
                if (const std::optional<std::uint64_t> from = target.m_resumeFrom(path, *found)) {
                    offset = *from;
                    break;
                }
                // The size to go on from is not known exactly: the question comes again.
                AddLog(QStringLiteral("The server cannot resume %1").arg(target.m_shown(path)));
                serverCannotResume = true;
                // m_bCanResume is false on the next pass, so the user picks another step.
                continue;
            case ExistsStep::Overwrite:
                dropPartial = found->m_strPartial;
                break;
            case ExistsStep::Cancel:
            case ExistsStep::Ask:
                return JobStep::Stop;
            }
            // The dialog may have waited while the session ended; nothing moves then.
            if (!JobGoesOn(session))
                return JobStep::Stop;
        }
        // A partial file that is not resumed is of no use any more.
        if (!dropPartial.empty())
            ::unlink(dropPartial.c_str());
        if (TransfersQueued()) {
            QueueJobFile(item, path, offset, target.m_bRetrieve);
            // A queued file counts as done for this job's progress at once.
            m_nJobBytesDone += item.m_nSize;
            return JobStep::Next;
        }
        outcome = target.m_move(path, offset);
        if (outcome != FileOutcome::RestRefused)
            break;
        // REST was refused: this is noted for the whole session, and the loop asks again, now
        // without Resume.
        AddLog(QStringLiteral("The server cannot resume %1").arg(target.m_shown(path)));
        m_bRestRefused = true;
        serverCannotResume = true;
    }
    // Bytes count whether the file succeeded or failed, so the job's total is still reached;
    // m_done only follows success.
    m_nJobBytesDone += item.m_nSize;
    if (outcome == FileOutcome::Done)
        target.m_done(path);
    // Only Stop ends the job; a failed file lets the next one go on.
    return outcome == FileOutcome::Stop ? JobStep::Stop : JobStep::Next;
}

CMainView::JobStep CMainView::SkipJobFile(const CopyItem& item, const QString& logLine) {
    AddLog(logLine);
    // In queued mode the skip is also handed to the queue with its log line.
    if (TransfersQueued())
        QueueSkippedFile(item, logLine);
    m_nJobBytesDone += item.m_nSize;
    return JobStep::Next;
}

ExistsStep CMainView::DecideExisting(const ExistsQuestion& question, CExistsPolicy& policy) {
    ExistsStep step = policy.Remembered(question);
    // Ask means no remembered step applies: the user is asked until an answer turns into a step.
    while (step == ExistsStep::Ask)
        step = policy.Apply(AskFileExists(this, question), question);
    return step;
}

void CMainView::RunSendJob(const CCopyJob& job) {
    m_strTransferMode = QStringLiteral("Sending File");
    m_bJobRetrieves = false;
    const unsigned session = m_control.Session();
    // What the server holds, by path: the list shown for its directory, the listing of every
    // folder that exists already.
    RemoteFiles existing;
    // Starts with the rows of the directory now shown; paths there are relative to it, like the
    // job's.
    for (int row = 0; row < m_pRemoteItems->rowCount(); ++row)
        NoteRemoteFile(existing, "", m_pRemoteItems->At(row));
    // Folders on the server whose files are not known: nothing is sent into them.
    std::vector<std::string> unknown;
    const auto inUnknown = [&unknown](const std::string& path) {
        return std::any_of(unknown.begin(), unknown.end(), [&path](const std::string& folder) {
            // The folder plus '/' is compared as a prefix: "a/b" covers "a/b/c" but neither "a/bc"
            // nor "a/b" itself.
            return path.compare(0, folder.size() + 1, folder + '/') == 0;
        });
    };
    CExistsPolicy policy;
    RunJobSteps(
        job,
        [&](const CopyItem& folder) {
            // A folder inside an unknown one is not tried. One that can neither be made nor listed
            // joins the unknown ones.
            if (!inUnknown(folder.m_strRemote) && !MakeSendFolder(folder, existing))
                unknown.push_back(folder.m_strRemote);
        },
        [&](const CopyItem& file) {
            if (!inUnknown(file.m_strRemote))
                return SendJobFile(file, policy, existing);
            return SkipJobFile(file, QStringLiteral("Skipped %1: what its folder on the server "
                                                    "holds is not known")
                                         .arg(LogTextFromBytes(file.m_strRemote)));
        });
    // After an interruption the server is not listed again.
    if (InterruptionReason(session).isEmpty())
        ListRemoteDirectory();
}

bool CMainView::MakeSendFolder(const CopyItem& item, RemoteFiles& existing) {
    if (m_pSftp) {
        const std::string path = RemoteFilePath(m_strListedRemoteDir, item.m_strRemote);
        if (RunSftpStep([path](IRemoteSession& session) {
                return session.MakeFolder(path);
            }).Ok() ||
            !InterruptionReason(m_control.Session()).isEmpty())
            return true;
    } else {
        SendCommand("MKD ", item.m_strRemote);
        // Success or an interruption returns true without a listing; a folder just made holds
        // nothing the job could meet.
        if (ReadReply() || !InterruptionReason(m_control.Session()).isEmpty())
            return true;
    }
    // Most often the folder is there already: what it holds may meet files of this job.
    const std::optional<std::vector<RemoteRow>> rows = ListRemoteFolder(item.m_strRemote);
    // Only a failed listing makes the folder unknown to RunSendJob.
    if (!rows)
        return false;
    for (const RemoteRow& row : *rows)
        NoteRemoteFile(existing, item.m_strRemote, row.m_item);
    return true;
}

CMainView::JobStep CMainView::SendJobFile(const CopyItem& item, CExistsPolicy& policy,
                                          RemoteFiles& existing) {
    JobTarget target;
    target.m_bRetrieve = false;
    // A send goes on from the size the server gives now, never from a listing's figure.
    target.m_bResumable = m_bBinary && (m_pSftp || m_features.m_bSize || m_features.m_bMlst);
    target.m_find = [this, &existing](const std::string& path) -> std::optional<JobTarget::Found> {
        const auto found = existing.find(path);
        if (found == existing.end())
            return std::nullopt;
        return JobTarget::Found{found->second.m_nSize, ExactRemoteTime(path, found->second), {}};
    };
    target.m_sourceTime = [&item] { return item.m_ftModified; };
    target.m_resumeFrom = [this](const std::string& path, const JobTarget::Found&) {
        // No size from the server leads RunJobFile to log that it cannot resume and to ask again.
        return ExactRemoteSize(path);
    };
    // Only names known from listings or sent in this job count as taken on the server.
    target.m_taken = [&existing](const std::string& path) { return existing.count(path) > 0; };
    target.m_shown = [](const std::string& path) { return LogTextFromBytes(path); };
    target.m_move = [this, &item](const std::string& path, std::uint64_t offset) {
        return SendFile(item, path, offset);
    };
    target.m_done = [this, &item, &existing](const std::string& path) {
        KeepSentTime(item, path);
        // The sent file is recorded, so a later file of the job with the same path meets it as
        // existing.
        existing.insert_or_assign(path, RemoteFileItem{KIND_FILE, std::string(LastPathName(path)),
                                                       item.m_nSize, item.m_ftModified});
    };
    return RunJobFile(item, item.m_strRemote, policy, target);
}

void CMainView::BeginJobProgress(const CCopyJob& job) {
    m_nJobFile = 0;
    m_nJobFiles = job.FileCount();
    m_nJobBytesDone = 0;
    m_nJobBytes = job.TotalBytes();
    m_strJob.clear();
    // One file alone shows as it always has; a job of several shows where it stands.
    m_bJobShown = m_nJobFiles > 1 || job.Items().size() > m_nJobFiles;
}

void CMainView::ShowJobProgress(std::uint64_t fileBytes) {
    if (!m_bJobShown)
        return;
    // A text file's count has the line ends the server added: the job counts the file's size.
    if (m_nTransferSize > 0)
        fileBytes = std::min(fileBytes, m_nTransferSize);
    m_strJob =
        LogTextFromBytes(m_strTransferFile) + QStringLiteral(": ") +
        CopyJobProgressText(m_nJobFile, m_nJobFiles, m_nJobBytesDone + fileBytes, m_nJobBytes);
}

void CMainView::EndJobProgress() {
    // ShowJobProgress writes nothing after this until the next BeginJobProgress.
    m_bJobShown = false;
}
