#pragma once

#include <array>
#include <cstdint>
#include <string>

// The program's session with the socket library, and the error-text builder.
class CWinSock {
public:
    explicit CWinSock(std::uint16_t wVersion);

    // POSIX sockets need no session: both succeed without work.
    int Startup();
    int Cleanup();

    // Text naming the socket library in use, for the start-up log line.
    const std::string& Description() const { return m_strDescription; }

    // "WinSock error <code>: <text>" for a known code, else "Not a WinSock error"; the suffix is
    // appended only when the whole stays below 1000 characters. Valid until the next call.
    const char* ErrorText(int code, const char* suffix);

    std::uint16_t m_wVersion;
    int m_nLastError = 0;

private:
    std::string m_strDescription;
    std::array<char, 1000> m_szError{};
};
