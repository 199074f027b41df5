#pragma once

#include <QString>

// What a user needs to decide whether to trust a server's certificate that the system's trust
// store did not vouch for.
struct CertificateInfo {
    QString m_strSubject;
    QString m_strIssuer;
    QString m_strValidFrom;  // as OpenSSL prints it, e.g. "Dec 15 22:00:00 2026 GMT"
    QString m_strValidUntil;
    QString m_strFingerprint; // SHA-256, upper-case hex pairs joined by ':'
    QString m_strProblem;     // why the check failed, e.g. "self-signed certificate"
    // A different certificate was trusted for this server before.
    bool m_bChanged = false;
};
