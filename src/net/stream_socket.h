#pragma once

#include "net/receive_thread.h"
#include "net/send_thread.h"
#include "platform/window_message.h"

#include <deque>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

class QObject;
class CSocketTransport;
class CSocketWindow;
class CTlsTransport;

constexpr int INVALID_SOCKET = -1;

// Readiness events carried by WM_SOCKET_EVENT: the event in the low 16 bits of lParam, an error
// code in the high 16 bits.
constexpr LPARAM FD_READ = 1;
constexpr LPARAM FD_WRITE = 2;
constexpr LPARAM FD_ACCEPT = 8;
constexpr LPARAM FD_CONNECT = 16;
constexpr LPARAM FD_CLOSE = 32;
// From the receive thread: blocks wait to be taken, or reading has ended.
constexpr LPARAM FD_THREAD_RECEIVED = 64;
constexpr LPARAM FD_THREAD_ENDED = 128;
// From the send thread: bytes have been sent, or sending has ended.
constexpr LPARAM FD_THREAD_SENT = 256;
constexpr LPARAM FD_THREAD_SEND_ENDED = 512;

// Notification codes posted to the owner as wParam of its notification message.
constexpr WPARAM SOCK_SENT = 1;
constexpr WPARAM SOCK_SEND_FAILED = 2;
constexpr WPARAM SOCK_RECEIVED = 3;
constexpr WPARAM SOCK_RECV_ERROR = 4;
constexpr WPARAM SOCK_ACCEPT = 5;
constexpr WPARAM SOCK_CONNECTED = 6;
constexpr WPARAM SOCK_CLOSED = 7;          // lParam: 0, or the error code of a reset or abort
constexpr WPARAM SOCK_CONNECT_FAILED = 8;  // lParam: the error code
constexpr WPARAM SOCK_TLS_READY = 9;       // the TLS handshake is done
constexpr WPARAM SOCK_TLS_FAILED = 10;     // the handshake failed: Tls()->Error() says why
constexpr WPARAM SOCK_HANDED_ON = 11;      // lParam: bytes the receive thread gave its sink
constexpr WPARAM SOCK_HAND_ON_FAILED = 12; // lParam: the errno of the sink's refusal
constexpr WPARAM SOCK_FILE_SENT = 13;      // lParam: bytes of the file sent since last told
constexpr WPARAM SOCK_FILE_DONE = 14;      // the whole file has been sent
constexpr WPARAM SOCK_FILE_FAILED = 15;    // lParam: the errno of reading it; 0: it ended early

// The receive block of the control connection; a data connection asks for larger blocks.
constexpr int RECEIVE_BLOCK_SIZE = 1023;

// Results of the socket operations.
enum SocketResult : int {
    SOCKET_DONE = 0,
    SOCKET_NO_RESOURCES = 1, // no hidden window, or no memory to queue
    SOCKET_CALL_FAILED = 2,  // a socket call failed; its code is in m_nLastError
    SOCKET_WRONG_STATE = 3,  // not allowed in the object's state
};

// The one TCP socket class: control connection, listening data port and data connection.
// Non-blocking; readiness arrives as WM_SOCKET_EVENT at a hidden message target of the object,
// which turns it into notifications posted to the owner.
class CStreamSocket {
public:
    CStreamSocket(QObject* pParent, unsigned nNotifyMsg, int nBlockSize = RECEIVE_BLOCK_SIZE);
    ~CStreamSocket();
    CStreamSocket(const CStreamSocket&) = delete;
    CStreamSocket& operator=(const CStreamSocket&) = delete;

