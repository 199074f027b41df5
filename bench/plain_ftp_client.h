#pragma once

// A blocking FTP client with no event loop and no Qt: the reference for what the machine allows.
// The data path is a plain loop, recv into a 256 KiB buffer and write to the file (read and send
// for a store). Every step returns what went wrong, or nothing when it worked.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using Failure = std::optional<std::string>;

enum class DataMode { Active, Passive };

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_nFd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept;
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_nFd; }
    void Reset() { Close(); }
    // Closes now and returns close's result, for files whose last write errors show only here.
    int Close();

private:
    int m_nFd;
};

struct FtpReply {
    int m_nCode = 0;
    std::string m_strText; // every line of the reply, joined by LF
};

class PlainFtpClient {
public:
    static constexpr std::size_t DATA_BLOCK = 256 * 1024;

    // host is a dotted IPv4 address; reads the greeting.
    [[nodiscard]] Failure Connect(const std::string& host, std::uint16_t port);
    [[nodiscard]] Failure Login(const std::string& user, const std::string& password);
    [[nodiscard]] Failure SetBinary();
    [[nodiscard]] Failure Retrieve(const std::string& remoteName, const std::string& localPath,
                                   DataMode mode);
    [[nodiscard]] Failure Store(const std::string& localPath, const std::string& remoteName,
                                DataMode mode);
    // The LIST output of remotePath, as the server sent it.
    [[nodiscard]] Failure List(const std::string& remotePath, DataMode mode, std::string& listing);
    [[nodiscard]] Failure Quit();

private:
    using DataWork = std::function<Failure(int dataFd)>;

    [[nodiscard]] Failure SendLine(const std::string& line);
    [[nodiscard]] Failure ReadLine(std::string& line);
    [[nodiscard]] Failure ReadReply(FtpReply& reply);
    // Sends command (when not empty) and reads a reply whose first digit must be expectedClass.
    [[nodiscard]] Failure Command(const std::string& command, int expectedClass,
                                  FtpReply* reply = nullptr);
    [[nodiscard]] Failure OpenActivePort(UniqueFd& listener);
    [[nodiscard]] Failure OpenPassiveConnection(UniqueFd& data);
    // Opens the data connection in mode, sends command, runs work on the connection once the
    // server has accepted the command, closes it and reads the final reply.
    [[nodiscard]] Failure RunDataCommand(const std::string& command, DataMode mode,
                                         const DataWork& work);

    UniqueFd m_control;
    std::string m_strPending; // control bytes received but not yet read as lines
};
