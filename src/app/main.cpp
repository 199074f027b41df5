#include "app/main_frame.h"
#include "app/memory_policy.h"

#include <QApplication>

int main(int argc, char** argv) {
    // Without it a large listing only keeps more memory after it has gone.
    (void)ReturnFreedLargeBlocks();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Pelko"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
    QApplication::setDesktopFileName(QStringLiteral("pelko"));
    CMainFrame frame;
    frame.Show();
    return QApplication::exec();
}
