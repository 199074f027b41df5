// Retrieve and Send: one file over a data connection of its own, complete (the data's end, a
// positive final reply, every byte) or failed, and the control connection in step either way.

#include "engine/ftp_session.h"

#include "engine/data_pump.h"
#include "engine/ftp_data_connection.h"
#include "engine/local_file_errors.h"
#include "transfer/size_check.h"
#include "transfer/transfer_file.h"

#include <cerrno>
#include <cstring>

namespace {

// The pump's count as the file's bytes: a resume's offset included.
CDataPump::Progress FileBytes(const IRemoteSession::Progress& progress, std::uint64_t offset) {
    return [&progress, offset](std::uint64_t moved) {
        if (progress)
            progress(offset + moved);
    };
}

} // namespace

SessionResult CFtpSession::Retrieve(const std::string& remote, const std::string& local, bool text,
                                    std::uint64_t offset, std::optional<std::uint64_t> size,
                                    const Progress& progress) {
    return Run([&] { return RetrieveFile(remote, local, text, offset, size, progress); });
}

SessionResult CFtpSession::Send(const std::string& local, const std::string& remote, bool text,
                                std::uint64_t offset, const Progress& progress) {
    return Run([&] { return SendFile(local, remote, text, offset, progress); });
}

SessionResult CFtpSession::PrepareData(CFtpDataConnection& data) {
    return data.Prepare(m_settings.m_bPassive, m_bEpsvRefused);
}

SessionResult CFtpSession::RetrieveFile(const std::string& remote, const std::string& local,
                                        bool text, std::uint64_t offset,
                                        std::optional<std::uint64_t> size,
                                        const Progress& progress) {
    // The local file is made only once the server sends: a refused retrieve leaves it alone.
    const std::unique_ptr<CTransferFile> file = CTransferFile::ForRetrieve(local, text, offset);
    if (!file)
        return LocalFileRefused(errno);
    CFtpDataConnection data(m_control, m_cancel);
    SessionResult step = SetType(text);
    if (step.Ok())
        step = PrepareData(data);
    if (step.Ok() && offset > 0)
        step = m_control.Step("REST ", std::to_string(offset));
    if (!step.Ok())
        return step;
    CDataPump pump(m_control, m_cancel, m_dataBuffers);
    step = StartTransfer(data, pump, "RETR ", remote);
    // Binary bytes over plain TCP move into the file inside the kernel.
    int spliceFd = -1;
    if (step.Ok() && !text && !data.Socket().Tls()) {
        if (file->Create())
            spliceFd = file->Fd();
        else
            step = LocalFileRefused(errno);
    }
    CTransferFile* target = file.get();
    if (step.Ok())
        step = pump.Receive(
            data.Socket(),
            [target](const char* bytes, std::size_t length) {
                return target->Write(bytes, length);
            },
            spliceFd, FileBytes(progress, offset));
    step = EndTransfer(data, pump, step, false);
    if (!step.Ok())
        return step;
    // An empty file has sent no byte: it is made now that the server says it is complete.
    if (!file->Create())
        return LocalFileFailed("created", errno);
    // A file that replaces another takes its place only with every byte.
    const QString problem = RetrievedSizeProblem(offset + pump.Moved(), text, size,
                                                 [this, &remote] { return ServerSize(remote); });
    if (!problem.isEmpty())
        return SessionResult::Failure(SessionResult::Kind::Refused, problem);
    if (!file->Commit())
        return LocalFileFailed("replaced", errno);
    return SessionResult::Success();
}

SessionResult CFtpSession::SendFile(const std::string& local, const std::string& remote, bool text,
                                    std::uint64_t offset, const Progress& progress) {
    const std::unique_ptr<CTransferFile> file = CTransferFile::OpenForSend(local);
    if (!file)
        return LocalFileRefused(errno);
    if (offset > file->Size())
        return SessionResult::Failure(
            SessionResult::Kind::LocalFailed,
            QStringLiteral("the local file holds fewer than %1 bytes").arg(offset));
    CFtpDataConnection data(m_control, m_cancel);
    SessionResult step = SetType(text);
    if (step.Ok())
        step = PrepareData(data);
    // Where REST is refused, APPE adds to the server's file as well.
    const char* store = "STOR ";
    if (step.Ok() && offset > 0) {
        step = m_control.Step("REST ", std::to_string(offset));
        if (step.m_kind == SessionResult::Kind::Refused) {
            step = SessionResult::Success();
            store = "APPE ";
        }
    }
    if (!step.Ok())
        return step;
    CDataPump pump(m_control, m_cancel, m_dataBuffers);
    step = StartTransfer(data, pump, store, remote);
    if (step.Ok() && file->Size() > offset)
        step =
            pump.Send(data.Socket(), file->Fd(), offset, file->Size(), FileBytes(progress, offset));
    step = EndTransfer(data, pump, step, true);
    if (!step.Ok())
        return step;
    const QString problem = SentSizeProblem(offset + pump.Moved(), file->Size());
    return problem.isEmpty() ? step : SessionResult::Failure(SessionResult::Kind::Refused, problem);
}

SessionResult CFtpSession::StartTransfer(CFtpDataConnection& data, CDataPump& pump,
                                         const char* command, const std::string& argument) {
    FtpReply reply;
    SessionResult step = m_control.Send(command, argument);
    if (step.Ok())
        step = m_control.Read(reply);
    if (!step.Ok())
        return step;
    if (reply.Is("421"))
        return m_control.Lose(reply.Text());
    if (!reply.IsPositive())
        return SessionResult::Failure(SessionResult::Kind::Refused, reply.Text());
    // Some servers send the final reply at once, before the data.
    std::optional<FtpReply> final;
    if (!reply.IsPreliminary())
        final = std::move(reply);
    step = data.Establish(m_bProtectData ? m_pTlsContext.get() : nullptr, final);
    if (final)
        pump.KeepFinalReply(std::move(*final));
    return step;
}

SessionResult CFtpSession::EndTransfer(CFtpDataConnection& data, CDataPump& pump,
                                       SessionResult moved, bool sending) {
    // The end of the data tells the server that a sent file is complete; over TLS a close
    // without close_notify could be taken for a cut connection, so close_notify goes first.
    if (moved.Ok() && sending && data.Socket().Tls()) {
        const CBlockingSocket::Status ended = data.Socket().EndStream(m_control.Limit());
        if (ended == CBlockingSocket::Status::Cancelled)
            moved = m_control.Failed(ended, m_control.Limit());
        else if (ended != CBlockingSocket::Status::Done)
            moved = SessionResult::Failure(SessionResult::Kind::Lost,
                                           QStringLiteral("the end of the data could not be sent"));
    }
    if (moved.Ok()) {
        // Some servers hold back their final reply until the data connection is closed; a
        // protected send's stays open until the server has read its end.
        if (!sending || !data.Socket().Tls())
            data.Socket().Close();
        const SessionResult replied = pump.AwaitFinalReply();
        data.Socket().Close();
        return replied;
    }
    data.Cut(sending);
    // A transfer that the server still runs is stopped, so that its replies come now.
    if (m_control.IsOpen() && !pump.HasFinalReply() && m_control.AwaitedReplies() > 0)
        (void)m_control.Send("ABOR", ""); // a connection that fails here is closed already
    Settle();
    return moved;
}
