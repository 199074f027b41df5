#pragma once

// Socket error codes as the error-text table knows them.
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Maps an errno value onto the socket error code with the same meaning; an errno without a
// counterpart is returned unchanged (its text is then "Not a WinSock error").
int SocketErrorFromErrno(int err);

// Maps a getaddrinfo() result (EAI_*) onto the host-lookup error codes.
int SocketErrorFromAddrInfo(int eaiError);
