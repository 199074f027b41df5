// Lists a generated directory of 1,000,000 lines (about 72 MB) in Pelko's real window, from a
// small FTP server inside this process that sends the text as fast as loopback takes it, and
// prints the longest pause of the window's event loop while the listing runs, the time until
// the data connection has gone and until the rows show, and the memory (VmRSS) before, after the
// listing, after a short listing that replaces it, after Close and once the window has gone
// (the difference to Close is what the list view itself keeps). References measured in the same
// run: the time to parse the same text alone, and the time to receive its bytes with a plain
// recv() loop. It sets the allocator up as Pelko's main() does.
//
// Usage: bench_listing_fill [--lines N]   (default 1000000)
// Offscreen unless a display or a platform is given. On X11 without a display:
//   xvfb-run -a bench_listing_fill
// with the accessibility bridge on (Qt turns it on only once the accessibility bus runs, which
// the dbus-send starts):
//   dbus-run-session -- sh -c 'dbus-send --session --dest=org.a11y.Bus --print-reply
//     /org/a11y/bus org.a11y.Bus.GetAddress &&
//     QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 xvfb-run -a bench_listing_fill'

#include "bench_timing.h"
#include "connect_answer.h"
#include "dialog_driver.h"
#include "event_loop.h"
#include "generated_listing.h"
#include "loopback_peer.h"
#include "process_memory.h"
#include "scripted_ftp_server.h"

#include "app/main_frame.h"
#include "app/memory_policy.h"
#include "session/main_view.h"
#include "transfer/listing_parser.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* SHORT_LISTING = "-rw-r--r-- 1 u g 5 Jan 01 2020 short.txt\r\n";
constexpr int TIMEOUT_MS = 300000;

// Writes the generated listing into a file, so that the server sends it from the page cache and
// this process holds none of it.
bool WriteListing(const std::string& path, std::size_t lines) {
    std::ofstream file(path, std::ios::binary);
    CGeneratedListing listing(lines);
    std::string piece;
    bool more = true;
    while (more && file) {
        piece.clear();
        more = listing.AppendPiece(piece, std::size_t(1) << 20);
        file.write(piece.data(), std::streamsize(piece.size()));
    }
    return bool(file);
}

// Sends the whole file on the socket.
void SendFile(int socket, const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    ::fstat(fd, &info);
    off_t offset = 0;
    while (offset < info.st_size) {
        if (::sendfile(socket, fd, &offset, std::size_t(info.st_size - offset)) <= 0)
            break;
    }
    ::close(fd);
}

// Seconds to parse every line of the file alone, read in pieces of 1 MiB; the entries found.
double ParseSeconds(const std::string& path, std::size_t& entries) {
    std::ifstream file(path, std::ios::binary);
    const ListingClock clock = ListingClock::Now();
    std::string text;
    std::vector<char> piece(std::size_t(1) << 20);
    entries = 0;
    return Seconds([&] {
        while (file) {
            file.read(piece.data(), std::streamsize(piece.size()));
            text.append(piece.data(), std::size_t(file.gcount()));
            std::size_t start = 0;
            for (std::size_t end = text.find('\n'); end != std::string::npos;
                 end = text.find('\n', start)) {
                const std::size_t length = end - start - (end > start && text[end - 1] == '\r');
                entries +=
                    ParseListingLine(std::string_view(text).substr(start, length), clock) ? 1 : 0;
                start = end + 1;
            }
            text.erase(0, start);
        }
    });
}

// Seconds from connecting to the end of the stream for a plain recv() loop of 256 KiB blocks.
double ReceiveSeconds(const std::string& path, std::size_t& bytes) {
    LoopbackPeer peer;
    peer.Run([&path](int fd) { SendFile(fd, path); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(peer.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<char> block(256 * 1024);
    bytes = 0;
    return Seconds([&] {
        const int fd = ScriptedServer::ConnectTo(address);
        for (ssize_t count = 1; count > 0;) {
            count = ::recv(fd, block.data(), block.size(), 0);
            bytes += count > 0 ? std::size_t(count) : 0;
        }
        ::close(fd);
    });
}

struct ListingRun {
    double m_dSeconds = 0;
    double m_dDataSeconds = 0; // until the data connection was gone
    qint64 m_nLongestPauseMs = 0;
    int m_nRows = 0;
};

// Refreshes the remote list, as its button does, while the gaps of the event loop are measured
// and the end of the data connection is watched for.
ListingRun Refresh(CMainView* view) {
    ListingRun run;
    QElapsedTimer clock;
    bool dataSeen = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        dataSeen = dataSeen || view->m_pDataSocket;
        if (dataSeen && !view->m_pDataSocket && run.m_dDataSeconds == 0)
            run.m_dDataSeconds = double(clock.nsecsElapsed()) / 1e9;
    });
    watch.start(1);
    EventLoopGaps gaps;
    clock.start();
    run.m_dSeconds = Seconds([view] { view->OnRemoteRefresh(); });
    SettleAfter(gaps, TIMEOUT_MS);
    run.m_nLongestPauseMs = gaps.LongestMs();
    run.m_nRows = view->m_pRemoteItems->rowCount();
    return run;
}

std::size_t LinesFrom(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--lines") == 0)
            return std::stoul(argv[i + 1]);
    }
    return 1000000;
}

} // namespace

