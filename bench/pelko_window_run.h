#pragma once

// What the benches that time Pelko's window against servers share: where the window runs and
// keeps its settings, and whether a table has a failed cell.

#include <QAccessible>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

// Before the application is made: Pelko's settings and key file go to settings, not the user's
// own folders, and the window runs on the display's own platform plugin where there is one (as
// users see it), offscreen otherwise. False, with a message, if the folder cannot be used.
inline bool PrepareForPelkoWindow(const QTemporaryDir& settings) {
    const QByteArray path = settings.path().toLocal8Bit();
    if (!settings.isValid() || !qputenv("XDG_CONFIG_HOME", path + "/config") ||
        !qputenv("XDG_DATA_HOME", path + "/data")) {
        std::fprintf(stderr, "could not make a settings folder\n");
        return false;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}

// Where Pelko's window runs: the platform plugin, and whether the accessibility bridge is on.
inline std::string PelkoPlatform() {
    return "Pelko's window on the " + QGuiApplication::platformName().toStdString() +
           " platform plugin, accessibility bridge " + (QAccessible::isActive() ? "on" : "off");
}

// Whether any cell of cells[row][column] holds a failure (m_failure).
template <class Cell> bool AnyFailed(const std::vector<std::vector<Cell>>& cells) {
    for (const auto& row : cells)
        for (const Cell& cell : row)
            if (cell.m_failure)
                return true;
    return false;
}
