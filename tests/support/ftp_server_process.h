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

    // Explicit FTP over TLS with the certificate and key of certificateFile; before Start.
    void UseTls(const QString& certificateFile) { m_strCertificate = certificateFile; }
    // Clients reach the server only through a recording relay at 127.0.0.2, on Port(); its
    // passive data connections pass through the relay too. Before Start.
    void RecordWire() { m_bRecordWire = true; }
    // More options of ftp_server.py, such as "--no-close-notify"; before Start.
    void AddOptions(const QStringList& options) { m_extraOptions << options; }
    bool Start(const QString& address = QStringLiteral("127.0.0.1"));
    quint16 Port() const { return m_nPort; }
    QString Root() const { return m_root.path(); }
    // Every command line the server has received so far, in order.
    QStringList Commands() const;
    // How many control connections have ended so far.
    int Disconnects() const;
    // One line per protected data connection that has closed:
    // "reused=<0|1> close_notify=<0|1>".
    QStringList DataConnections() const;
    // Every byte the relay has carried so far, both ways.
    QByteArray Wire() const;

private:
    QStringList FileLines(const QString& name) const;

    QTemporaryDir m_root;
    QTemporaryDir m_scratch;
    QProcess m_process;
    quint16 m_nPort = 0;
    QString m_strCertificate;
    bool m_bRecordWire = false;
    QStringList m_extraOptions;
    double m_fAuthFailedDelay;
};
