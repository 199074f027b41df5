// Times retrieves, sends and a long listing by several FTP clients against one pyftpdlib server
// on loopback, then retrieves and sends of the same file by curl and Pelko over explicit FTP
// over TLS against a second server with a self-signed certificate, all in one run: each
// operation by each client in turn, the order of the clients rotating every round, the median
// of the rounds printed as MB/s (seconds for listings) with the ratios between clients. Every
// retrieved and sent file is compared byte for byte with the source and every listing is
// counted, so a client that moves the wrong bytes fails its row.
//
// Given the folder of Debian's pure-ftpd package unpacked (--pure-ftpd), the plain table is
// run against pure-ftpd too. At the end Pelko sends a sparse file of several GiB while its
// memory is sampled.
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
//        e.g. "plain loop,Pelko" under perf; the TLS table's are "curl TLS" and "Pelko TLS";
//        --sparse-gib 0 leaves the memory check out)
// The servers log each session on stderr; the tables go to stdout.

#include "bench_timing.h"
#include "ftp_server_process.h"
#include "pelko_contender.h"
#include "pelko_window_run.h"
#include "pure_ftpd_server.h"
#include "test_certificate.h"
#include "transfer_contender.h"
#include "transfer_files.h"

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

// One timed operation: runs the contender once, returns the seconds it took or what went wrong.
struct Operation {
    std::string m_strLabel;
    bool m_bListing = false;
    std::function<Failure(const Contender&, double& seconds)> m_run;
};

