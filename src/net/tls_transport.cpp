#include "tls_transport.h"

#include "net/peer_certificate.h"
#include "net/tls_context.h"
#include "platform/certificate_info.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace {

bool IsAddressLiteral(const std::string& host) {
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

int ClampedLength(std::size_t length) {
    return length > INT_MAX ? INT_MAX : static_cast<int>(length);
}

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

} // namespace

std::unique_ptr<CTlsTransport> CTlsTransport::ForServer(const CTlsContext& context,
                                                        const std::string& host) {
    SSL* ssl = SSL_new(context.Handle());
    if (!ssl)
        return nullptr;
    std::unique_ptr<CTlsTransport> transport(new CTlsTransport(ssl));
    const bool literal = IsAddressLiteral(host);
    if (!literal)
        transport->m_strServerName = host;
    const bool checked = literal
                             ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1
                             : SSL_set1_host(ssl, host.c_str()) == 1 &&
                                   SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    return checked ? std::move(transport) : nullptr;
}

std::unique_ptr<CTlsTransport> CTlsTransport::ForData(const CTlsContext& context,
                                                      const CTlsTransport& control) {
    SSL* ssl = SSL_new(context.Handle());
    if (!ssl)
        return nullptr;
    std::unique_ptr<CTlsTransport> transport(new CTlsTransport(ssl));
    transport->m_strExpectedFingerprint = control.PeerFingerprint();
    // A server that picks its certificate by name must pick the control connection's one.
    if (!control.m_strServerName.empty() &&
        SSL_set_tlsext_host_name(ssl, control.m_strServerName.c_str()) != 1)
        return nullptr;
    if (SSL_SESSION* session = SSL_get1_session(control.m_pSsl)) {
        SSL_set_session(ssl, session);
        SSL_SESSION_free(session);
    }
    return transport;
}

CTlsTransport::~CTlsTransport() {
    SSL_free(m_pSsl);
}

CTlsTransport::Step CTlsTransport::Handshake(int fd) {
    if (!m_bAttached) {
        if (SSL_set_fd(m_pSsl, fd) != 1) {
            Fail("TLS could not be set up");
            return Step::Failed;
        }
        m_bAttached = true;
    }
    ERR_clear_error();
    const int result = SSL_connect(m_pSsl);
    if (result == 1) {
        // A data connection that starts a session of its own must at least lead to the server
        // that the user accepted on the control connection.
        if (!m_strExpectedFingerprint.isEmpty() && !SessionReused() &&
            PeerFingerprint() != m_strExpectedFingerprint) {
            m_strError = QStringLiteral("the data connection's certificate is not the control "
                                        "connection's");
            m_bBroken = true;
            return Step::Failed;
        }
        return Step::Done;
    }
    switch (SSL_get_error(m_pSsl, result)) {
    case SSL_ERROR_WANT_READ:
        return Step::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Step::WantWrite;
    default:
        Fail("the server broke off the handshake");
        return Step::Failed;
    }
}

