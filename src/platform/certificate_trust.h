#pragma once

#include "platform/certificate_info.h"

#include <QString>
#include <optional>

// Certificates the user chose to trust although the system's trust store did not vouch for
// them: one SHA-256 fingerprint per server, "host:port", kept in the settings.

// The fingerprint trusted for the server, or empty.
QString TrustedFingerprint(const QString& server);
void TrustFingerprint(const QString& server, const QString& fingerprint);

// Whether a server's certificate is taken: unverified is null where the trust store and the
// host name vouch for it; else its fingerprint must be the one trusted for the server.
bool IsCertificateAccepted(const std::optional<CertificateInfo>& unverified,
                           const QString& trusted);
