#pragma once

#include "engine/blocking_socket.h"
#include "engine/remote_session.h"

#include <string>
#include <sys/socket.h>
#include <vector>

// The addresses of the server at host (a name or an address literal), with port set.
SessionResult ServerAddresses(const std::string& host, int port,
                              std::vector<sockaddr_storage>& addresses);

// Connects socket to the first of the addresses that takes the connection (all are tried in
// turn, each logged); the socket is closed when none does.
SessionResult ConnectToFirst(CBlockingSocket& socket,
                             const std::vector<sockaddr_storage>& addresses, const WaitLimit& limit,
                             const SessionLog& log);
