/*
 * Builds the client context that demands a verified server certificate, then runs the handshake on
 * a socket that is already connected. The expected name or address is set on the session before
 * connecting, so a mismatch fails inside the handshake. Failures print one line and return null
 * after freeing what was made.
 */
#include "relay/net/tls.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>

namespace relay {

std::string ssl_err() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "(no openssl error queued)";
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    return text;
}

namespace {
void fail(const char* step) {
    std::fprintf(stderr, "tls: %s: %s\n", step, ssl_err().c_str());
}

bool is_ip_literal(const std::string& name) {
    unsigned char buf[16];
    return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}
}  // namespace

SSL_CTX* tls_client_ctx_ca(const std::string& ca_path) {
    // This disposition holds for the whole process, not just for sockets of this context.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        fail("SSL_CTX_new");
        return nullptr;
    }
    if (!ca_path.empty()) {
        if (SSL_CTX_load_verify_locations(ctx, ca_path.c_str(), nullptr) != 1) {
            fail("load CA");
            SSL_CTX_free(ctx);
            return nullptr;
        }
    } else if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        fail("default verify paths");
        SSL_CTX_free(ctx);
        return nullptr;
    }
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    return ctx;
}

SSL* tls_wrap(SSL_CTX* ctx, int fd, std::string_view server_name) {
    // Errors left in the thread's queue by earlier calls would otherwise be reported as the cause
    // of this failure, since ssl_err takes the oldest.
    ERR_clear_error();
    SSL* ssl = SSL_new(ctx);
    if (!ssl) {
        fail("SSL_new");
        return nullptr;
    }
    std::string name(server_name);
    // `named` gathers the setup results; one failed step skips the rest and SSL_connect too.
    bool named = SSL_set_fd(ssl, fd) == 1;
    if (is_ip_literal(name)) {
        named = named && X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
    } else {
        named = named && SSL_set1_host(ssl, name.c_str()) == 1 && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
    }
    if (!named || SSL_connect(ssl) != 1) {
        fail("handshake");
        SSL_free(ssl);
        return nullptr;
    }
    if (SSL_get_verify_result(ssl) != X509_V_OK) {
        std::fprintf(stderr, "tls: server cert verify FAILED\n");
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

}  // namespace relay
