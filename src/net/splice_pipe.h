#pragma once

#include <cstddef>
#include <sys/types.h>

// Moves bytes from a socket into a file inside the kernel, through a pipe (splice), so that
// they are never copied through user memory.
class CSplicePipe {
public:
    enum class Outcome { Moved, End, WouldBlock, SocketFailed, FileFailed };

    CSplicePipe() = default;
    ~CSplicePipe();
    CSplicePipe(const CSplicePipe&) = delete;
    CSplicePipe& operator=(const CSplicePipe&) = delete;

    // Makes the pipe, asking for capacity bytes; false (errno set) where no pipe can be made.
    bool Open(std::size_t capacity);
    bool IsOpen() const { return m_nRead >= 0; }
    // Moves what the socket has, up to length bytes, into the file at its position; count is
    // what reached the file. The failures leave errno set.
    Outcome Move(int socketFd, int fileFd, std::size_t length, std::size_t& count);
    // After a failure of the file: takes back what waits in the pipe (as read).
    ssize_t TakeBack(char* buffer, std::size_t length);

private:
    int m_nRead = -1;
    int m_nWrite = -1;
};
