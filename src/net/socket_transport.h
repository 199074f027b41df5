#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/types.h>

// An errno of a non-blocking call that means: nothing now, try again once the socket is ready.
inline bool WouldBlock(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// How bytes cross a connected socket. The plain form is TCP itself; an encrypting transport
// can take its place without the socket's callers noticing.
class CSocketTransport {
public:
    virtual ~CSocketTransport() = default;

    // As recv: the count taken, 0 at end of stream, -1 with errno set.
    virtual ssize_t Receive(int fd, char* buffer, std::size_t length);
    // As send: the count written, -1 with errno set.
    virtual ssize_t Send(int fd, const char* buffer, std::size_t length);
    // Whether data waits without taking it: 1 data, 0 end of stream, -1 with errno set.
    virtual ssize_t Peek(int fd);
    // The peer's end of stream has been read although the socket may not show it: a
    // transport that keeps its own framing can see the end before the socket closes.
    virtual bool ReachedEnd() const { return false; }
    // Tells the peer that nothing more will be sent, where the transport has a way to say so
    // before the close: 1 said (or nothing to say), 0 would block, -1 failed.
    virtual int EndStream(int fd);
};
