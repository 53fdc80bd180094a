// tanvo-relay as a program: the usage text, keygen's key file, the self-test, the helper's
// refusal of other users' clients and its tunnel, and the admin request, against the
// loopback TLS hub of the tests.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "relay/testing/test_hub.hpp"

namespace {

namespace fs = std::filesystem;
using relay_test::Server;
using relay_test::Upgrade_Answer;

std::string tanvo_relay() {
    return (testkit::program_dir() / "tanvo-relay").string();
}

// A port nothing listens on now.
int free_port() {
    Server probe({});
    return probe.port;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Relay_Cli, NoModeOrAnUnknownOnePrintsTheUsageAndExitsWith2) {
    for (std::vector<std::string> argv :
         {std::vector<std::string>{tanvo_relay()}, {tanvo_relay(), "HELPER"}, {tanvo_relay(), "bogus", "x"}}) {
        testkit::Run_Result r = testkit::run(argv);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.output.rfind("usage: tanvo-relay helper [listen=33890] [hub_host=", 0), 0u) << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 7) << r.output;
    }
}

TEST(Relay_Cli, KeygenWritesAPrivateKeyFileOnceAndPrintsOnlyThePublicKey) {
    testkit::Temp_Dir dir{"relay-keygen"};
    fs::path key = dir.path / "remote" / "nostr.sec";
    std::vector<std::string> env{"ZVO_AUTH_KEY=" + key.string()};
    testkit::Run_Result r = testkit::run({tanvo_relay(), "keygen"}, env);
    ASSERT_EQ(r.status, 0) << r.output;
    struct stat st{};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string stored = slurp(key);
    std::string secret_hex = std::string(relay::trim_space(stored));
    ASSERT_EQ(secret_hex.size(), 64u);
    EXPECT_EQ(r.output.find(secret_hex), std::string::npos) << "the secret was printed";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.output, m, std::regex("pub ([0-9a-f]{64})\n")));
    // The file loads as the key file, and its public key is the one printed.
    setenv("ZVO_AUTH_KEY", key.c_str(), 1);
    relay::Key_Pair keys;
    ASSERT_TRUE(relay::auth_load_secret(keys));
    EXPECT_EQ(relay::hex_encode(keys.public_key), m[1].str());
    // A second run leaves the key alone.
    testkit::Run_Result again = testkit::run({tanvo_relay(), "keygen"}, env);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.output.find("never overwritten"), std::string::npos) << again.output;
    EXPECT_EQ(slurp(key), stored);
    // Two runs never mint the same key.
    fs::path other = dir.path / "other.sec";
    ASSERT_EQ(testkit::run({tanvo_relay(), "keygen"}, {"ZVO_AUTH_KEY=" + other.string()}).status, 0);
    EXPECT_NE(slurp(other), stored);
}

std::set<std::string> authtest_folders() {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator("/tmp"))
        if (e.path().filename().string().starts_with("zvo-authtest")) found.insert(e.path().string());
    return found;
}

TEST(Relay_Cli, AuthtestPassesAgainstItsLoopbackHubAndLeavesNothingBehind) {
    auto before = authtest_folders();
    int port = free_port();
    testkit::Run_Result r = testkit::run({tanvo_relay(), "authtest", std::to_string(port)});
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"  [PASS] good key: client sees OK", "  [PASS] good key: hub authed, role=admin",
                             "  [PASS] bad key: client rejected (no challenge)", "  [PASS] bad key: hub denied",
                             "\nAUTHTEST PASSED — tanvo-relay handshake works over real WS frames."})
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    EXPECT_EQ(authtest_folders(), before);
}

TEST(Relay_Cli, AuthtestReportsAPortItCannotListenOn) {
    Server taken({});
    testkit::Run_Result r = testkit::run({tanvo_relay(), "authtest", std::to_string(taken.port)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("authtest: listen :" + std::to_string(taken.port) + ": "), std::string::npos) << r.output;
}

// A hub with this machine's key on its allow list, and the environment the program needs.
struct Relay_Cli_Hub : testing::Test {
    relay_test::Pki pki = relay_test::make_pki();
    testkit::Temp_Dir dir{"relay-cli"};
    std::unique_ptr<Server> hub;
    std::vector<std::string> env;
    void SetUp() override {
        ASSERT_EQ(pki.error, "");
        fs::path key = dir.path / "nostr.sec";
        ASSERT_EQ(testkit::run({tanvo_relay(), "keygen"}, {"ZVO_AUTH_KEY=" + key.string()}).status, 0);
        setenv("ZVO_AUTH_KEY", key.c_str(), 1);
        relay::Key_Pair keys;
        ASSERT_TRUE(relay::auth_load_secret(keys));
        std::ofstream(dir.path / "allow.conf") << relay::hex_encode(keys.public_key) << " admin\n";
        setenv("ZVO_AUTH_ALLOW", (dir.path / "allow.conf").c_str(), 1);
        setenv("ZVO_AUTH_REVOKED", (dir.path / "revoked.conf").c_str(), 1);
        setenv("ZVO_AUTH_HOST", "hub.test", 1);
        hub = std::make_unique<Server>(
            relay_test::Server_Options{pki.localhost_cert, pki.localhost_key, Upgrade_Answer::Authenticate});
        env = {"ZVO_AUTH_KEY=" + key.string(), "ZVO_AUTH_HOST=hub.test", "ZVO_TLS_CA=" + pki.ca.string(),
               "ZVO_TLS_SNI=localhost"};
    }
};

TEST_F(Relay_Cli_Hub, AdminSendsItsCommandAndPrintsTheAnswerAsItCame) {
    testkit::Run_Result r = testkit::run({tanvo_relay(), "admin", "whoami", "127.0.0.1", std::to_string(hub->port)}, env);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "whoami");  // the hub echoes; no line end is added
    EXPECT_EQ(hub->path, "/admin");
    EXPECT_EQ(hub->authenticated, 1);
}

