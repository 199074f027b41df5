/*
 * Runs a scripted FTP server as a child process for one test and reads back what it recorded.
 * Start builds the command line from the options set beforehand, launches python3 and waits for
 * the server to print its port as the first line on standard output. The server writes its logs
 * into the scratch folder. The accessors read those logs afresh on each call, so they show
 * everything up to that moment. The destructor stops the process.
 */
#include "ftp_server_process.h"

#include <QFile>

FtpServerProcess::FtpServerProcess(double authFailedDelaySeconds)
    : m_fAuthFailedDelay(authFailedDelaySeconds) {}

FtpServerProcess::~FtpServerProcess() {
    // Asks the server to stop first and kills it only when it has not ended within five seconds;
    // the last wait collects it after a kill.
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

bool FtpServerProcess::Start(const QString& address) {
    // Debian's python3, which has pyftpdlib; another python3 may come first on PATH.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // pyftpdlib reads its own working directory on CWD; the test's may be deleted already.
    m_process.setWorkingDirectory(m_root.path());
    QStringList arguments{QStringLiteral(PELKO_TEST_SUPPORT_DIR "/ftp_server.py"),
                          QStringLiteral("--address"),
                          address,
                          QStringLiteral("--root"),
                          m_root.path(),
                          QStringLiteral("--commands"),
                          m_scratch.filePath(QStringLiteral("commands.txt")),
                          QStringLiteral("--disconnects"),
                          m_scratch.filePath(QStringLiteral("disconnects.txt")),
                          QStringLiteral("--auth-failed-delay"),
                          QString::number(m_fAuthFailedDelay)};
    // The data log is only asked for with TLS, so DataConnections is empty without it.
    if (!m_strCertificate.isEmpty()) {
        arguments << QStringLiteral("--tls-cert") << m_strCertificate
                  << QStringLiteral("--data-log") << m_scratch.filePath(QStringLiteral("data.txt"));
    }
    if (m_bRecordWire)
        arguments << QStringLiteral("--wire-log") << m_scratch.filePath(QStringLiteral("wire.bin"));
    arguments << m_extraOptions;
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!m_process.waitForStarted(10000))
        return false;
    // The first full line on standard output is the port, and each wait for it is bounded to ten
    // seconds.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    m_nPort = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
    // A line that is not a number gives 0, which reports a failed start.
    return m_nPort != 0;
}

QStringList FtpServerProcess::Commands() const {
    return FileLines(QStringLiteral("commands.txt"));
}

QStringList FtpServerProcess::DataConnections() const {
    return FileLines(QStringLiteral("data.txt"));
}

QByteArray FtpServerProcess::Wire() const {
    QFile file(m_scratch.filePath(QStringLiteral("wire.bin")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FtpServerProcess::FileLines(const QString& name) const {
    QFile file(m_scratch.filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty lines are skipped, so a trailing newline adds no entry.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int FtpServerProcess::Disconnects() const {
    QFile file(m_scratch.filePath(QStringLiteral("disconnects.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Each ended connection adds one line, so the number of newlines is the count.
    return static_cast<int>(file.readAll().count('\n'));
}
