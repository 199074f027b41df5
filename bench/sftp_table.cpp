/*
 * Runs the SFTP table against a private sshd. RunSftpTable starts the server, builds both
 * contenders over its site, keeps those the only-option names, and then fills the server's folder
 * with a hard link to the run's source file and two listing folders. Each contender performs four
 * operations in rounds: retrieve and send copy that one file and hand source and landing path to
 * TimedCopy, while the two listings must return exactly the number of entries made. The heading
 * names the ciphers that sshd logged, and the result is true when the table failed.
 */
#include "sftp_table.h"

#include "sftp_contenders.h"
#include "sftp_site.h"
#include "transfer_files.h"
#include "transfer_table.h"

#include <QRegularExpression>
#include <QSet>
#include <cstdio>
#include <unistd.h>

namespace {

struct SftpPaths {
    std::string m_strSource;    // in the server's folder, retrieved and also sent
    std::string m_strSent;      // where a sent file lands, in the server's folder
    std::string m_strRetrieved; // where a retrieved file lands
    std::string m_strListing;   // a folder of the run's entries
    std::string m_strEmpty;     // an empty folder: its listing costs about a session alone
};

// The files and folders in the server's folder; what went wrong.
Failure MakeServerFiles(const SftpTableRun& run, const SftpPaths& paths) {
    // A hard link puts the source into sshd's folder without copying its bytes; it fails when the
    // two paths lie on different filesystems, and then the table fails.
    if (::link(run.m_strSource.c_str(), paths.m_strSource.c_str()) != 0)
        return "cannot link " + run.m_strSource + " into sshd's folder";
    if (Failure failure = MakeListingFolder(paths.m_strListing, run.m_nEntries))
        return failure;
    return MakeListingFolder(paths.m_strEmpty, 0);
}

Operation ListOperation(const std::string& label, const std::string& folder, std::size_t count) {
    return {label, true, [folder, count](const Contender& contender, double& seconds) {
                std::size_t got = 0;
                Failure failure;
                // Only the list call is inside Seconds; comparing the count is not timed.
                seconds = Seconds([&] { failure = contender.m_list(folder, {}, got); });
                // Any other count fails the operation: 1,999 listed of 2,000 made gives "listed
                // 1999 entries of 2000".
                if (!failure && got != count)
                    failure =
                        "listed " + std::to_string(got) + " entries of " + std::to_string(count);
                return failure;
            }};
}

std::vector<Operation> SftpOperations(const SftpPaths& paths, std::size_t entries) {
    return {
        {"retrieve", false,
         [paths](const Contender& contender, double& seconds) {
             // Retrieve and send both read m_strSource, each writing to its own landing path, so
             // one operation never overwrites the other's input.
             return TimedCopy(
                 [&] { return contender.m_retrieve(paths.m_strSource, paths.m_strRetrieved, {}); },
                 paths.m_strSource, paths.m_strRetrieved, seconds);
         }},
        {"send", false,
         [paths](const Contender& contender, double& seconds) {
             return TimedCopy(
                 [&] { return contender.m_send(paths.m_strSource, paths.m_strSent, {}); },
                 paths.m_strSource, paths.m_strSent, seconds);
         }},
        ListOperation("list", paths.m_strListing, entries),
        ListOperation("list empty", paths.m_strEmpty, 0)};
}

// The ciphers that sshd's log says the connections agreed on, so that a reader sees whether
// both clients moved their bytes through the same one.
std::string Ciphers(const QString& log) {
    // Static, so the expression is compiled once; duplicates are dropped and first appearance
    // decides the order, so three connections on two ciphers print two names.
    static const QRegularExpression agreed(QStringLiteral("kex: client->server cipher: (\\S+)"));
    QStringList ciphers;
    for (const QRegularExpressionMatch& match : agreed.globalMatch(log))
        if (!ciphers.contains(match.captured(1)))
            ciphers << match.captured(1);
    return ciphers.isEmpty() ? std::string("not logged") : ciphers.join(", ").toStdString();
}

} // namespace

bool RunSftpTable(const SftpTableRun& run) {
    SftpBenchServer server;
    if (Failure failure = server.Start()) {
        std::fprintf(stderr, "SFTP table: %s\n", failure->c_str());
        // A server that will not start counts as a failed table.
        return true;
    }
    const std::string root = server.Root();
    const SftpPaths paths{root + "/source.bin", root + "/sent.bin", root + "/retrieved.bin",
                          root + "/listing", root + "/empty"};
    std::vector<Contender> contenders{OpenSshSftpContender(server.Site(), root),
                                      PelkoSftpContender(server.Site())};
    KeepOnly(run.m_strOnly, contenders);
    // When the only-option leaves no contender, nothing runs and nothing counts as failed.
    if (contenders.empty())
        return false;
    if (Failure failure = MakeServerFiles(run, paths)) {
        std::fprintf(stderr, "SFTP table: %s\n", failure->c_str());
        return true;
    }
    const std::vector<Operation> operations = SftpOperations(paths, run.m_nEntries);
    const auto cells = RunRounds(operations, contenders, run.m_nRounds);
    // The shift floors the size to whole MiB, so a source one byte over 512 MiB is still headed
    // 512.
    const std::string heading =
        "\nSFTP: " + std::to_string(run.m_nBytes >> 20) + " MiB random file, " +
        std::to_string(run.m_nEntries) +
        "-entry listing, OpenSSH's sshd on 127.0.0.1:" + std::to_string(server.Site().m_nPort) +
        ", median of " + std::to_string(run.m_nRounds) +
        " rounds (range); each a whole session: sftp -b, Pelko's engine session (connect, the "
        "call, close); cipher " +
        Ciphers(server.LogText());
    // Bytes are handed over in units of 10^6 so that PrintTables can show a transfer's rate as
    // MB/s.
    return PrintTables(heading, operations, contenders, cells, double(run.m_nBytes) / 1e6);
}
