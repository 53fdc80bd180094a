// tanvo-enroll called as the Privacy and Sharing pane calls it (the hub in ZVO_HUB_HOST, the
// machine's name as the argument, the join code on standard input), its files read back by
// the relay agent's own key reader, and everything it refuses leaving the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "relay/auth/hex.hpp"
#include "relay/auth/keyfile.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

unsigned mode_of(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : ~0u;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

struct Enroll : ::testing::Test {
    testkit::Temp_Dir dir{"enroll"};
    fs::path config = dir.path / "config", remote = config / "tanvo" / "remote";
    fs::path key = remote / "nostr.sec", marker = remote / "fleet-enrolled";
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + config.string(), "HOME=" + (dir.path / "home").string(),
                                 "ZVO_HUB_HOST=hub.example.org"};

    Outcome run(std::vector<std::string> args, const std::string& input = "good-code-7301\n") {
        args.insert(args.begin(), TANVO_ENROLL);
        spawn::Options o{.argv = args, .env = spawn::env_with(env), .input = spawn::Input::Bytes};
        o.input_bytes = input;
        o.out = o.err = spawn::Output::Capture;
        auto r = spawn::run(o, std::chrono::seconds(30));
        if (!r) return {};
        return {spawn::shell_code(r->exit), r->out, r->err};
    }
    // The key file as the relay agent loads it; its public key in hexadecimal, or "".
    std::string loaded_public_key() {
        setenv("ZVO_AUTH_KEY", key.c_str(), 1);
        relay::Key_Pair keys;
        bool ok = relay::auth_load_secret(keys);
        unsetenv("ZVO_AUTH_KEY");
        return ok ? relay::hex_encode(keys.public_key) : "";
    }
    static std::string printed_public_key(const std::string& out) {
        std::size_t at = out.find("\npub ");
        if (at == std::string::npos || out.size() < at + 70 || out[at + 69] != '\n') return "";
        std::string pub = out.substr(at + 5, 64);
        return relay::is_hex_of(pub, 64) ? pub : "";
    }
};

}  // namespace

TEST_F(Enroll, WritesAPrivateKeyTheAgentLoadsAndTheMarkerNamingTheHub) {
    Outcome r = run({"den-pc"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("enrolled den-pc with hub.example.org\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(remote), 0700u) << "the folder made for the key is the user's alone";
    EXPECT_EQ(slurp(marker), "hub.example.org\n");
    std::string pub = loaded_public_key();
    ASSERT_EQ(pub.size(), 64u);
    EXPECT_EQ(printed_public_key(r.out), pub);
    std::string secret_hex(relay::trim_space(slurp(key)));
    EXPECT_EQ(r.out.find(secret_hex), std::string::npos) << "the secret was printed";
    EXPECT_EQ(r.out.find("good-code-7301"), std::string::npos) << "the join code was printed";
}

TEST_F(Enroll, AnExistingKeyIsKeptUnlessForceIsGiven) {
    ASSERT_EQ(run({"den-pc"}).status, 0);
    std::string first = slurp(key), first_pub = loaded_public_key();
    fs::remove(marker);

    Outcome again = run({"den-pc"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("tanvo-enroll: error: this machine already has a key at " + key.string()),
              std::string::npos)
        << again.err;
    EXPECT_EQ(slurp(key), first);
    EXPECT_FALSE(fs::exists(marker)) << "a refused run marks nothing";

    Outcome forced = run({"--force", "den-pc"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(slurp(key), first);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_NE(loaded_public_key(), first_pub);
    EXPECT_EQ(printed_public_key(forced.out), loaded_public_key());
    EXPECT_EQ(slurp(marker), "hub.example.org\n");
}

TEST_F(Enroll, ALinkPlantedAtTheKeyNeverSendsTheKeyElsewhere) {
    fs::create_directories(remote);
    fs::path elsewhere = dir.path / "elsewhere";
    std::ofstream(elsewhere) << "someone else's file\n";
    fs::create_symlink(elsewhere, key);

    EXPECT_EQ(run({"den-pc"}).status, 1);
    EXPECT_TRUE(fs::is_symlink(key));
    EXPECT_EQ(slurp(elsewhere), "someone else's file\n");

    ASSERT_EQ(run({"--force", "den-pc"}).status, 0);
    EXPECT_FALSE(fs::is_symlink(key)) << "the link itself is replaced";
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(slurp(elsewhere), "someone else's file\n");
    EXPECT_EQ(loaded_public_key().size(), 64u);
}

TEST_F(Enroll, AMarkerThatCannotBeWrittenLeavesNoNewKeyBehind) {
    fs::create_directories(marker / "in-the-way");
    Outcome r = run({"den-pc"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("tanvo-enroll: error: " + marker.string() + ": "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(key)) << "a half enrolment would block the next try";
    fs::remove_all(marker);
    EXPECT_EQ(run({"den-pc"}).status, 0) << "the next try starts afresh";
}

TEST_F(Enroll, HelpAndWhatItRefusesBeforeTouchingAnything) {
    Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tanvo-enroll [--force] NAME\n", 0), 0u) << help.out;

    struct Case {
        std::vector<std::string> args;
        std::string hub, input;
        int status;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{"--bogus", "den-pc"}, "hub.example.org", "code\n", 2, "unknown argument \"--bogus\""},
             {{"den-pc", "other"}, "hub.example.org", "code\n", 2, "unknown argument \"other\""},
             {{}, "hub.example.org", "code\n", 2, "no machine name"},
             {{"den pc"}, "hub.example.org", "code\n", 1, "has blanks or control characters"},
             {{"den-pc\n"}, "hub.example.org", "code\n", 1, "has blanks or control characters"},
             {{"den-pc"}, "", "code\n", 1, "no fleet hub: ZVO_HUB_HOST is not set"},
             {{"den-pc"}, "hub.example.org\nevil", "code\n", 1, "is not a host name"},
             {{"den-pc"}, "hub.example.org", "", 1, "no join code on standard input"},
             {{"den-pc"}, "hub.example.org", "  \n", 1, "no join code on standard input"},
         }) {
        env.back() = "ZVO_HUB_HOST=" + c.hub;
        Outcome r = run(c.args, c.input);
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.err.rfind("tanvo-enroll: error: ", 0), 0u) << label << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << label << ": " << r.err;
        EXPECT_FALSE(fs::exists(remote)) << label;
    }
}
