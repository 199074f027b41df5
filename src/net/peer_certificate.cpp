/*
 * Turns an OpenSSL certificate into display text. Names and validity times are printed into memory
 * BIOs and copied out as UTF-8, and the fingerprint is a SHA-256 digest rendered as hex. Each
 * helper returns an empty string when printing fails, so DescribeCertificate still fills every
 * field it can.
 */
#include "peer_certificate.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace {

using BioPointer = std::unique_ptr<BIO, decltype(&BIO_free)>;

QString BioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // A memory BIO's data is not zero-terminated, so the returned length bounds the copy.
    return length > 0 ? QString::fromUtf8(data, static_cast<qsizetype>(length)) : QString();
}

QString NameText(const X509_NAME* name) {
    const BioPointer bio(BIO_new(BIO_s_mem()), &BIO_free);
    // RFC 2253 form with the escape-high-bytes flag cleared, so multibyte characters come out as
    // UTF-8 instead of escapes.
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    return BioText(bio.get());
}

QString TimeText(const ASN1_TIME* time) {
    const BioPointer bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || !time || ASN1_TIME_print(bio.get(), time) != 1)
        return {};
    return BioText(bio.get());
}

} // namespace

QString CertificateFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length));
    // For example, digest bytes 0xab 0x01 become "AB:01".
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

CertificateInfo DescribeCertificate(X509* certificate) {
    CertificateInfo info;
    info.m_strSubject = NameText(X509_get_subject_name(certificate));
    info.m_strIssuer = NameText(X509_get_issuer_name(certificate));
    info.m_strValidFrom = TimeText(X509_get0_notBefore(certificate));
    info.m_strValidUntil = TimeText(X509_get0_notAfter(certificate));
    info.m_strFingerprint = CertificateFingerprint(certificate);
    return info;
}
