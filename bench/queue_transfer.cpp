// Times Pelko's transfer queue against Debian's lftp, both against one pyftpdlib server on
// loopback in the same run: a folder of 2,000 files of 64 KiB and a folder of one 512 MiB file,
// each retrieved and sent on one and on two connections (Pelko: "Simultaneous transfers"; lftp:
// mirror and mirror -R with -P), passive. Each operation by each client in turn, the order of
// the clients rotating every round, into a new target every time, once the sockets that earlier
// operations left in TIME_WAIT have drained far enough not to slow the next; the median of the
// rounds as files per second (the folder of many files) or MB/s (the big file), with the ratio
// Pelko over lftp. Both are timed as whole sessions: Pelko from the making of its window, through
// the login and the click, until its queue has moved every file; lftp from its start to its exit.
// Pelko's time from the click alone follows. Every copy is checked: all names and sizes, the bytes
// of every sixteenth file of the many and all bytes of the big one, so a wrong result fails its
// row.
//
// Then the browsing connection: a double-click on a folder of 2,000 entries until the window
// lists it, idle and while the big file is retrieved on a transfer connection (its first bytes
// there), each the median of several rounds, with the ratio.
//
// Pelko runs as its real window with settings in a throw-away folder: on the platform plugin of
// the display there is (scripts/bench runs it under Xvfb, without and with the accessibility
// bridge), offscreen where there is none.
//
// Usage: bench_queue [--mib N] [--files N] [--kib N] [--entries N] [--rounds N]
//                    [--browse-rounds N] [--only lftp|Pelko]
//        (defaults 512, 2000, 64, 2000, 3, 5, both; --only runs one client alone, for profiling)
// The server logs each session on stderr; the tables go to stdout.

#include "accessibility_bridge.h"
#include "bench_timing.h"
#include "folder_copies.h"
#include "ftp_server_process.h"
#include "lftp_mirror.h"
#include "pelko_queue_window.h"
#include "pelko_window_run.h"
#include "time_wait.h"
#include "transfer_files.h"

#include "app/memory_policy.h"
#include "queue/queue_settings.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

struct Options {
    std::uint64_t m_nMib = 512;
    std::size_t m_nFiles = 2000;
    std::uint64_t m_nKib = 64;
    int m_nEntries = 2000;
    int m_nRounds = 3;
    int m_nBrowseRounds = 5;
    std::string m_strOnly; // "lftp" or "Pelko": that client alone
};

const char* const FILES_FOLDER = "files";
const char* const BIG_FOLDER = "big";
const char* const BIG_FILE = "big.bin";
const char* const BROWSE_FOLDER = "browse";
const char* const SENT_FOLDER = "sent";
// Of the many small files, every sixteenth is compared byte for byte (the last too).
constexpr std::size_t COMPARE_EVERY = 16;
// Each timed operation starts with fewer sockets than this in TIME_WAIT: one operation of 2,000
// files adds 2,000, which leaves them well below where finding a port slows down.
constexpr int TIME_WAIT_LIMIT = 6000;

// Where the bench keeps what it moves.
struct Layout {
    FtpSite m_site;
    std::string m_strRoot;    // the server's root, with the folders retrieved
    std::string m_strOutbox;  // the folders sent, the same files
    std::string m_strScratch; // retrieved copies, in new folders
};

// A folder that the bench moves whole.
struct Load {
    std::string m_strName;
    std::size_t m_nFiles = 0;
    std::uint64_t m_nBytes = 0;
    std::size_t m_nCompareEvery = 1;
    bool m_bFilesPerSecond = false; // else MB/s
};

struct Operation {
    const Load* m_pLoad;
    bool m_bRetrieve;
    int m_nConnections;
};

enum class Client { Lftp, Pelko };

struct Cell {
    std::vector<double> m_seconds;
    std::vector<double> m_clickSeconds; // Pelko only
    Failure m_failure;
};

bool ReadOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--only") == 0) {
            options.m_strOnly = argv[i + 1];
            if (options.m_strOnly != "lftp" && options.m_strOnly != "Pelko")
                return false;
            continue;
        }
        const unsigned long long value = std::strtoull(argv[i + 1], nullptr, 10);
        if (value == 0)
            return false;
        if (std::strcmp(argv[i], "--mib") == 0)
            options.m_nMib = value;
        else if (std::strcmp(argv[i], "--files") == 0)
            options.m_nFiles = std::size_t(value);
        else if (std::strcmp(argv[i], "--kib") == 0)
            options.m_nKib = value;
        else if (std::strcmp(argv[i], "--entries") == 0)
            options.m_nEntries = int(value);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            options.m_nRounds = int(value);
        else if (std::strcmp(argv[i], "--browse-rounds") == 0)
            options.m_nBrowseRounds = int(value);
        else
            return false;
    }
    return argc % 2 == 1;
}