ssize_t CTlsTransport::Receive(int, char* buffer, std::size_t length) {
    // Taken record by record until the block is full or the socket has no more: what OpenSSL
    // has decrypted must not wait in its buffer for readiness that will not come.
    std::size_t done = 0;
    while (done < length && !m_bEnded) {
        ERR_clear_error();
        const int count = SSL_read(m_pSsl, buffer + done, ClampedLength(length - done));
        if (count <= 0)
            return ReadFailure(count, static_cast<ssize_t>(done));
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

ssize_t CTlsTransport::Send(int, const char* buffer, std::size_t length) {
    // Partial writes end after every record: records are written until the block is out or
    // the socket is full, so that a short count means what it means for TCP. A retry after a
    // short count starts where this stopped, with the arguments OpenSSL expects.
    std::size_t done = 0;
    while (done < length) {
        ERR_clear_error();
        const int count = SSL_write(m_pSsl, buffer + done, ClampedLength(length - done));
        if (count <= 0)
            return done > 0 ? static_cast<ssize_t>(done) : WriteFailure(count);
        done += static_cast<std::size_t>(count);
    }
    return static_cast<ssize_t>(done);
}

ssize_t CTlsTransport::Peek(int fd) {
    if (SSL_pending(m_pSsl) > 0)
        return 1;
    if (m_bEnded)
        return 0;
    return CSocketTransport::Peek(fd);
}

int CTlsTransport::EndStream(int) {
    if (m_bBroken || !m_bAttached || !SSL_is_init_finished(m_pSsl))
        return 1;
    ERR_clear_error();
    const int result = SSL_shutdown(m_pSsl);
    if (result >= 0)
        return 1; // our close_notify is out; the peer's is not waited for
    switch (SSL_get_error(m_pSsl, result)) {
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_READ:
        return 0;
    default:
        Fail("close_notify could not be sent");
        return -1;
    }
}

ssize_t CTlsTransport::ReadFailure(int result, ssize_t done) {
    const int savedErrno = errno;
    const int error = SSL_get_error(m_pSsl, result);
    if (error == SSL_ERROR_ZERO_RETURN) {
        m_bEnded = true;
        return done;
    }
    // Many FTP servers end a data connection without close_notify: an end all the same, but
    // one that the caller can report as possibly cut short.
    const bool cutShort = (error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) ==
                                                         SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
                          (error == SSL_ERROR_SYSCALL && savedErrno == 0 && ERR_peek_error() == 0);
    if (cutShort) {
        ERR_clear_error();
        m_bEnded = true;
        m_bCutShort = true;
        m_bBroken = true; // OpenSSL takes no close_notify after this
        return done;
    }
    if (done > 0)
        return done; // the failure shows again at the next call
    switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
        errno = EAGAIN;
        return -1;
    default:
        errno = savedErrno;
        Fail("the TLS connection failed");
        errno = savedErrno != 0 && savedErrno != EAGAIN ? savedErrno : EPROTO;
        return -1;
    }
}

ssize_t CTlsTransport::WriteFailure(int result) {
    const int savedErrno = errno;
    const int error = SSL_get_error(m_pSsl, result);
    if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
        errno = EAGAIN;
        return -1;
    }
    errno = savedErrno;
    Fail("the connection was cut");
    errno = savedErrno != 0 && savedErrno != EAGAIN ? savedErrno : EPIPE;
    return -1;
}

void CTlsTransport::Fail(const char* what) {
    const int savedErrno = errno;
    m_bBroken = true;
    const char* reason = ERR_reason_error_string(ERR_get_error());
    if (reason)
        m_strError = QString::fromLatin1(reason);
    else if (savedErrno != 0)
        m_strError = QString::fromLocal8Bit(std::strerror(savedErrno));
    else
        m_strError = QString::fromLatin1(what);
    ERR_clear_error();
}

QString CTlsTransport::Version() const {
    return QString::fromLatin1(SSL_get_version(m_pSsl));
}

QString CTlsTransport::Cipher() const {
    return QString::fromLatin1(SSL_get_cipher_name(m_pSsl));
}

bool CTlsTransport::SessionReused() const {
    return SSL_session_reused(m_pSsl) == 1;
}

std::optional<CertificateInfo> CTlsTransport::UnverifiedCertificate() const {
    const long result = SSL_get_verify_result(m_pSsl);
    const X509Pointer certificate(SSL_get1_peer_certificate(m_pSsl), &X509_free);
    if (result == X509_V_OK && certificate)
        return std::nullopt;
    CertificateInfo info;
    if (certificate)
        info = DescribeCertificate(certificate.get());
    info.m_strProblem = certificate ? QString::fromLatin1(X509_verify_cert_error_string(result))
                                    : QStringLiteral("the server sent no certificate");
    return info;
}

QString CTlsTransport::PeerFingerprint() const {
    const X509Pointer certificate(SSL_get1_peer_certificate(m_pSsl), &X509_free);
    return CertificateFingerprint(certificate.get());
}
