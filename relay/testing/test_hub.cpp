/*
 * Builds the peers that transport tests talk to: certificates from the openssl command, connected
 * socket pairs, and a server thread on loopback. The certificate files can serve both tls_pair and
 * a Server, which takes their paths in its options. A Server's thread accepts one connection at a
 * time and runs it through the optional TLS accept, the upgrade answer, the optional key handshake
 * and the echo loop, raising the Server's counters on the way. Its destructor sets a flag and
 * shuts the sockets down so that blocked calls return, and only then joins the thread.
 */
#include "relay/testing/test_hub.hpp"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "relay/auth/hub.hpp"
#include "relay/net/conn.hpp"
#include "relay/net/dial.hpp"
#include "relay/net/tls.hpp"
#include "relay/net/websocket.hpp"

namespace relay_test {

namespace {

// Failures are appended to `error`, so text from earlier commands stays. `args` must not be empty,
// as its first element names the failed subcommand.
bool run_openssl(const std::vector<std::string>& args, std::string& error) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Run_Result r = testkit::run(argv);
    if (r.status != 0) error += "openssl " + args[0] + ": " + r.output + "\n";
    return r.status == 0;
}

// `name` is both the common name and the stem of the .key and .pem files, by which make_leaf finds
// the CA again. The key is left unencrypted (-nodes), so signing with it asks for no passphrase.
bool make_ca(const std::filesystem::path& dir, const std::string& name, std::string& error) {
    return run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", (dir / (name + ".key")).string(), "-out", (dir / (name + ".pem")).string(), "-days",
                        "2", "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
                       error);
}

bool make_leaf(const std::filesystem::path& dir, const std::string& ca, const std::string& name,
               const std::string& alt_name, std::string& error) {
    return run_openssl({"req",
                        "-x509",
                        "-CA",
                        (dir / (ca + ".pem")).string(),
                        "-CAkey",
                        (dir / (ca + ".key")).string(),
                        "-newkey",
                        "ec",
                        "-pkeyopt",
                        "ec_paramgen_curve:prime256v1",
                        "-nodes",
                        "-keyout",
                        (dir / (name + ".key")).string(),
                        "-out",
                        (dir / (name + ".pem")).string(),
                        "-days",
                        "2",
                        "-subj",
                        "/CN=" + name,
                        "-addext",
                        "subjectAltName=" + alt_name,
                        "-addext",
                        "basicConstraints=CA:FALSE"},
                       error);
}

}  // namespace

bool answer_upgrade(relay::Conn& conn, Upgrade_Answer how, std::string& path, long* bytes) {
    std::vector<std::uint8_t> head = relay::read_http_head(conn);
    if (bytes) *bytes += long(head.size());
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    std::string key;
    // The path lies between the first two spaces: in "GET /agent HTTP/1.1" they are at 3 and 10,
    // so 6 characters are taken from 4. Without a space `path` keeps its old value.
    if (std::size_t sp = text.find(' '); sp != std::string_view::npos)
        path = std::string(text.substr(sp + 1, text.find(' ', sp + 1) - sp - 1));
    // 19 is the length of the header name with its colon and space; the key runs to the end of
    // that line.
    if (std::size_t at = text.find("Sec-WebSocket-Key: "); at != std::string_view::npos) {
        std::string_view rest = text.substr(at + 19);
        key = std::string(rest.substr(0, rest.find("\r\n")));
    }
    // Wrong_Key still sends a well-formed accept value, but one derived from another key, so only
    // a client that compares it notices.
    std::string accept =
        how == Upgrade_Answer::Wrong_Key ? relay::ws_accept_key("not the key") : relay::ws_accept_key(key);
    // Status_200 changes the status line alone; the upgrade headers and the accept value stay
    // right.
    std::string status = how == Upgrade_Answer::Status_200 ? "200 OK" : "101 Switching Protocols";
    std::string answer = "HTTP/1.1 " + status +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
                         "\r\n\r\n";
    if (!relay::send_full(conn, std::span(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size())))
        return false;
    return true;
}

namespace {

// Each return ends this connection only; the accept loop then goes on to the next.
void serve_one(Server& s, SSL_CTX* ctx, int fd) {
    relay::Conn conn(fd, nullptr);
    if (ctx) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        conn.ssl = ssl;
        // A failed handshake leaves before the counter goes up, so `handshakes` counts completed
        // ones only.
        if (SSL_accept(ssl) != 1) return;
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        s.saw_server_name = name != nullptr;
        s.server_name = name ? name : "";
        // The atomic increment comes last because server_name is a plain string: a thread that has
        // seen the new count can read the name written before it.
        ++s.handshakes;
    }
    // This branch sends no application data and leaves only by returning, when the peer closes,
    // the read fails or the destructor shuts the socket down.
    if (s.options.upgrade == Upgrade_Answer::None) {
        std::uint8_t buf[4096];
        while (true) {
            long n = conn.ssl ? SSL_read(conn.ssl, buf, sizeof buf) : ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            s.application_bytes += n;
        }
    }
    std::string path;
    long head_bytes = 0;
    bool upgraded = answer_upgrade(conn, s.options.upgrade, path, &head_bytes);
    // Head bytes and path are recorded before the result is checked, so they show even when the
    // answer could not be sent.
    s.application_bytes += head_bytes;
    s.path = path;
    // The deliberately bad answers also count as sent, so those connections go on to the echo loop
    // until the client ends them.
    if (!upgraded) return;
    if (s.options.upgrade == Upgrade_Answer::Authenticate) {
        if (!relay::hub_authenticate(conn).authed) return;
        ++s.authenticated;
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    while (true) {
        relay::Frame_Read f = relay::ws_read_frame(conn, buffer);
        if (!f.ok || f.opcode == 8) return;
        // Only payload is added here, not frame headers: a 200-byte request head and one 5-byte
        // frame make 205.
        s.application_bytes += long(f.length);
        if (!relay::ws_write_frame(conn, std::span(buffer.data(), f.length), false)) return;
    }
}

}  // namespace