// The options given; false, with the usage, if any is not understood.
bool ParseOptions(int argc, char** argv, Options& options) {
    if (!ReadOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--mib N] [--files N] [--kib N] [--entries N] [--rounds N] "
                     "[--browse-rounds N] [--only lftp|Pelko]\n",
                     argv[0]);
        return false;
    }
    return true;
}

const char* ClientName(Client client) {
    return client == Client::Lftp ? "lftp" : "Pelko";
}

std::string Label(const Operation& operation) {
    return std::string(operation.m_bRetrieve ? "retrieve" : "send") + ", " +
           std::to_string(operation.m_nConnections) + " connection" +
           (operation.m_nConnections > 1 ? "s" : "");
}

// Moves the operation's folder with the client into a new target named after tag, checks the
// copy and removes it again; the seconds of the whole session and, for Pelko, from the click.
Failure MoveOnce(const Layout& layout, const Operation& operation, Client client,
                 const std::string& tag, double& seconds, double& clickSeconds) {
    const Load& load = *operation.m_pLoad;
    const bool retrieve = operation.m_bRetrieve;
    // The folder the copy goes into, as a path here, and as the client names it.
    const std::string parent = retrieve ? layout.m_strScratch + "/in-" + tag
                                        : layout.m_strRoot + "/" + SENT_FOLDER + "/" + tag;
    const std::string clientParent = retrieve ? parent : std::string("/") + SENT_FOLDER + "/" + tag;
    const std::string source =
        (retrieve ? layout.m_strRoot : layout.m_strOutbox) + "/" + load.m_strName;
    if (!QDir().mkpath(QString::fromStdString(parent)))
        return "cannot make " + parent;
    AwaitFewerTimeWaits(TIME_WAIT_LIMIT);
    Failure failure;
    if (client == Client::Lftp) {
        seconds = Seconds([&] {
            failure = LftpMirror(layout.m_site, retrieve, retrieve ? "/" + load.m_strName : source,
                                 clientParent + "/" + load.m_strName, operation.m_nConnections);
        });
    } else {
        PelkoQueueWindow window(operation.m_nConnections);
        PelkoMoveTimes times;
        failure = window.LogIn(layout.m_site.m_nPort, retrieve ? parent : layout.m_strOutbox,
                               retrieve ? "/" : clientParent);
        if (!failure)
            failure = window.Move(retrieve, {QByteArray::fromStdString(load.m_strName)},
                                  load.m_nFiles, times);
        seconds = times.m_dSession;
        clickSeconds = times.m_dClick;
    }
    if (!failure)
        failure = CheckFolderCopy(source, parent + "/" + load.m_strName, load.m_nCompareEvery);
    QDir(QString::fromStdString(parent)).removeRecursively();
    return failure;
}

// cells[operation][client], each operation by each client once per round, the clients' order
// rotating.
std::vector<std::vector<Cell>> RunRounds(const Layout& layout,
                                         const std::vector<Operation>& operations,
                                         const std::vector<Client>& clients, int rounds) {
    std::vector<std::vector<Cell>> cells(operations.size(), std::vector<Cell>(clients.size()));
    int made = 0;
    RunInRotation(operations.size(), clients.size(), rounds, [&](std::size_t o, std::size_t c) {
        Cell& cell = cells[o][c];
        if (cell.m_failure)
            return;
        double seconds = 0;
        double clickSeconds = -1;
        cell.m_failure = MoveOnce(layout, operations[o], clients[c], std::to_string(++made),
                                  seconds, clickSeconds);
        if (cell.m_failure) {
            std::fprintf(stderr, "%s %s by %s failed: %s\n",
                         operations[o].m_pLoad->m_strName.c_str(), Label(operations[o]).c_str(),
                         ClientName(clients[c]), cell.m_failure->c_str());
            return;
        }
        cell.m_seconds.push_back(seconds);
        if (clickSeconds >= 0)
            cell.m_clickSeconds.push_back(clickSeconds);
    });
    return cells;
}

// Files or MB (10^6 bytes) per second of a median of seconds.
double Rate(const Load& load, double seconds) {
    return (load.m_bFilesPerSecond ? double(load.m_nFiles) : double(load.m_nBytes) / 1e6) / seconds;
}

// The median rate, then the range.
std::string Figure(const Load& load, const std::vector<double>& seconds) {
    if (seconds.empty())
        return "-";
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    char text[64];
    std::snprintf(text, sizeof(text), "%.0f %s (%.0f-%.0f)", Rate(load, Median(seconds)),
                  load.m_bFilesPerSecond ? "files/s" : "MB/s", Rate(load, *high), Rate(load, *low));
    return text;
}

