#pragma once

// The clients that bench_transfer times side by side against one server.

#include "bench_timing.h"
#include "plain_ftp_client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Where the bench's server listens and who logs in.
struct FtpSite {
    std::string m_strHost;
    std::uint16_t m_nPort = 0;
    std::string m_strUser;
    std::string m_strPassword;
    bool m_bTls = false; // explicit FTP over TLS, with a self-signed certificate the user trusts
};

// One client under test. Each operation is a whole session against the site: connect, log in,
// the one transfer, and quit; the bench times the whole call, so every client pays the same
// costs. The bench checks the outcome itself afterwards (a retrieved or sent file byte for byte
// against the source, a listing by its number of entries), so a success that is not one fails.
// The seconds of the last transfer alone, from its command to its end, without connecting,
// logging in and quitting; negative when the contender cannot tell them apart.
struct TransferPhase {
    double m_dSeconds = -1;

    // Runs the transfer, keeping its seconds; what went wrong.
    template <class Transfer> Failure Time(Transfer transfer) {
        Failure failure;
        m_dSeconds = Seconds([&] { failure = transfer(); });
        return failure;
    }
};

struct Contender {
    std::string m_strName;
    std::shared_ptr<TransferPhase> m_pPhase; // null for a client timed only as a whole
    std::function<Failure(const std::string& remoteName, const std::string& localPath, DataMode)>
        m_retrieve;
    std::function<Failure(const std::string& localPath, const std::string& remoteName, DataMode)>
        m_send;
    // Lists remoteFolder and reports how many entries the client got.
    std::function<Failure(const std::string& remoteFolder, DataMode, std::size_t& entries)> m_list;
};

// scratchFolder holds what a client needs to write besides the retrieved files.
Contender CurlContender(const FtpSite& site, const std::string& scratchFolder);
Contender PlainLoopContender(const FtpSite& site);

// A client's column name: "NAME TLS" against a TLS site, so --only can pick either.
std::string ContenderName(const std::string& client, const FtpSite& site);

// The contenders of a run, in column order; each is compared with every one before it.
std::vector<Contender> TransferContenders(const FtpSite& site, const std::string& scratchFolder);

// Lines of a listing, counting a last line without a line end.
std::size_t CountLines(const std::string& text);
