#include <gtest/gtest.h>

#include <map>

#include "apps/tanvo-remote/config/config.hpp"
#include "sys/files/atomic.hpp"
#include "testkit/testkit.hpp"

namespace {

using remote::Size;

std::map<std::string, std::string>* fake_env = nullptr;
std::optional<std::string> lookup(const char* name) {
    auto it = fake_env->find(name);
    if (it == fake_env->end()) return std::nullopt;
    return it->second;
}
struct With_Env {
    std::map<std::string, std::string> vars;
    explicit With_Env(std::map<std::string, std::string> v) : vars(std::move(v)) { fake_env = &vars; }
};

TEST(RemoteConfig, NoHomeRefusesAndPathsFollowTheFolders) {
    With_Env none({{"XDG_CONFIG_HOME", "/x"}});
    EXPECT_FALSE(remote::paths_from(lookup));
    With_Env empty({{"HOME", ""}});
    EXPECT_FALSE(remote::paths_from(lookup));
    With_Env home({{"HOME", "/h"}, {"XDG_RUNTIME_DIR", "/run/u"}});
    auto p = remote::paths_from(lookup);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->remote, "/h/.config/tanvo/remote");
    EXPECT_EQ(p->conf, "/h/.config/tanvo/remote.conf");
    EXPECT_EQ(p->session, "/run/u/tanvo-remote.session");
    EXPECT_EQ(p->fleet, "/run/u/tanvo-remote.fleet");
    With_Env xdg({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/c"}});
    EXPECT_EQ(remote::paths_from(lookup)->remote, "/c/tanvo/remote");
    EXPECT_TRUE(remote::paths_from(lookup)->session.empty());
}

TEST(RemoteConfig, NtHashOfKnownPasswords) {
    // NTOWFv1("Password") from the NTLM documentation's examples, and of the empty password.
    EXPECT_EQ(remote::hex(*remote::nt_hash("Password")), "a4f49c406510bdcab6824ee7c30fd852");
    EXPECT_EQ(remote::hex(*remote::nt_hash("")), "31d6cfe0d16ae931b73c59d7e0c089c0");
    // RFC 1320's vectors: a tail that fits the last block, and one that needs a second.
    auto md4 = [](std::string_view s) {
        return remote::hex(remote::md4({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}));
    };
    EXPECT_EQ(md4(""), "31d6cfe0d16ae931b73c59d7e0c089c0");
    EXPECT_EQ(md4("abcdefghijklmnopqrstuvwxyz"), "d79e1c308aa5bbcdeea8ed63df412da9");
    EXPECT_EQ(md4("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "e33b4ddc9c38f2199c3e7b164fcc0536");
}

TEST(RemoteConfig, AuthFileReading) {
    const std::string good = "nthash=A4F49C406510BDCAB6824EE7C30FD852xyz\n";
    struct Case {
        std::string text;
        std::string user;
        bool hash;
    } cases[] = {
        {"user=alice\n" + good, "alice", true},
        {"user=a\nuser=bob\nnthash=a4f49c406510bdcab6824ee7c30fd852\n", "bob", true},
        {"user=alice\nnthash=a4f49c406510bdcab6824ee7c30fd85\n", "alice", false},  // 31 digits
        {"user=alice\nnthash=g4f49c406510bdcab6824ee7c30fd852\n", "alice", false},
        {good, "", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        auto a = remote::parse_auth(c.text);
        EXPECT_EQ(a.user, c.user) << c.text;
        EXPECT_EQ(a.hash.has_value(), c.hash) << c.text;
    }
    auto h = *remote::nt_hash("Password");
    auto back = remote::parse_auth(remote::format_auth("alice", h));
    EXPECT_EQ(back.user, "alice");
    EXPECT_EQ(*back.hash, h);
}

TEST(RemoteConfig, CommandLine) {
    using V = std::vector<std::string_view>;
    struct Case {
        V args;
        int port;
        std::string hub;
    } cases[] = {
        {{"--port", "0"}, 3389, ""},       {{"--port", "70000"}, 3389, ""},
        {{"--port", "abc"}, 3389, ""},     {{"--port", "3390", "--port", "3391"}, 3391, ""},
        {{"x", "--hub", "h:1", "--hub", "hubhost:8443"}, 3389, "hubhost:8443"},
        {{"--port"}, 3389, ""},
    };
    for (const Case& c : cases) {
        auto o = remote::parse_options(c.args);
        EXPECT_EQ(o.port, c.port);
        EXPECT_EQ(o.hub, c.hub);
        EXPECT_EQ(o.mode, remote::Mode::Serve);
    }
    EXPECT_EQ(remote::parse_options(V{"--autostart", "--port", "5"}).mode, remote::Mode::Autostart);
    auto set = remote::parse_options(V{"--set-password", "carol"});
    EXPECT_EQ(set.mode, remote::Mode::Set_Password);
    EXPECT_EQ(set.set_password_user, "carol");

    EXPECT_EQ(remote::split_hub("hubhost:8443").host, "hubhost");
    EXPECT_EQ(remote::split_hub("hubhost:8443").service, "8443");
    EXPECT_EQ(remote::split_hub("hubhost").service, "7001");
    EXPECT_EQ(remote::split_hub("fe80::1").host, "fe80::1");
    EXPECT_EQ(remote::split_hub("fe80::1").service, "7001");
    EXPECT_EQ(remote::split_hub(":99").host, ":99");
}

TEST(RemoteConfig, QualityAndEncodedSize) {
    EXPECT_EQ(remote::quality_to_maxh("Medium"), 1080);
    EXPECT_EQ(remote::quality_to_maxh("NATIVE"), 0);
    EXPECT_EQ(remote::quality_to_maxh("fast"), 720);
    EXPECT_EQ(remote::quality_to_maxh("600px"), 600);
    EXPECT_FALSE(remote::quality_to_maxh("0"));
    EXPECT_FALSE(remote::quality_to_maxh("-5"));
    EXPECT_FALSE(remote::quality_to_maxh("fastest"));

    remote::Settings s;
    s.quality_maxh = 720;
    With_Env q0({{"ZVO_QUALITY", "0"}});
    EXPECT_EQ(remote::resolve_maxh(lookup, s), 720);  // not accepted: the file's key
    With_Env qm({{"ZVO_QUALITY", "Medium"}});
    EXPECT_EQ(remote::resolve_maxh(lookup, s), 1080);
    With_Env mx({{"ZVO_MAXH", "-5"}, {"ZVO_QUALITY", "fast"}});
    EXPECT_EQ(remote::resolve_maxh(lookup, s), 0);

    EXPECT_EQ(remote::encoded_size({2560, 1440}, 720), (Size{1280, 720}));
    EXPECT_EQ(remote::encoded_size({1366, 768}, 720), (Size{1280, 720}));
    EXPECT_EQ(remote::encoded_size({1366, 768}, 700), (Size{1244, 700}));
    EXPECT_EQ(remote::encoded_size({1280, 720}, 1080), (Size{1280, 720}));
    EXPECT_EQ(remote::encoded_size({1920, 1080}, 0), (Size{1920, 1080}));
    EXPECT_EQ(remote::encoded_size({1, 1000}, 10), (Size{2, 10}));
}

TEST(RemoteConfig, SwitchesAreReadStrictly) {
    testkit::Temp_Dir dir;
    const std::string path = (dir.path / "remote.conf").string();
    struct Case {
        std::string text;
        bool enabled, unattended;
        std::optional<bool> fleet;
    } cases[] = {
        {"enabled = true\nunattended = true\nfleet_unattended = true\n", true, true, true},
        {"unattended = false  # true skips asking\n", false, false, std::nullopt},
        {"enabled = untrue\nenabledx = true\nfleet_unattended = trueish\n", false, false, std::nullopt},
        {"  fleet_unattended = true # set in Settings\n", false, false, true},
        {"fleet_unattended=true\nfleet_unattended = false\n", false, false, false},
        {"", false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(files::write_atomic(path, c.text));
        auto s = remote::read_settings(path);
        EXPECT_EQ(s.enabled, c.enabled) << c.text;
        EXPECT_EQ(s.unattended, c.unattended) << c.text;
        EXPECT_EQ(s.fleet_unattended, c.fleet) << c.text;
    }
    ASSERT_TRUE(files::write_atomic(path, "output = DP-2 \nquality = low\n"));
    auto s = remote::read_settings(path);
    EXPECT_EQ(s.output, "DP-2");
    EXPECT_EQ(s.quality_maxh, 720);
}

TEST(RemoteConfig, SafeHost) {
    EXPECT_EQ(remote::safe_host("10.0.0.7"), "10.0.0.7");
    EXPECT_EQ(remote::safe_host("a b;$(rm)\n_c-d"), "abrm_c-d");
    EXPECT_EQ(remote::safe_host("\x01\x02 ;"), "a remote client");
    EXPECT_EQ(remote::safe_host("abcdef", 3), "abc");
}

}  // namespace
