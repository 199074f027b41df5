#pragma once

#include "session/main_view.h"

#include <QListWidget>
#include <QStringList>

// The lines that begin with the prefix, in order.
inline QStringList Matching(const QStringList& lines, const QString& prefix) {
    QStringList found;
    for (const QString& line : lines) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

// The lines of the view's log, oldest first.
inline QStringList LogLines(const CMainView* view) {
    QStringList lines;
    for (int row = 0; row < view->m_pLog->count(); ++row)
        lines << view->m_pLog->item(row)->text();
    return lines;
}
