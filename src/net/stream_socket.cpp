/*
 * Runs a non-blocking TCP connection or listener on the Qt event loop in the style of
 * asynchronous-select sockets. Notifier readiness and the socket's own follow-ups are posted to
 * its CSocketWindow as WM_SOCKET_EVENT, with the descriptor in wParam and the event and error in
 * lParam. OnSocketEvent dispatches each event to reading, writing, connecting, the TLS handshake
 * or a helper thread. The owner hears results only through Notify, which posts to the parent with
 * this socket's id. While a receive or file-send thread runs, it owns the descriptor and the
 * socket's own watches stay off.
 */
#include "stream_socket.h"

#include "net/socket_address.h"
#include "net/socket_messages.h"
#include "net/socket_transport.h"
#include "net/socket_window.h"
#include "net/tls_transport.h"
#include "platform/socket_errors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netdb.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Packs an error code into the high 16 bits beside the event in the low 16, as OnSocketEvent
// unpacks it. For example, error 5 with event E gives E | 0x50000. Codes above 0xFFFF lose their
// upper bits.
LPARAM EventWithError(LPARAM event, int error) {
    return event | (static_cast<LPARAM>(error & 0xFFFF) << 16);
}

} // namespace

// Starts with the plain TCP transport; StartTls replaces it and CloseConnection restores it.
CStreamSocket::CStreamSocket(QObject* pParent, unsigned nNotifyMsg, int nBlockSize)
    : m_pParent(pParent), m_nNotifyMsg(nNotifyMsg), m_nBlockSize(nBlockSize),
      m_pTransport(std::make_unique<CSocketTransport>()) {}

CStreamSocket::~CStreamSocket() {
    m_pReceiver.reset(); // the threads post to the window and use the socket
    m_pSender.reset();
    // The window goes before the descriptors are closed, so no notifier is left watching a closed
    // descriptor and no posted event reaches a half-destroyed socket.
    DestroyWindow();
    if (m_hSocket != INVALID_SOCKET)
        ::close(m_hSocket);
    if (m_hListenSocket != INVALID_SOCKET)
        ::close(m_hListenSocket);
    // Blocks that TakeReceived never handed out are still owned here and are released with free,
    // matching their malloc.
    for (const ReceivedBlock& block : m_recvQueue)
        std::free(block.m_pBlock);
}

// Either descriptor in use means this object is busy: an existing connection or listener must be
// closed first.
SocketResult CStreamSocket::Open(int family) {
    if (m_hSocket != INVALID_SOCKET || m_hListenSocket != INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    ResetState();
    // Each open takes a fresh id, so notifications still queued from an earlier connection carry a
    // different id from this one's.
    TakeNewId();
    CreateWindow();
    m_hSocket = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_hSocket == INVALID_SOCKET) {
        StoreErrno();
        DestroyWindow();
        return SOCKET_CALL_FAILED;
    }
    m_pWindow->WatchConnection(m_hSocket);
    // Not connected yet: poll calls such a socket hung up, which would read as a closed
    // connection. Reading starts once the connect is made.
    m_pWindow->SetReadWatch(false);
    return SOCKET_DONE;
}

SocketResult CStreamSocket::OpenListener(in_addr_t bindAddr) {
    return OpenListener(Ipv4SocketAddress(bindAddr, 0));
}

