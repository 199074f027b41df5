#pragma once

#include "net/stream_socket.h"

#include <cstddef>
#include <vector>

// The addresses of one server in the resolver's order, tried one after another: when a connect
// fails, the next address gets its turn.
class CConnectAttempts {
public:
    void Reset(std::vector<sockaddr_storage> addresses);
    bool HasNext() const { return m_nNext < m_addresses.size(); }
    // The address of the latest attempt; only after a ConnectNext.
    const sockaddr_storage& LastTried() const { return m_addresses[m_nNext - 1]; }
    // Opens the socket afresh, for the next address's family, and starts connecting to that
    // address. SOCKET_DONE once the attempt is under way; otherwise its error is in the socket's
    // m_nLastError. SOCKET_WRONG_STATE when no address is left.
    [[nodiscard]] SocketResult ConnectNext(CStreamSocket& socket);

private:
    std::vector<sockaddr_storage> m_addresses;
    std::size_t m_nNext = 0;
};
