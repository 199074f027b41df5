// Times retrieves, sends and a long listing by several FTP clients against one pyftpdlib server
// on loopback, then retrieves and sends of the same file by curl and Pelko over explicit FTP
// over TLS against a second server with a self-signed certificate, all in one run: each
// operation by each client in turn, the order of the clients rotating every round, the median
// of the rounds printed as MB/s (seconds for listings) with the ratios between clients. Every
// retrieved and sent file is compared byte for byte with the source and every listing is
// counted, so a client that moves the wrong bytes fails its row.
//
// Given the folder of Debian's pure-ftpd package unpacked (--pure-ftpd), the plain table is
// run against pure-ftpd too. Then Pelko's SFTP session retrieves, sends and lists against
// OpenSSH's sftp client, both against OpenSSH's sshd started for the bench. At the end Pelko sends
// a sparse file of several GiB while its memory is sampled.
//
// Pelko runs as its real window with settings in a throw-away folder: on the platform plugin of
// the display there is (scripts/bench runs it under Xvfb, without and with the accessibility
// bridge), offscreen where there is none. After each table comes the longest pause of its
// event loop during its transfers, after the first the time from a click on Close to the end
// of a running retrieve and of a running send.
//
// Usage: bench_transfer [--mib N] [--entries N] [--rounds N] [--only NAMES] [--pure-ftpd DIR]
//                       [--sparse-gib N]
//        (defaults 512, 20000, 3, none, 4; --only runs the contenders it names, comma-separated,
//        e.g. "plain loop,Pelko" under perf; the TLS table's are "curl TLS" and "Pelko TLS",
//        the SFTP table's "sftp" and "Pelko SFTP";
//        --sparse-gib 0 leaves the memory check out)
// The servers log each session on stderr; the tables go to stdout.

#include "bench_timing.h"
#include "ftp_server_process.h"
#include "pelko_contender.h"
#include "pelko_window_run.h"
#include "pure_ftpd_server.h"
#include "sftp_table.h"
#include "test_certificate.h"
#include "transfer_contender.h"
#include "transfer_files.h"
#include "transfer_table.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::uint64_t m_nMib = 512;
    std::size_t m_nEntries = 20000;
    int m_nRounds = 3;
    std::string m_strOnly;     // contenders to run alone, comma-separated, for profiling them
    std::string m_strPureFtpd; // the unpacked pure-ftpd package, if any
    std::uint64_t m_nSparseGib = 4;
};

struct Paths {
    std::string m_strSource;    // in the server's root, retrieved and also sent
    std::string m_strSent;      // where a sent file lands, in the server's root
    std::string m_strRetrieved; // where a retrieved file lands, outside the server's root
};

const char* REMOTE_SOURCE = "source.bin";
const char* REMOTE_SENT = "sent.bin";
const char* REMOTE_SPARSE = "sparse.bin";
const char* REMOTE_FOLDER = "listing";

std::uint64_t Bytes(const Options& options) {
    return options.m_nMib * 1024 * 1024;
}

