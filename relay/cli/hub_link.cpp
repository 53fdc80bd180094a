#include "relay/cli/hub_link.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "relay/net/dial.hpp"
#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"

namespace relay {

Hub_Link link_hub(SSL_CTX* ctx, const std::string& host, std::int64_t port, const std::string& server_name,
                  const std::string& path) {
    Hub_Link link;
    int fd = dial_tcp(host, port, link.dial_error);
    if (fd < 0) {
        link.failed = Link_Step::Dial;
        return link;
    }
    // A hub that takes the connection and never answers does not hold the program for ever.
    timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = tls_wrap(ctx, fd, server_name);
    if (!ssl) {
        ::close(fd);
        link.failed = Link_Step::Tls;
        return link;
    }
    link.conn = Conn(fd, ssl);
    if (!helper_ws_handshake(link.conn, server_name, path)) {
        close_conn(link.conn);
        link.failed = Link_Step::Upgrade;
    }
    return link;
}

}  // namespace relay
