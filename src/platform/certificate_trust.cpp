/*
 * Stores, per server, the fingerprint of a certificate the user chose to trust, in one settings
 * group keyed by the lowercased server name, and decides whether a certificate is taken.
 */
#include "certificate_trust.h"

#include "platform/settings.h"

namespace {

const QString GROUP = QStringLiteral("TrustedCertificates");

// Settings keys treat '/' and '\' as group separators; a server's name never needs them.
QString ServerKey(const QString& server) {
    // Lowercased so that "Example.org:443" and "example.org:443" share the single entry
    // "TrustedCertificates/example.org:443".
    QString key = server.toLower();
    key.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return GROUP + QLatin1Char('/') + key;
}

} // namespace

QString TrustedFingerprint(const QString& server) {
    return CSettings().value(ServerKey(server)).toString();
}

void TrustFingerprint(const QString& server, const QString& fingerprint) {
    CSettings().setValue(ServerKey(server), fingerprint);
}

bool IsCertificateAccepted(const std::optional<CertificateInfo>& unverified,
                           const QString& trusted) {
    // An empty fingerprint never matches, so the empty value that TrustedFingerprint gives when
    // nothing is stored accepts nothing.
    return !unverified ||
           (!unverified->m_strFingerprint.isEmpty() && unverified->m_strFingerprint == trusted);
}
