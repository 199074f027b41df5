// Adds 100,000 files to the transfer queue shown in its pane, in one Add, and prints what that
// costs: the memory (VmRSS) that the queue and its list took, the time of the Add and the longest
// pause of the window's event loop until the list has shown them; then 1,000 progress reports,
// one per event-loop turn as a transfer's reports come, Remove finished of every other file and
// Cancel all. Reference measured in the same run: the same rows and texts in a
// QStandardItemModel shown in a QTreeView, the plain Qt way to show such a list. It sets the
// allocator up as Pelko's main() does.
//
// Usage: bench_queue_scale [--files N]   (default 100000)
// Offscreen unless a display or a platform is given; scripts/bench runs it on X11 under Xvfb,
// without and with the accessibility bridge.

#include "accessibility_bridge.h"
#include "bench_timing.h"
#include "event_loop.h"
#include "process_memory.h"

#include "app/memory_policy.h"
#include "queue/queue_pane.h"
#include "queue/queue_texts.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using Clock = CTransferQueue::Clock;

constexpr int TIMEOUT_MS = 600000;
constexpr int PROGRESS_REPORTS = 1000;
constexpr int CONNECTIONS = 4;
constexpr QSize PANE_SIZE(1000, 400);

std::vector<QueueItem> Files(int count) {
    std::vector<QueueItem> items(static_cast<std::size_t>(count));
    char name[32];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        QueueItem& item = items[std::size_t(i)];
        item.m_strLocal = std::string("/home/user/Pictures/holiday-2024/") + name;
        item.m_strRemote = std::string("/srv/ftp/upload/photos/holiday-2024/") + name;
        item.m_nSize = 100'000'000 + std::uint64_t(i % 1000) * 1000;
    }
    return items;
}

// The bytes a string keeps on the heap: none while it fits in the string itself.
std::size_t HeapBytes(const std::string& text) {
    return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

// What the queue's items hold by themselves: their records and their paths.
double ItemsMiB(const CTransferQueue& queue) {
    std::size_t bytes = queue.Count() * sizeof(QueueItem);
    for (int row = 0; row < queue.rowCount(); ++row) {
        const QueueItem* item =
            queue.Find(queue.index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong());
        bytes += HeapBytes(item->m_strLocal) + HeapBytes(item->m_strRemote);
    }
    return double(bytes) / (1 << 20);
}

struct Timed {
    double m_dSeconds = 0;
    qint64 m_nLongestPauseMs = 0;
};

// The call's time, and the longest pause of the event loop until the window has shown its
// result.
template <class Work> Timed TimeWithPauses(Work work) {
    EventLoopGaps gaps;
    Timed timed;
    timed.m_dSeconds = Seconds(work);
    SettleAfter(gaps, TIMEOUT_MS);
    timed.m_nLongestPauseMs = gaps.LongestMs();
    return timed;
}

void Drain() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PrintTimed(const char* what, const Timed& timed) {
    std::printf("%-36s %8.3f s, longest event-loop pause %lld ms\n", what, timed.m_dSeconds,
                static_cast<long long>(timed.m_nLongestPauseMs));
}

// The progress reports of the first CONNECTIONS files, each in turn 64 KiB further, 12.5 ms
// apart: each moves 5.2 MB/s in reports 50 ms apart, as a transfer connection sends them.
class CReports {
public:
    explicit CReports(Clock::time_point start) : m_now(start), m_bytes(CONNECTIONS) {}

    // The row of the next report and the bytes of its file.
    std::pair<int, std::uint64_t> Next() {
        const int row = m_nCount++ % CONNECTIONS;
        m_now += std::chrono::milliseconds(50) / CONNECTIONS;
        return {row, m_bytes[std::size_t(row)] += 65536};
    }
    Clock::time_point Now() const { return m_now; }

private:
    Clock::time_point m_now;
    std::vector<std::uint64_t> m_bytes;
    int m_nCount = 0;
};

struct Figures {
    int m_nRows = 0;
    Timed m_add;
    double m_dGrowthMiB = 0;
    double m_dProgressTurnUs = 0;  // per report, the window painted after each
    double m_dProgressBurstUs = 0; // per report, a thousand in one turn
    // Pelko only:
    double m_dItemsMiB = 0;
    int m_nCellsChanged = 0; // by the progress reports
    double m_dTotalsUs = 0;  // per refresh of the totals line
    Timed m_removeFinished;
    int m_nRowsLeft = 0;
    Timed m_cancelAll;
};

// Microseconds per report of PROGRESS_REPORTS reports, the window painted after each, then in
// one burst.
template <class Report> void TimeReports(Figures& figures, Report report) {
    const auto perReport = [](double seconds) { return seconds / PROGRESS_REPORTS * 1e6; };
    figures.m_dProgressTurnUs = perReport(Seconds([&] {
        for (int i = 0; i < PROGRESS_REPORTS; ++i) {
            report();
            Drain();
        }
    }));
    figures.m_dProgressBurstUs = perReport(Seconds([&] {
        for (int i = 0; i < PROGRESS_REPORTS; ++i)
            report();
        Drain();
    }));
}

// Pelko's queue in its pane.
Figures PelkoQueue(int count) {
    Figures figures;
    CTransferQueue queue;
    auto pane = std::make_unique<CQueuePane>(&queue);
    pane->resize(PANE_SIZE);
    pane->show();
    Drain();
    const double before = ResidentMiB();
    std::vector<QueueItem> items = Files(count);
    figures.m_add = TimeWithPauses([&] { queue.Add(std::move(items)); });
    figures.m_dGrowthMiB = ResidentMiB() - before;
    figures.m_nRows = queue.rowCount();
    figures.m_dItemsMiB = ItemsMiB(queue);

    CReports reports(Clock::now());
    std::vector<std::uint64_t> moving;
    for (int connection = 1; connection <= CONNECTIONS; ++connection)
        moving.push_back(queue.TakeNext(connection, reports.Now())->m_nId);
    const QMetaObject::Connection counting = QObject::connect(
        &queue, &QAbstractItemModel::dataChanged, [&figures] { ++figures.m_nCellsChanged; });
    TimeReports(figures, [&] {
        const auto [row, bytes] = reports.Next();
        queue.Progress(moving[std::size_t(row)], bytes, reports.Now());
    });
    QObject::disconnect(counting);
    figures.m_dTotalsUs = Seconds([&] {
                              for (int i = 0; i < PROGRESS_REPORTS; ++i)
                                  pane->RefreshTotals(reports.Now());
                          }) /
                          PROGRESS_REPORTS * 1e6;

    // Every other waiting file skipped, so that Remove finished takes 50,000 rows apart.
    for (int row = CONNECTIONS; row < queue.rowCount(); row += 2)
        queue.Finish(queue.index(row, 0).data(CTransferQueue::ID_ROLE).toULongLong(),
                     QueueState::Skipped, QStringLiteral("The target exists"));
    Drain();
    figures.m_removeFinished = TimeWithPauses([&] { queue.RemoveFinished(); });
    figures.m_nRowsLeft = queue.rowCount();
    figures.m_cancelAll = TimeWithPauses([&] { queue.CancelAll(); });
    return figures;
}

// The reference: the same texts as items of a QStandardItemModel, made before the view shows
// them (added to a shown view one row at a time, the view would lay out all rows again for
// each).
Figures PlainModel(int count) {
    Figures figures;
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setRootIsDecorated(false);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.resize(PANE_SIZE);
    view.show();
    Drain();
    const double before = ResidentMiB();
    const std::vector<QueueItem> items = Files(count);
    QStandardItemModel model(0, CTransferQueue::COLUMN_COUNT);
    figures.m_add = TimeWithPauses([&] {
        for (const QueueItem& item : items) {
            QList<QStandardItem*> row;
            for (int column = 0; column < CTransferQueue::COLUMN_COUNT; ++column)
                row << new QStandardItem(QueueCellText(item, column));
            model.appendRow(row);
        }
        view.setModel(&model);
    });
    figures.m_dGrowthMiB = ResidentMiB() - before;
    figures.m_nRows = model.rowCount();
    // The percentage as Pelko shows it, set on every report.
    CReports reports(Clock::now());
    TimeReports(figures, [&] {
        const auto [row, bytes] = reports.Next();
        QueueItem item = items[std::size_t(row)];
        item.m_state = QueueState::Moving;
        item.m_nMoved = bytes;
        model.item(row, CTransferQueue::COLUMN_PROGRESS)
            ->setText(QueueCellText(item, CTransferQueue::COLUMN_PROGRESS));
    });
    return figures;
}

int FilesFrom(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--files") == 0)
            return std::stoi(argv[i + 1]);
    }
    return 100000;
}

} // namespace

