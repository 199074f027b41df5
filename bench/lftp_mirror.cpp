#include "lftp_mirror.h"

#include <QProcess>
#include <QStringList>

namespace {

// A folder of 2,000 files on one connection takes seconds; a stuck lftp fails the row.
constexpr int TIMEOUT_MS = 600000;

QString Quoted(const std::string& text) {
    return QLatin1Char('"') + QString::fromStdString(text) + QLatin1Char('"');
}

QString Script(const FtpSite& site, bool retrieve, const std::string& source,
               const std::string& target, int parallel) {
    // Each setting keeps lftp to what Pelko does: passive data connections, no TLS where the
    // server offers none, a failed operation not tried again, every file moved whole (mirror
    // resumes only with --continue, and the target is new, so nothing is skipped).
    return QStringList{QStringLiteral("set cmd:fail-exit yes"),
                       QStringLiteral("set ftp:passive-mode on"),
                       QStringLiteral("set net:max-retries 1"),
                       QStringLiteral("set ftp:ssl-allow no"),
                       QStringLiteral("open -u %1,%2 -p %3 %4")
                           .arg(Quoted(site.m_strUser), Quoted(site.m_strPassword))
                           .arg(site.m_nPort)
                           .arg(QString::fromStdString(site.m_strHost)),
                       QStringLiteral("mirror %1-P %2 %3 %4")
                           .arg(retrieve ? QString() : QStringLiteral("-R "))
                           .arg(parallel)
                           .arg(Quoted(source), Quoted(target))}
        .join(QStringLiteral("; "));
}

} // namespace

Failure LftpMirror(const FtpSite& site, bool retrieve, const std::string& source,
                   const std::string& target, int parallel) {
    QProcess lftp;
    lftp.setProcessChannelMode(QProcess::MergedChannels);
    lftp.start(QStringLiteral("lftp"),
               {QStringLiteral("-c"), Script(site, retrieve, source, target, parallel)});
    if (!lftp.waitForStarted())
        return std::string("lftp did not start (scripts/bench installs it)");
    if (!lftp.waitForFinished(TIMEOUT_MS)) {
        lftp.kill();
        lftp.waitForFinished();
        return std::string("lftp did not finish in time");
    }
    if (lftp.exitStatus() != QProcess::NormalExit || lftp.exitCode() != 0)
        return "lftp ended with " + std::to_string(lftp.exitCode()) + ": " +
               lftp.readAll().trimmed().toStdString();
    return std::nullopt;
}
