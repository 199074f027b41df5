/*
 * Moves a transfer's data between the data connection and a local file while watching the control
 * connection for the server's final reply. Receive either splices from the socket to the file
 * through a pipe kept in Buffers, or reads into the shared block and hands it to the sink. Send
 * pushes file ranges through a block sender. When either would block, AwaitData polls the data
 * socket together with the control socket and takes replies as they come, so a failure reply can
 * end the transfer early. AwaitFinalReply then reads the final reply if it has not come yet.
 * m_nMoved counts bytes across all of this for progress.
 */
#include "data_pump.h"

#include "engine/cancel_signal.h"
#include "engine/local_file_errors.h"
#include "engine/socket_error_text.h"
#include "net/file_block_sender.h"
#include "net/splice_receiver.h"
#include "net/tls_transport.h"

#include <cerrno>
#include <span>

namespace {

// What one receive call may take: large, so that a fast connection costs few calls.
constexpr std::size_t RECEIVE_BLOCK_SIZE = 256 * 1024;
// What one read of a sent file takes: a large block is taken by the server in few reads.
constexpr std::size_t SEND_BLOCK_SIZE = 1024 * 1024;

// The TLS transport's own error text, when it has one, is reported instead of the errno text.
SessionResult DataConnectionFailed(const CBlockingSocket& data, int error) {
    const CTlsTransport* tls = data.Tls();
    return SessionResult::Failure(
        SessionResult::Kind::Lost,
        QStringLiteral("the data connection failed (%1)")
            .arg(tls && !tls->Error().isEmpty() ? tls->Error() : SocketErrorText(error)));
}

int ErrnoOr(int fallback) {
    return errno != 0 ? errno : fallback;
}

} // namespace

CDataPump::CDataPump(CFtpControl& control, const CCancelSignal& cancel, Buffers& buffers)
    : m_control(control), m_cancel(cancel), m_buffers(buffers) {}

// The buffer lives in Buffers and only grows, so later calls reuse it without allocating.
char* CDataPump::Block(std::size_t size) {
    if (m_buffers.m_block.size() < size)
        m_buffers.m_block.resize(size);
    return m_buffers.m_block.data();
}

SessionResult CDataPump::Receive(CBlockingSocket& data, const BlockSink& sink, int spliceFd,
                                 const Progress& progress) {
    // The pipe is made once and kept in Buffers. If it cannot be opened, this receive reads
    // instead of splicing.
    if (spliceFd >= 0 && !m_buffers.m_pSplice) {
        auto pipe = std::make_unique<CSplicePipe>();
        if (pipe->Open(RECEIVE_BLOCK_SIZE))
            m_buffers.m_pSplice = std::move(pipe);
    }
    m_bSplice = spliceFd >= 0 && m_buffers.m_pSplice;
    for (;;) {
        // Cancellation is checked before every block, not only inside waits, so a stream that
        // never blocks still stops.
        if (m_cancel.IsRaised())
            return m_control.Failed(CBlockingSocket::Status::Cancelled, m_control.Limit());
        int error = 0;
        const std::uint64_t before = m_nMoved;
        const Step step = m_bSplice ? SpliceBlock(data.Fd(), spliceFd, sink, error)
                                    : ReadBlock(data, sink, error);
        // Progress is reported only when bytes moved during this step.
        if (progress && m_nMoved != before)
            progress(m_nMoved);
        switch (step) {
        case Step::GoOn:
            continue;
        case Step::Ended:
            return SessionResult::Success();
        case Step::WouldBlock:
            break;
        case Step::SocketFailed:
            return DataConnectionFailed(data, error);
        case Step::FileFailed:
            return LocalFileFailed("written", error);
        }
        // With toDataEnd true, a failure reply does not end a receive while the control connection
        // is still open; the data is read to its end first.
        const SessionResult ready = AwaitData(data, POLLIN, true);
        if (!ready.Ok())
            return ready;
    }
}

