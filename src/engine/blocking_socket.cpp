/*
 * Implements the socket's calls over a non-blocking descriptor. Each call tries its operation;
 * when that would block, it waits through Wait, which polls the descriptor together with the
 * cancel signal under the call's limit, and then tries again. Failures store their errno in
 * m_nError through Fail and report Failed, while Cancelled and TimedOut come from the wait. Adopt,
 * Close and Reset keep one rule: a closed socket has descriptor -1, a plain transport and no TLS
 * pointer, so the same object can connect, listen or accept again.
 */
#include "blocking_socket.h"

#include "engine/cancel_signal.h"
#include "net/socket_address.h"
#include "net/tls_transport.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

CBlockingSocket::CBlockingSocket(const CCancelSignal& cancel)
    : m_cancel(cancel), m_pTransport(std::make_unique<CSocketTransport>()) {}

CBlockingSocket::~CBlockingSocket() {
    Close();
}

CBlockingSocket::Status CBlockingSocket::Fail(int error) {
    m_nError = error;
    return Status::Failed;
}

// Any descriptor already held is closed first, so a reused socket does not leak it. The error is
// cleared for the new descriptor.
void CBlockingSocket::Adopt(int fd) {
    Close();
    m_nFd = fd;
    m_nError = 0;
}

CBlockingSocket::Status CBlockingSocket::Wait(short events, const WaitLimit& limit) {
    pollfd watched{m_nFd, events, 0};
    switch (WaitForAny(&watched, 1, m_cancel, limit)) {
    case WaitEnd::Ready:
        return Status::Done; // an error or hang-up shows at the call that follows
    case WaitEnd::Cancelled:
        return Status::Cancelled;
    case WaitEnd::TimedOut:
        return Status::TimedOut;
    case WaitEnd::Failed:
        break;
    }
    // WaitForAny failed, and its errno is what is kept.
    return Fail(errno);
}

CBlockingSocket::Status CBlockingSocket::Connect(const sockaddr_storage& address,
                                                 const WaitLimit& limit) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Fail(errno);
    Adopt(fd);
    // A non-blocking connect that finishes at once is done; otherwise only EINPROGRESS means it
    // continues in the background.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), SocketAddressLength(address)) ==
        0)
        return Status::Done;
    if (errno != EINPROGRESS)
        return Fail(errno);
    // Writable means the attempt has ended, either way. SO_ERROR tells which, and a refused
    // connection reports its error there rather than through the wait.
    const Status waited = Wait(POLLOUT, limit);
    if (waited != Status::Done)
        return waited;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return Fail(errno);
    return error == 0 ? Status::Done : Fail(error);
}

bool CBlockingSocket::Listen(const sockaddr_storage& local) {
    const int fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_nError = errno;
        return false;
    }
    Adopt(fd);
    sockaddr_storage any = local;
    // Port 0 lets the system pick the port, which LocalAddress can then read back. The backlog of
    // 1 holds a single waiting connection.
    SetSocketAddressPort(any, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), SocketAddressLength(any)) != 0 ||
        ::listen(fd, 1) != 0) {
        m_nError = errno;
        return false;
    }
    return true;
}

CBlockingSocket::Status CBlockingSocket::Accept(CBlockingSocket& other, sockaddr_storage& peer) {
    socklen_t length = sizeof(peer);
    const int fd =
        ::accept4(m_nFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    other.Adopt(fd);
    return Status::Done;
}

CBlockingSocket::Status CBlockingSocket::StartTls(std::unique_ptr<CTlsTransport> tls,
                                                  const WaitLimit& limit) {
    // A null transport is reported as ENOMEM.
    if (!tls)
        return Fail(ENOMEM);
    // Each handshake step says what it needs next. The loop waits for readability or writability
    // and steps again until the handshake is done, fails, is cancelled or times out.
    for (;;) {
        Status waited = Status::Done;
        switch (tls->Handshake(m_nFd)) {
        case CTlsTransport::Step::Done:
            // The TLS transport replaces the plain one here, so later Send and Receive calls go
            // through it.
            m_pTls = tls.get();
            m_pTransport = std::move(tls);
            return Status::Done;
        case CTlsTransport::Step::WantRead:
            waited = Wait(POLLIN, limit);
            break;
        case CTlsTransport::Step::WantWrite:
            waited = Wait(POLLOUT, limit);
            break;
        case CTlsTransport::Step::Failed:
            // The transport keeps its error text for the caller, who asked for it.
            m_pTls = tls.get();
            m_pTransport = std::move(tls);
            return Fail(EPROTO);
        }
        if (waited != Status::Done)
            return waited;
    }
}

CBlockingSocket::Status CBlockingSocket::SendAll(std::string_view bytes, const WaitLimit& limit) {
    while (!bytes.empty()) {
        // A send may take only part of the bytes; the rest goes out from where it stopped. Zero
        // sent is treated like a would-block and waited on.
        const ssize_t sent = m_pTransport->Send(m_nFd, bytes.data(), bytes.size());
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && !WouldBlock(errno))
            return Fail(errno);
        const Status waited = Wait(POLLOUT, limit);
        if (waited != Status::Done)
            return waited;
    }
    return Status::Done;
}

CBlockingSocket::Status CBlockingSocket::Receive(char* buffer, std::size_t length,
                                                 std::size_t& count, const WaitLimit& limit) {
    count = 0;
    for (;;) {
        const ssize_t got = m_pTransport->Receive(m_nFd, buffer, length);
        if (got > 0) {
            count = static_cast<std::size_t>(got);
            return Status::Done;
        }
        // Zero bytes means the peer ended the stream in order, which is not an error.
        if (got == 0)
            return Status::Ended;
        if (!WouldBlock(errno))
            return Fail(errno);
        const Status waited = Wait(POLLIN, limit);
        if (waited != Status::Done)
            return waited;
    }
}

CBlockingSocket::Status CBlockingSocket::EndStream(const WaitLimit& limit) {
    for (;;) {
        // Below 0 is a failure, 0 means close_notify cannot go out yet, above 0 means it went out.
        // Only after that does the TCP half-close follow.
        const int said = m_pTransport->EndStream(m_nFd);
        if (said < 0)
            return Fail(errno != 0 ? errno : EPROTO);
        if (said > 0)
            break;
        const Status waited = Wait(POLLOUT, limit);
        if (waited != Status::Done)
            return waited;
    }
    return ::shutdown(m_nFd, SHUT_WR) == 0 ? Status::Done : Fail(errno);
}

bool CBlockingSocket::LocalAddress(sockaddr_storage& address) const {
    socklen_t length = sizeof(address);
    return ::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

bool CBlockingSocket::PeerAddress(sockaddr_storage& address) const {
    socklen_t length = sizeof(address);
    return ::getpeername(m_nFd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
}

void CBlockingSocket::Close() {
    if (m_nFd < 0)
        return;
    (void)m_pTransport->EndStream(m_nFd); // a courtesy: nobody waits for it
    ::close(m_nFd);
    m_nFd = -1;
    // A fresh plain transport, so a later Adopt starts on plain TCP with no TLS state left over.
    m_pTransport = std::make_unique<CSocketTransport>();
    m_pTls = nullptr;
}

void CBlockingSocket::Reset() {
    if (m_nFd < 0)
        return;
    // Linger switched on with a zero timeout makes close send a reset and drop unsent data.
    const linger now{1, 0};
    (void)::setsockopt(m_nFd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    ::close(m_nFd);
    m_nFd = -1;
    m_pTransport = std::make_unique<CSocketTransport>();
    m_pTls = nullptr;
}
