/*
 * Implements a small blocking FTP client over IPv4 sockets. Connect opens the control connection
 * and reads the greeting; Login and SetBinary follow, then Retrieve, Store and List each go
 * through RunDataCommand. That method opens an active or passive data connection, sends the
 * command expecting a 1xx reply, hands the data descriptor to a callback, closes it and reads the
 * final 2xx reply. Replies are read line by line from m_strPending, which keeps the bytes left
 * over between ReadLine calls. UniqueFd owns each descriptor, and data moves through Pump in
 * DATA_BLOCK-sized blocks, with interrupted calls retried.
 */
#include "plain_ftp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// errno is read here, so each caller calls this right after the system call that failed, before
// anything else can change it.
Failure SystemFailure(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Repeats call while a signal interrupts it.
template <class Call> ssize_t RetryInterrupted(Call call) {
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

// Hands all of data to put, which may take only part of it per call.
template <class Put>
Failure PutAll(const char* data, std::size_t length, const char* what, Put put) {
    // Data advances by each partial count: with 10,000 bytes, a first call that takes 6,000 leaves
    // 4,000 for the next call.
    while (length > 0) {
        const ssize_t n = RetryInterrupted([&] { return put(data, length); });
        if (n < 0)
            return SystemFailure(what);
        data += n;
        length -= std::size_t(n);
    }
    return std::nullopt;
}

Failure SendAll(int fd, const char* data, std::size_t length) {
    return PutAll(data, length, "send", [fd](const char* block, std::size_t size) {
        // MSG_NOSIGNAL makes a send on a connection the peer has closed fail with EPIPE instead of
        // raising SIGPIPE and ending the process.
        return ::send(fd, block, size, MSG_NOSIGNAL);
    });
}

Failure WriteAll(int fd, const char* data, std::size_t length) {
    return PutAll(data, length, "write",
                  [fd](const char* block, std::size_t size) { return ::write(fd, block, size); });
}

// The plain loop: blocks of up to DATA_BLOCK bytes from get to sink until get's end of stream.
template <class Get, class Sink> Failure Pump(const char* what, Get get, Sink sink) {
    // The buffer is allocated once per pump and reused; a count of 0 from get is the end of the
    // stream, and a failure from sink stops the loop early.
    std::vector<char> buffer(PlainFtpClient::DATA_BLOCK);
    for (;;) {
        const ssize_t n = RetryInterrupted([&] { return get(buffer.data(), buffer.size()); });
        if (n == 0)
            return std::nullopt;
        if (n < 0)
            return SystemFailure(what);
        if (auto failure = sink(buffer.data(), std::size_t(n)))
            return failure;
    }
}

// With peer set, this reads the remote end of the socket; otherwise it reads the local end.
Failure SocketAddress(int fd, bool peer, sockaddr_in& address) {
    socklen_t length = sizeof(address);
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    if (rc != 0)
        return SystemFailure(peer ? "getpeername" : "getsockname");
    return std::nullopt;
}

Failure ConnectTo(const sockaddr_in& address, UniqueFd& fd) {
    // The descriptor is stored in fd before connect, so after a failed connect the caller's
    // UniqueFd still owns the socket and closes it.
    fd = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.Get() < 0)
        return SystemFailure("socket");
    if (::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return SystemFailure("connect");
    return std::nullopt;
}

std::string PortArgument(const sockaddr_in& address) {
    const std::uint32_t host = ntohl(address.sin_addr.s_addr);
    const std::uint16_t port = ntohs(address.sin_port);
    char text[64];
    std::snprintf(text, sizeof(text), "%u,%u,%u,%u,%u,%u", (host >> 24) & 0xff, (host >> 16) & 0xff,
                  (host >> 8) & 0xff, host & 0xff, unsigned(port >> 8), unsigned(port & 0xff));
    return text;
}

// The port of a 227 reply: the fifth and sixth of the six numbers after the code.
Failure PassivePort(const std::string& reply, std::uint16_t& port) {
    // The search starts past the three-digit code and its separator. For "227 Entering Passive
    // Mode (127,0,0,1,195,80)" the port is 195<<8 | 80 = 50000; the four host numbers are parsed
    // but not used.
    const std::size_t start = reply.find_first_of("0123456789", 4);
    unsigned h1, h2, h3, h4, p1, p2;
    const bool parsed =
        start != std::string::npos &&
        std::sscanf(reply.c_str() + start, "%u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2) == 6;
    if (!parsed || p1 > 255 || p2 > 255)
        return "no address in the PASV reply: " + reply;
    port = std::uint16_t(p1 << 8 | p2);
    return std::nullopt;
}

Failure ReceiveToFile(int dataFd, int fileFd) {
    return Pump(
        "recv", [dataFd](char* block, std::size_t size) { return ::recv(dataFd, block, size, 0); },
        [fileFd](const char* block, std::size_t size) { return WriteAll(fileFd, block, size); });
}

Failure SendFromFile(int fileFd, int dataFd) {
    return Pump(
        "read", [fileFd](char* block, std::size_t size) { return ::read(fileFd, block, size); },
        [dataFd](const char* block, std::size_t size) { return SendAll(dataFd, block, size); });
}

Failure ReceiveToString(int dataFd, std::string& text) {
    return Pump(
        "recv", [dataFd](char* block, std::size_t size) { return ::recv(dataFd, block, size, 0); },
        [&text](const char* block, std::size_t size) -> Failure {
            text.append(block, size);
            return std::nullopt;
        });
}

} // namespace

// The moved-from object is left holding -1, so its destructor does not close the descriptor.
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_nFd(std::exchange(other.m_nFd, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Without the self-assignment guard, Reset would close the very descriptor that is about to be
    // taken.
    if (this != &other) {
        Reset();
        m_nFd = std::exchange(other.m_nFd, -1);
    }
    return *this;
}

// The result of close is returned, so Retrieve can report a failed close; an empty UniqueFd gives
// 0.
int UniqueFd::Close() {
    const int result = m_nFd >= 0 ? ::close(m_nFd) : 0;
    m_nFd = -1;
    return result;
}

Failure PlainFtpClient::Connect(const std::string& host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only a numeric IPv4 address is accepted; no name lookup is done.
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1)
        return "not an IPv4 address: " + host;
    if (auto failure = ConnectTo(address, m_control))
        return failure;
    // The empty command sends nothing and only reads the greeting, which must be 2xx.
    return Command("", 2);
}

Failure PlainFtpClient::Login(const std::string& user, const std::string& password) {
    FtpReply reply;
    if (auto failure = SendLine("USER " + user))
        return failure;
    if (auto failure = ReadReply(reply))
        return failure;
    // A 2xx reply to USER means no password is needed; a 3xx reply asks for PASS, and any other
    // reply fails with the server's text.
    if (reply.m_nCode / 100 == 2)
        return std::nullopt;
    if (reply.m_nCode / 100 != 3)
        return "USER: " + reply.m_strText;
    return Command("PASS " + password, 2);
}

Failure PlainFtpClient::SetBinary() {
    return Command("TYPE I", 2);
}

Failure PlainFtpClient::Retrieve(const std::string& remoteName, const std::string& localPath,
                                 DataMode mode) {
    UniqueFd file;
    const Failure failure = RunDataCommand("RETR " + remoteName, mode, [&](int dataFd) -> Failure {
        // The file is opened inside the callback, after the server has accepted RETR, so a refused
        // RETR does not create or truncate it.
        file = UniqueFd(::open(localPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (file.Get() < 0)
            return SystemFailure("open " + localPath);
        return ReceiveToFile(dataFd, file.Get());
    });
    // The close is checked after the final reply; its failure is reported only when the transfer
    // itself succeeded.
    if (file.Close() != 0 && !failure)
        return SystemFailure("close " + localPath);
    return failure;
}

Failure PlainFtpClient::Store(const std::string& localPath, const std::string& remoteName,
                              DataMode mode) {
    // The file is opened before any command, so a missing local file fails without a round trip to
    // the server.
    const UniqueFd file(::open(localPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return SystemFailure("open " + localPath);
    return RunDataCommand("STOR " + remoteName, mode,
                          [&](int dataFd) { return SendFromFile(file.Get(), dataFd); });
}

Failure PlainFtpClient::List(const std::string& remotePath, DataMode mode, std::string& listing) {
    // Clearing first means the listing holds only text from this call, including a partial one
    // after a failure.
    listing.clear();
    return RunDataCommand("LIST " + remotePath, mode,
                          [&](int dataFd) { return ReceiveToString(dataFd, listing); });
}

Failure PlainFtpClient::Quit() {
    const Failure failure = Command("QUIT", 2);
    // The control descriptor is dropped even if the reply to QUIT fails.
    m_control.Reset();
    return failure;
}

Failure PlainFtpClient::SendLine(const std::string& line) {
    const std::string wire = line + "\r\n";
    return SendAll(m_control.Get(), wire.data(), wire.size());
}

Failure PlainFtpClient::ReadLine(std::string& line) {
    for (;;) {
        // One recv may hold several lines or part of one, so bytes after the newline stay in
        // m_strPending for the next call; a trailing CR is removed, and a bare LF also ends a
        // line.
        const std::size_t end = m_strPending.find('\n');
        if (end != std::string::npos) {
            line.assign(m_strPending, 0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            m_strPending.erase(0, end + 1);
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t n =
            RetryInterrupted([&] { return ::recv(m_control.Get(), buffer, sizeof(buffer), 0); });
        if (n == 0)
            return "the server closed the control connection";
        if (n < 0)
            return SystemFailure("recv on the control connection");
        m_strPending.append(buffer, std::size_t(n));
    }
}

Failure PlainFtpClient::ReadReply(FtpReply& reply) {
    std::string line;
    if (auto failure = ReadLine(line))
        return failure;
    // find_first_not_of returns npos when every character is a digit, and npos is never below 3,
    // so such a line is accepted.
    if (line.size() < 3 || line.find_first_not_of("0123456789") < 3)
        return "not a reply: " + line;
    reply.m_nCode = std::stoi(line.substr(0, 3));
    reply.m_strText = line;
    const std::string last = line.substr(0, 3) + ' ';
    // In a multi-line reply such as "150-…", lines are appended until one begins with the same
    // code followed by a space, "150 ".
    if (line.size() > 3 && line[3] == '-') {
        do {
            if (auto failure = ReadLine(line))
                return failure;
            reply.m_strText += '\n' + line;
        } while (line.compare(0, 4, last) != 0);
    }
    return std::nullopt;
}

Failure PlainFtpClient::Command(const std::string& command, int expectedClass, FtpReply* reply) {
    if (!command.empty()) {
        if (auto failure = SendLine(command))
            return failure;
    }
    FtpReply own;
    // Callers that need the reply text, such as PASV, pass their own FtpReply; otherwise a local
    // one is used.
    FtpReply& answer = reply ? *reply : own;
    if (auto failure = ReadReply(answer))
        return failure;
    // Only the first digit is compared: expectedClass 2 accepts any code from 200 to 299.
    if (answer.m_nCode / 100 != expectedClass)
        return (command.empty() ? std::string("reply") : command) + ": " + answer.m_strText;
    return std::nullopt;
}

Failure PlainFtpClient::OpenActivePort(UniqueFd& listener) {
    sockaddr_in address{};
    if (auto failure = SocketAddress(m_control.Get(), false, address))
        return failure;
    // Port 0 on the control connection's local address makes the kernel choose a free port, which
    // is then read back for PORT.
    address.sin_port = 0;
    listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.Get() < 0)
        return SystemFailure("socket");
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return SystemFailure("bind");
    if (::listen(listener.Get(), 1) != 0)
        return SystemFailure("listen");
    if (auto failure = SocketAddress(listener.Get(), false, address))
        return failure;
    return Command("PORT " + PortArgument(address), 2);
}

Failure PlainFtpClient::OpenPassiveConnection(UniqueFd& data) {
    FtpReply reply;
    if (auto failure = Command("PASV", 2, &reply))
        return failure;
    sockaddr_in address{};
    // The data connection goes to the control connection's peer address with the port from the
    // reply.
    if (auto failure = SocketAddress(m_control.Get(), true, address))
        return failure;
    std::uint16_t port = 0;
    if (auto failure = PassivePort(reply.m_strText, port))
        return failure;
    address.sin_port = htons(port);
    return ConnectTo(address, data);
}

Failure PlainFtpClient::RunDataCommand(const std::string& command, DataMode mode,
                                       const DataWork& work) {
    UniqueFd listener;
    UniqueFd data;
    if (auto failure =
            mode == DataMode::Active ? OpenActivePort(listener) : OpenPassiveConnection(data))
        return failure;
    if (auto failure = Command(command, 1))
        return failure;
    // In active mode the server connects only after answering the command, so accept has to come
    // after the 1xx reply; the listener is then closed.
    if (mode == DataMode::Active) {
        data = UniqueFd(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (data.Get() < 0)
            return SystemFailure("accept");
        listener.Reset();
    }
    const Failure workFailure = work(data.Get());
    // Closing the data connection before reading the final reply lets the server see the end of a
    // STOR's data, which it waits for before sending that reply.
    data.Reset();
    const Failure finalFailure = Command("", 2);
    // The final reply is read even after the work failed, which keeps the control connection in
    // step; the work's failure comes first because it is the cause.
    return workFailure ? workFailure : finalFailure;
}
