#include "transfer_contender.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// Active mode as PORT (no EPRT), passive mode as PASV (no EPSV): the same commands the plain
// loop sends, so the two rows compare one data path.
QStringList ModeArguments(const FtpSite& site, DataMode mode) {
    if (mode == DataMode::Active)
        return {QStringLiteral("-P"), QString::fromStdString(site.m_strHost),
                QStringLiteral("--disable-eprt")};
    return {QStringLiteral("--ftp-pasv"), QStringLiteral("--disable-epsv")};
}

// Explicit FTP over TLS on the control and the data connections (AUTH TLS, PROT P), the
// self-signed certificate accepted unchecked. curl 7.87 and 7.88 never start TLS on an active
// data connection and wait for the server to give up; ten seconds without a byte end that.
QStringList TlsArguments(const FtpSite& site) {
    if (!site.m_bTls)
        return {};
    return {QStringLiteral("--ssl-reqd"),    QStringLiteral("-k"),
            QStringLiteral("--speed-limit"), QStringLiteral("1"),
            QStringLiteral("--speed-time"),  QStringLiteral("10")};
}

QString Url(const FtpSite& site, const std::string& path) {
    return QStringLiteral("ftp://%1:%2@%3:%4/%5")
        .arg(QString::fromStdString(site.m_strUser), QString::fromStdString(site.m_strPassword),
             QString::fromStdString(site.m_strHost), QString::number(site.m_nPort),
             QString::fromStdString(path));
}

// Runs curl without any curlrc, silent but for errors, which go to our stderr.
Failure RunCurl(const FtpSite& site, DataMode mode, const QStringList& arguments) {
    const QStringList all = QStringList{QStringLiteral("-q"), QStringLiteral("-sS")} +
                            ModeArguments(site, mode) + TlsArguments(site) + arguments;
    const int exitCode = QProcess::execute(QStringLiteral("curl"), all);
    if (exitCode == -2)
        return std::string("curl could not be started");
    if (exitCode != 0)
        return "curl exited with " + std::to_string(exitCode);
    return std::nullopt;
}

} // namespace

Contender CurlContender(const FtpSite& site, const std::string& scratchFolder) {
    Contender contender;
    contender.m_strName = ContenderName("curl", site);
    contender.m_retrieve = [site](const std::string& remoteName, const std::string& localPath,
                                  DataMode mode) {
        return RunCurl(
            site, mode,
            {QStringLiteral("-o"), QString::fromStdString(localPath), Url(site, remoteName)});
    };
    contender.m_send = [site](const std::string& localPath, const std::string& remoteName,
                              DataMode mode) {
        return RunCurl(
            site, mode,
            {QStringLiteral("-T"), QString::fromStdString(localPath), Url(site, remoteName)});
    };
    const QString listingPath = QString::fromStdString(scratchFolder + "/curl-listing.txt");
    contender.m_list = [site, listingPath](const std::string& remoteFolder, DataMode mode,
                                           std::size_t& entries) -> Failure {
        QFile::remove(listingPath);
        if (auto failure = RunCurl(
                site, mode, {QStringLiteral("-o"), listingPath, Url(site, remoteFolder + "/")}))
            return failure;
        QFile file(listingPath);
        if (!file.open(QIODevice::ReadOnly))
            return "cannot read " + listingPath.toStdString();
        entries = CountLines(file.readAll().toStdString());
        return std::nullopt;
    };
    return contender;
}
