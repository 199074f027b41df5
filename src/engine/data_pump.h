#pragma once

#include "engine/ftp_control.h"
#include "net/splice_receiver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CBlockingSocket;
class CCancelSignal;

// Moves the bytes of one transfer over its data connection on the session's own thread, which
// is off the window already: each wait polls the data connection together with the control
// connection (for the transfer's final reply), the cancel signal and the limit for silence.
// Moved bytes are told to progress as they come.
class CDataPump {
public:
    using Progress = std::function<void(std::uint64_t moved)>;

    // What the transfers of one session reuse, made at the first that needs it: many small
    // files then cost no pipe and no buffer each.
    struct Buffers {
        std::unique_ptr<CSplicePipe> m_pSplice;
        std::vector<char> m_block;
    };

    CDataPump(CFtpControl& control, const CCancelSignal& cancel, Buffers& buffers);
    CDataPump(const CDataPump&) = delete;
    CDataPump& operator=(const CDataPump&) = delete;

    // Reads the data connection to its end, handing every block to sink, or moving it into
    // spliceFd inside the kernel where it can (plain TCP only). A final reply that says the
    // transfer failed does not stop it: what the server sent before is kept, for a resume to go
    // on from.
    SessionResult Receive(CBlockingSocket& data, const BlockSink& sink, int spliceFd,
                          const Progress& progress);
    // Sends bytes [start, end) of the file at fileFd, read in large blocks: a server in a
    // scripting language takes those with less work than the pieces of sendfile.
    SessionResult Send(CBlockingSocket& data, int fileFd, std::uint64_t start, std::uint64_t end,
                       const Progress& progress);
    std::uint64_t Moved() const { return m_nMoved; }

    // The transfer's final reply, when it has come: it may come before the data's end.
    bool HasFinalReply() const { return m_bFinal; }
    void KeepFinalReply(FtpReply reply);
    // Reads the final reply unless it came already; Ok when it says the transfer is complete.
    SessionResult AwaitFinalReply();

private:
    // What one call on the data connection did.
    enum class Step { GoOn, WouldBlock, Ended, SocketFailed, FileFailed };

    // Waits until the data connection shows events, taking the control connection's replies
    // meanwhile. A final reply that says the transfer failed ends the wait, unless toDataEnd.
    SessionResult AwaitData(const CBlockingSocket& data, short events, bool toDataEnd);
    // Takes the final reply if it has come while the data moved.
    void TakeFinalReply();
    Step ReadBlock(CBlockingSocket& data, const BlockSink& sink, int& error);
    Step SpliceBlock(int socketFd, int fileFd, const BlockSink& sink, int& error);
    // The file takes no splice: what the pipe holds goes through the sink, and so does the rest.
    Step TakeBackFromSplice(const BlockSink& sink, int& error);
    char* Block(std::size_t size);

    CFtpControl& m_control;
    const CCancelSignal& m_cancel;
    Buffers& m_buffers;
    std::uint64_t m_nMoved = 0;
    bool m_bSplice = false; // received bytes go into the file inside the kernel
    CSpliceReceiver m_splicer;
    bool m_bFinal = false;
    SessionResult m_finalResult; // what the final reply says of the transfer
};
