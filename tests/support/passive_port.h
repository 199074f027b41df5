#pragma once

#include "loopback_peer.h"

#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A data port of a scripted server on 127.0.0.1, opened by EPSV or PASV; a transfer sends its
// bytes over the connection that Pelko makes to it.
struct PassivePort {
    int m_nListen = -1;
    std::uint16_t m_nPort = 0;

    ~PassivePort() { Close(); }

    void Open() {
        Close();
        m_nListen = ListenOnLoopback(m_nPort);
    }

    // Waits a bounded time for Pelko's connection, so that a failing test cannot hang the peer.
    void SendOverConnection(const std::string& bytes) {
        pollfd waiting{m_nListen, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int data = ::accept(m_nListen, nullptr, nullptr);
        LoopbackPeer::Send(data, bytes);
        ::close(data);
    }

    void Close() {
        if (m_nListen >= 0)
            ::close(m_nListen);
        m_nListen = -1;
    }
};
