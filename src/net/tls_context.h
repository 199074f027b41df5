#pragma once

#include <memory>

using SSL_CTX = struct ssl_ctx_st;

// The client settings that every TLS connection of a session shares: the system's trust store,
// no renegotiation, partial writes for the socket's send queue.
class CTlsContext {
public:
    // Null when OpenSSL cannot make one (out of memory).
    static std::unique_ptr<CTlsContext> Create();
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    SSL_CTX* Handle() const { return m_pContext; }

private:
    explicit CTlsContext(SSL_CTX* context) : m_pContext(context) {}
    SSL_CTX* const m_pContext;
};
