#pragma once

// OpenSSH's sshd for bench_transfer's SFTP table, with everything either client needs to log in
// in a temporary folder: never the machine's own sshd, nor the user's ~/.ssh or agent.

#include "plain_ftp_client.h"
#include "sshd_process.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>
#include <string>

// Where the bench's sshd listens, who logs in and with what.
struct SftpSite {
    std::string m_strHost = "127.0.0.1";
    std::uint16_t m_nPort = 0;
    std::string m_strUser;
    std::string m_strKey;        // the private key that sshd lets in
    std::string m_strKnownHosts; // vouches for sshd's host key under "[127.0.0.1]:port"
};

// While it lives, HOME is a temporary folder whose ~/.ssh holds the key that the server lets
// in (where Pelko's session looks for keys) and no agent is offered; both come back after.
class SftpBenchServer {
public:
    SftpBenchServer();
    ~SftpBenchServer();
    SftpBenchServer(const SftpBenchServer&) = delete;
    SftpBenchServer& operator=(const SftpBenchServer&) = delete;

    [[nodiscard]] Failure Start();
    const SftpSite& Site() const { return m_site; }
    // A folder outside the temporary HOME for the files the server serves.
    std::string Root() const;
    // What sshd has logged so far (its level shows the ciphers each connection agreed on).
    QString LogText() const;

private:
    std::optional<QByteArray> m_oldHome;
    std::optional<QByteArray> m_oldAgent;
    QTemporaryDir m_home;
    QTemporaryDir m_root;
    SshdProcess m_sshd;
    SftpSite m_site;
};