// MB (10^6 bytes) of the file moved.
double Megabytes(const Options& options) {
    return double(Bytes(options)) / 1e6;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--only") == 0) {
            options.m_strOnly = argv[i + 1];
            continue;
        }
        if (std::strcmp(argv[i], "--pure-ftpd") == 0) {
            // pure-ftpd's programs are started from the bench's own folders, not the caller's.
            options.m_strPureFtpd =
                QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath().toStdString();
            continue;
        }
        const unsigned long long value = std::strtoull(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--sparse-gib") == 0) {
            options.m_nSparseGib = value;
            continue;
        }
        if (value == 0)
            return false;
        if (std::strcmp(argv[i], "--mib") == 0)
            options.m_nMib = value;
        else if (std::strcmp(argv[i], "--entries") == 0)
            options.m_nEntries = std::size_t(value);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            options.m_nRounds = int(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

std::string ModeName(DataMode mode) {
    return mode == DataMode::Active ? "active" : "passive";
}

std::vector<Operation> TransferOperations(const Paths& paths) {
    std::vector<Operation> operations;
    for (DataMode mode : {DataMode::Active, DataMode::Passive})
        operations.push_back({"retrieve " + ModeName(mode), false,
                              [paths, mode](const Contender& contender, double& seconds) {
                                  return TimedCopy(
                                      [&] {
                                          return contender.m_retrieve(REMOTE_SOURCE,
                                                                      paths.m_strRetrieved, mode);
                                      },
                                      paths.m_strSource, paths.m_strRetrieved, seconds);
                              }});
    for (DataMode mode : {DataMode::Active, DataMode::Passive})
        operations.push_back(
            {"send " + ModeName(mode), false,
             [paths, mode](const Contender& contender, double& seconds) {
                 return TimedCopy(
                     [&] { return contender.m_send(paths.m_strSource, REMOTE_SENT, mode); },
                     paths.m_strSource, paths.m_strSent, seconds);
             }});
    return operations;
}

std::vector<Operation> ListingOperations(std::size_t entries) {
    std::vector<Operation> operations;
    for (DataMode mode : {DataMode::Active, DataMode::Passive})
        operations.push_back(
            {"list " + ModeName(mode), true,
             [entries, mode](const Contender& contender, double& seconds) {
                 std::size_t got = 0;
                 Failure failure;
                 seconds = Seconds([&] { failure = contender.m_list(REMOTE_FOLDER, mode, got); });
                 if (!failure && got != entries)
                     failure =
                         "listed " + std::to_string(got) + " entries of " + std::to_string(entries);
                 return failure;
             }});
    return operations;
}

void PrintLongestPause(const char* transfers, const PelkoResponsiveness& responsiveness) {
    std::printf("\nPelko's window during its %s: longest event-loop pause %lld ms\n", transfers,
                static_cast<long long>(responsiveness.m_nLongestGapMs));
}

// The median and range of the rounds' milliseconds, or why the measure failed.
void PrintCloseTimes(const char* transfer, const std::function<Failure(double&)>& measure,
                     int rounds) {
    std::vector<double> closeSeconds;
    for (int round = 0; round < rounds; ++round) {
        double seconds = 0;
        if (const Failure failure = measure(seconds)) {
            std::printf("Close during a %s: FAILED (%s)\n", transfer, failure->c_str());
            return;
        }
        closeSeconds.push_back(seconds);
    }
    const auto [low, high] = std::minmax_element(closeSeconds.begin(), closeSeconds.end());
    std::printf("Close during a %s: transfer ended %.1f ms after the click (%.1f-%.1f)\n", transfer,
                Median(closeSeconds) * 1e3, *low * 1e3, *high * 1e3);
}

// Close during a retrieve and during a send of the source, once a quarter of it has moved.
void PrintCloseDuringTransfers(const FtpSite& site, const Paths& paths, const std::string& scratch,
                               std::uint64_t bytes, int rounds) {
    PrintCloseTimes(
        "retrieve",
        [&](double& seconds) {
            return TimeCloseDuringRetrieve(site, scratch, REMOTE_SOURCE, bytes / 4, seconds);
        },
        rounds);
    PrintCloseTimes(
        "send",
        [&](double& seconds) {
            return TimeCloseDuringSend(site, scratch, paths.m_strSource, REMOTE_SENT, bytes / 4,
                                       seconds);
        },
        rounds);
}

// The TLS server gets its own certificate in scratch and the same source file, hard-linked
// into its root rather than written again.
Failure StartTlsServer(FtpServerProcess& server, const std::string& scratch,
                       const std::string& source) {
    const QString certificate = QString::fromStdString(scratch + "/server.pem");
    if (!MakeCertificate(certificate, QStringLiteral("IP:127.0.0.1")))
        return std::string("could not make the TLS server's certificate");
    server.UseTls(certificate);
    if (!server.Start())
        return std::string("could not start the TLS server");
    const std::string linked = server.Root().toStdString() + "/" + REMOTE_SOURCE;
    if (::link(source.c_str(), linked.c_str()) != 0)
        return "cannot link " + source + " into the TLS server's root";
    return std::nullopt;
}

// The plain FTP table of every contender that --only leaves against one server, then how
// Pelko's window answered (with Close during transfers when asked); true if any operation
// failed.
bool RunPlainTable(const Options& options, const std::string& serverName, const FtpSite& site,
                   const Paths& paths, const std::string& scratch, bool timeClose) {
    PelkoResponsiveness responsiveness;
    std::vector<Contender> contenders = TransferContenders(site, scratch);
    contenders.push_back(PelkoContender(site, scratch, &responsiveness));
    KeepOnly(options.m_strOnly, contenders);
    if (contenders.empty())
        return false;
    std::vector<Operation> operations = TransferOperations(paths);
    std::ranges::move(ListingOperations(options.m_nEntries), std::back_inserter(operations));
    const auto cells = RunRounds(operations, contenders, options.m_nRounds);
    const std::string heading = "\n" + std::to_string(options.m_nMib) + " MiB random file, " +
                                std::to_string(options.m_nEntries) + "-entry listing, " +
                                serverName + " on 127.0.0.1:" + std::to_string(site.m_nPort) +
                                ", median of " + std::to_string(options.m_nRounds) +
                                " rounds (range); " + PelkoPlatform();
    const bool failed = PrintTables(heading, operations, contenders, cells, Megabytes(options));
    PrintLongestPause("transfers", responsiveness);
    if (timeClose)
        PrintCloseDuringTransfers(site, paths, scratch, Bytes(options), options.m_nRounds);
    return failed;
}

// The same source and listing in pure-ftpd's home, hard-linked and made again; true if any
// operation failed or the server could not start.
bool RunPureFtpdTable(const Options& options, const std::string& source,
                      const std::string& scratch) {
    PureFtpdServer server(options.m_strPureFtpd);
    Failure failure = server.Start();
    const std::string root = server.Root();
    const Paths paths{root + "/" + REMOTE_SOURCE, root + "/" + REMOTE_SENT,
                      scratch + "/retrieved.bin"};
    if (!failure && ::link(source.c_str(), paths.m_strSource.c_str()) != 0)
        failure = "cannot link " + source + " into pure-ftpd's home";
    if (!failure)
        failure = MakeListingFolder(root + "/" + REMOTE_FOLDER, options.m_nEntries);
    if (failure) {
        std::fprintf(stderr, "pure-ftpd: %s\n", failure->c_str());
        return true;
    }
    const FtpSite site{"127.0.0.1", server.Port(), "tester", "secret"};
    return RunPlainTable(options, "pure-ftpd", site, paths, scratch, false);
}

// Pelko sends a sparse file of several GiB while its memory is sampled; true if that failed.
bool PrintSendMemory(const Options& options, const FtpSite& site, const std::string& root,
                     const std::string& scratch) {
    const std::string sparse = scratch + "/" + REMOTE_SPARSE;
    Failure failure;
    {
        QFile file(QString::fromStdString(sparse));
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(options.m_nSparseGib) << 30))
            failure = "cannot make " + sparse;
    }
    std::uint64_t before = 0;
    std::uint64_t peak = 0;
    double seconds = 0;
    if (!failure)
        seconds = Seconds([&] {
            failure = MeasureSendMemory(site, scratch, sparse, REMOTE_SPARSE, before, peak);
        });
    QFile::remove(QString::fromStdString(sparse));
    QFile::remove(QString::fromStdString(root + "/" + REMOTE_SPARSE));
    if (failure) {
        std::printf("\nMemory during a %llu GiB send: FAILED (%s)\n",
                    static_cast<unsigned long long>(options.m_nSparseGib), failure->c_str());
        return true;
    }
    std::printf("\nMemory during a %llu GiB send (sparse file, pyftpdlib, %.1f s): resident "
                "%.1f MiB before, %.1f MiB at most (+%.1f MiB)\n",
                static_cast<unsigned long long>(options.m_nSparseGib), seconds,
                double(before) / 1048576, double(peak) / 1048576, double(peak - before) / 1048576);
    return false;
}

