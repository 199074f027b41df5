#pragma once

#include "engine/poll_wait.h"
#include "net/socket_transport.h"

#include <memory>
#include <string_view>
#include <sys/socket.h>

class CCancelSignal;
class CTlsTransport;

// One TCP connection driven by blocking calls: the descriptor is non-blocking, and every call
// that must wait polls it together with the cancel signal, within its limit. The bytes cross
// plain TCP or, once TLS has started, the TLS transport.
class CBlockingSocket {
public:
    enum class Status { Done, Ended, Cancelled, TimedOut, Failed };

    explicit CBlockingSocket(const CCancelSignal& cancel);
    ~CBlockingSocket();
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    bool IsOpen() const { return m_nFd >= 0; }
    int Fd() const { return m_nFd; }
    // The errno of the last call that failed.
    int Error() const { return m_nError; }
    CSocketTransport& Transport() { return *m_pTransport; }
    CTlsTransport* Tls() const { return m_pTls; }

    Status Connect(const sockaddr_storage& address, const WaitLimit& limit);
    // Listens on a port that the system picks, at local; false with Error() set.
    bool Listen(const sockaddr_storage& local);
    // Takes a connection that waits at this listening socket into other, without waiting:
    // Failed with EAGAIN when none waits.
    Status Accept(CBlockingSocket& other, sockaddr_storage& peer);
    Status StartTls(std::unique_ptr<CTlsTransport> tls, const WaitLimit& limit);
    Status SendAll(std::string_view bytes, const WaitLimit& limit);
    // Waits for bytes and takes what has come, up to length: Done with count > 0, or Ended.
    Status Receive(char* buffer, std::size_t length, std::size_t& count, const WaitLimit& limit);
    // Tells the peer that nothing more comes: TLS's close_notify, then TCP's half-close.
    Status EndStream(const WaitLimit& limit);
    Status Wait(short events, const WaitLimit& limit);
    bool LocalAddress(sockaddr_storage& address) const;
    bool PeerAddress(sockaddr_storage& address) const;
    // Closes; TLS's close_notify goes first where it can go out at once.
    void Close();
    // Closes with a reset, without close_notify, so that the peer cannot take what it received
    // for all there was.
    void Reset();

private:
    Status Fail(int error);
    void Adopt(int fd);

    const CCancelSignal& m_cancel;
    int m_nFd = -1;
    int m_nError = 0;
    std::unique_ptr<CSocketTransport> m_pTransport;
    CTlsTransport* m_pTls = nullptr; // m_pTransport, when it is TLS
};
