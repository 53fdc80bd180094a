// The way to the hub that the helper and admin modes share: TCP, TLS with the hub's
// certificate checked for the server name, and the WebSocket upgrade.
#pragma once

#include <cstdint>
#include <string>

#include "relay/net/conn.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace relay {

enum class Link_Step : std::uint8_t { Up, Dial, Tls, Upgrade };

struct Hub_Link {
    Conn conn;
    Link_Step failed = Link_Step::Up;
    std::string dial_error;
};
// server_name is checked against the certificate and sent as the request's Host.
Hub_Link link_hub(SSL_CTX* ctx, const std::string& host, std::int64_t port, const std::string& server_name,
                  const std::string& path);

}  // namespace relay
