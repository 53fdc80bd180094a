/*
 * Runs the key handshake against itself over loopback TCP, with a hub thread on one side and the
 * agent's code on the other. Two fresh keys are made and only the first is put on a temporary
 * allow list, which the hub finds through the environment. The keys connect one after the other,
 * and the hub thread notes its verdict on each. After the thread is joined, both sides' views are
 * compared with what is expected, and the exit code tells whether all of it held.
 */
#include "relay/cli/authtest.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "relay/auth/hex.hpp"
#include "relay/auth/hub.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/net/dial.hpp"
#include "relay/secp256k1/schnorr.hpp"

namespace relay {

namespace {

// What the hub thread saw of each of its two connections.
struct Auth_Record {
    Role roles[2] = {Role::None, Role::None};
    bool authed[2] = {false, false};
};

// Serves two connections strictly in order, so index 0 is the listed key and index 1 the other. If
// accept fails the thread ends early, and the remaining entries keep their initial values of
// refused.
void authtest_server(int listener, Auth_Record& record) {
    for (int i = 0; i < 2; ++i) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Conn conn(fd, nullptr);
        Hub_Result r = hub_authenticate(conn);
        record.roles[i] = r.role;
        record.authed[i] = r.authed;
    }
}

}  // namespace

int run_authtest(int port) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Key_Pair good, bad;
    mint_key(good);
    mint_key(bad);
    // The allow list lives in a folder of the run's own, for this user alone.
    char folder[] = "/tmp/zvo-authtest-XXXXXX";
    // mkdtemp fills in the X's in place, so the name must be a writable array, and it makes the
    // folder with mode 0700.
    if (!::mkdtemp(folder)) {
        std::fprintf(stderr, "authtest: write %s: %s\n", folder, std::strerror(errno));
        return 1;
    }
    // This is the one list written. The revoked list named below is a path in the same folder that
    // is never created, so the user's own lists play no part.
    std::string allow = std::string(folder) + "/allow.conf";
    auto cleanup = [&] { std::filesystem::remove_all(folder); };
    int fd = ::open(allow.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "authtest: write %s: %s\n", allow.c_str(), std::strerror(errno));
        cleanup();
        return 1;
    }
    std::string line = hex_encode(good.public_key) + " admin\n";
    [[maybe_unused]] ssize_t w = ::write(fd, line.data(), line.size());
    ::close(fd);
    ::setenv("ZVO_AUTH_HOST", "authtest.invalid", 1);
    ::setenv("ZVO_AUTH_ALLOW", allow.c_str(), 1);
    ::setenv("ZVO_AUTH_REVOKED", (std::string(folder) + "/revoked.conf").c_str(), 1);

    int listener = listen_loopback(port);
    if (listener < 0) {
        std::fprintf(stderr, "authtest: listen :%d: %s\n", port, std::strerror(errno));
        cleanup();
        return 1;
    }
    Auth_Record record;
    // Started only after the environment is set, because changing it while another thread reads it
    // is a race.
    std::thread hub(authtest_server, listener, std::ref(record));
    bool client_ok[2] = {false, false};
    const Key_Pair* pairs[2] = {&good, &bad};
    for (int i = 0; i < 2; ++i) {
        std::string error;
        int c = dial_tcp("127.0.0.1", port, error);
        if (c < 0) {
            std::fprintf(stderr, "authtest: dial #%d failed\n", i + 1);
            ::shutdown(listener, SHUT_RDWR);
            // Closing the listener would not wake a thread blocked in accept; the shutdown does,
            // so this join can return.
            hub.join();
            ::close(listener);
            cleanup();
            return 1;
        }
        Conn conn(c, nullptr);
        client_ok[i] = client_authenticate(conn, pairs[i]->secret, pairs[i]->public_key, auth_host()) == Auth_Result::Ok;
    }
    // The record has no lock; it may be read only once the thread has ended.
    hub.join();
    ::close(listener);
    cleanup();

    // For the second key a refusal is the pass, so both of its entries are negated.
    bool checks[4] = {client_ok[0], record.authed[0] && record.roles[0] == Role::Admin, !client_ok[1],
                      !record.authed[1]};
    const char* labels[4] = {"good key: client sees OK", "good key: hub authed, role=admin",
                             "bad key: client rejected (no challenge)", "bad key: hub denied"};
    bool all = true;
    for (int i = 0; i < 4; ++i) {
        std::printf("  [%s] %s\n", checks[i] ? "PASS" : "FAIL", labels[i]);
        all = all && checks[i];
    }
    std::printf("\n%s\n",
                all ? "AUTHTEST PASSED — tanvo-relay handshake works over real WS frames." : "AUTHTEST FAILED.");
    return all ? 0 : 1;
}

}  // namespace relay