    // A connection of one address family: AF_INET or AF_INET6.
    [[nodiscard]] SocketResult Open(int family = AF_INET);
    // Listens on a port chosen by the system at bindAddr (network byte order).
    [[nodiscard]] SocketResult OpenListener(in_addr_t bindAddr = htonl(INADDR_ANY));
    // Listens at bindAddr, of either family, on a port chosen by the system.
    [[nodiscard]] SocketResult OpenListener(const sockaddr_storage& bindAddr);
    // IPv4: a dotted address or a name, a port number or a service name.
    [[nodiscard]] SocketResult Connect(const char* host, int port);
    [[nodiscard]] SocketResult Connect(const char* host, const char* port);
    [[nodiscard]] SocketResult ConnectAddr(const sockaddr_in& addr);
    // The address must be of the family the socket was opened with.
    [[nodiscard]] SocketResult ConnectAddr(const sockaddr_storage& addr);
    // Takes a waiting connection into other, which keeps the peer's address in m_peerAddr.
    [[nodiscard]] SocketResult Accept(CStreamSocket* other);
    // The buffer stays the caller's and must not change until SOCK_SENT or SOCK_SEND_FAILED.
    [[nodiscard]] SocketResult QueueSend(int length, const char* buffer);
    // After the queued sends, tells the peer that nothing more comes (TLS: close_notify, then
    // the TCP half-close); reported as SOCK_SENT (or SOCK_SEND_FAILED) with a null buffer. The
    // connection stays open for reading until the peer closes it (SOCK_CLOSED).
    [[nodiscard]] SocketResult QueueEndOfStream();
    // Turns the connected socket into the client end of a TLS connection. Sends wait until
    // the handshake ends with SOCK_TLS_READY or SOCK_TLS_FAILED. Refused while received
    // blocks wait to be taken.
    [[nodiscard]] SocketResult StartTls(std::unique_ptr<CTlsTransport> tls);
    // From now on the connection is read on a thread of its own, so that reading never waits
    // for the event loop; blocks and the end are reported as before, and nothing more can be
    // sent. Refused while connecting, during the TLS handshake, while sends wait and once the
    // end has been reported.
    [[nodiscard]] SocketResult ReceiveOnThread();
    bool ReceivesOnThread() const { return m_bReadOnThread; }
    // From now on the receive thread gives every block it reads to sink, on that thread, instead
    // of queueing it; reported as SOCK_HANDED_ON. A refusal is reported as SOCK_HAND_ON_FAILED,
    // and reading stops, the connection still open. Called once every received block has been
    // taken; true once handed over. False while the thread still has blocks to be taken: it
    // then reads nothing more until they are taken and a later call completes the hand-over.
    // Given a file descriptor, plain TCP moves the bytes into it inside the kernel instead.
    bool HandReceivedTo(BlockSink sink, int fileFd = -1);
    // From now on the bytes [start, length) of the file at fileFd are sent on a thread of its
    // own, so that sending never waits for the event loop: reported as SOCK_FILE_SENT at most
    // every 20 ms, then SOCK_FILE_DONE once all are out; the connection stays open. A file
    // that fails or ends early is reported as SOCK_FILE_FAILED, a failed connection as
    // SOCK_CLOSED with its error. During the TLS handshake the thread starts once it is done.
    // Refused while connecting, while reading on a thread, while sends wait and once the end
    // has been reported; nothing else can be sent until the file is out.
    [[nodiscard]] SocketResult SendFileOnThread(int fileFd, std::uint64_t start,
                                                std::uint64_t length);
    // The TLS end of the connection, or null for plain TCP.
    CTlsTransport* Tls() const { return m_pTls; }
    // The oldest received block (malloc'ed, not zero-terminated, the caller frees it), or null.
    char* TakeReceived(int* length);
    // Names the connection this object holds now; a new one is named at every Open,
    // OpenListener and Accept. Every notification carries it as its source.
    std::uint64_t Id() const { return m_nId; }
    SocketResult Close();
    // Closes with a reset instead of the end of the stream (and without TLS's close_notify), so
    // that the peer cannot take what it received for all there was.
    SocketResult Abort();
    SocketResult CloseListener();
    [[nodiscard]] SocketResult GetPeerName(sockaddr_in* addr);
    [[nodiscard]] SocketResult GetPeerName(sockaddr_storage* addr);
    [[nodiscard]] SocketResult GetSockName(sockaddr_storage* addr);

    void OnSocketEvent(WPARAM wParam, LPARAM lParam);
    // Receives one block; true if it got data. A drain (at the end of stream) only receives.
    int OnReadable(bool draining);
    int OnWritable();

    // Called by the hidden window when a notifier reports readiness.
    void OnReadReady();
    void OnWriteReady();
    void OnAcceptReady();

    QObject* const m_pParent;
    const unsigned m_nNotifyMsg;
    const int m_nBlockSize;
    int m_hSocket = INVALID_SOCKET;
    int m_hListenSocket = INVALID_SOCKET;
    sockaddr_storage m_peerAddr{};
    sockaddr_storage m_localAddr{};
    sockaddr_storage m_listenAddr{};
    int m_nLastError = 0;

private:
    SocketResult CloseConnection(bool reset);
    struct SendBuffer {
        const char* m_pBuffer;
        int m_nLength;
    };
    void Notify(WPARAM code, LPARAM lParam);
    void DriveHandshake();
    // Events while the receive thread reads: only its own count.
    void OnThreadEvent(LPARAM event);
    // Moves the blocks the receive thread has read to the queue and tells the owner of each.
    void TakeFromThread();
    void EndReceiveThread();
    // Starts the send thread that SendFileOnThread asked for; false (errno set) if it cannot.
    bool StartSendThread();
    // Events while the send thread runs: only its own count.
    void OnSendThreadEvent(LPARAM event);
    // Tells the owner what the send thread has sent since it was last told.
    void TellSent();
    void EndSendThread();
    // Sends the end of stream at the head of the send queue; false while it would block.
    bool SendEndOfStream();
    void PostToSelf(int socket, LPARAM event);
    void CreateWindow();
    void DestroyWindow();
    void FailAllQueued();
    void ResetState();
    void StoreErrno();
    // getpeername or getsockname of the connection into an address buffer of size bytes.
    SocketResult ReadAddress(int (*query)(int, sockaddr*, socklen_t*), void* addr, socklen_t size);
    void TakeNewId();

    CSocketWindow* m_pWindow = nullptr;
    std::unique_ptr<CSocketTransport> m_pTransport;
    CTlsTransport* m_pTls = nullptr; // m_pTransport, when it is TLS
    bool m_bHandshaking = false;
    std::unique_ptr<CReceiveThread> m_pReceiver;
    bool m_bReadOnThread = false; // stays set after the thread's end: nothing else reads then
    std::unique_ptr<CSendThread> m_pSender;
    int m_nFileToSend = -1; // a file whose send thread waits for the TLS handshake
    std::uint64_t m_nStartToSend = 0;
    std::uint64_t m_nLengthToSend = 0;
    std::deque<SendBuffer> m_sendQueue;
    std::deque<ReceivedBlock> m_recvQueue;
    const char* m_pSendPos = nullptr;
    int m_nSendLeft = 0;
    bool m_bConnecting = false;
    bool m_bEndReported = false; // SOCK_CLOSED has been posted for this connection
    int m_nPeekedError = 0;      // an error found before the receive thread took over
    std::uint64_t m_nId = 0;
};
