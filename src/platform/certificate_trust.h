#pragma once

#include <QString>

// Certificates the user chose to trust although the system's trust store did not vouch for
// them: one SHA-256 fingerprint per server, "host:port", kept in the settings.

// The fingerprint trusted for the server, or empty.
QString TrustedFingerprint(const QString& server);
void TrustFingerprint(const QString& server, const QString& fingerprint);