SocketResult CStreamSocket::OpenListener(const sockaddr_storage& bindAddr) {
    if (m_hListenSocket != INVALID_SOCKET || m_hSocket != INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    TakeNewId();
    CreateWindow();
    m_hListenSocket = ::socket(bindAddr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_hListenSocket == INVALID_SOCKET) {
        StoreErrno();
        ShowSocketMessage(QStringLiteral("Invalid Data Socket"));
        DestroyWindow();
        return SOCKET_CALL_FAILED;
    }
    m_listenAddr = bindAddr;
    // Port 0 lets the kernel choose a free port; getsockname then reads the chosen one into
    // m_localAddr.
    SetSocketAddressPort(m_listenAddr, 0);
    socklen_t length = sizeof(m_localAddr);
    if (::bind(m_hListenSocket, reinterpret_cast<sockaddr*>(&m_listenAddr),
               SocketAddressLength(m_listenAddr)) != 0 ||
        ::getsockname(m_hListenSocket, reinterpret_cast<sockaddr*>(&m_localAddr), &length) != 0 ||
        ::listen(m_hListenSocket, 3) != 0) {
        StoreErrno();
        ::close(m_hListenSocket);
        m_hListenSocket = INVALID_SOCKET;
        DestroyWindow();
        return SOCKET_CALL_FAILED;
    }
    m_pWindow->WatchListener(m_hListenSocket);
    return SOCKET_DONE;
}

SocketResult CStreamSocket::Connect(const char* host, int port) {
    return Connect(host, std::to_string(port).c_str());
}

SocketResult CStreamSocket::Connect(const char* host, const char* port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // atoi gives 0 for a name such as "ftp", which is then looked up as a TCP service, while "21"
    // gives 21 directly. A port of "0" also takes the lookup path.
    const int portNumber = std::atoi(port);
    if (portNumber != 0) {
        addr.sin_port = htons(static_cast<std::uint16_t>(portNumber));
    } else {
        const servent* service = ::getservbyname(port, "tcp");
        if (!service) {
            m_nLastError = WSANO_DATA;
            return SOCKET_CALL_FAILED;
        }
        // s_port is already in network byte order, so it is stored without htons.
        addr.sin_port = static_cast<in_port_t>(service->s_port);
    }
    // inet_addr takes dotted-decimal text; anything else yields INADDR_NONE, and the name is then
    // resolved for IPv4 only, taking the first result.
    addr.sin_addr.s_addr = ::inet_addr(host);
    if (addr.sin_addr.s_addr == INADDR_NONE) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int result = ::getaddrinfo(host, nullptr, &hints, &found);
        if (result != 0) {
            m_nLastError = SocketErrorFromAddrInfo(result);
            return SOCKET_CALL_FAILED;
        }
        addr.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    return ConnectAddr(addr);
}

SocketResult CStreamSocket::ConnectAddr(const sockaddr_in& addr) {
    return ConnectAddr(Ipv4SocketAddress(addr.sin_addr.s_addr, addr.sin_port));
}

SocketResult CStreamSocket::ConnectAddr(const sockaddr_storage& addr) {
    if (m_hSocket == INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    m_peerAddr = addr;
    // For a non-blocking socket EINPROGRESS is the normal answer; any other failure returns at
    // once with nothing watched.
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&m_peerAddr),
                  SocketAddressLength(m_peerAddr)) != 0 &&
        errno != EINPROGRESS) {
        StoreErrno();
        return SOCKET_CALL_FAILED;
    }
    // Finished or not, completion is reported the same way: the socket turns writable.
    m_nLastError = 0;
    // m_bConnecting sends the next write readiness to the SO_ERROR check in OnWriteReady instead
    // of to sending. Reads stay off until FD_CONNECT.
    m_bConnecting = true;
    m_pWindow->SetReadWatch(false);
    m_pWindow->SetWriteWatch(true);
    return SOCKET_DONE;
}

