#pragma once

#include <QString>

// Writes a new self-signed certificate and its key into one PEM file, with the subject
// alternative names given (such as "IP:127.0.0.1"); false, with a warning, if openssl failed.
bool MakeCertificate(const QString& path, const QString& subjectAltName);

// The SHA-256 fingerprint of the certificate in a PEM file as openssl prints it: upper-case hex
// pairs joined by ':'; empty, with a warning, if openssl failed.
QString PemFingerprint(const QString& path);
