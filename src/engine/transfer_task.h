#pragma once

#include <cstdint>
#include <string>

// One file for a transfer connection to move.
struct TransferTask {
    std::uint64_t m_nId = 0; // the queue item's
    bool m_bRetrieve = true;
    std::string m_strLocal;  // the file system's bytes, absolute
    std::string m_strRemote; // the server's bytes, absolute
    bool m_bText = false;
    std::uint64_t m_nOffset = 0; // resume from here; 0: the whole file
    std::uint64_t m_nSize = 0;   // the source's size, where known
    bool m_bSizeKnown = false;
    std::int64_t m_nSourceTime = 0; // seconds since 1970 UTC; 0: unknown (a retrieve asks)
    bool m_bKeepTime = true;        // the target gets the source's time
};