int main(int argc, char** argv) {
    // As Pelko's main() does.
    if (!ReturnFreedLargeBlocks())
        std::fprintf(stderr, "the allocator refused its thresholds\n");
    const int count = FilesFrom(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    WaitForBridge();
    std::printf("platform: %s, accessibility bridge: %s, %d files\n",
                qPrintable(QGuiApplication::platformName()), QAccessible::isActive() ? "on" : "off",
                count);
    // Fonts, glyph caches and the bridge's first look at a list, before anything counts.
    PelkoQueue(1000);
    PlainModel(1000);
    const Figures pelko = PelkoQueue(count);
    const Figures plain = PlainModel(count);
    std::printf("rows shown: Pelko %d, QStandardItemModel %d\n", pelko.m_nRows, plain.m_nRows);
    std::printf("%-20s %12s %14s %14s %18s %18s\n", "", "VmRSS growth", "add", "longest pause",
                "progress, per turn", "progress, burst");
    for (const auto& [name, figures] :
         {std::pair{"Pelko queue", pelko}, std::pair{"QStandardItemModel", plain}})
        std::printf("%-20s %8.1f MiB %12.3f s %11lld ms %15.1f us %15.2f us\n", name,
                    figures.m_dGrowthMiB, figures.m_add.m_dSeconds,
                    static_cast<long long>(figures.m_add.m_nLongestPauseMs),
                    figures.m_dProgressTurnUs, figures.m_dProgressBurstUs);
    std::printf("Pelko's items alone: %.1f MiB (%zu bytes a record and the paths)\n",
                pelko.m_dItemsMiB, sizeof(QueueItem));
    std::printf("Pelko's totals line: %.2f us a refresh\n", pelko.m_dTotalsUs);
    std::printf("Pelko's cells changed by %d progress reports: %d\n", 2 * PROGRESS_REPORTS,
                pelko.m_nCellsChanged);
    PrintTimed(qPrintable(QStringLiteral("Remove finished, %1 rows left:").arg(pelko.m_nRowsLeft)),
               pelko.m_removeFinished);
    PrintTimed("Cancel all:", pelko.m_cancelAll);
    std::printf("Pelko / QStandardItemModel: memory %.2f, add %.3f, longest pause %.3f, progress "
                "per turn %.2f\n",
                pelko.m_dGrowthMiB / plain.m_dGrowthMiB,
                pelko.m_add.m_dSeconds / plain.m_add.m_dSeconds,
                double(pelko.m_add.m_nLongestPauseMs) /
                    double(std::max<qint64>(1, plain.m_add.m_nLongestPauseMs)),
                pelko.m_dProgressTurnUs / plain.m_dProgressTurnUs);
    return 0;
}
