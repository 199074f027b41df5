/*
 * Plain TCP transport: each call maps directly onto recv or send, with no framing of its own.
 */
#include "socket_transport.h"

#include <sys/socket.h>

ssize_t CSocketTransport::Receive(int fd, char* buffer, std::size_t length) {
    return ::recv(fd, buffer, length, 0);
}

ssize_t CSocketTransport::Send(int fd, const char* buffer, std::size_t length) {
    // With MSG_NOSIGNAL, a send to a closed peer returns EPIPE instead of raising SIGPIPE.
    return ::send(fd, buffer, length, MSG_NOSIGNAL);
}

ssize_t CSocketTransport::Peek(int fd) {
    char probe = 0;
    return ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
}

int CSocketTransport::EndStream(int) {
    return 1; // TCP's own close says it
}
