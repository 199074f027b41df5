#include "connect_attempts.h"

void CConnectAttempts::Reset(std::vector<sockaddr_storage> addresses) {
    m_addresses = std::move(addresses);
    m_nNext = 0;
}

SocketResult CConnectAttempts::ConnectNext(CStreamSocket& socket) {
    if (!HasNext())
        return SOCKET_WRONG_STATE;
    const sockaddr_storage& address = m_addresses[m_nNext++];
    // A socket whose connect has failed cannot connect again; the next family may differ too.
    if (socket.m_hSocket != INVALID_SOCKET && socket.Close() != SOCKET_DONE)
        return SOCKET_WRONG_STATE;
    const SocketResult opened = socket.Open(address.ss_family);
    return opened == SOCKET_DONE ? socket.ConnectAddr(address) : opened;
}