CDataPump::Step CDataPump::ReadBlock(CBlockingSocket& data, const BlockSink& sink, int& error) {
    char* block = Block(RECEIVE_BLOCK_SIZE);
    const ssize_t count = data.Transport().Receive(data.Fd(), block, RECEIVE_BLOCK_SIZE);
    if (count > 0) {
        if (!sink(block, static_cast<std::size_t>(count))) {
            error = ErrnoOr(EIO);
            return Step::FileFailed;
        }
        m_nMoved += static_cast<std::size_t>(count);
        // A transport with framing of its own can see the end before the socket shows it.
        return data.Transport().ReachedEnd() ? Step::Ended : Step::GoOn;
    }
    if (count == 0)
        return Step::Ended;
    error = errno;
    // An errno that means nothing is available yet leads to a wait; any other errno is a socket
    // failure.
    return WouldBlock(error) ? Step::WouldBlock : Step::SocketFailed;
}

CDataPump::Step CDataPump::SpliceBlock(int socketFd, int fileFd, const BlockSink& sink,
                                       int& error) {
    const CSpliceReceiver::Outcome moved =
        m_splicer.MoveBlock(*m_buffers.m_pSplice, socketFd, fileFd, RECEIVE_BLOCK_SIZE);
    // Bytes are counted for every step, since a step can move some bytes before it stops.
    m_nMoved += moved.m_nCount;
    error = moved.m_nError;
    switch (moved.m_step) {
    case CSpliceReceiver::Step::Moved:
        return Step::GoOn;
    case CSpliceReceiver::Step::Wait:
        return Step::WouldBlock;
    case CSpliceReceiver::Step::End:
        return Step::Ended;
    case CSpliceReceiver::Step::ReadInstead:
        // From here on this receive reads into the block buffer; the loop then goes straight to a
        // read.
        m_bSplice = false;
        return Step::GoOn;
    case CSpliceReceiver::Step::TakeBack:
        return TakeBackFromSplice(sink, error);
    case CSpliceReceiver::Step::FileFailed:
        m_buffers.m_pSplice.reset(); // what it still holds belongs to no file
        return Step::FileFailed;
    case CSpliceReceiver::Step::SocketFailed:
        break;
    }
    return Step::SocketFailed;
}

CDataPump::Step CDataPump::TakeBackFromSplice(const BlockSink& sink, int& error) {
    // What the pipe holds goes through the sink, and so does everything after it.
    m_bSplice = false;
    // The pipe leaves Buffers and is destroyed when this call returns, so a later receive opens a
    // fresh one.
    const std::unique_ptr<CSplicePipe> pipe = std::move(m_buffers.m_pSplice);
    const bool taken = TakeBackFromPipe(*pipe, Block(RECEIVE_BLOCK_SIZE), RECEIVE_BLOCK_SIZE,
                                        [this, &sink](const char* block, std::size_t length) {
                                            if (!sink(block, length))
                                                return false;
                                            m_nMoved += length;
                                            return true;
                                        });
    if (taken)
        return Step::GoOn;
    // If the sink left errno unset, EIO is reported instead.
    error = ErrnoOr(EIO);
    return Step::FileFailed;
}

