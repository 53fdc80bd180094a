// The admin mode: one request to the hub's administration endpoint, its answer printed.
#include <cstdio>
#include <vector>

#include <openssl/ssl.h>
#include "relay/auth/handshake.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/cli/hub_link.hpp"
#include "relay/cli/modes.hpp"
#include "relay/cli/options.hpp"
#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"

namespace relay {

// Takes a command, a host and a port, each with a default. The key is loaded before anything is
// dialled, then come the link, the sign-in and the command; a step that fails ends the run with 1.
int run_admin(std::span<const std::string_view> args) {
    std::string command = arg_text(args, 0, "devices");
    std::string host = arg_text(args, 1, default_hub_host());
    std::int64_t port = arg_number(args, 2, 443);
    // This one name goes both to the link and into the signed message, so a hub dialled by another
    // address can still be given a signature for its own name.
    std::string server_name = env_or("ZVO_TLS_SNI", host);
    Key_Pair keys;
    if (!auth_load_secret(keys)) return 1;
    Tls_Context ctx(tls_client_ctx_ca(env_or("ZVO_TLS_CA", "")), SSL_CTX_free);
    if (!ctx) return 1;
    Hub_Link link = link_hub(ctx.get(), host, port, server_name, "/admin");
    switch (link.failed) {
        case Link_Step::Up:
            break;
        case Link_Step::Dial:
            std::fprintf(stderr, "admin: dial %s:%lld: %s\n", host.c_str(), (long long)port, link.dial_error.c_str());
            return 1;
        case Link_Step::Tls:
            std::fprintf(stderr, "admin: TLS handshake to hub failed\n");
            return 1;
        case Link_Step::Upgrade:
            std::fprintf(stderr, "admin: WS handshake failed\n");
            return 1;
    }
    if (Auth_Result r = client_authenticate(link.conn, keys.secret, keys.public_key, server_name); r != Auth_Result::Ok) {
        std::fprintf(stderr, "admin: sign-in refused: %s\n", std::string(auth_result_text(r)).c_str());
        return 1;
    }
    if (!ws_write_frame(link.conn, std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()),
                        true))
        return 1;
    // The answer is read as a single frame into at most 256 KiB.
    std::vector<std::uint8_t> answer(256 * 1024);
    Frame_Read f = ws_read_frame(link.conn, answer);
    if (!f.ok || f.opcode != 2) {
        std::fprintf(stderr, "admin: no response\n");
        return 1;
    }
    // Written by length, since the answer has no closing zero and may hold zero bytes itself.
    std::fwrite(answer.data(), 1, f.length, stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace relay