TEST_F(Relay_Cli_Hub, AdminWithAnUntrustedHubFailsAtTls) {
    env[2] = "ZVO_TLS_CA=" + pki.other_ca.string();
    testkit::Run_Result r = testkit::run({tanvo_relay(), "admin", "users", "127.0.0.1", std::to_string(hub->port)}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("admin: TLS handshake to hub failed"), std::string::npos) << r.output;
    EXPECT_EQ(hub->application_bytes, 0);
}

// Connects to the helper's port as the given user (through setpriv for another one) and
// returns what came back before the helper closed, "(closed)" when nothing did.
std::string connect_as(int port, const std::string& uid, const std::string& send) {
    std::string script =
        "import socket,sys\n"
        "s=socket.create_connection(('127.0.0.1'," +
        std::to_string(port) +
        "))\n"
        "s.sendall(b'" +
        send +
        "')\n"
        "s.settimeout(20)\n"
        "try:\n  d=s.recv(100)\n"
        "except ConnectionResetError:\n  d=b''\n"
        "print(d.decode() if d else '(closed)')\n";
    std::vector<std::string> argv{"python3", "-c", script};
    if (!uid.empty()) argv.insert(argv.begin(), {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"});
    return testkit::run(argv).output;
}

TEST_F(Relay_Cli_Hub, HelperRefusesAnotherUsersClientAndCarriesItsOwn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs another user to connect as";
    // A port found free may be taken by another test before the helper binds it: then again.
    int port = 0;
    std::optional<testkit::Process> helper;
    for (int attempt = 0; attempt < 5 && !helper; ++attempt) {
        port = free_port();
        auto started = testkit::spawn(
            {tanvo_relay(), "helper", std::to_string(port), "127.0.0.1", std::to_string(hub->port), "/connect?device=X"},
            {.env = env, .log = dir.path / "helper.log"});
        ASSERT_TRUE(started);
        testkit::wait_for(
            [&] { return started->log_text().find("[*] waiting") != std::string::npos || !started->running(); });
        if (started->log_text().find("[*] waiting") != std::string::npos) helper = std::move(*started);
    }
    ASSERT_TRUE(helper) << slurp(dir.path / "helper.log");
    EXPECT_EQ(connect_as(port, "65534", "x"), "(closed)\n");
    EXPECT_NE(helper->log_text().find("[-] RDP client of another user (uid 65534) refused"), std::string::npos)
        << helper->log_text();
    EXPECT_EQ(hub->handshakes, 0);  // no hub traffic for it
    // This user's client goes through: the hub echoes what it sends.
    EXPECT_EQ(connect_as(port, "", "ping through the hub"), "ping through the hub\n") << helper->log_text();
    EXPECT_EQ(hub->path, "/connect?device=X");
    EXPECT_TRUE(testkit::wait_for([&] { return !helper->running(); }));
    std::string log = helper->log_text();
    EXPECT_NE(log.find("[+] nostr auth OK"), std::string::npos) << log;
    EXPECT_NE(log.find("[-] session ended"), std::string::npos) << log;
}

TEST(Relay_Cli, AgentdWithoutAKeyFile) {
    testkit::Temp_Dir home{"relay-home"};
    fs::create_directories(home.path / ".cache/tanvo");
    std::vector<std::string> env{"HOME=" + home.path.string(), "ZVO_AUTH_KEY="};
    testkit::Run_Result plain = testkit::run({tanvo_relay(), "agentd"}, env);
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.output.find("agentd: no nostr key at " + home.path.string() +
                                "/.config/tanvo/remote/nostr.sec — run tanvo-enroll first"),
              std::string::npos)
        << plain.output;
    testkit::Run_Result autostart = testkit::run({tanvo_relay(), "agentd", "--autostart"}, env);
    EXPECT_EQ(autostart.status, 0);
    EXPECT_EQ(autostart.output, "");  // silent on the terminal: the line is in its log
    fs::path log = home.path / ".cache/tanvo/agentd.log";
    EXPECT_EQ(slurp(log), "agentd --autostart: not fleet-enrolled (no nostr key) — exiting.\n");
    struct stat st{};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A key file that can't be used is said at the start, and nothing is dialled: the agent ends
// with 2 (which its unit does not restart) instead of signing in and retrying for ever. The
// hub named is a port nobody listens on; a dial would print its failure.
TEST(Relay_Cli, AgentdWithABadKeyFileSaysSoBeforeDialling) {
    const std::string good(64, '1');
    struct Case {
        const char* what;
        std::string text;
        fs::perms mode;
        const char* said;
    } cases[] = {
        {"readable by others", good + "\n", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read,
         "readable by no one else"},
        {"a digit that isn't hexadecimal", std::string(63, '1') + "g\n", fs::perms::owner_read, "auth: "},
        {"63 digits", std::string(63, '1') + "\n", fs::perms::owner_read, "auth: "},
        {"a zero secret", std::string(64, '0') + "\n", fs::perms::owner_read, "auth: "},
        {"past the group's order", std::string(64, 'f') + "\n", fs::perms::owner_read, "auth: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testkit::Temp_Dir home{"relay-home"};
        fs::path key = home.path / "nostr.sec";
        std::ofstream(key) << c.text;
        fs::permissions(key, c.mode);
        testkit::Run_Result r = testkit::run({tanvo_relay(), "agentd", "127.0.0.1", "1"},
                                             {"HOME=" + home.path.string(), "ZVO_AUTH_KEY=" + key.string()});
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("agentd: the machine's key can't be used"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("dial"), std::string::npos) << r.output;
    }
}

}  // namespace
