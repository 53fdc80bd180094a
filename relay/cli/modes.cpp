#include "relay/cli/modes.hpp"

#include <cstdio>
#include <string>

#include "relay/auth/handshake.hpp"
#include "relay/cli/authtest.hpp"
#include "relay/cli/options.hpp"

namespace relay {

void print_usage(std::FILE* to) {
    std::string host(default_hub_host());
    std::fprintf(to,
                 "usage: tanvo-relay helper [listen=33890] [hub_host=%s] [hub_ws_port=443] [path=/connect?device=X]\n"
                 "       tanvo-relay agentd [hub_host=%s] [hub_port=443] [rdp_port=3389]   (or: agentd --autostart)\n"
                 "       tanvo-relay admin  <devices|users|audit|whoami> [hub_host] [hub_port]\n"
                 "       tanvo-relay keygen                 # mint a secp256k1 fleet identity (writes the key file, "
                 "prints pub)\n"
                 "       tanvo-relay authtest [port=47654]  # loopback self-test of the nostr handshake\n"
                 "  auth is nostr-only: client key ZVO_AUTH_KEY (default ~/.config/tanvo/remote/nostr.sec);\n"
                 "  wss verifies the hub's server cert (system trust store, or ZVO_TLS_CA); no mTLS/cert path.\n",
                 host.c_str(), host.c_str());
}

int relay_main(std::span<const std::string_view> args) {
    std::string_view mode = args.empty() ? std::string_view() : args[0];
    std::span<const std::string_view> rest = args.empty() ? args : args.subspan(1);
    if (mode == "helper") return run_helper(rest);
    if (mode == "agentd") return run_agentd(rest);
    if (mode == "admin") return run_admin(rest);
    if (mode == "keygen") return run_keygen();
    if (mode == "authtest") return run_authtest(int(arg_number(rest, 0, 47654)));
    if (mode == "--help" || mode == "-h") {
        print_usage(stdout);
        return 0;
    }
    if (mode.starts_with('-'))
        std::fprintf(stderr, "tanvo-relay: no option called %.*s\n", int(mode.size()), mode.data());
    print_usage(stderr);
    return 2;
}

}  // namespace relay
