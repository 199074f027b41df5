#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A scripted TCP peer on 127.0.0.1 (or ::1) for tests: listens on a free port, accepts one
// connection on its own thread and runs the script on it with blocking calls, so that every chunk
// it sends is a real, separate write.
class LoopbackPeer {
public:
    explicit LoopbackPeer(bool ipv6 = false);
    ~LoopbackPeer();

    std::uint16_t Port() const { return m_nPort; }
    void Run(std::function<void(int fd)> script);
    // Accepts one connection per script, in order; each script runs on a thread of its own, so
    // that a later connection is served while an earlier one still waits.
    void RunEach(std::vector<std::function<void(int fd)>> scripts);
    void Join();

    static void Send(int fd, const std::string& bytes);
    static void Pause(int milliseconds);
    // Reads up to and including the next LF; empty at end of stream.
    static std::string ReadLine(int fd);
    // Reads until the peer closes; returns everything.
    static std::string ReadToEnd(int fd, int chunkSize = 65536, int pauseMs = 0);

private:
    // An accepted connection is known from its accept until its script has closed it.
    void Track(int fd);
    void Serve(int fd, const std::function<void(int fd)>& script);

    int m_nListen = -1;
    std::uint16_t m_nPort = 0;
    std::thread m_thread;
    std::vector<std::thread> m_sessions;
    std::mutex m_openMutex;
    std::vector<int> m_open; // connections whose script still runs
};

// Listens on a free port of 127.0.0.1 (or ::1); the descriptor. Throws where that fails.
int ListenOnLoopback(std::uint16_t& port, bool ipv6 = false);

// A port on 127.0.0.1 where nothing listens.
std::uint16_t ClosedLoopbackPort();

// Whether this machine has the IPv6 loopback address ::1 to listen on.
bool HasIpv6Loopback();
