#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// A pyftpdlib server started for one test: user "tester", password "secret", its root a fresh
// temporary folder, on a free port of 127.0.0.1 or of the loopback address given to Start.
class FtpServerProcess {
public:
    explicit FtpServerProcess(double authFailedDelaySeconds = 0.2);
    ~FtpServerProcess();

    bool Start(const QString& address = QStringLiteral("127.0.0.1"));
    quint16 Port() const { return m_nPort; }
    QString Root() const { return m_root.path(); }
    // Every command line the server has received so far, in order.
    QStringList Commands() const;
    // How many control connections have ended so far.
    int Disconnects() const;

private:
    QTemporaryDir m_root;
    QTemporaryDir m_scratch;
    QProcess m_process;
    quint16 m_nPort = 0;
    double m_fAuthFailedDelay;
};