int main(int argc, char** argv) {
    // As Pelko's main() does.
    if (!ReturnFreedLargeBlocks())
        std::fprintf(stderr, "the allocator refused its thresholds\n");
    const std::size_t lines = LinesFrom(argc, argv);
    QTemporaryDir scratch;
    // Settings go to a folder of this run: the login saves its profile.
    qputenv("XDG_CONFIG_HOME", (scratch.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (scratch.path() + "/data").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string listingPath = scratch.filePath("listing.txt").toStdString();
    if (!WriteListing(listingPath, lines)) {
        std::fprintf(stderr, "cannot write the listing into %s\n", listingPath.c_str());
        return 1;
    }

    std::size_t parsed = 0;
    const double parseSeconds = ParseSeconds(listingPath, parsed);
    std::size_t received = 0;
    const double receiveSeconds = ReceiveSeconds(listingPath, received);

    std::atomic<bool> sendLong{false};
    ScriptedServer script;
    script.list = [&](int control, const sockaddr_in& port) {
        if (!sendLong) {
            ScriptedServer::SendOverData(control, port, SHORT_LISTING, "150 Listing\r\n");
            return;
        }
        LoopbackPeer::Send(control, "150 Listing\r\n");
        const int data = ScriptedServer::ConnectTo(port);
        SendFile(data, listingPath);
        ::close(data);
        LoopbackPeer::Send(control, "226 Done\r\n");
    };
    LoopbackPeer server;
    server.Run([&script](int fd) { script.Serve(fd); });
    ConnectDialogDriver driver(Confirm(
        {QStringLiteral("Bench"), QStringLiteral("127.0.0.1:%1").arg(server.Port()),
         QStringLiteral("tester"), QStringLiteral("secret"), QStringLiteral("/"), scratch.path()}));
    auto frame = std::make_unique<CMainFrame>();
    frame->Show();
    CMainView* view = frame->View();
    if (!WaitFor([view] { return view->m_pRetrieve->isEnabled(); }, TIMEOUT_MS)) {
        std::fprintf(stderr, "Pelko did not log in: %s\n", qPrintable(view->m_strStatus));
        return 1;
    }
    const double rssBefore = ResidentMiB();
    sendLong = true;
    const ListingRun longRun = Refresh(view);
    const double rssListed = ResidentMiB();
    const bool accessible = QAccessible::isActive();
    sendLong = false;
    const ListingRun shortRun = Refresh(view);
    const double rssReplaced = ResidentMiB();
    sendLong = true;
    const ListingRun againRun = Refresh(view);
    EventLoopGaps closeGaps;
    const double closeSeconds = Seconds([view] { view->m_pConnect->click(); });
    SettleAfter(closeGaps, TIMEOUT_MS);
    const qint64 closePauseMs = closeGaps.LongestMs();
    const double rssClosed = ResidentMiB();
    frame.reset();
    const double rssWindowGone = ResidentMiB();
    server.Join();

    std::printf("platform: %s, accessibility %s\n", qPrintable(QGuiApplication::platformName()),
                accessible ? "on" : "off");
    std::printf("listing: %zu lines, %.1f MB, %zu entries\n", lines, double(received) / 1e6,
                parsed);
    std::printf("rows shown: %d (and after the short listing %d)\n", longRun.m_nRows,
                shortRun.m_nRows);
    for (const auto& [name, run] :
         {std::pair{"list in Pelko:  ", longRun}, {"list again:     ", againRun}})
        std::printf(
            "%s          %.3f s (data ended after %.3f s), longest event-loop pause %lld ms\n",
            name, run.m_dSeconds, run.m_dDataSeconds,
            static_cast<long long>(run.m_nLongestPauseMs));
    std::printf("Close after the listing:  %.3f s, longest event-loop pause %lld ms\n",
                closeSeconds, static_cast<long long>(closePauseMs));
    std::printf("reference: parse alone    %.3f s; plain receive %.3f s\n", parseSeconds,
                receiveSeconds);
    std::printf("ratio list/parse:         %.2f; longest pause/parse: %.3f\n",
                longRun.m_dSeconds / parseSeconds,
                double(longRun.m_nLongestPauseMs) / 1000.0 / parseSeconds);
    std::printf("VmRSS MiB: before %.1f, listed %.1f, after a short listing %.1f, after Close "
                "%.1f, after the window is gone %.1f\n",
                rssBefore, rssListed, rssReplaced, rssClosed, rssWindowGone);
    return 0;
}
