#pragma once

// bench_transfer's SFTP table: Pelko's engine session against OpenSSH's sftp, both against
// OpenSSH's sshd started for the bench on a free loopback port.

#include <cstdint>
#include <string>

struct SftpTableRun {
    std::uint64_t m_nBytes = 0; // of the file retrieved and sent
    std::size_t m_nEntries = 0; // of the listed folder
    int m_nRounds = 0;
    std::string m_strOnly;   // contenders to run alone, comma-separated; empty: all
    std::string m_strSource; // the random file to move, hard-linked into the server's folder
};

// Prints the table; true if an operation failed or the server could not be made ready.
bool RunSftpTable(const SftpTableRun& run);
