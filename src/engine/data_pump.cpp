#include "data_pump.h"

#include "engine/socket_error_text.h"
#include "net/send_thread.h"
#include "net/tls_transport.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Blocks of a data connection: large, so that a fast connection costs few wake-ups.
constexpr std::size_t DATA_BLOCK_SIZE = 256 * 1024;

SessionResult DataConnectionFailed(const CBlockingSocket& data, int error) {
    const CTlsTransport* tls = data.Tls();
    return SessionResult::Failure(
        SessionResult::Kind::Lost,
        QStringLiteral("the data connection failed (%1)")
            .arg(tls && !tls->Error().isEmpty() ? tls->Error() : SocketErrorText(error)));
}

SessionResult LocalFileFailed(const char* what, int error) {
    return SessionResult::Failure(
        SessionResult::Kind::LocalFailed,
        QStringLiteral("%1 (%2)").arg(QLatin1String(what),
                                      QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace

CDataPump::CDataPump(CFtpControl& control, const CCancelSignal& cancel)
    : m_control(control), m_cancel(cancel), m_nNewsFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CDataPump::~CDataPump() {
    if (m_nNewsFd >= 0)
        ::close(m_nNewsFd);
}

void CDataPump::Notify() {
    const std::uint64_t one = 1;
    (void)!::write(m_nNewsFd, &one, sizeof(one)); // a counter that is set already wakes as well
}

void CDataPump::DrainNews() {
    std::uint64_t count = 0;
    (void)!::read(m_nNewsFd, &count, sizeof(count));
}

SessionResult CDataPump::Receive(CBlockingSocket& data, BlockSink sink, int spliceFd,
                                 const Progress& progress) {
    if (m_nNewsFd < 0)
        return LocalFileFailed("the transfer cannot be watched", errno);
    m_bEnded = false;
    CReceiveThread reader(data.Fd(), data.Transport(), DATA_BLOCK_SIZE,
                          [this](CReceiveThread::News news) {
                              if (news == CReceiveThread::News::Ended)
                                  m_bEnded = true;
                              Notify();
                          });
    // Handed over before the thread runs, every block goes to the sink.
    reader.HandTo(std::move(sink), spliceFd);
    if (!reader.Start())
        return LocalFileFailed("the data connection cannot be read on a thread of its own", errno);
    std::deque<ReceivedBlock> queued; // stays empty: nothing is queued once handed over
    const SessionResult watched =
        Watch([&reader, &queued] { return reader.TakeBlocks(queued); }, progress, true);
    reader.Stop();
    m_nMoved += reader.TakeBlocks(queued);
    if (progress)
        progress(m_nMoved);
    if (!watched.Ok())
        return watched;
    if (reader.SinkFailed())
        return LocalFileFailed("the local file cannot be written", reader.Error());
    if (reader.Error() != 0)
        return DataConnectionFailed(data, reader.Error());
    return SessionResult::Success();
}

SessionResult CDataPump::Send(CBlockingSocket& data, int fileFd, std::uint64_t start,
                              std::uint64_t end, const Progress& progress) {
    if (m_nNewsFd < 0)
        return LocalFileFailed("the transfer cannot be watched", errno);
    m_bEnded = false;
    CSendThread sender(data.Fd(), data.Transport(), data.Tls() == nullptr, fileFd, start, end,
                       DATA_BLOCK_SIZE, [this](CSendThread::News news) {
                           if (news == CSendThread::News::Ended)
                               m_bEnded = true;
                           Notify();
                       });
    if (!sender.Start())
        return LocalFileFailed("the file cannot be sent on a thread of its own", errno);
    const SessionResult watched = Watch([&sender] { return sender.TakeSent(); }, progress, false);
    sender.Stop();
    m_nMoved += sender.TakeSent();
    if (progress)
        progress(m_nMoved);
    if (!watched.Ok())
        return watched;
    switch (sender.Result()) {
    case CSendThread::Outcome::Done:
        return SessionResult::Success();
    case CSendThread::Outcome::FileFailed:
        if (sender.Error() == 0)
            return SessionResult::Failure(
                SessionResult::Kind::LocalFailed,
                QStringLiteral("the local file became shorter while it was sent"));
        return LocalFileFailed("the local file cannot be read", sender.Error());
    case CSendThread::Outcome::Sending:
    case CSendThread::Outcome::SocketFailed:
        break;
    }
    return DataConnectionFailed(data, sender.Error());
}

SessionResult CDataPump::Watch(const std::function<std::uint64_t()>& take, const Progress& progress,
                               bool toDataEnd) {
    for (;;) {
        TakeFinalReply();
        if (m_bFinal && !m_finalResult.Ok() && (!toDataEnd || !m_control.IsOpen()))
            return m_finalResult;
        // The final reply, once it has come, needs no watch: the data's end is awaited alone.
        pollfd watched[2] = {{m_nNewsFd, POLLIN, 0}, {m_control.Socket().Fd(), POLLIN, 0}};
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
        if (watched[0].revents != 0) {
            DrainNews();
            m_nMoved += take();
            if (progress)
                progress(m_nMoved);
            if (m_bEnded)
                return SessionResult::Success();
        }
        if (!m_bFinal && watched[1].revents != 0) {
            const SessionResult taken = m_control.Take();
            if (!taken.Ok())
                return taken;
        }
    }
}

void CDataPump::TakeFinalReply() {
    FtpReply reply;
    while (!m_bFinal && m_control.TakeReply(reply)) {
        if (!reply.IsPreliminary())
            KeepFinalReply(std::move(reply));
    }
}

void CDataPump::KeepFinalReply(FtpReply reply) {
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
