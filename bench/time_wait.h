#pragma once

// Every data connection on loopback leaves a socket in TIME_WAIT for a minute, and each holds a
// local port of 127.0.0.1. Past about 10,000 of them the kernel's search for a free port slows
// down, then fails (pyftpdlib's passive port: "Address already in use"); measured here with
// lftp mirroring 2,000 files: 1.0 s with 8,000 waiting, 1.5 s with 12,000, 4.7 s with 14,000.
// A bench that makes thousands of connections lets them drain before each timed operation, so
// that no client pays for the one before it.

#include <QFile>
#include <chrono>
#include <thread>

// The sockets of this machine in TIME_WAIT (state 06 of /proc/net/tcp and tcp6).
inline int SocketsInTimeWait() {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the header
        while (!file.atEnd()) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            count += fields.size() > 3 && fields[3] == "06" ? 1 : 0;
        }
    }
    return count;
}

// Waits until fewer than limit sockets are in TIME_WAIT; they end within a minute.
inline void AwaitFewerTimeWaits(int limit) {
    while (SocketsInTimeWait() >= limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
}