struct Cell {
    std::vector<double> m_seconds;
    Failure m_failure;
    std::vector<double> m_phaseSeconds; // the transfer alone, where the client tells it apart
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

// Times a transfer whose copy lands at target, then compares the copy with the source.
Failure TimedCopy(const std::function<Failure()>& transfer, const std::string& source,
                  const std::string& target, double& seconds) {
    QFile::remove(QString::fromStdString(target));
    Failure failure;
    seconds = Seconds([&] { failure = transfer(); });
    if (!failure)
        failure = CompareFiles(source, target);
    QFile::remove(QString::fromStdString(target));
    return failure;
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

// cells[operation][contender], each operation by each contender once per round.
std::vector<std::vector<Cell>> RunRounds(const std::vector<Operation>& operations,
                                         const std::vector<Contender>& contenders, int rounds) {
    std::vector<std::vector<Cell>> cells(operations.size(), std::vector<Cell>(contenders.size()));
    RunInRotation(operations.size(), contenders.size(), rounds, [&](std::size_t o, std::size_t c) {
        Cell& cell = cells[o][c];
        if (cell.m_failure)
            return;
        double seconds = 0;
        if (contenders[c].m_pPhase)
            contenders[c].m_pPhase->m_dSeconds = -1;
        cell.m_failure = operations[o].m_run(contenders[c], seconds);
        if (cell.m_failure)
            std::fprintf(stderr, "%s by %s failed: %s\n", operations[o].m_strLabel.c_str(),
                         contenders[c].m_strName.c_str(), cell.m_failure->c_str());
        else
            cell.m_seconds.push_back(seconds);
        if (!cell.m_failure && contenders[c].m_pPhase && contenders[c].m_pPhase->m_dSeconds >= 0)
            cell.m_phaseSeconds.push_back(contenders[c].m_pPhase->m_dSeconds);
    });
    return cells;
}

// MB/s (10^6 bytes) for a transfer, seconds for a listing: the median, then the range.
std::string Figure(const Cell& cell, bool listing, double megabytes) {
    if (cell.m_failure)
        return "FAILED";
    const auto [low, high] = std::minmax_element(cell.m_seconds.begin(), cell.m_seconds.end());
    char text[96];
    if (listing)
        std::snprintf(text, sizeof(text), "%.3f s (%.3f-%.3f)", Median(cell.m_seconds), *low,
                      *high);
    else
        std::snprintf(text, sizeof(text), "%.0f MB/s (%.0f-%.0f)",
                      megabytes / Median(cell.m_seconds), megabytes / *high, megabytes / *low);
    return text;
}

void PrintTable(const std::vector<Operation>& operations, const std::vector<Contender>& contenders,
                const std::vector<std::vector<Cell>>& cells, double megabytes) {
    std::printf("%-18s", "operation");
    for (const Contender& contender : contenders)
        std::printf("%-28s", contender.m_strName.c_str());
    std::printf("\n");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        std::printf("%-18s", operations[o].m_strLabel.c_str());
        for (const Cell& cell : cells[o])
            std::printf("%-28s", Figure(cell, operations[o].m_bListing, megabytes).c_str());
        std::printf("\n");
    }
}

// Each contender against every one before it: transfers as MB/s over MB/s (above 1 is
// faster), listings as seconds over seconds (below 1 is faster).
void PrintRatios(const std::vector<Operation>& operations, const std::vector<Contender>& contenders,
                 const std::vector<std::vector<Cell>>& cells) {
    std::printf("\nratios: transfers MB/s over MB/s, listings seconds over seconds\n");
    std::printf("%-18s", "operation");
    for (std::size_t a = 1; a < contenders.size(); ++a)
        for (std::size_t b = 0; b < a; ++b)
            std::printf("%-28s",
                        (contenders[a].m_strName + " / " + contenders[b].m_strName).c_str());
    std::printf("\n");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        std::printf("%-18s", operations[o].m_strLabel.c_str());
        for (std::size_t a = 1; a < contenders.size(); ++a) {
            for (std::size_t b = 0; b < a; ++b) {
                const Cell& first = cells[o][a];
                const Cell& second = cells[o][b];
                if (first.m_failure || second.m_failure) {
                    std::printf("%-28s", "-");
                    continue;
                }
                const double ratio = operations[o].m_bListing
                                         ? Median(first.m_seconds) / Median(second.m_seconds)
                                         : Median(second.m_seconds) / Median(first.m_seconds);
                std::printf("%-28.2f", ratio);
            }
        }
        std::printf("\n");
    }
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

// The transfers again, timed from the transfer's command to its end: what the data path
// moves, without the costs of a session (connecting, logging in, Pelko's window and listing).
void PrintTransferPhases(const std::vector<Operation>& operations,
                         const std::vector<Contender>& contenders,
                         const std::vector<std::vector<Cell>>& cells, double megabytes) {
    std::printf("\ntransfer alone (command to end), MB/s\n%-18s", "operation");
    for (const Contender& contender : contenders)
        if (contender.m_pPhase)
            std::printf("%-28s", contender.m_strName.c_str());
    std::printf("ratio last / first\n");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        if (operations[o].m_bListing)
            continue;
        std::printf("%-18s", operations[o].m_strLabel.c_str());
        std::vector<double> rates;
        for (std::size_t c = 0; c < contenders.size(); ++c) {
            if (!contenders[c].m_pPhase)
                continue;
            const std::vector<double>& seconds = cells[o][c].m_phaseSeconds;
            if (seconds.empty()) {
                std::printf("%-28s", "-");
                continue;
            }
            rates.push_back(megabytes / Median(seconds));
            std::printf("%-28.0f", rates.back());
        }
        if (rates.size() >= 2)
            std::printf("%.2f", rates.back() / rates.front());
        std::printf("\n");
    }
}

// Prints the heading, the figures, their ratios and the transfers alone; true if any of them
// failed.
bool PrintTables(const std::string& heading, const std::vector<Operation>& operations,
                 const std::vector<Contender>& contenders,
                 const std::vector<std::vector<Cell>>& cells, double megabytes) {
    std::printf("%s\n\n", heading.c_str());
    PrintTable(operations, contenders, cells, megabytes);
    PrintRatios(operations, contenders, cells);
    PrintTransferPhases(operations, contenders, cells, megabytes);
    return AnyFailed(cells);
}

// Drops every contender not named in names (comma-separated), unless names is empty.
void KeepOnly(const std::string& names, std::vector<Contender>& contenders) {
    if (names.empty())
        return;
    const std::string list = "," + names + ",";
    std::erase_if(contenders, [&](const Contender& contender) {
        return list.find("," + contender.m_strName + ",") == std::string::npos;
    });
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
    if (options.m_nSparseGib > 0 && options.m_strOnly.empty())
        failed = PrintSendMemory(options, site, root, scratch) || failed;
    return failed ? 1 : 0;
}