SessionResult CDataPump::Send(CBlockingSocket& data, int fileFd, std::uint64_t start,
                              std::uint64_t end, const Progress& progress) {
    const std::span<char> block(Block(SEND_BLOCK_SIZE), SEND_BLOCK_SIZE);
    CFileBlockSender sender;
    // next advances by what was sent, so a partial send resumes at the first unsent byte, and the
    // loop stops exactly at end.
    for (std::uint64_t next = start; next < end;) {
        if (m_cancel.IsRaised())
            return m_control.Failed(CBlockingSocket::Status::Cancelled, m_control.Limit());
        const CFileBlockSender::Outcome sent =
            sender.SendNext(data.Transport(), data.Fd(), fileFd, next, end, block);
        next += sent.m_nSent;
        m_nMoved += sent.m_nSent;
        if (sent.m_nSent > 0 && progress)
            progress(m_nMoved);
        switch (sent.m_step) {
        case CFileBlockSender::Step::Sent:
            continue;
        case CFileBlockSender::Step::Wait:
            break;
        case CFileBlockSender::Step::FileEnded:
            // The file ran out before end, so it got shorter after the range was fixed.
            return SessionResult::Failure(
                SessionResult::Kind::LocalFailed,
                QStringLiteral("the local file became shorter while it was sent"));
        case CFileBlockSender::Step::FileFailed:
            return LocalFileFailed("read", sent.m_nError);
        case CFileBlockSender::Step::SocketFailed:
            return DataConnectionFailed(data, sent.m_nError);
        }
        // With toDataEnd false, a failure reply ends a send at once, whether or not the control
        // connection is open.
        const SessionResult ready = AwaitData(data, POLLOUT, false);
        if (!ready.Ok())
            return ready;
    }
    return SessionResult::Success();
}

SessionResult CDataPump::AwaitData(const CBlockingSocket& data, short events, bool toDataEnd) {
    for (;;) {
        // Any reply the control connection already holds is taken before each wait.
        TakeFinalReply();
        if (m_bFinal && !m_finalResult.Ok() && (!toDataEnd || !m_control.IsOpen()))
            return m_finalResult;
        // The final reply, once it has come, needs no watch: the data alone is awaited.
        pollfd watched[2] = {{data.Fd(), events, 0}, {m_control.Socket().Fd(), POLLIN, 0}};
        switch (WaitForAny(watched, m_bFinal ? 1 : 2, m_cancel, m_control.Limit())) {
        case WaitEnd::Ready:
            break;
        case WaitEnd::Cancelled:
            return m_control.Failed(CBlockingSocket::Status::Cancelled, m_control.Limit());
        case WaitEnd::TimedOut:
            return m_control.Failed(CBlockingSocket::Status::TimedOut, m_control.Limit());
        case WaitEnd::Failed:
            return SessionResult::Failure(SessionResult::Kind::Lost, SocketErrorText(errno));
        }
        // Control bytes are read in so that TakeFinalReply can find the reply on the next pass; an
        // error while reading them ends the wait.
        if (!m_bFinal && watched[1].revents != 0) {
            const SessionResult taken = m_control.Take();
            if (!taken.Ok())
                return taken;
        }
        // An error or hang-up shows at the call that follows.
        if (watched[0].revents != 0)
            return SessionResult::Success();
    }
}

void CDataPump::TakeFinalReply() {
    FtpReply reply;
    // Preliminary replies are read and dropped. The first other reply is kept and ends the loop,
    // which leaves any later replies in the control connection.
    while (!m_bFinal && m_control.TakeReply(reply)) {
        if (!reply.IsPreliminary())
            KeepFinalReply(std::move(reply));
    }
}

void CDataPump::KeepFinalReply(FtpReply reply) {
    // Once set, m_bFinal stops both loops that call this, so only the first final reply is ever
    // kept.
    m_bFinal = true;
    if (reply.IsPositive())
        m_finalResult = SessionResult::Success();
    else if (reply.Is("421")) // the server is closing the connection
        m_finalResult = m_control.Lose(reply.Text());
    else if (reply.Is("426")) // the data connection broke; the control connection goes on
        m_finalResult = SessionResult::Failure(SessionResult::Kind::Lost, reply.Text());
    else
        m_finalResult = SessionResult::Failure(SessionResult::Kind::Refused, reply.Text());
}

// Reads the control connection until the final reply comes. If AwaitData already kept it, the
// reply is returned without any read.
SessionResult CDataPump::AwaitFinalReply() {
    while (!m_bFinal) {
        FtpReply reply;
        const SessionResult read = m_control.Read(reply);
        if (!read.Ok())
            return read;
        if (!reply.IsPreliminary())
            KeepFinalReply(std::move(reply));
    }
    return m_finalResult;
}