Pki make_pki() {
    Pki p;
    const auto& d = p.dir.path;
    // Both CAs come before the leaves they sign, and the first failure stops the chain. The paths
    // below are filled in regardless, so `error` has to be looked at before the files are used.
    bool ok = make_ca(d, "ca", p.error) && make_ca(d, "other-ca", p.error) &&
              make_leaf(d, "ca", "localhost", "DNS:localhost", p.error) &&
              make_leaf(d, "ca", "ip", "IP:127.0.0.1", p.error) &&
              make_leaf(d, "other-ca", "stranger", "DNS:localhost", p.error);
    if (!ok && p.error.empty()) p.error = "openssl failed";
    p.ca = d / "ca.pem";
    p.other_ca = d / "other-ca.pem";
    p.localhost_cert = d / "localhost.pem";
    p.localhost_key = d / "localhost.key";
    p.ip_cert = d / "ip.pem";
    p.ip_key = d / "ip.key";
    p.stranger_cert = d / "stranger.pem";
    p.stranger_key = d / "stranger.key";
    return p;
}

int connect_loopback(int port) {
    std::string error;
    return relay::dial_tcp("127.0.0.1", port, error);
}

std::pair<relay::Conn, relay::Conn> tcp_pair() {
    int listener = relay::listen_loopback(0);
    // One thread is enough for both ends: the kernel completes the connection from the listen
    // queue, before accept is called.
    int client = connect_loopback(relay::bound_port(listener));
    int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {relay::Conn(client, nullptr), relay::Conn(server, nullptr)};
}

Tls_Pair tls_pair(const Pki& pki, SSL_CTX* client_ctx) {
    auto [client, server] = tcp_pair();
    SSL_CTX* server_ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(server_ctx, pki.localhost_cert.c_str());
    SSL_CTX_use_PrivateKey_file(server_ctx, pki.localhost_key.c_str(), SSL_FILETYPE_PEM);
    SSL* server_ssl = SSL_new(server_ctx);
    SSL_CTX_free(server_ctx);  // the session holds its own reference
    SSL_set_fd(server_ssl, server.fd);
    // Both sides of a TLS handshake wait for each other, so the blocking accept needs its own
    // thread. When either side fails it shuts its socket down, which wakes the other; otherwise
    // the join could hang.
    std::thread accepting([&] {
        if (SSL_accept(server_ssl) != 1) ::shutdown(server.fd, SHUT_RDWR);
    });
    SSL* client_ssl = relay::tls_wrap(client_ctx, client.fd, "localhost");
    if (!client_ssl) ::shutdown(client.fd, SHUT_RDWR);
    accepting.join();
    server.ssl = server_ssl;
    if (!client_ssl) return {};
    client.ssl = client_ssl;
    return {std::move(client), std::move(server)};
}

Server::Server(Server_Options o) : options(std::move(o)) {
    // Listening starts before the thread does, so `port` is valid once the constructor returns and
    // early clients wait in the queue.
    listener = relay::listen_loopback(0);
    port = relay::bound_port(listener);
    SSL_CTX* ctx = nullptr;
    if (!options.cert.empty()) {
        ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, options.cert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx, options.key.c_str(), SSL_FILETYPE_PEM);
    }
    thread = std::thread([this, ctx] {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            // The 100 ms limit makes the loop look at `stopping` again even when nobody connects.
            if (::poll(&p, 1, 100) <= 0) continue;
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            // `active` is stored before `stopping` is read, while the destructor stores `stopping`
            // before it reads `active`. Whichever way they interleave, at least one side sees the
            // other and shuts the connection down.
            active = fd;
            if (stopping) ::shutdown(fd, SHUT_RDWR);
            serve_one(*this, ctx, fd);
            active = -1;
        }
        if (ctx) SSL_CTX_free(ctx);
    });
}

Server::~Server() {
    stopping = true;
    if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
    if (int fd = active; fd >= 0) ::shutdown(fd, SHUT_RDWR);
    // The thread uses the listener and this object's members until it ends, so the join comes
    // before the close.
    thread.join();
    ::close(listener);
}

}  // namespace relay_test
