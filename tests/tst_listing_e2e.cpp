#include "drain_events.h"
#include "logged_in_window.h"
#include "loopback_peer.h"
#include "scripted_ftp_server.h"
#include "view_log.h"

#include "filelist/item_rules.h"
#include "platform/message_box.h"
#include "platform/settings.h"
#include "session/main_view.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <unistd.h>

namespace {

const std::string SHORT_LISTING = "-rw-r--r-- 1 u g 5 Jan  1  2004 short.txt\r\n";
// Large enough that the receive thread reads most of it and the sort takes many steps.
constexpr int LARGE_LINES = 100000;

// A listing and the entries that its lines name, in its order.
struct Listing {
    std::string m_strText;
    std::vector<RemoteFileItem> m_entries;
};

// Folders, files and links in no order; names come in pairs that differ only in case, whose
// order in the list is then the listing's. The size tells the entries apart.
Listing LargeListing() {
    std::vector<int> order(LARGE_LINES);
    std::iota(order.begin(), order.end(), 0);
    QRandomGenerator random(5);
    std::shuffle(order.begin(), order.end(), random);
    Listing listing;
    char line[128];
    for (const int i : order) {
        const int kind = i % 3;
        std::string name = (i % 2 ? "Entry" : "entry") + std::to_string(i / 2);
        if (kind == KIND_LINK)
            name += " -> target";
        std::snprintf(line, sizeof(line), "%crw-r--r-- 1 u g %d Jan  1  2004 %s\r\n", "dl-"[kind],
                      i, name.c_str());
        listing.m_strText += line;
        listing.m_entries.push_back(RemoteFileItem{kind, name, std::uint64_t(i), 0});
    }
    return listing;
}

// "name size" of every row, in the order the list shows them.
QStringList ShownRows(const CMainView* view) {
    QStringList rows;
    for (int row = 0; row < view->m_pRemoteItems->rowCount(); ++row) {
        const RemoteFileItem& item = view->m_pRemoteItems->At(row);
        rows << QString("%1 %2").arg(QString::fromStdString(item.m_strName)).arg(item.m_nSize);
    }
    return rows;
}

// The same for the entries of a listing, as the list orders them after the ".." row.
QStringList SortedRows(std::vector<RemoteFileItem> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RemoteFileItem& a, const RemoteFileItem& b) {
                         return CompareRemoteItems(a, b, COL_NAME) < 0;
                     });
    QStringList rows{".. 0"};
    for (const RemoteFileItem& item : entries)
        rows << QString("%1 %2").arg(QString::fromStdString(item.m_strName)).arg(item.m_nSize);
    return rows;
}

// A scripted server that answers the LIST commands with the listings in turn, the last one
// again for every later LIST. One listing may stop after some of its bytes until Resume.
class ListingServer {
public:
    explicit ListingServer(std::vector<std::string> listings) : m_listings(std::move(listings)) {
        m_script.list = [this](int control, const sockaddr_in& port) { Serve(control, port); };
        m_peer.Run([this](int fd) { m_script.Serve(fd); });
    }
    // A failed test must not leave the server waiting.
    ~ListingServer() { Resume(); }

    // The listing of the LIST numbered list (from 0) stops after bytes until Resume.
    void PauseAfter(std::size_t list, std::size_t bytes) {
        m_nPausedList = list;
        m_nPauseBytes = bytes;
    }
    void Resume() {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bResumed = true;
        m_resumed.notify_all();
    }
    std::uint16_t Port() const { return m_peer.Port(); }

private:
    void Serve(int control, const sockaddr_in& port) {
        const std::size_t list = m_nListed++;
        const std::string& text = m_listings[std::min(list, m_listings.size() - 1)];
        if (list != m_nPausedList) {
            ScriptedServer::SendOverData(control, port, text, "150 Listing\r\n");
            return;
        }
        LoopbackPeer::Send(control, "150 Listing\r\n");
        const int data = ScriptedServer::ConnectTo(port);
        LoopbackPeer::Send(data, text.substr(0, m_nPauseBytes));
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_resumed.wait(lock, [this] { return m_bResumed; });
        }
        LoopbackPeer::Send(data, text.substr(m_nPauseBytes));
        ::close(data);
        LoopbackPeer::Send(control, "226 Done\r\n");
    }

    std::vector<std::string> m_listings;
    std::size_t m_nListed = 0; // the server's thread's own
    std::size_t m_nPausedList = std::size_t(-1);
    std::size_t m_nPauseBytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_bResumed = false;
    ScriptedServer m_script;
    LoopbackPeer m_peer;
};

// Looks at the view at every turn of the event loop, also inside the view's nested waits, for
// turns that come after the data connection of the listing has gone but before its rows are in
// the list, and runs the action (once) at the first of them. It is a posted event that posts
// itself again, so that one always waits in the queue ahead of anything posted later: the end
// of the sort included, which cannot be posted before the data connection has gone.
class FillWatcher : public QObject {
public:
    FillWatcher(CMainView* view, int rowsOfListing, std::function<void()> action = {})
        : m_pView(view), m_nRows(rowsOfListing), m_action(std::move(action)) {
        LookNext();
    }

    int TurnsBeforeRows() const { return m_nTurns; }

private:
    void LookNext() {
        QMetaObject::invokeMethod(
            this, [this] { Look(); }, Qt::QueuedConnection);
    }

