#include "tls_context.h"

#include <csignal>
#include <openssl/ssl.h>

std::unique_ptr<CTlsContext> CTlsContext::Create() {
    // OpenSSL writes with write(), which raises SIGPIPE on a connection the peer has reset; the
    // sockets report that as an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    // The certificate is judged after the handshake, so that the user can be asked about one
    // that the trust store does not vouch for; nothing is sent to the server before that.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    return std::unique_ptr<CTlsContext>(new CTlsContext(context));
}

CTlsContext::~CTlsContext() {
    SSL_CTX_free(m_pContext);
}
