// Moves 256 MiB over loopback twice and prints MB/s of (a) a CStreamSocket whose owner takes
// every block as the view's data notifications do, and (b) a plain blocking recv loop with a
// 64 KiB buffer, with the ratio a/b.

#include "net/stream_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Rates divide this 268,435,456 bytes by 1e6, so they are decimal MB/s: a run of 2 s prints 134.2.
constexpr std::size_t TOTAL = 256u * 1024 * 1024;
constexpr unsigned NOTIFY = 2000;

// Port zero lets the kernel pick a free loopback port, and getsockname reads that choice back for
// the caller's connect. A backlog of one suffices because each sender accepts a single connection.
int ListenLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::listen(fd, 1);
    port = ntohs(addr.sin_port);
    return fd;
}

// Accepts one connection and sends TOTAL bytes into it.
std::thread StartSender(int listenFd) {
    // The listening socket is captured by value and closed by the caller after join. Sends go out
    // 256 KiB at a time, the last trimmed to what remains; a failed or zero send ends early, which
    // the receiver reports as a short count. Closing the connection ends the stream.
    return std::thread([listenFd] {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        std::vector<char> chunk(256 * 1024, 'x');
        std::size_t sent = 0;
        while (sent < TOTAL) {
            const ssize_t n = ::send(fd, chunk.data(), std::min(chunk.size(), TOTAL - sent), 0);
            if (n <= 0)
                break;
            sent += std::size_t(n);
        }
        ::close(fd);
    });
}

// m_pSocket must be set before any notification arrives; StreamSocketSeconds sets it right after
// constructing the socket and before Open.
class DataOwner : public QObject {
public:
    CStreamSocket* m_pSocket = nullptr;
    std::size_t m_nReceived = 0;
    bool m_bClosed = false;

protected:
    // Other event types go to QObject. SOCK_RECEIVED takes the pending block, counts its length
    // and releases it with std::free; a null block counts nothing. SOCK_CLOSED ends the wait loop
    // in StreamSocketSeconds.
    bool event(QEvent* e) override {
        if (e->type() != WindowMessageEvent::EventType())
            return QObject::event(e);
        const auto* message = static_cast<WindowMessageEvent*>(e);
        if (message->m_wParam == SOCK_RECEIVED) {
            int length = 0;
            if (char* block = m_pSocket->TakeReceived(&length)) {
                m_nReceived += std::size_t(length);
                std::free(block);
            }
        } else if (message->m_wParam == SOCK_CLOSED) {
            m_bClosed = true;
        }
        return true;
    }
};

// The timer starts before Open and Connect, as in PlainRecvSeconds, so both include connection
// setup. processEvents blocks until the close notification; the socket is closed and the sender
// joined only after the time is taken. A wrong byte count is reported but the seconds are still
// returned.
double StreamSocketSeconds() {
    std::uint16_t port = 0;
    const int listenFd = ListenLoopback(port);
    std::thread sender = StartSender(listenFd);
    DataOwner owner;
    CStreamSocket socket(&owner, NOTIFY);
    owner.m_pSocket = &socket;
    QElapsedTimer timer;
    timer.start();
    if (socket.Open() != SOCKET_DONE || socket.Connect("127.0.0.1", int(port)) != SOCKET_DONE) {
        std::fprintf(stderr, "cannot connect to the sender\n");
        std::exit(1);
    }
    while (!owner.m_bClosed)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    socket.Close();
    sender.join();
    ::close(listenFd);
    if (owner.m_nReceived != TOTAL)
        std::fprintf(stderr, "stream socket received %zu bytes\n", owner.m_nReceived);
    return seconds;
}

// recv returns 0 once the sender closes its end, or less than 0 on an error, and either ends the
// loop.
double PlainRecvSeconds() {
    std::uint16_t port = 0;
    const int listenFd = ListenLoopback(port);
    std::thread sender = StartSender(listenFd);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    std::vector<char> buffer(64 * 1024);
    std::size_t received = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        received += std::size_t(n);
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    sender.join();
    ::close(listenFd);
    if (received != TOTAL)
        std::fprintf(stderr, "plain recv received %zu bytes\n", received);
    return seconds;
}

} // namespace

// The application object must exist before the stream socket's events can be processed. The two
// runs go one after the other, each with its own listener and port. A ratio above 1 means
// CStreamSocket was faster: 900 MB/s against 1200 MB/s prints 0.750.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double megabytes = double(TOTAL) / 1e6;
    const double socketRate = megabytes / StreamSocketSeconds();
    const double plainRate = megabytes / PlainRecvSeconds();
    std::printf("CStreamSocket (1023-byte blocks): %.1f MB/s\n", socketRate);
    std::printf("plain recv (64 KiB buffer):       %.1f MB/s\n", plainRate);
    std::printf("ratio a/b:                        %.3f\n", socketRate / plainRate);
    return 0;
}
