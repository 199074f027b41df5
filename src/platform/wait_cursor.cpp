/*
 * Sets the wait cursor while an instance lives, only when the running application is a GUI
 * application.
 */
#include "wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

// qobject_cast gives null for a plain QCoreApplication, so m_bShown is false and neither the
// constructor nor the destructor touches the cursor.
CWaitCursor::CWaitCursor()
    : m_bShown(qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (m_bShown)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

CWaitCursor::~CWaitCursor() {
    if (m_bShown)
        QGuiApplication::restoreOverrideCursor();
}
