#pragma once

#include <QString>

// Writes a new self-signed certificate and its key into one PEM file, with the subject
// alternative names given (such as "IP:127.0.0.1"); false, with a warning, if openssl failed.
bool MakeCertificate(const QString& path, const QString& subjectAltName);
