// TLS towards the hub: the process's one client context and the wrapping of a connected
// socket, with the server's certificate checked against the trust anchors and its name.
#pragma once

#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace relay {

// The oldest error of the calling thread's OpenSSL queue, or "(no openssl error queued)".
std::string ssl_err();

// The client context, made once before any thread starts and never freed: the CA file as
// the only trust anchors, or the system's store when the path is empty; the server is
// always verified. Null (with a "tls: " line on standard error) when it cannot be made.
// Writes to a peer that has gone fail rather than raise SIGPIPE: the process ignores it.
SSL_CTX* tls_client_ctx_ca(const std::string& ca_path);
// The context's holder in a mode's procedure.
using Tls_Context = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;

// The TLS client handshake on a connected socket, the certificate checked for the name: a
// host name is also sent as the server name indication; an IP address is checked as an
// address and sends none. Null (with a "tls: " line) on a failure; the socket stays the
// caller's either way.
SSL* tls_wrap(SSL_CTX* ctx, int fd, std::string_view server_name);

}  // namespace relay
