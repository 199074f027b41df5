#pragma once

#include "platform/certificate_info.h"

using X509 = struct x509_st;

// SHA-256 of the certificate's DER form, as upper-case hex pairs joined by ':'.
QString CertificateFingerprint(X509* certificate);

// Subject, issuer, validity and fingerprint of a certificate; the problem is left to the caller.
CertificateInfo DescribeCertificate(X509* certificate);
