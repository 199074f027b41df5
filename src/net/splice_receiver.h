#pragma once

#include "net/splice_pipe.h"

#include <cstddef>
#include <functional>

// Where received blocks go once they need not wait to be taken: false (errno set) when a block
// could not be taken, which ends the receive.
using BlockSink = std::function<bool(const char* data, std::size_t length)>;

// How a receive that splices goes on, block by block: the pipe's outcome read together with
// what came before in the transfer. Where splice cannot serve (a socket or file that takes
// none, TCP's urgent mark) the receive goes on with plain reads.
class CSpliceReceiver {
public:
    enum class Step {
        Moved,        // bytes reached the file: go on
        Wait,         // nothing now: wait until the socket is readable
        End,          // the peer's end of stream
        ReadInstead,  // splice cannot serve this socket: plain reads from here on
        TakeBack,     // the file takes no splice: the pipe's bytes, and the rest, go through reads
        FileFailed,   // writing the file failed
        SocketFailed, // reading the socket failed
    };
    struct Outcome {
        Step m_step = Step::Moved;
        std::size_t m_nCount = 0; // what reached the file, also before a failure
        int m_nError = 0;         // the errno of a failure
    };

    // Moves up to length bytes from the socket into the file through the pipe.
    Outcome MoveBlock(CSplicePipe& pipe, int socketFd, int fileFd, std::size_t length);

private:
    bool m_bMoved = false;  // a splice has moved bytes in this transfer
    bool m_bWaited = false; // the socket was readable when this splice was tried
};

// After Step::TakeBack: hands what waits in the pipe to take, a buffer at a time; false when
// take refused a block.
bool TakeBackFromPipe(CSplicePipe& pipe, char* buffer, std::size_t length, const BlockSink& take);
