// Lists a directory of 100,000 files through RefreshLocalList and prints the time against
// `ls -f` of the same directory, measured in the same run.

#include "bench_timing.h"

#include "session/main_view.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int FILES = 100000;

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // Files are created empty. A failed open is skipped silently, so the row count can come out
    // lower than FILES.
    for (int i = 0; i < FILES; ++i) {
        const QByteArray path =
            QFile::encodeName(dir.filePath(QStringLiteral("file-%1.dat").arg(i)));
        const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }

    // ls -f skips sorting and its output goes to the null device, so this figure covers reading
    // the folder plus starting the process.
    const double lsSeconds = Seconds([&] {
        QProcess ls;
        ls.setStandardOutputFile(QProcess::nullDevice());
        ls.start(QStringLiteral("ls"), {QStringLiteral("-f"), dir.path()});
        ls.waitForFinished(-1);
    });

    CMainView view;
    view.m_strLocalDir = dir.path();
    const double listSeconds = Seconds([&] { view.RefreshLocalList(); });
    // The second call refreshes a list that is already filled.
    const double againSeconds = Seconds([&] { view.RefreshLocalList(); });

    std::printf("rows: %d\n", view.m_pLocalItems->rowCount());
    std::printf("RefreshLocalList: %.3f s (again: %.3f s)\n", listSeconds, againSeconds);
    std::printf("ls -f:            %.3f s\n", lsSeconds);
    // A ratio above 1 means RefreshLocalList took longer than ls.
    std::printf("ratio:            %.2f\n", listSeconds / lsSeconds);
    return 0;
}
