// Test peers of the relay agent's transport: certificates made at test time by the openssl
// command, and a loopback server (TLS or plain) that counts what it is sent and can answer
// the WebSocket upgrade and echo frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "relay/net/conn.hpp"
#include "testkit/testkit.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace relay_test {

// A test CA and certificates it signs, and one CA nothing trusts with a "localhost" of its own.
struct Pki {
    testkit::Temp_Dir dir{"relay-pki"};
    std::filesystem::path ca, other_ca;
    std::filesystem::path localhost_cert, localhost_key;  // DNS:localhost, by ca
    std::filesystem::path ip_cert, ip_key;                // IP:127.0.0.1, by ca
    std::filesystem::path stranger_cert, stranger_key;    // DNS:localhost, by other_ca
    std::string error;                                    // empty when every file was made
};
Pki make_pki();

// Good: the upgrade, then frames echoed; Authenticate: the upgrade, the hub's side of the
// key handshake (its lists from the environment), then frames echoed.
enum class Upgrade_Answer : std::uint8_t { None, Good, Wrong_Key, Status_200, Authenticate };

// The hub's side of the WebSocket upgrade on an accepted connection: reads the request head
// (its path into `path`, its size added to *bytes) and answers as asked; false when the
// head could not be read or the answer not sent.
bool answer_upgrade(relay::Conn& conn, Upgrade_Answer how, std::string& path, long* bytes = nullptr);

struct Server_Options {
    std::filesystem::path cert, key;  // TLS with these; plain TCP when empty
    Upgrade_Answer upgrade = Upgrade_Answer::None;
};

// Serves connections one after another on 127.0.0.1 until dropped. With an upgrade answer
// it reads the request head, answers, and then echoes each frame back unmasked; without
// one it reads and counts.
struct Server {
    int listener = -1;
    int port = 0;
    Server_Options options;
    std::atomic<long> application_bytes{0};  // bytes read after the TLS handshake
    std::atomic<int> handshakes{0};          // TLS handshakes completed
    std::atomic<int> authenticated{0};       // key handshakes answered OK
    std::string path;                        // the last upgrade's request path
    std::atomic<bool> saw_server_name{false};
    std::string server_name;  // the last one sent, written before handshakes goes up
    std::atomic<bool> stopping{false};
    std::atomic<int> active{-1};  // the connection being served, shut down when dropped
    std::thread thread;

    explicit Server(Server_Options o);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
};

// A TCP connection to 127.0.0.1:port, or -1.
int connect_loopback(int port);

// Both ends of one loopback TLS connection: the agent's (verified against pki.ca for
// "localhost") and the hub's, each a blocking Conn. Both empty when it fails.
struct Tls_Pair {
    relay::Conn client, server;
};
Tls_Pair tls_pair(const Pki& pki, SSL_CTX* client_ctx);

// Two connected ends of a loopback TCP connection.
std::pair<relay::Conn, relay::Conn> tcp_pair();

}  // namespace relay_test
