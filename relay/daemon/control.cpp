#include "relay/daemon/control.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "relay/auth/handshake.hpp"
#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/net/dial.hpp"
#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"
#include "relay/session/splice.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace relay {

Agent_Clock real_agent_clock() {
    return {
        .now_ms =
            [] {
                return std::int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
            },
        .sleep_ms = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
        .wait_readable =
            [](int fd, int ms) {
                pollfd p{fd, POLLIN, 0};
                int r = ::poll(&p, 1, ms);
                return r < 0 ? -1 : r;
            },
    };
}

std::int64_t retry_delay_ms(int failures, std::int64_t now_us) {
    std::int64_t base = 3000;
    for (int i = 0; i < failures && i < 6; ++i) base *= 2;
    if (base > 120'000) base = 120'000;
    return base - base / 10 + (now_us % (base / 5 + 1));
}

namespace {

std::string home_path(const char* rest) {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + rest;
}

bool dial_failure_line(const std::string& host, std::int64_t port, const std::string& error) {
    std::fprintf(stderr, "agentd: dial %s:%lld: %s\n", host.c_str(), (long long)port, error.c_str());
    return false;
}

std::string agent_info(int fd) {
    std::string ip;
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    char text[INET6_ADDRSTRLEN] = "";
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
        if (a.ss_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, text, sizeof text);
        else if (a.ss_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
        ip = text;
    }
    std::string file = files::read_small_file("/etc/hostname", 4096);
    std::string host(trim_space(file));
    if (host.empty()) {
        const char* v = std::getenv("HOSTNAME");
        host = v ? v : "";
    }
    return "INFO ip=" + ip + " host=" + host;
}

// The consent mode of the next session, for the RDP server: a file of this user's alone in
// the runtime folder, never followed through a link.
void write_fleet_mode(const std::string& mode) {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir) return;
    std::string path = std::string(dir) + "/tanvo-remote.fleet";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    [[maybe_unused]] ssize_t w = ::write(fd, mode.data(), mode.size());
    ::close(fd);
}

struct Open_Job {
    Agent_Settings settings;
    Agent_Clock clock;
    std::string token;
};

// The RDP server's socket for this user's relay in the runtime folder: a connection there
// is the fleet's, where a loopback TCP one would be anyone's on this machine.
std::string server_socket() {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    return dir && *dir ? std::string(dir) + "/tanvo-remote.sock" : std::string{};
}

void agentd_session(Open_Job job) {
    std::string local_address = server_socket();
    std::string error;
    int local = dial_unix(local_address, error);
    if (local < 0) {
        std::fprintf(stderr, "agentd: local rdp %s: %s — starting tanvo-remote.service\n", local_address.c_str(),
                     error.c_str());
        spawn::Options o;
        o.argv = {"systemctl", "--user", "start", "tanvo-remote.service"};
        o.out = spawn::Output::Null;
        o.err = spawn::Output::Null;
        (void)spawn::run(o);
        for (int i = 0; i < 24 && local < 0; ++i) {
            job.clock.sleep_ms(250);
            local = dial_unix(local_address, error);
        }
        if (local < 0)
            std::fprintf(stderr,
                         "agentd: local rdp %s still %s (a password set for connecting? ~/.cache/tanvo/remote.log)\n",
                         local_address.c_str(), error.c_str());
    }
    Conn local_conn(local, nullptr);
    Conn hub;
    if (!dial_wss(job.settings, "/data?token=" + job.token, hub)) {
        std::fprintf(stderr, "agentd: data channel dial failed\n");
        return;
    }
    if (local < 0) return;  // the hub sees the data channel end at once
    std::printf("[+] session: local RDP ↔ hub data channel — splicing\n");
    splice(std::move(local_conn), std::move(hub));
    std::printf("[-] session ended\n");
}

void start_session(const Agent_Settings& s, const Agent_Clock& clock, std::string_view rest) {
    std::array<std::string_view, 2> fields;
    std::size_t n = split_fields(rest, fields);
    if (n == 0) return;
    // After the mode, the rest of the line names the technician who asks, where the hub says:
    // the RDP server's question names them on the file's second line.
    std::string mode = n > 1 ? std::string(fields[1]) : "attended";
    if (n > 1) {
        std::string_view technician =
            trim_space(rest.substr(std::size_t(fields[1].data() + fields[1].size() - rest.data())));
        if (!technician.empty()) mode += "\n" + std::string(technician);
    }
    write_fleet_mode(mode);
    Open_Job job{s, clock, std::string(fields[0])};
    try {
        std::thread(agentd_session, std::move(job)).detach();
    } catch (...) {
        // No thread could be made: the OPEN is dropped.
    }
}

enum class Channel_End : std::uint8_t { Dropped, Revoked };

Channel_End receive_loop(Conn& conn, const Agent_Settings& s, const Agent_Clock& clock) {
    std::int64_t last = clock.now_ms();
    std::vector<std::uint8_t> buffer(4096);
    while (true) {
        if (SSL_pending(conn.ssl) <= 0) {
            int ready = clock.wait_readable(conn.fd, int(ping_after_ms));
            if (ready < 0) return Channel_End::Dropped;
            if (ready == 0) {
                if (clock.now_ms() - last > zombie_after_ms) {
                    std::printf("[-] no hub reply within 100s — zombie link, reconnecting\n");
                    return Channel_End::Dropped;
                }
                if (!send_text(conn, "PING", true)) return Channel_End::Dropped;
                continue;
            }
        }
        Frame_Read f = ws_read_frame(conn, buffer);
        if (!f.ok || f.opcode == 8) return Channel_End::Dropped;
        last = clock.now_ms();
        std::string_view text = trim_space(std::string_view(reinterpret_cast<const char*>(buffer.data()), f.length));
        if (text == "REVOKE") return Channel_End::Revoked;
        if (text.size() != 4 && text.starts_with("OPEN ")) start_session(s, clock, text.substr(5));
    }
}

}  // namespace

