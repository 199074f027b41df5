#pragma once

// pure-ftpd as bench_transfer's second server: Debian's package unpacked into a folder (not
// installed), run as a server of its own on a free port of 127.0.0.1 with one virtual user,
// "tester" with password "secret", whose home is a fresh folder.

#include "plain_ftp_client.h"

#include <QProcess>
#include <QTemporaryDir>
#include <cstdint>
#include <string>

class PureFtpdServer {
public:
    // packageFolder holds the unpacked package: usr/sbin/pure-ftpd and usr/bin/pure-pw.
    explicit PureFtpdServer(std::string packageFolder);
    ~PureFtpdServer();
    PureFtpdServer(const PureFtpdServer&) = delete;
    PureFtpdServer& operator=(const PureFtpdServer&) = delete;

    // Starts the server and waits until it takes connections; what went wrong otherwise.
    [[nodiscard]] Failure Start();
    std::uint16_t Port() const { return m_nPort; }
    // The virtual user's home, where its files go.
    std::string Root() const;

private:
    [[nodiscard]] Failure AddUser();

    const std::string m_strPackage;
    QTemporaryDir m_scratch; // the user database and the home
    QProcess m_process;
    std::uint16_t m_nPort = 0;
};
