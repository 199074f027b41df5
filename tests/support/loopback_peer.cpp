#include "loopback_peer.h"

#include "net/socket_address.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int ListenOnLoopback(std::uint16_t& port, bool ipv6 = false) {
    sockaddr_storage addr =
        ipv6 ? *NumericSocketAddress("::1") : Ipv4SocketAddress(htonl(INADDR_LOOPBACK), 0);
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof(addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), SocketAddressLength(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 || ::listen(fd, 4) != 0)
        throw std::runtime_error("cannot listen on loopback");
    port = SocketAddressPort(addr);
    return fd;
}

} // namespace

LoopbackPeer::LoopbackPeer(bool ipv6) {
    m_nListen = ListenOnLoopback(m_nPort, ipv6);
}

LoopbackPeer::~LoopbackPeer() {
    ::shutdown(m_nListen, SHUT_RDWR); // a test that failed before connecting must not hang here
    Join();
    ::close(m_nListen);
}

void LoopbackPeer::Run(std::function<void(int fd)> script) {
    m_thread = std::thread([this, script = std::move(script)] {
        const int fd = ::accept(m_nListen, nullptr, nullptr);
        if (fd < 0)
            return;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        script(fd);
        ::close(fd);
    });
}

void LoopbackPeer::RunEach(std::vector<std::function<void(int fd)>> scripts) {
    m_thread = std::thread([this, scripts = std::move(scripts)] {
        for (const auto& script : scripts) {
            const int fd = ::accept(m_nListen, nullptr, nullptr);
            if (fd < 0)
                return;
            m_sessions.emplace_back([fd, script] {
                script(fd);
                ::close(fd);
            });
        }
    });
}

void LoopbackPeer::Join() {
    if (m_thread.joinable())
        m_thread.join();
    for (std::thread& session : m_sessions) {
        if (session.joinable())
            session.join();
    }
    m_sessions.clear();
}

void LoopbackPeer::Send(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}

void LoopbackPeer::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::string LoopbackPeer::ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::recv(fd, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n')
            break;
    }
    return line;
}

std::string LoopbackPeer::ReadToEnd(int fd, int chunkSize, int pauseMs) {
    std::string all;
    std::string buffer(static_cast<std::size_t>(chunkSize), '\0');
    for (;;) {
        const ssize_t count = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (count <= 0)
            return all;
        all.append(buffer.data(), static_cast<std::size_t>(count));
        if (pauseMs > 0)
            Pause(pauseMs);
    }
}

std::uint16_t ClosedLoopbackPort() {
    std::uint16_t port = 0;
    const int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}

bool HasIpv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}