bool dial_wss(const Agent_Settings& s, const std::string& path, Conn& out) {
    // A key file that can't be used is said before anything is dialled.
    Key_Pair keys;
    if (!auth_load_secret(keys)) return false;
    std::string error;
    int fd = dial_tcp(s.hub_host, s.hub_port, error);
    if (fd < 0) return dial_failure_line(s.hub_host, s.hub_port, error);
    SSL* ssl = tls_wrap(s.ctx, fd, s.server_name);
    if (!ssl) {
        ::close(fd);
        return false;
    }
    Conn conn(fd, ssl);
    if (!helper_ws_handshake(conn, s.server_name, path)) return false;
    // Signed for the hub this machine enrolled with (the name its certificate is checked for).
    if (Auth_Result r = client_authenticate(conn, keys.secret, keys.public_key, s.server_name); r != Auth_Result::Ok) {
        std::fprintf(stderr, "agentd: sign-in refused: %s\n", std::string(auth_result_text(r)).c_str());
        return false;
    }
    out = std::move(conn);
    return true;
}

void agentd_unenroll() {
    ::unlink(home_path("/.config/tanvo/remote/nostr.sec").c_str());
    if (const char* v = std::getenv("ZVO_AUTH_KEY"); v && *v) ::unlink(v);
    ::unlink(home_path("/.config/tanvo/remote/fleet-enrolled").c_str());
}

int run_control_loop(const Agent_Settings& s, const Agent_Clock& clock) {
    int failures = 0;
    while (true) {
        if (clock.stop && *clock.stop) return 1;
        Conn conn;
        if (!dial_wss(s, "/agent", conn)) {
            std::int64_t delay = retry_delay_ms(failures, clock.now_ms() * 1000);
            std::fprintf(stderr, "agentd: control dial failed — retry in %llds\n", (long long)(delay / 1000));
            clock.sleep_ms(delay);
            ++failures;
            continue;
        }
        std::printf("[+] control channel UP — waiting for OPEN signals\n");
        int on = 1, idle = 30, interval = 10, count = 3;
        ::setsockopt(conn.fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(conn.fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(conn.fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(conn.fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        timeval send_limit{20, 0};
        ::setsockopt(conn.fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        timeval no_limit{0, 0};
        ::setsockopt(conn.fd, SOL_SOCKET, SO_RCVTIMEO, &no_limit, sizeof no_limit);
        (void)send_text(conn, agent_info(conn.fd), true);
        if (receive_loop(conn, s, clock) == Channel_End::Revoked) {
            std::printf("[!] hub REVOKED this device — un-enrolling (removing device cert) and exiting\n");
            agentd_unenroll();
            std::fflush(stdout);
            return 0;
        }
        close_conn(conn);
        std::printf("[-] control channel dropped — reconnecting in 3s\n");
        clock.sleep_ms(3000);
        failures = 0;
    }
}

}  // namespace relay
