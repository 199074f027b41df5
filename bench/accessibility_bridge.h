#pragma once

#include <QAccessible>
#include <QCoreApplication>
#include <QElapsedTimer>

// Where QT_LINUX_ACCESSIBILITY_ALWAYS_ON asks for the accessibility bridge, waits up to five
// seconds for Qt to turn it on (it does once it has reached the accessibility bus), so that
// every figure is taken with it.
inline void WaitForBridge() {
    if (qEnvironmentVariableIsEmpty("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"))
        return;
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
