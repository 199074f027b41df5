#pragma once

#include "engine/ftp_control.h"
#include "net/receive_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>

class CBlockingSocket;
class CCancelSignal;

// Moves the bytes of one transfer over its data connection on a thread of the network layer
// (CReceiveThread, CSendThread: TLS, splice, sendfile and their fallbacks live there), while the
// session's thread waits for that thread's news, for the transfer's final reply, for the cancel
// signal and for silence. Moved bytes are told to progress as they come.
class CDataPump {
public:
    using Progress = std::function<void(std::uint64_t moved)>;

    CDataPump(CFtpControl& control, const CCancelSignal& cancel);
    ~CDataPump();
    CDataPump(const CDataPump&) = delete;
    CDataPump& operator=(const CDataPump&) = delete;

    // Reads the data connection to its end, handing every block to sink on the reading thread,
    // or moving it into spliceFd inside the kernel where it can (plain TCP only). A final reply
    // that says the transfer failed does not stop it: what the server sent before is kept, for a
    // resume to go on from.
    SessionResult Receive(CBlockingSocket& data, BlockSink sink, int spliceFd,
                          const Progress& progress);
    // Sends bytes [start, end) of the file at fileFd; over plain TCP they go inside the kernel.
    SessionResult Send(CBlockingSocket& data, int fileFd, std::uint64_t start, std::uint64_t end,
                       const Progress& progress);
    std::uint64_t Moved() const { return m_nMoved; }

    // The transfer's final reply, when it has come: it may come before the data's end.
    bool HasFinalReply() const { return m_bFinal; }
    void KeepFinalReply(FtpReply reply);
    // Reads the final reply unless it came already; Ok when it says the transfer is complete.
    SessionResult AwaitFinalReply();

private:
    // Waits until the thread says it has ended; take() counts what it moved meanwhile. A final
    // reply that says the transfer failed ends the wait too, unless toDataEnd.
    SessionResult Watch(const std::function<std::uint64_t()>& take, const Progress& progress,
                        bool toDataEnd);
    // Takes the final reply if it has come while the data moved.
    void TakeFinalReply();
    void Notify();
    void DrainNews();

    CFtpControl& m_control;
    const CCancelSignal& m_cancel;
    const int m_nNewsFd; // an eventfd that the thread's reports write to
    std::atomic<bool> m_bEnded = false;
    std::uint64_t m_nMoved = 0;
    bool m_bFinal = false;
    SessionResult m_finalResult; // what the final reply says of the transfer
};
