#pragma once

#include "platform/window_message.h"

#include <deque>
#include <netinet/in.h>

class QObject;
class CSocketWindow;

constexpr int INVALID_SOCKET = -1;

// Readiness events carried by WM_SOCKET_EVENT: the event in the low 16 bits of lParam, an error
// code in the high 16 bits.
constexpr LPARAM FD_READ = 1;
constexpr LPARAM FD_WRITE = 2;
constexpr LPARAM FD_ACCEPT = 8;
constexpr LPARAM FD_CONNECT = 16;
constexpr LPARAM FD_CLOSE = 32;

// Notification codes posted to the owner as wParam of its notification message.
constexpr WPARAM SOCK_SENT = 1;
constexpr WPARAM SOCK_SEND_FAILED = 2;
constexpr WPARAM SOCK_RECEIVED = 3;
constexpr WPARAM SOCK_RECV_ERROR = 4;
constexpr WPARAM SOCK_ACCEPT = 5;
constexpr WPARAM SOCK_CONNECTED = 6;
constexpr WPARAM SOCK_CLOSED = 7;         // lParam: 0, or the error code of a reset or abort
constexpr WPARAM SOCK_CONNECT_FAILED = 8; // lParam: the error code

constexpr int RECEIVE_BLOCK_SIZE = 1023;

// The one TCP socket class: control connection, listening data port and data connection.
// Non-blocking; readiness arrives as WM_SOCKET_EVENT at a hidden message target of the object,
// which turns it into notifications posted to the owner.
class CStreamSocket {
public:
    CStreamSocket(QObject* pParent, unsigned nNotifyMsg);
    ~CStreamSocket();
    CStreamSocket(const CStreamSocket&) = delete;
    CStreamSocket& operator=(const CStreamSocket&) = delete;

    // Return codes of the operations: 0 done, 1 no hidden window or no memory, 2 a socket call
    // failed (code in m_nLastError), 3 not allowed in the object's state.
    int Open();
    // Listens on a port chosen by the system at bindAddr (network byte order).
    int OpenListener(in_addr_t bindAddr = htonl(INADDR_ANY));
    int Connect(const char* host, int port);
    int Connect(const char* host, const char* port);
    int ConnectAddr(const sockaddr_in& addr);
    int Accept(CStreamSocket* other);
    // The buffer stays the caller's and must not change until SOCK_SENT or SOCK_SEND_FAILED.
    int QueueSend(int length, const char* buffer);
    // The oldest received block (malloc'ed, not zero-terminated, the caller frees it), or null.
    char* TakeReceived(int* length);
    // Names the connection this object holds now; a new one is named at every Open,
    // OpenListener and Accept. Every notification carries it as its source.
    std::uint64_t Id() const { return m_nId; }
    int Close();
    int CloseListener();
    int GetPeerName(sockaddr_in* addr);
    int GetSockName(sockaddr_in* addr);

    void OnSocketEvent(WPARAM wParam, LPARAM lParam);
    int OnReadable();
    int OnWritable();

    // Called by the hidden window when a notifier reports readiness.
    void OnReadReady();
    void OnWriteReady();
    void OnAcceptReady();

    QObject* const m_pParent;
    const unsigned m_nNotifyMsg;
    int m_hSocket = INVALID_SOCKET;
    int m_hListenSocket = INVALID_SOCKET;
    sockaddr_in m_peerAddr{};
    sockaddr_in m_localAddr{};
    sockaddr_in m_listenAddr{};
    int m_nLastError = 0;

private:
    struct SendBuffer {
        const char* m_pBuffer;
        int m_nLength;
    };
    struct ReceivedBlock {
        char* m_pBlock;
        int m_nLength;
    };

    void Notify(WPARAM code, LPARAM lParam);
    void PostToSelf(int socket, LPARAM event);
    void CreateWindow();
    void DestroyWindow();
    void FailAllQueued();
    void ResetState();
    void StoreErrno();
    void TakeNewId();

    CSocketWindow* m_pWindow = nullptr;
    std::deque<SendBuffer> m_sendQueue;
    std::deque<ReceivedBlock> m_recvQueue;
    const char* m_pSendPos = nullptr;
    int m_nSendLeft = 0;
    bool m_bConnecting = false;
    std::uint64_t m_nId = 0;
};
