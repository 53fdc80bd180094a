// The agent daemon's start-up: where the hub is, the key file's presence, the TLS context.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <openssl/ssl.h>
#include "relay/auth/handshake.hpp"
#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/cli/modes.hpp"
#include "relay/cli/options.hpp"
#include "relay/daemon/control.hpp"
#include "relay/net/tls.hpp"
#include "sys/files/small_file.hpp"

namespace relay {

namespace {

std::string home_path(const char* rest) {
    return env_or("HOME", "") + rest;
}

// ZVO_HUB_HOST, else the enrolled hub's name, else the default hub host.
std::string enrolled_hub() {
    std::string v = env_or("ZVO_HUB_HOST", "");
    if (!v.empty()) return v;
    std::string text = files::read_small_file(home_path("/.config/tanvo/remote/fleet-enrolled"), 4096);
    std::string_view name = trim_space(text);
    return name.empty() ? std::string(default_hub_host()) : std::string(name);
}

// The log as standard output and error, when its folder exists.
void log_to_file() {
    std::string path = home_path("/.cache/tanvo/agentd.log");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
}

}  // namespace

int run_agentd(std::span<const std::string_view> args) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string host, ca, server_name;
    std::int64_t port = 443, rdp_port = 3389;
    if (!args.empty() && args[0] == "--autostart") {
        log_to_file();
        host = enrolled_hub();
        if (::access(auth_key_path().c_str(), F_OK) != 0) {
            std::fprintf(stderr, "agentd --autostart: not fleet-enrolled (no nostr key) — exiting.\n");
            return 0;
        }
        ca = "/etc/ssl/certs/ca-certificates.crt";
        server_name = host;
    } else {
        host = arg_text(args, 0, default_hub_host());
        port = arg_number(args, 1, 443);
        rdp_port = arg_number(args, 2, 3389);
        ca = env_or("ZVO_TLS_CA", "");
        server_name = env_or("ZVO_TLS_SNI", host);
        if (::access(auth_key_path().c_str(), F_OK) != 0) {
            std::fprintf(stderr, "agentd: no nostr key at %s — run tanvo-enroll first\n", auth_key_path().c_str());
            return 2;
        }
    }
    // A key file that can't be used is said once, before anything is dialled: trying again
    // would not mend it.
    if (Key_Pair keys; !auth_load_secret(keys)) {
        std::fprintf(stderr, "agentd: the machine's key can't be used — not connecting.\n");
        return 2;
    }
    Tls_Context ctx(tls_client_ctx_ca(ca), SSL_CTX_free);
    if (!ctx) return 1;
    std::printf("agentd: control → wss://%s:%lld/agent (nostr key); sessions bridge to 127.0.0.1:%lld\n", host.c_str(),
                (long long)port, (long long)rdp_port);
    return run_control_loop({ctx.get(), host, port, server_name, rdp_port}, real_agent_clock());
}

}  // namespace relay
