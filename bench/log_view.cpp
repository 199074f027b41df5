// Times adding lines to Pelko's log (CMainView::AddLog in a shown window) at 1,000 and at
// 100,000 rows, one line per event-loop turn and in one burst, against a plain QListWidget
// that adds an item and scrolls to it (the log as it was), measured in the same run.

#include "accessibility_bridge.h"
#include "bench_timing.h"

#include "session/main_view.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

const char* const USAGE =
    "Usage: bench_log_view\n"
    "Run it on the real platform plugin, without and with the accessibility bridge:\n"
    "  xvfb-run -a build/bench/bench_log_view\n"
    "  xvfb-run -a dbus-run-session -- sh -c 'dbus-send --session --print-reply \\\n"
    "      --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null &&\n"
    "      QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 build/bench/bench_log_view'\n"
    "The bridge (Qt's AT-SPI bridge) needs a D-Bus session and the accessibility bus, which Qt\n"
    "only joins once it runs (the dbus-send starts it): Debian's dbus-daemon, dbus-bin,\n"
    "dbus-user-session and at-spi2-core; only this benchmark needs them.\n";

constexpr int SMALL = 1000;
constexpr int LARGE = 100000;
constexpr int BURST = 10000;
constexpr int WINDOW_WIDTH = 1000;
constexpr int WINDOW_HEIGHT = 700;

QString Line(int number) {
    return QStringLiteral("226-Transfer of file%1.dat complete: 123456789 bytes").arg(number);
}

void Drain() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// A shown log, filled with its first rows, and how a line is added to it.
struct ShownLog {
    std::unique_ptr<QWidget> window;
    std::function<void(const QString&)> add;
};
using MakeLog = std::function<ShownLog(int rows)>;

// Pelko's window with its log.
ShownLog PelkoLog(int rows) {
    auto view = std::make_unique<CMainView>();
    view->resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    view->show();
    for (int i = 0; i < rows; ++i)
        view->AddLog(Line(i));
    Drain();
    CMainView* shown = view.get();
    return {std::move(view), [shown](const QString& line) { shown->AddLog(line); }};
}

// The reference: one item per line, scrolled to, in a list as large as Pelko's log.
ShownLog PlainList(int rows, QSize size) {
    auto list = std::make_unique<QListWidget>();
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->resize(size);
    list->show();
    QStringList lines;
    for (int i = 0; i < rows; ++i)
        lines << Line(i);
    list->addItems(lines);
    list->scrollToBottom();
    Drain();
    QListWidget* shown = list.get();
    return {std::move(list), [shown](const QString& line) {
                auto* item = new QListWidgetItem(line, shown);
                shown->scrollToItem(item, QAbstractItemView::PositionAtTop);
            }};
}

// Seconds per line added with the event loop run after each line: what lines that come one
// by one, with the window painted in between, cost.
double PerTurn(const MakeLog& make, int rows, int lines) {
    const ShownLog log = make(rows);
    return Seconds([&] {
               for (int i = 0; i < lines; ++i) {
                   log.add(Line(rows + i));
                   Drain();
               }
           }) /
           lines;
}

// Seconds per line of lines added in one turn, until the window has shown them.
double PerBurstLine(const MakeLog& make, int rows, int lines) {
    const ShownLog log = make(rows);
    return Seconds([&] {
               for (int i = 0; i < lines; ++i)
                   log.add(Line(rows + i));
               Drain();
           }) /
           lines;
}

struct Figures {
    double small = 0;
    double large = 0;
};

void Report(const char* what, const Figures& pelko, const Figures& plain) {
    std::printf("%s\n", what);
    std::printf("  %-12s %10s %10s %14s\n", "", "1k rows", "100k rows", "100k / 1k");
    std::printf("  %-12s %8.1f us %8.1f us %14.2f\n", "Pelko log", pelko.small * 1e6,
                pelko.large * 1e6, pelko.large / pelko.small);
    std::printf("  %-12s %8.1f us %8.1f us %14.2f\n", "QListWidget", plain.small * 1e6,
                plain.large * 1e6, plain.large / plain.small);
    std::printf("  Pelko / QListWidget:  %.3f at 1k rows, %.4f at 100k rows\n",
                pelko.small / plain.small, pelko.large / plain.large);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    QApplication app(argc, argv);
    WaitForBridge();
    const QSize logSize = PelkoLog(0).window->findChild<QWidget*>(QStringLiteral("1000"))->size();
    std::printf("platform: %s, accessibility bridge: %s, log %dx%d\n",
                qPrintable(QGuiApplication::platformName()), QAccessible::isActive() ? "on" : "off",
                logSize.width(), logSize.height());
    if (!qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") &&
        !QAccessible::isActive())
        std::fputs("The bridge was asked for but is off: is the accessibility bus running?\n",
                   stderr);

    // Every figure starts from a fresh window. The plain list's cost grows with its rows, so it
    // adds fewer lines at 100k rows, to end in reasonable time.
    const MakeLog pelko = PelkoLog;
    const MakeLog plain = [logSize](int rows) { return PlainList(rows, logSize); };
    // Fonts, glyph caches and the bridge's first look at each widget, before anything counts.
    PerTurn(pelko, SMALL, 200);
    PerTurn(plain, SMALL, 200);
    const Figures pelkoTurn{PerTurn(pelko, SMALL, 2000), PerTurn(pelko, LARGE, 2000)};
    const Figures plainTurn{PerTurn(plain, SMALL, 2000), PerTurn(plain, LARGE, 200)};
    Report("one line per event-loop turn, per line:", pelkoTurn, plainTurn);
    const Figures pelkoBurst{PerBurstLine(pelko, SMALL, BURST), PerBurstLine(pelko, LARGE, BURST)};
    const Figures plainBurst{PerBurstLine(plain, SMALL, BURST), PerBurstLine(plain, LARGE, 500)};
    Report("10,000 lines in one turn (500 for QListWidget at 100k), per line:", pelkoBurst,
           plainBurst);
    return 0;
}
