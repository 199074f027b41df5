/*
 * Stores the window geometry and the splitter state as Qt's opaque byte arrays under two keys, and
 * reads them back.
 */
#include "window_state.h"

#include "platform/settings.h"

#include <QMainWindow>
#include <QSplitter>

namespace {

const QString GEOMETRY_KEY = QStringLiteral("Window/Geometry");
const QString SPLITTER_KEY = QStringLiteral("Window/Splitter");

} // namespace

void SaveWindowState(const QMainWindow& frame, const QSplitter& splitter) {
    CSettings settings;
    settings.setValue(GEOMETRY_KEY, frame.saveGeometry());
    settings.setValue(SPLITTER_KEY, splitter.saveState());
}

bool RestoreWindowState(QMainWindow& frame, QSplitter& splitter) {
    const CSettings settings;
    splitter.restoreState(settings.value(SPLITTER_KEY).toByteArray());
    // The splitter is restored in every case. Only the geometry's result is returned, and the
    // frame uses it to choose between showing normally and showing maximized.
    return frame.restoreGeometry(settings.value(GEOMETRY_KEY).toByteArray());
}