std::string CellText(const Load& load, const Cell& cell) {
    return cell.m_failure ? "FAILED" : Figure(load, cell.m_seconds);
}

void PrintTable(const std::string& heading, const std::vector<Operation>& operations,
                const std::vector<Client>& clients, const std::vector<std::vector<Cell>>& cells) {
    std::printf("%s\n\n%-26s", heading.c_str(), "operation");
    for (Client client : clients)
        std::printf("%-28s", ClientName(client));
    const bool both = clients.size() == 2;
    std::printf("%-14s%s\n", "Pelko / lftp", "Pelko from the click");
    for (std::size_t o = 0; o < operations.size(); ++o) {
        const Load& load = *operations[o].m_pLoad;
        std::printf("%-26s", Label(operations[o]).c_str());
        const Cell* pelko = nullptr;
        for (std::size_t c = 0; c < clients.size(); ++c) {
            std::printf("%-28s", CellText(load, cells[o][c]).c_str());
            if (clients[c] == Client::Pelko)
                pelko = &cells[o][c];
        }
        if (both && !cells[o][0].m_failure && !pelko->m_failure)
            std::printf("%-14.2f", Median(cells[o][0].m_seconds) / Median(pelko->m_seconds));
        else
            std::printf("%-14s", "-");
        std::printf("%s\n",
                    pelko && !pelko->m_failure ? Figure(load, pelko->m_clickSeconds).c_str() : "-");
    }
}

// The table of one load, retrieved and sent on one and two connections; true if a row failed.
bool RunLoadTable(const Options& options, const Layout& layout, const Load& load,
                  const std::vector<Client>& clients, const std::string& what) {
    std::vector<Operation> operations;
    for (bool retrieve : {true, false})
        for (int connections : {1, 2})
            operations.push_back({&load, retrieve, connections});
    const auto cells = RunRounds(layout, operations, clients, options.m_nRounds);
    PrintTable("\n" + what + ", pyftpdlib on 127.0.0.1:" + std::to_string(layout.m_site.m_nPort) +
                   ", passive, whole sessions, median of " + std::to_string(options.m_nRounds) +
                   " rounds (range), each started with fewer than " +
                   std::to_string(TIME_WAIT_LIMIT) + " sockets in TIME_WAIT; " + PelkoPlatform(),
               operations, clients, cells);
    return AnyFailed(cells);
}

// The seconds of a double-click on the folder of entries until it is listed, then back up.
Failure TimeBrowse(PelkoQueueWindow& window, int entries, double& seconds) {
    Failure failure;
    seconds = Seconds([&] {
        failure = window.OpenRemoteRow(BROWSE_FOLDER, QStringLiteral("/") + BROWSE_FOLDER, entries);
    });
    if (failure)
        return failure;
    return window.OpenRemoteRow("..", QStringLiteral("/"));
}

// The same while the big file is retrieved on a transfer connection; the copy is checked once
// it has come, and then removed.
Failure TimeBrowseWhileRetrieving(PelkoQueueWindow& window, const Layout& layout,
                                  const std::string& inbox, int entries, double& seconds) {
    const std::uint64_t id = window.StartRetrieve(BIG_FILE);
    if (id == 0)
        return std::string("Pelko did not queue ") + BIG_FILE;
    Failure failure = window.AwaitMoving(id);
    if (!failure)
        failure = TimeBrowse(window, entries, seconds);
    if (!failure && !window.IsMoving(id))
        failure = std::string("the retrieve ended before the folder had been listed");
    if (!failure)
        failure = window.AwaitQueueIdle();
    if (!failure)
        failure = window.ClearDoneQueue();
    const std::string copy = inbox + "/" + BIG_FILE;
    if (!failure)
        failure = CompareFiles(layout.m_strRoot + "/" + BIG_FILE, copy);
    ::unlink(copy.c_str());
    return failure;
}

std::string Milliseconds(const std::vector<double>& seconds) {
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f ms (%.1f-%.1f)", Median(seconds) * 1e3, *low * 1e3,
                  *high * 1e3);
    return text;
}