    void Look() {
        const bool shown = m_pView->m_pRemoteItems->rowCount() == m_nRows;
        m_bDataSeen = m_bDataSeen || m_pView->m_pDataSocket;
        if (m_bDataSeen && !m_pView->m_pDataSocket && !shown && m_nTurns++ == 0 && m_action) {
            m_action();
            return;
        }
        if (!shown)
            LookNext();
    }

    CMainView* m_pView;
    int m_nRows;
    std::function<void()> m_action;
    bool m_bDataSeen = false;
    int m_nTurns = 0;
};

} // namespace

class TestListingEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fillsALargeListingWhileTheWindowRuns();
    void marksAndLogsACutLine();
    void closeOrNewListingDuringAFill_data();
    void closeOrNewListingDuringAFill();

private:
    CMainView* LogIn(std::uint16_t port) {
        m_pWindow = std::make_unique<LoggedInWindow>();
        return m_pWindow->LogIn(port, QStringLiteral("/"), m_local.path());
    }

    QTemporaryDir m_local;
    std::unique_ptr<LoggedInWindow> m_pWindow;
};

void TestListingEndToEnd::init() {
    CSettings().clear();
    SetMessageBoxHandler([](const QString&, const QString&) {});
}

void TestListingEndToEnd::cleanup() {
    m_pWindow.reset();
    SetMessageBoxHandler({});
}

void TestListingEndToEnd::fillsALargeListingWhileTheWindowRuns() {
    const Listing large = LargeListing();
    ListingServer server({SHORT_LISTING, large.m_strText});
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    QCOMPARE(ShownRows(view), QStringList({".. 0", "short.txt 5"}));
    FillWatcher watcher(view, LARGE_LINES + 1);
    view->OnRemoteRefresh();
    // The window went on with its events between the end of the data and the rows.
    QVERIFY(watcher.TurnsBeforeRows() > 0);
    // The refresh returns once the rows are in, sorted as the list sorts them.
    QCOMPARE(ShownRows(view), SortedRows(large.m_entries));
    QCOMPARE(view->m_pRemoteItems->RowImage(0), IMG_PARENT);
    QVERIFY(LogLines(view).filter("Listing line cut").isEmpty());
}

void TestListingEndToEnd::marksAndLogsACutLine() {
    const std::string fields = "-rw-r--r-- 1 u\x1b g 5 Jan  1  2004 ";
    const std::string listing = "-rw-r--r-- 1 u g 6 Jan  1  2004 before\r\n" + fields +
                                std::string(100000, 'a') +
                                "\r\n-rw-r--r-- 1 u g 7 Jan  1  2004 after\r\n";
    ListingServer server({SHORT_LISTING, listing});
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    view->OnRemoteRefresh();
    const std::string cutName =
        std::string(65536 - fields.size(), 'a') + " [line cut: longer than 65536 bytes]";
    QCOMPARE(ShownRows(view),
             QStringList({".. 0", QString::fromStdString(cutName) + " 5", "after 7", "before 6"}));
    // One log line for the cut line, with its start escaped and no more of it.
    QCOMPARE(Matching(LogLines(view), "Listing line cut"),
             QStringList("Listing line cut: longer than 65536 bytes: -rw-r--r-- 1 u\\x1b g 5 "
                         "Jan  1  2004 " +
                         QString(100 - int(fields.size()), 'a')));
}

void TestListingEndToEnd::closeOrNewListingDuringAFill_data() {
    QTest::addColumn<bool>("whileSorting");
    QTest::addColumn<bool>("close");
    QTest::addColumn<QStringList>("rowsAfter");
    QTest::newRow("Close while the text comes") << false << true << QStringList();
    QTest::newRow("Close while the rows are sorted") << true << true << QStringList();
    QTest::newRow("a new listing while the rows are sorted")
        << true << false << QStringList({".. 0", "short.txt 5"});
}

void TestListingEndToEnd::closeOrNewListingDuringAFill() {
    QFETCH(bool, whileSorting);
    QFETCH(bool, close);
    QFETCH(QStringList, rowsAfter);
    const Listing large = LargeListing();
    ListingServer server({SHORT_LISTING, large.m_strText, SHORT_LISTING});
    const std::size_t pauseBytes = large.m_strText.size() / 2;
    if (!whileSorting)
        server.PauseAfter(1, pauseBytes);
    CMainView* view = LogIn(server.Port());
    QVERIFY(view);
    const std::function<void()> action = [view, close] {
        if (close)
            view->m_pConnect->click();
        else
            view->ListRemoteDirectory();
    };
    bool acted = false;
    const std::uint64_t receivedBefore = view->m_nBytesReceived;
    // While the text comes: once half of it is in and the server waits.
    QTimer whileReceiving;
    QObject::connect(&whileReceiving, &QTimer::timeout, [&] {
        if (acted || !view->m_pDataSocket || view->m_nBytesReceived < receivedBefore + pauseBytes)
            return;
        acted = true;
        action();
        server.Resume();
    });
    if (!whileSorting)
        whileReceiving.start(0);
    FillWatcher watcher(view, LARGE_LINES + 1, [&] {
        if (!whileSorting)
            return;
        acted = true;
        action();
    });
    view->OnRemoteRefresh();
    QVERIFY(acted);
    QCOMPARE(ShownRows(view), rowsAfter);
    // Nothing of the dropped listing comes later.
    DrainEvents();
    QCOMPARE(ShownRows(view), rowsAfter);
    QVERIFY(!view->IsBusy());
    QCOMPARE(view->m_pDataSocket, nullptr);
}

QTEST_MAIN(TestListingEndToEnd)
#include "tst_listing_e2e.moc"
