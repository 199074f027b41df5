/*
 * Builds the "plain loop" contender from the blocking client, with one fresh session per
 * operation: connect, log in, switch to binary, do one transfer or listing, quit. Retrieve and
 * store share one TransferPhase with the contender, and only their transfer call runs inside it.
 * Listing is not timed, and it reports the line count of the server's LIST output. The lambdas
 * copy site, so the contender does not depend on the caller's FtpSite staying alive.
 */
#include "transfer_contender.h"

namespace {

// Connects, logs in, switches to binary, runs work and quits.
Failure Session(const FtpSite& site, const std::function<Failure(PlainFtpClient&)>& work) {
    PlainFtpClient client;
    // The first failing step ends the session and its failure is returned as is; Quit is then
    // never sent, and the control descriptor closes when client goes out of scope.
    if (auto failure = client.Connect(site.m_strHost, site.m_nPort))
        return failure;
    if (auto failure = client.Login(site.m_strUser, site.m_strPassword))
        return failure;
    if (auto failure = client.SetBinary())
        return failure;
    if (auto failure = work(client))
        return failure;
    return client.Quit();
}

} // namespace

Contender PlainLoopContender(const FtpSite& site) {
    Contender contender;
    contender.m_strName = "plain loop";
    // A shared_ptr, so m_pPhase and both transfer lambdas point at the same phase object.
    auto phase = std::make_shared<TransferPhase>();
    contender.m_pPhase = phase;
    contender.m_retrieve = [site, phase](const std::string& remoteName,
                                         const std::string& localPath, DataMode mode) {
        return Session(site, [&](PlainFtpClient& client) {
            // Connecting, logging in, switching to binary and quitting all stay outside
            // phase->Time.
            return phase->Time([&] { return client.Retrieve(remoteName, localPath, mode); });
        });
    };
    contender.m_send = [site, phase](const std::string& localPath, const std::string& remoteName,
                                     DataMode mode) {
        return Session(site, [&](PlainFtpClient& client) {
            return phase->Time([&] { return client.Store(localPath, remoteName, mode); });
        });
    };
    contender.m_list = [site](const std::string& remoteFolder, DataMode mode,
                              std::size_t& entries) {
        return Session(site, [&](PlainFtpClient& client) -> Failure {
            std::string listing;
            if (auto failure = client.List(remoteFolder, mode, listing))
                return failure;
            // entries is written only when the listing worked, and is left as it was otherwise.
            entries = CountLines(listing);
            return std::nullopt;
        });
    };
    return contender;
}