// The browsing connection's CWD and listing, idle and during a retrieve, in turns that swap
// their order every round; true if it failed.
bool RunBrowseTable(const Options& options, const Layout& layout) {
    const std::string inbox = layout.m_strScratch + "/browse-inbox";
    QDir().mkpath(QString::fromStdString(inbox));
    PelkoQueueWindow window(DEFAULT_SIMULTANEOUS_TRANSFERS);
    Failure failure = window.LogIn(layout.m_site.m_nPort, inbox, "/");
    std::vector<double> idle, busy;
    for (int round = 0; round < options.m_nBrowseRounds && !failure; ++round) {
        for (int turn = 0; turn < 2 && !failure; ++turn) {
            double seconds = 0;
            const bool whileRetrieving = (turn + round) % 2 == 1;
            failure = whileRetrieving ? TimeBrowseWhileRetrieving(window, layout, inbox,
                                                                  options.m_nEntries, seconds)
                                      : TimeBrowse(window, options.m_nEntries, seconds);
            (whileRetrieving ? busy : idle).push_back(seconds);
        }
    }
    std::printf("\nCWD and listing of a %d-entry folder on the browsing connection (double-click "
                "until listed), median of %d rounds (range); %s\n\n",
                options.m_nEntries, options.m_nBrowseRounds, PelkoPlatform().c_str());
    if (failure) {
        std::printf("FAILED: %s\n", failure->c_str());
        return true;
    }
    std::printf("%-44s%s\n", "idle", Milliseconds(idle).c_str());
    std::printf("%-44s%s\n",
                ("while a " + std::to_string(options.m_nMib) + " MiB retrieve moves").c_str(),
                Milliseconds(busy).c_str());
    std::printf("%-44s%.2f\n", "while moving / idle", Median(busy) / Median(idle));
    return false;
}

Failure Link(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0)
        return "cannot link " + from + " to " + to;
    return std::nullopt;
}

// The folders in the server's root and their copies to send; the big file also stands in the
// root, beside the folder to browse.
Failure MakeFolders(const Options& options, const Layout& layout) {
    const std::string& root = layout.m_strRoot;
    const std::string& outbox = layout.m_strOutbox;
    const std::string big = root + "/" + BIG_FOLDER + "/" + BIG_FILE;
    if (!QDir().mkpath(QString::fromStdString(outbox + "/" + BIG_FOLDER)) ||
        !QDir().mkpath(QString::fromStdString(root + "/" + BIG_FOLDER)) ||
        !QDir().mkpath(QString::fromStdString(root + "/" + SENT_FOLDER)))
        return std::string("cannot make the bench's folders");
    for (const std::string& folder : {root, outbox}) {
        if (Failure failure = WriteFileFolder(folder + "/" + FILES_FOLDER, options.m_nFiles,
                                              options.m_nKib << 10))
            return failure;
    }
    if (Failure failure = WriteRandomFile(big, options.m_nMib << 20))
        return failure;
    if (Failure failure = Link(big, root + "/" + BIG_FILE))
        return failure;
    if (Failure failure = Link(big, outbox + "/" + BIG_FOLDER + "/" + BIG_FILE))
        return failure;
    return MakeListingFolder(root + "/" + BROWSE_FOLDER, std::size_t(options.m_nEntries));
}

std::vector<Client> Clients(const Options& options) {
    if (options.m_strOnly == "lftp")
        return {Client::Lftp};
    if (options.m_strOnly == "Pelko")
        return {Client::Pelko};
    return {Client::Lftp, Client::Pelko};
}

} // namespace

int main(int argc, char** argv) {
    // As Pelko's main() does.
    if (!ReturnFreedLargeBlocks())
        std::fprintf(stderr, "the allocator refused its thresholds\n");
    QTemporaryDir settings;
    if (!PrepareForPelkoWindow(settings))
        return 1;
    QApplication app(argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options))
        return 2;
    WaitForBridge();
    FtpServerProcess server;
    QTemporaryDir local;
    if (!server.Start() || !local.isValid()) {
        std::fprintf(stderr, "could not start the FTP server\n");
        return 1;
    }
    const std::string scratch = local.path().toStdString();
    const Layout layout{{"127.0.0.1", server.Port(), "tester", "secret"},
                        server.Root().toStdString(),
                        scratch + "/outbox",
                        scratch};
    if (const Failure failure = MakeFolders(options, layout)) {
        std::fprintf(stderr, "%s\n", failure->c_str());
        return 1;
    }
    const std::vector<Client> clients = Clients(options);
    const Load files{FILES_FOLDER, options.m_nFiles, options.m_nFiles * (options.m_nKib << 10),
                     COMPARE_EVERY, true};
    const Load big{BIG_FOLDER, 1, options.m_nMib << 20, 1, false};
    bool failed = RunLoadTable(options, layout, files, clients,
                               std::to_string(options.m_nFiles) + " files of " +
                                   std::to_string(options.m_nKib) + " KiB in a folder");
    failed =
        RunLoadTable(options, layout, big, clients,
                     "one " + std::to_string(options.m_nMib) + " MiB random file in a folder") ||
        failed;
    if (options.m_strOnly != "lftp")
        failed = RunBrowseTable(options, layout) || failed;
    return failed ? 1 : 0;
}
