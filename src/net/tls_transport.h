#pragma once

#include "net/socket_transport.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>

class CTlsContext;
struct CertificateInfo;
using SSL = struct ssl_st;

// The client end of a TLS connection over a non-blocking socket. The handshake is driven step
// by step by the socket's readiness; afterwards it carries the bytes as TCP would.
class CTlsTransport : public CSocketTransport {
public:
    enum class Step { Done, WantRead, WantWrite, Failed };

    // The control connection: the certificate is checked against host, a name or an address.
    static std::unique_ptr<CTlsTransport> ForServer(const CTlsContext& context,
                                                    const std::string& host);
    // A data connection of the session whose control connection is control: it resumes that
    // TLS session, and a server that does not resume must show the same certificate.
    static std::unique_ptr<CTlsTransport> ForData(const CTlsContext& context,
                                                  const CTlsTransport& control);
    ~CTlsTransport() override;
    CTlsTransport(const CTlsTransport&) = delete;
    CTlsTransport& operator=(const CTlsTransport&) = delete;

    Step Handshake(int fd);

    ssize_t Receive(int fd, char* buffer, std::size_t length) override;
    ssize_t Send(int fd, const char* buffer, std::size_t length) override;
    ssize_t Peek(int fd) override;
    bool ReachedEnd() const override { return m_bEnded; }
    // The peer closed TCP without close_notify: what came may have been cut short.
    bool EndedWithoutCloseNotify() const { return m_bCutShort; }
    int EndStream(int fd) override;

    // Why the handshake or the connection failed, in OpenSSL's words.
    const QString& Error() const { return m_strError; }
    // "TLSv1.3" and "TLS_AES_256_GCM_SHA384", once the handshake is done.
    QString Version() const;
    QString Cipher() const;
    bool SessionReused() const;
    // Null when the trust store and the host name vouch for the server's certificate; else
    // the certificate, with the reason it was not accepted.
    std::optional<CertificateInfo> UnverifiedCertificate() const;
    QString PeerFingerprint() const;

private:
    explicit CTlsTransport(SSL* ssl) : m_pSsl(ssl) {}
    // A read that stopped: the count read before it, or 0 at the end, or -1 with errno set.
    ssize_t ReadFailure(int result, ssize_t done);
    // A write that wrote nothing: EAGAIN while the socket is full, else the connection failed.
    ssize_t WriteFailure(int result);
    void Fail(const char* what);

    SSL* const m_pSsl;
    std::string m_strServerName; // for SNI, empty for an address
    QString m_strExpectedFingerprint;
    QString m_strError;
    bool m_bAttached = false;
    bool m_bEnded = false;
    bool m_bCutShort = false;
    bool m_bBroken = false; // a fatal error: no close_notify may follow
};
