#pragma once

#include "session/log_view.h"
#include "session/main_view.h"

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

// The lines of the view's log, oldest first: every line added so far, shown yet or not.
inline QStringList LogLines(const CMainView* view) {
    return view->m_pLog->Lines();
}
