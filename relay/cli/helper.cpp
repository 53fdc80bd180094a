// The helper mode: one RDP client of this user's, which connects to a local port, carried
// through the hub.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <openssl/ssl.h>
#include "relay/auth/handshake.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/cli/hub_link.hpp"
#include "relay/cli/modes.hpp"
#include "relay/cli/options.hpp"
#include "relay/cli/peer_uid.hpp"
#include "relay/net/dial.hpp"
#include "relay/net/tls.hpp"
#include "relay/session/splice.hpp"

namespace relay {

namespace {

constexpr int client_wait_ms = 30000;

// The first connection of this user's within the wait; others' are refused and closed.
int accept_own_client(int listener, std::string& error) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(client_wait_ms);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{listener, POLLIN, 0};
        int ready = left.count() > 0 ? ::poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            error = ready == 0 ? "timed out" : std::strerror(errno);
            return -1;
        }
        sockaddr_in from{};
        socklen_t n = sizeof from;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &n, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            error = std::strerror(errno);
            return -1;
        }
        std::optional<uid_t> owner = tcp_peer_uid(fd);
        if (owner && *owner == geteuid()) {
            char ip[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
            std::printf("[+] RDP client %s — dialling the hub (wss) ...\n", ip);
            return fd;
        }
        if (owner)
            std::fprintf(stderr, "[-] RDP client of another user (uid %u) refused\n", unsigned(*owner));
        else
            std::fprintf(stderr, "[-] RDP client of an unknown user refused\n");
        ::close(fd);
    }
}

}  // namespace

int run_helper(std::span<const std::string_view> args) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::int64_t listen_port = arg_number(args, 0, 33890);
    std::string host = arg_text(args, 1, "127.0.0.1");
    std::int64_t hub_port = args.size() > 1 ? arg_number(args, 2, 8080) : 8080;
    std::string path = args.size() > 2 ? arg_text(args, 3, "/tunnel") : "/tunnel";
    std::string server_name = env_or("ZVO_TLS_SNI", host);
    Tls_Context ctx(tls_client_ctx_ca(env_or("ZVO_TLS_CA", "")), SSL_CTX_free);
    if (!ctx) {
        std::fprintf(stderr, "helper: TLS context setup failed\n");
        return 1;
    }
    int listener = listen_loopback(listen_port);
    if (listener < 0) {
        std::fprintf(stderr, "helper: listen :%lld: %s\n", (long long)listen_port, std::strerror(errno));
        return 1;
    }
    std::printf("helper: RDP client → 127.0.0.1:%lld → wss://%s:%lld%s (nostr+wss, SNI=%s)\n", (long long)listen_port,
                host.c_str(), (long long)hub_port, path.c_str(), server_name.c_str());
    std::printf("[*] waiting for an RDP client on :%lld (30s) ...\n", (long long)listen_port);
    std::string error;
    int client = accept_own_client(listener, error);
    ::close(listener);
    if (client < 0) {
        std::fprintf(stderr, "helper: no RDP client (%s) — exiting\n", error.c_str());
        return 0;
    }
    Conn local(client, nullptr);
    Hub_Link link = link_hub(ctx.get(), host, hub_port, server_name, path);
    switch (link.failed) {
        case Link_Step::Up:
            break;
        case Link_Step::Dial:
            std::fprintf(stderr, "[-] hub dial failed: %s\n", link.dial_error.c_str());
            return 1;
        case Link_Step::Tls:
            std::fprintf(stderr, "[-] TLS handshake to hub failed\n");
            return 1;
        case Link_Step::Upgrade:
            std::fprintf(stderr, "[-] WS handshake to hub failed\n");
            return 1;
    }
    Key_Pair keys;
    if (!auth_load_secret(keys)) {
        std::fprintf(stderr, "[-] nostr key load failed\n");
        return 1;
    }
    if (Auth_Result r = client_authenticate(link.conn, keys.secret, keys.public_key, server_name); r != Auth_Result::Ok) {
        std::fprintf(stderr, "[-] hub sign-in failed: %s\n", std::string(auth_result_text(r)).c_str());
        return 1;
    }
    std::printf("[+] nostr auth OK\n[+] wss tunnel up — splicing\n");
    splice(std::move(local), std::move(link.conn));
    std::printf("[-] session ended\n");
    return 0;
}

}  // namespace relay
