#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class CSocketTransport;

// Sends a file's bytes through a transport, read a block at a time into the caller's buffer. A
// block the socket takes only in part is offered again from where it stopped (TLS asks for the
// same bytes after a call that would block), and the next block is read once it is all out.
class CFileBlockSender {
public:
    enum class Step {
        Sent,        // the socket took all that was offered: go on
        Wait,        // the socket is full: wait until it takes more
        FileEnded,   // the file has no byte where the caller's end promised one
        FileFailed,  // reading the file failed
        SocketFailed // sending failed
    };
    struct Outcome {
        Step m_step = Step::Sent;
        std::size_t m_nSent = 0; // what the socket took in this call
        int m_nError = 0;        // the errno of a failed call
    };

    // One call to the socket: the rest of the block, or the block read from byte next of the
    // file, up to end. next counts the bytes sent so far from the file's start.
    Outcome SendNext(CSocketTransport& transport, int socketFd, int fileFd, std::uint64_t next,
                     std::uint64_t end, std::span<char> buffer);

private:
    std::size_t m_nStart = 0; // the block's first byte not sent yet
    std::size_t m_nEnd = 0;
};
