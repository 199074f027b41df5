/*
 * Runs scripted TCP peers on the loopback address for tests. ListenOnLoopback binds a socket,
 * reads back the port that was bound and listens; the constructor keeps that socket. Run accepts
 * one connection on a background thread. RunEach accepts one connection per script and gives each
 * its own session thread. Both keep each accepted descriptor in m_open until its script returns,
 * so the destructor can shut down the listener and every live connection before joining. Send,
 * ReadLine and ReadToEnd are blocking helpers that the scripts call on their descriptor.
 */
#include "loopback_peer.h"

#include "net/socket_address.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

int ListenOnLoopback(std::uint16_t& port, bool ipv6) {
    // For IPv4 the address is built with port 0, so the kernel chooses a free port.
    sockaddr_storage addr =
        ipv6 ? *NumericSocketAddress("::1") : Ipv4SocketAddress(htonl(INADDR_LOOPBACK), 0);
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = sizeof(addr);
    // The steps short-circuit, so a failure skips the rest. getsockname runs after bind so that
    // addr holds the port the kernel chose.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), SocketAddressLength(addr)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        ::listen(fd, 4) != 0) {
        // fd is negative when socket itself failed, and then there is nothing to close.
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    // For example, bound to port 0 and reported back as 40123, the caller's port becomes 40123.
    port = SocketAddressPort(addr);
    return fd;
}

LoopbackPeer::LoopbackPeer(bool ipv6) {
    m_nListen = ListenOnLoopback(m_nPort, ipv6);
}

LoopbackPeer::~LoopbackPeer() {
    // A test that failed before its client connected or went away must not hang here: the
    // scripts' waits for the client end.
    ::shutdown(m_nListen, SHUT_RDWR);
    {
        // The lock keeps Serve from erasing and closing a descriptor while it is being shut down.
        // Shutting down, instead of closing, leaves each descriptor for Serve to close.
        const std::lock_guard<std::mutex> lock(m_openMutex);
        for (const int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joins only after the shutdowns, so threads blocked in accept or recv can return.
    Join();
    ::close(m_nListen);
}

void LoopbackPeer::Run(std::function<void(int fd)> script) {
    // Assigning to a joinable m_thread calls std::terminate, so Join must come between two calls
    // of Run or RunEach.
    m_thread = std::thread([this, script = std::move(script)] {
        const int fd = ::accept(m_nListen, nullptr, nullptr);
        // accept fails once the destructor has shut the listener down, and the script then never
        // runs.
        if (fd < 0)
            return;
        // Each Send goes out at once instead of waiting to be coalesced with the next one.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        Track(fd);
        Serve(fd, script);
    });
}

void LoopbackPeer::Track(int fd) {
    const std::lock_guard<std::mutex> lock(m_openMutex);
    m_open.push_back(fd);
}

void LoopbackPeer::Serve(int fd, const std::function<void(int fd)>& script) {
    script(fd);
    const std::lock_guard<std::mutex> lock(m_openMutex);
    // Erasing and closing under the same lock keeps the destructor from shutting down a descriptor
    // number that was already closed and reused.
    std::erase(m_open, fd);
    ::close(fd);
}

void LoopbackPeer::RunEach(std::vector<std::function<void(int fd)>> scripts) {
    m_thread = std::thread([this, scripts = std::move(scripts)] {
        for (const auto& script : scripts) {
            const int fd = ::accept(m_nListen, nullptr, nullptr);
            // The first failed accept ends the loop, so the remaining scripts never run.
            if (fd < 0)
                return;
            Track(fd);
            m_sessions.emplace_back([this, fd, script] { Serve(fd, script); });
        }
    });
}

void LoopbackPeer::Join() {
    if (m_thread.joinable())
        m_thread.join();
    // m_thread was joined first, so nothing is still appending to m_sessions while it is walked.
    for (std::thread& session : m_sessions) {
        if (session.joinable())
            session.join();
    }
    m_sessions.clear();
}

void LoopbackPeer::Send(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error instead of SIGPIPE; on error the rest is dropped.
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
    // Reads one byte per call so that nothing past the LF is taken from the socket. A line cut off
    // by a close comes back without its LF.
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
        // A positive pauseMs sleeps after each chunk, so the data is drained slowly.
        if (pauseMs > 0)
            Pause(pauseMs);
    }
}

std::uint16_t ClosedLoopbackPort() {
    std::uint16_t port = 0;
    // The listener is closed at once, so connections to its port are refused.
    const int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}

bool HasIpv6Loopback() {
    try {
        std::uint16_t port = 0;
        ::close(ListenOnLoopback(port, true));
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}