SocketResult CStreamSocket::Accept(CStreamSocket* other) {
    if (!other || other->m_hSocket != INVALID_SOCKET || m_hListenSocket == INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    other->ResetState();
    other->TakeNewId();
    // other must hold no connection; it gets its own id and window before accept4, so the peer
    // address is written straight into it.
    other->CreateWindow();
    socklen_t length = sizeof(other->m_peerAddr);
    const int fd = ::accept4(m_hListenSocket, reinterpret_cast<sockaddr*>(&other->m_peerAddr),
                             &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The listener's notifier switched itself off when it fired; it is re-armed whether or not
    // this accept succeeds, so later connections are still reported.
    m_pWindow->SetAcceptWatch(true);
    if (fd < 0) {
        StoreErrno();
        other->DestroyWindow();
        other->m_peerAddr = sockaddr_storage{};
        return SOCKET_CALL_FAILED;
    }
    other->m_hSocket = fd;
    other->m_pWindow->WatchConnection(fd);
    // SOCK_CONNECTED goes to other's parent with other's id; no FD_CONNECT is needed because the
    // connection is already made.
    other->Notify(SOCK_CONNECTED, 0);
    return SOCKET_DONE;
}

SocketResult CStreamSocket::QueueSend(int length, const char* buffer) {
    // The buffer is not copied: the caller must keep it alive until SOCK_SENT or SOCK_SEND_FAILED
    // comes back with the same pointer as lParam. Queueing is refused while a thread owns the
    // descriptor or a file send is pending.
    if (!m_pWindow || m_hSocket == INVALID_SOCKET || m_bReadOnThread || m_pSender ||
        m_nFileToSend >= 0)
        return SOCKET_WRONG_STATE;
    m_sendQueue.push_back({buffer, length});
    // Posting FD_WRITE runs OnWritable on a later pass even while the write watch is off;
    // OnWritable always works from the queue head, so order is kept.
    PostToSelf(m_hSocket, FD_WRITE);
    return SOCKET_DONE;
}

SocketResult CStreamSocket::QueueEndOfStream() {
    // A null buffer in the queue is the end-of-stream marker that OnWritable hands to
    // SendEndOfStream, so the end goes out only after everything queued before it.
    return QueueSend(0, nullptr);
}

SocketResult CStreamSocket::StartTls(std::unique_ptr<CTlsTransport> tls) {
    if (!tls)
        return SOCKET_NO_RESOURCES;
    // Bytes already received in the clear cannot be part of the TLS stream that follows.
    if (!m_pWindow || m_hSocket == INVALID_SOCKET || m_bConnecting || m_pTls || m_bReadOnThread ||
        !m_recvQueue.empty())
        return SOCKET_WRONG_STATE;
    // m_pTls is a non-owning view of the transport now held in m_pTransport, kept for Handshake
    // calls; CloseConnection clears both together.
    m_pTls = tls.get();
    m_pTransport = std::move(tls);
    m_bHandshaking = true;
    PostToSelf(m_hSocket, FD_WRITE); // the client speaks first
    return SOCKET_DONE;
}

SocketResult CStreamSocket::ReceiveOnThread() {
    // Refused unless the connection is established, the send side is idle and no close has been
    // reported; a thread cannot take over a half-sent queue or an ended stream.
    if (!m_pWindow || m_hSocket == INVALID_SOCKET || m_bConnecting || m_bHandshaking ||
        m_bReadOnThread || m_pSender || m_nFileToSend >= 0 || m_bEndReported ||
        !m_sendQueue.empty())
        return SOCKET_WRONG_STATE;
    auto receiver = std::make_unique<CReceiveThread>(
        m_hSocket, *m_pTransport, static_cast<std::size_t>(m_nBlockSize),
        [window = m_pWindow, socket = m_hSocket](CReceiveThread::News news) {
            PostMessage(window, WM_SOCKET_EVENT, static_cast<WPARAM>(socket),
                        news == CReceiveThread::News::Received ? FD_THREAD_RECEIVED
                                                               : FD_THREAD_ENDED);
        });
    // Events of the socket's own reading that are still posted are dropped from now on.
    m_pWindow->SetReadWatch(false);
    m_pWindow->SetWriteWatch(false);
    if (!receiver->Start()) {
        StoreErrno();
        PostToSelf(m_hSocket, FD_READ); // reading goes on here instead
        return SOCKET_CALL_FAILED;
    }
    m_pReceiver = std::move(receiver);
    m_bReadOnThread = true;
    return SOCKET_DONE;
}

SocketResult CStreamSocket::SendFileOnThread(int fileFd, std::uint64_t start,
                                             std::uint64_t length) {
    if (!m_pWindow || m_hSocket == INVALID_SOCKET || m_bConnecting || m_bReadOnThread ||
        m_pSender || m_nFileToSend >= 0 || m_bEndReported || !m_sendQueue.empty())
        return SOCKET_WRONG_STATE;
    m_nFileToSend = fileFd;
    m_nStartToSend = start;
    m_nLengthToSend = length;
    // During a handshake the file is only remembered; DriveHandshake starts the thread once TLS is
    // ready.
    if (m_bHandshaking)
        return SOCKET_DONE;
    if (StartSendThread())
        return SOCKET_DONE;
    StoreErrno();
    return SOCKET_CALL_FAILED;
}

bool CStreamSocket::StartSendThread() {
    // std::exchange hands the descriptor to the thread and clears m_nFileToSend, so no pending
    // file is seen afterwards.
    auto sender = std::make_unique<CSendThread>(
        m_hSocket, *m_pTransport, std::exchange(m_nFileToSend, -1), m_nStartToSend, m_nLengthToSend,
        static_cast<std::size_t>(m_nBlockSize),
        [window = m_pWindow, socket = m_hSocket](CSendThread::News news) {
            PostMessage(window, WM_SOCKET_EVENT, static_cast<WPARAM>(socket),
                        news == CSendThread::News::Sent ? FD_THREAD_SENT : FD_THREAD_SEND_ENDED);
        });
    // The thread owns the socket now: events of the socket's own watches are dropped.
    m_pWindow->SetReadWatch(false);
    m_pWindow->SetWriteWatch(false);
    if (!sender->Start())
        return false;
    m_pSender = std::move(sender);
    return true;
}

bool CStreamSocket::HandReceivedTo(BlockSink sink, int fileFd) {
    // Over TLS the bytes on the socket are not the data.
    return m_pReceiver && m_recvQueue.empty() &&
           m_pReceiver->HandTo(std::move(sink), m_pTls ? -1 : fileFd);
}

// The returned block was allocated with malloc and is the caller's to free. On an empty queue the
// result is nullptr and *length is left unchanged.
char* CStreamSocket::TakeReceived(int* length) {
    if (m_recvQueue.empty())
        return nullptr;
    const ReceivedBlock block = m_recvQueue.front();
    m_recvQueue.pop_front();
    *length = block.m_nLength;
    return block.m_pBlock;
}

SocketResult CStreamSocket::Abort() {
    if (m_hSocket == INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    // Abort resets the connection, while Close ends it in order through the transport's EndStream.
    return CloseConnection(true);
}

SocketResult CStreamSocket::Close() {
    if (m_hSocket == INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    return CloseConnection(false);
}

SocketResult CStreamSocket::CloseConnection(bool reset) {
    // Threads stop first. Every queued send is then reported failed, and received blocks are freed
    // before the window and descriptor go.
    m_pReceiver.reset(); // stopped before anything they use goes
    m_pSender.reset();
    m_nFileToSend = -1;
    m_bReadOnThread = false;
    FailAllQueued();
    for (const ReceivedBlock& block : m_recvQueue)
        std::free(block.m_pBlock);
    m_recvQueue.clear();
    DestroyWindow(); // its notifiers must go before the descriptor they watch
    if (reset) {
        // Linger on with a zero timeout makes close discard unsent data and send a reset instead
        // of a normal close.
        const linger now{1, 0};
        (void)::setsockopt(m_hSocket, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    } else if (!m_bHandshaking) {
        (void)m_pTransport->EndStream(m_hSocket); // a courtesy: nobody waits for it now
    }
    ::close(m_hSocket);
    // The plain transport returns, so a later Open starts without TLS.
    m_pTransport = std::make_unique<CSocketTransport>();
    m_pTls = nullptr;
    m_bHandshaking = false;
    m_hSocket = INVALID_SOCKET;
    ResetState();
    return SOCKET_DONE;
}

SocketResult CStreamSocket::CloseListener() {
    if (m_hListenSocket == INVALID_SOCKET)
        return SOCKET_WRONG_STATE;
    FailAllQueued();
    DestroyWindow();
    ::close(m_hListenSocket);
    m_hListenSocket = INVALID_SOCKET;
    ResetState();
    return SOCKET_DONE;
}

SocketResult CStreamSocket::GetPeerName(sockaddr_in* addr) {
    return ReadAddress(::getpeername, addr, sizeof(*addr));
}

SocketResult CStreamSocket::GetPeerName(sockaddr_storage* addr) {
    return ReadAddress(::getpeername, addr, sizeof(*addr));
}

SocketResult CStreamSocket::GetSockName(sockaddr_storage* addr) {
    return ReadAddress(::getsockname, addr, sizeof(*addr));
}

SocketResult CStreamSocket::ReadAddress(int (*query)(int, sockaddr*, socklen_t*), void* addr,
                                        socklen_t size) {
    socklen_t length = size;
    // length is in/out: the call may shorten it, and an address longer than size is cut to fit.
    if (query(m_hSocket, static_cast<sockaddr*>(addr), &length) != 0) {
        StoreErrno();
        return SOCKET_CALL_FAILED;
    }
    return SOCKET_DONE;
}

void CStreamSocket::OnSocketEvent(WPARAM wParam, LPARAM lParam) {
    // wParam carries the descriptor the event was posted for; an event for a descriptor this
    // object no longer holds is stale and is dropped.
    const int socket = static_cast<int>(wParam);
    if (socket == INVALID_SOCKET || (socket != m_hSocket && socket != m_hListenSocket))
        return;
    const LPARAM event = lParam & 0xFFFF;
    const int error = static_cast<int>((lParam >> 16) & 0xFFFF);
    // A running file-send thread owns the descriptor, so it gets every event first, ahead of the
    // receive thread and the socket's own handling.
    if (m_pSender) {
        OnSendThreadEvent(event);
        return;
    }
    if (m_bReadOnThread) {
        // The peek that found this error has taken it from the socket: the thread would only
        // see the end.
        if (event == FD_CLOSE && error != 0)
            m_nPeekedError = error;
        OnThreadEvent(event);
        return;
    }
    if (error != 0) {
        // An error ends the connection; the owner must hear of it, or it waits forever.
        if (event == FD_CONNECT)
            Notify(SOCK_CONNECT_FAILED, error);
        else if (event == FD_CLOSE)
            Notify(SOCK_CLOSED, error);
        return;
    }
    // While handshaking, readiness in either direction and a close all drive the handshake; TLS
    // decides whether it needs to read or write next.
    if (m_bHandshaking && (event == FD_READ || event == FD_WRITE || event == FD_CLOSE)) {
        DriveHandshake();
        return;
    }
    switch (event) {
    case FD_READ:
        OnReadable(false);
        break;
    case FD_WRITE:
        OnWritable();
        break;
    case FD_ACCEPT:
        Notify(SOCK_ACCEPT, 0);
        break;
    case FD_CONNECT:
        // Reading starts only now that the connection exists; Open and ConnectAddr kept the read
        // watch off.
        m_pWindow->SetReadWatch(true);
        Notify(SOCK_CONNECTED, 0);
        break;
    // For example, two blocks still buffered give two reposts of this same lParam, each queueing
    // one block. The third pass finds nothing, and SOCK_CLOSED is sent.
    case FD_CLOSE:
        // Drain what is still buffered, one block per pass, before reporting the close.
        if (OnReadable(true))
            PostToSelf(socket, lParam);
        else
            Notify(SOCK_CLOSED, 0);
        break;
    default:
        break;
    }
}

// Reads one block of m_nBlockSize into a fresh malloc'd buffer and queues it for TakeReceived.
// Returns 1 when a block was queued and 0 otherwise, which ends the FD_CLOSE drain.
int CStreamSocket::OnReadable(bool draining) {
    const auto size = static_cast<std::size_t>(m_nBlockSize);
    char* block = static_cast<char*>(std::malloc(size));
    // Out of memory: the owner hears a receive error, and the read is tried again on the posted
    // FD_READ.
    if (!block) {
        Notify(SOCK_RECV_ERROR, 0);
        PostToSelf(m_hSocket, FD_READ);
        return 0;
    }
    const ssize_t count = m_pTransport->Receive(m_hSocket, block, size);
    if (count <= 0) {
        const int err = errno;
        std::free(block);
        if (count == 0) {
            // Reached by reading on after a full block, where no peek has seen the end yet.
            if (!draining)
                PostToSelf(m_hSocket, FD_CLOSE);
            return 0;
        }
        // When draining, a would-block means the buffered data is gone. Returning 0 lets the close
        // be reported, and the read watch stays off after the end.
        if (WouldBlock(err)) {
            m_nLastError = 0;
            if (!draining)
                m_pWindow->SetReadWatch(true);
            return 0;
        }
        // A hard error is reported twice: as a receive error and as a close carrying the
        // translated code.
        m_nLastError = SocketErrorFromErrno(err);
        Notify(SOCK_RECV_ERROR, 0);
        Notify(SOCK_CLOSED, m_nLastError);
        return 0;
    }
    m_recvQueue.push_back({block, static_cast<int>(count)});
    // lParam is the queue length after this block, e.g. 3 when two untaken blocks already wait.
    // With a 4096-byte block size, a 4096-byte read reposts FD_READ, while a 1000-byte read
    // re-arms the watch.
    Notify(SOCK_RECEIVED, static_cast<LPARAM>(m_recvQueue.size()));
    // When draining, the FD_CLOSE pass reposts itself, so no readiness is armed here.
    if (draining)
        return 1;
    // A full block means more is likely waiting: read on at once instead of polling and
    // peeking first. A short one emptied the socket, so readiness is waited for.
    if (static_cast<std::size_t>(count) == size)
        PostToSelf(m_hSocket, FD_READ);
    else if (m_pTransport->ReachedEnd())
        PostToSelf(m_hSocket, FD_CLOSE); // the socket itself may never show this end
    else
        m_pWindow->SetReadWatch(true);
    return 1;
}

// Sends from the head of m_sendQueue, one buffer per pass. m_pSendPos and m_nSendLeft track how
// far the head has gone and are null and zero before it starts. Always returns 0.
int CStreamSocket::OnWritable() {
    if (m_sendQueue.empty())
        return 0;
    const SendBuffer head = m_sendQueue.front();
    if (!head.m_pBuffer) {
        // If the end cannot be sent yet, the marker stays queued and the write watch brings this
        // back.
        if (!SendEndOfStream())
            return 0;
        if (!m_sendQueue.empty())
            PostToSelf(m_hSocket, FD_WRITE);
        return 0;
    }
    if (!m_pSendPos) {
        m_pSendPos = head.m_pBuffer;
        m_nSendLeft = head.m_nLength;
    }
    // A zero-length buffer sends nothing and counts as fully sent, since 0 equals m_nSendLeft.
    const ssize_t count =
        m_nSendLeft > 0
            ? m_pTransport->Send(m_hSocket, m_pSendPos, static_cast<std::size_t>(m_nSendLeft))
            : 0;
    if (count < 0 && WouldBlock(errno)) {
        // Wait for the socket to become writable rather than trying again at once.
        m_nLastError = 0;
        m_pWindow->SetWriteWatch(true);
        return 0;
    }
    // Whether the whole buffer went or a hard error occurred, the head is finished and the owner
    // gets its pointer back in lParam.
    if (count < 0 || count == m_nSendLeft) {
        if (count < 0)
            StoreErrno();
        Notify(count < 0 ? SOCK_SEND_FAILED : SOCK_SENT, reinterpret_cast<LPARAM>(head.m_pBuffer));
        m_sendQueue.pop_front();
        m_pSendPos = nullptr;
        m_nSendLeft = 0;
    } else {
        // A part went: the kernel's buffer is full, so the rest waits for it to drain.
        m_pSendPos += count;
        m_nSendLeft -= static_cast<int>(count);
        m_pWindow->SetWriteWatch(true);
        return 0;
    }
    // The next buffer goes through a posted FD_WRITE, so other events are handled in between.
    if (!m_sendQueue.empty())
        PostToSelf(m_hSocket, FD_WRITE);
    return 0;
}

// Returns false only when the transport would block, leaving the marker at the head. Success and
// failure both pop the marker and notify with lParam 0.
bool CStreamSocket::SendEndOfStream() {
    const int result = m_pTransport->EndStream(m_hSocket);
    if (result == 0) {
        m_pWindow->SetWriteWatch(true);
        return false;
    }
    // A transport failure brings no errno of its own here, so it is recorded as EPROTO.
    if (result < 0)
        m_nLastError = SocketErrorFromErrno(EPROTO);
    else
        // Only our half ends: what the peer still sends is read, because closing the socket
        // now would answer it with a reset that can cost the peer data it has not yet read.
        ::shutdown(m_hSocket, SHUT_WR);
    Notify(result < 0 ? SOCK_SEND_FAILED : SOCK_SENT, 0);
    m_sendQueue.pop_front();
    return true;
}

// Called on each readiness while m_bHandshaking is set; each call advances the TLS handshake as
// far as the socket allows.
void CStreamSocket::DriveHandshake() {
    switch (m_pTls->Handshake(m_hSocket)) {
    case CTlsTransport::Step::Done:
        m_bHandshaking = false;
        Notify(SOCK_TLS_READY, 0);
        // A file send requested during the handshake starts now; if its thread cannot start, the
        // owner hears SOCK_SEND_FAILED and reading is not resumed.
        if (m_nFileToSend >= 0 && !StartSendThread()) {
            StoreErrno();
            Notify(SOCK_SEND_FAILED, 0);
            return;
        }
        // What came with the end of the handshake, and what waited to be sent, go on now.
        PostToSelf(m_hSocket, FD_READ);
        if (!m_sendQueue.empty())
            PostToSelf(m_hSocket, FD_WRITE);
        break;
    case CTlsTransport::Step::WantRead:
        // The notifier leads back here: OnReadReady or OnWriteReady posts an event, and
        // OnSocketEvent passes it to DriveHandshake while m_bHandshaking is set.
        m_pWindow->SetReadWatch(true);
        break;
    case CTlsTransport::Step::WantWrite:
        m_pWindow->SetWriteWatch(true);
        break;
    case CTlsTransport::Step::Failed:
        // The connection stays open after a failed handshake; only the owner is told.
        m_nLastError = SocketErrorFromErrno(EPROTO);
        Notify(SOCK_TLS_FAILED, 0);
        break;
    }
}

void CStreamSocket::OnThreadEvent(LPARAM event) {
    if (!m_pReceiver)
        return; // the end has been reported
    if (event == FD_THREAD_RECEIVED)
        TakeFromThread();
    else if (event == FD_THREAD_ENDED)
        EndReceiveThread();
}

void CStreamSocket::TakeFromThread() {
    const std::size_t before = m_recvQueue.size();
    const std::uint64_t handedOn = m_pReceiver->TakeBlocks(m_recvQueue);
    // Sends one SOCK_RECEIVED per new block, each carrying that block's queue position, as
    // OnReadable does; e.g. 2 blocks before and 5 after give 3, 4 and 5.
    for (std::size_t waiting = before + 1; waiting <= m_recvQueue.size(); ++waiting)
        Notify(SOCK_RECEIVED, static_cast<LPARAM>(waiting));
    if (handedOn > 0)
        Notify(SOCK_HANDED_ON, static_cast<LPARAM>(handedOn));
}

void CStreamSocket::EndReceiveThread() {
    // Stop comes first, so no block can arrive after the final TakeFromThread and be lost.
    m_pReceiver->Stop();
    TakeFromThread();
    const int error = m_pReceiver->Error();
    const bool sinkFailed = m_pReceiver->SinkFailed();
    m_pReceiver.reset();
    // A sink refusal takes precedence. After that, the thread's own errno, then an error a peek
    // took from the socket, decides between a failed and a clean close.
    if (sinkFailed) {
        Notify(SOCK_HAND_ON_FAILED, error);
        return;
    }
    const int code = error != 0 ? SocketErrorFromErrno(error) : m_nPeekedError;
    if (code == 0) {
        Notify(SOCK_CLOSED, 0);
        return;
    }
    m_nLastError = code;
    Notify(SOCK_RECV_ERROR, 0);
    Notify(SOCK_CLOSED, m_nLastError);
}

void CStreamSocket::OnSendThreadEvent(LPARAM event) {
    if (event == FD_THREAD_SENT)
        TellSent();
    else if (event == FD_THREAD_SEND_ENDED)
        EndSendThread();
}

void CStreamSocket::TellSent() {
    // TakeSent gives what the thread sent since the last call, so each count is reported once.
    const std::uint64_t sent = m_pSender->TakeSent();
    if (sent > 0)
        Notify(SOCK_FILE_SENT, static_cast<LPARAM>(sent));
}

void CStreamSocket::EndSendThread() {
    // Stopped before the last TellSent, so every sent count is reported before the outcome.
    m_pSender->Stop();
    TellSent();
    const CSendThread::Outcome outcome = m_pSender->Result();
    const int error = m_pSender->Error();
    m_pSender.reset();
    // Only a socket failure ends the connection, with SOCK_CLOSED in place of a file result.
    if (outcome == CSendThread::Outcome::SocketFailed) {
        m_nLastError = SocketErrorFromErrno(error);
        Notify(SOCK_CLOSED, m_nLastError);
        return;
    }
    // The connection is the socket's again: the peer's close is seen as before.
    m_pWindow->SetReadWatch(true);
    if (outcome == CSendThread::Outcome::Done)
        Notify(SOCK_FILE_DONE, 0);
    else
        Notify(SOCK_FILE_FAILED, error);
}

// Runs when the read notifier fires, after it has switched itself off. A one-byte peek decides
// what to post without taking data, so OnReadable later reads in full blocks.
void CStreamSocket::OnReadReady() {
    const ssize_t count = m_pTransport->Peek(m_hSocket);
    if (count > 0) {
        PostToSelf(m_hSocket, FD_READ);
    } else if (count == 0) {
        PostToSelf(m_hSocket, FD_CLOSE); // end of stream, reported once: the watch stays off
    } else if (WouldBlock(errno)) {
        m_pWindow->SetReadWatch(true);
    } else {
        // An error is posted as a close carrying the translated code, which OnSocketEvent turns
        // into SOCK_CLOSED with that error.
        PostToSelf(m_hSocket, EventWithError(FD_CLOSE, SocketErrorFromErrno(errno)));
    }
}

void CStreamSocket::OnWriteReady() {
    // Outside a connect, write readiness just resumes sending through FD_WRITE.
    if (!m_bConnecting) {
        PostToSelf(m_hSocket, FD_WRITE);
        return;
    }
    m_bConnecting = false;
    int error = 0;
    socklen_t length = sizeof(error);
    // SO_ERROR holds the connect's result; if getsockopt itself fails, its errno is used instead.
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // FD_CONNECT is posted before FD_WRITE, so the owner hears SOCK_CONNECTED before queued sends
    // go out. A failed connect posts only FD_CONNECT with the code, which becomes
    // SOCK_CONNECT_FAILED.
    PostToSelf(m_hSocket, EventWithError(FD_CONNECT, error ? SocketErrorFromErrno(error) : 0));
    if (error == 0)
        PostToSelf(m_hSocket, FD_WRITE);
}

void CStreamSocket::OnAcceptReady() {
    PostToSelf(m_hListenSocket, FD_ACCEPT);
}

void CStreamSocket::Notify(WPARAM code, LPARAM lParam) {
    // Each result reaches the owner here. A SOCK_CLOSED marks the end as reported, after which
    // ReceiveOnThread and SendFileOnThread are refused.
    if (code == SOCK_CLOSED)
        m_bEndReported = true;
    PostMessage(m_pParent, m_nNotifyMsg, code, lParam, m_nId);
}

void CStreamSocket::PostToSelf(int socket, LPARAM event) {
    // Events go through the window's queue, so they are handled on a later loop pass, never inside
    // the current handler; deleting the window drops them.
    PostMessage(m_pWindow, WM_SOCKET_EVENT, static_cast<WPARAM>(socket), event);
}

void CStreamSocket::CreateWindow() {
    if (!m_pWindow)
        m_pWindow = new CSocketWindow(this);
}

void CStreamSocket::DestroyWindow() {
    // Deleting the window also deletes its notifiers and every event still posted to it.
    delete m_pWindow;
    m_pWindow = nullptr;
}

void CStreamSocket::FailAllQueued() {
    // Each queued buffer is handed back as failed; an end-of-stream marker comes back with lParam
    // 0.
    for (const SendBuffer& buffer : m_sendQueue)
        Notify(SOCK_SEND_FAILED, reinterpret_cast<LPARAM>(buffer.m_pBuffer));
    m_sendQueue.clear();
}

// Clears per-connection state only; descriptors, window, transport and queues are left to the
// callers.
void CStreamSocket::ResetState() {
    m_nLastError = 0;
    m_peerAddr = sockaddr_storage{};
    m_listenAddr = sockaddr_storage{};
    m_pSendPos = nullptr;
    m_nSendLeft = 0;
    m_bConnecting = false;
    m_bEndReported = false;
    m_nPeekedError = 0;
    m_nFileToSend = -1;
}

void CStreamSocket::StoreErrno() {
    m_nLastError = SocketErrorFromErrno(errno);
}

void CStreamSocket::TakeNewId() {
    // Ids start at 1 and count up for the life of the process.
    static std::uint64_t lastId = 0;
    m_nId = ++lastId;
}
