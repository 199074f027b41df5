/*
 * Makes test TLS material with the openssl command. MakeCertificate creates a fresh prime256v1 EC
 * key and a self-signed certificate valid for 2 days in path.key and path.crt, then writes the
 * certificate followed by the key into one PEM file at path. PemFingerprint asks openssl for a
 * certificate's SHA-256 fingerprint and keeps the text after '='.
 */
#include "test_certificate.h"

#include <QFile>
#include <QProcess>
#include <QtDebug>

bool MakeCertificate(const QString& path, const QString& subjectAltName) {
    const QString key = path + QStringLiteral(".key");
    const QString certificate = path + QStringLiteral(".crt");
    QProcess openssl;
    // Merged channels make the warning on failure include openssl's error messages.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                   "-nodes", "-days", "2", "-subj", "/CN=Pelko test server", "-addext",
                   "subjectAltName=" + subjectAltName, "-keyout", key, "-out", certificate});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << "openssl failed:" << openssl.readAll();
        return false;
    }
    QFile pem(path);
    QFile keyFile(key);
    QFile certificateFile(certificate);
    return pem.open(QIODevice::WriteOnly) && keyFile.open(QIODevice::ReadOnly) &&
           certificateFile.open(QIODevice::ReadOnly) && pem.write(certificateFile.readAll()) > 0 &&
           pem.write(keyFile.readAll()) > 0;
}

QString PemFingerprint(const QString& path) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"x509", "-in", path, "-noout", "-fingerprint", "-sha256"});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        qWarning() << "openssl failed:" << openssl.readAllStandardError();
        return {};
    }
    // "sha256 Fingerprint=AB:CD:..."
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // If no '=' is found, indexOf gives -1 and mid(0) returns the whole line.
    return line.mid(line.indexOf(QLatin1Char('=')) + 1);
}