// The same file retrieved and sent over explicit FTP over TLS by curl and Pelko, against a
// server of its own; true if any operation failed or the server could not start.
bool RunTlsTable(const Options& options, const std::string& source, const std::string& scratch) {
    FtpServerProcess server;
    if (const Failure failure = StartTlsServer(server, scratch, source)) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return true;
    }
    const FtpSite site{"127.0.0.1", server.Port(), "tester", "secret", true};
    PelkoResponsiveness responsiveness;
    std::vector<Contender> contenders{CurlContender(site, scratch),
                                      PelkoContender(site, scratch, &responsiveness)};
    KeepOnly(options.m_strOnly, contenders);
    if (contenders.empty())
        return false;
    const std::string root = server.Root().toStdString();
    const Paths paths{root + "/" + REMOTE_SOURCE, root + "/" + REMOTE_SENT,
                      scratch + "/retrieved.bin"};
    const std::vector<Operation> operations = TransferOperations(paths);
    const auto cells = RunRounds(operations, contenders, options.m_nRounds);
    const std::string heading = "\nexplicit FTP over TLS, the same file: pyftpdlib with a "
                                "self-signed certificate on 127.0.0.1:" +
                                std::to_string(server.Port()) + ", median of " +
                                std::to_string(options.m_nRounds) + " rounds (range); " +
                                PelkoPlatform();
    const bool failed = PrintTables(heading, operations, contenders, cells, Megabytes(options));
    PrintLongestPause("TLS transfers", responsiveness);
    return failed;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir settings;
    if (!PrepareForPelkoWindow(settings))
        return 1;
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--mib N] [--entries N] [--rounds N] [--only NAMES] "
                     "[--pure-ftpd DIR] [--sparse-gib N]\n",
                     argv[0]);
        return 2;
    }
    FtpServerProcess server;
    QTemporaryDir local;
    if (!server.Start() || !local.isValid()) {
        std::fprintf(stderr, "could not start the FTP server\n");
        return 1;
    }
    const std::string root = server.Root().toStdString();
    const std::string scratch = local.path().toStdString();
    const Paths paths{root + "/" + REMOTE_SOURCE, root + "/" + REMOTE_SENT,
                      scratch + "/retrieved.bin"};
    Failure failure = WriteRandomFile(paths.m_strSource, Bytes(options));
    if (!failure)
        failure = MakeListingFolder(root + "/" + REMOTE_FOLDER, options.m_nEntries);
    if (failure) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }

    const FtpSite site{"127.0.0.1", server.Port(), "tester", "secret"};
    bool failed = RunPlainTable(options, "pyftpdlib", site, paths, scratch, true);
    if (!options.m_strPureFtpd.empty())
        failed = RunPureFtpdTable(options, paths.m_strSource, scratch) || failed;
    failed = RunTlsTable(options, paths.m_strSource, scratch) || failed;
    failed = RunSftpTable({Bytes(options), options.m_nEntries, options.m_nRounds, options.m_strOnly,
                           paths.m_strSource}) ||
             failed;
    if (options.m_nSparseGib > 0 && options.m_strOnly.empty())
        failed = PrintSendMemory(options, site, root, scratch) || failed;
    return failed ? 1 : 0;
}
