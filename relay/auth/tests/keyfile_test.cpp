// The key file: what it may hold, and that it must be the user's own and private.
#include "relay/auth/keyfile.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "relay/auth/hex.hpp"
#include "relay/secp256k1/schnorr.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace relay;

// A secret and the public key that must come of it, both written out, so the derivation is held
// against a fixed answer and not against itself.
const std::string secret_hex = "b7e200be023d6c97e7e8f602a621915d455948d5b475ab4191cd9ebb7bc7374a";
const std::string public_hex = "dff1d77f2a671c5f36183726db2341be58feae1da2deced843240f7b502ba659";

struct Relay_Key_File : testing::Test {
    testkit::Temp_Dir dir{"relay-key"};
    std::string path = (dir.path / "nostr.sec").string();
    // The old file is removed first, so each case starts from a new one. The mode is set after the
    // content: the stream creates the file under the umask, and a mode such as 0400 would
    // otherwise stand in the way of writing.
    void write(const std::string& content, mode_t mode = 0600) {
        ::unlink(path.c_str());
        std::ofstream(path) << content;
        ::chmod(path.c_str(), mode);
        setenv("ZVO_AUTH_KEY", path.c_str(), 1);
    }
    // The load's result and what it printed.
    std::pair<bool, std::string> load(Key_Pair& keys) {
        // The capture spans just this one load, so the text can be compared whole and a second
        // message would fail the test.
        testing::internal::CaptureStderr();
        bool ok = auth_load_secret(keys);
        return {ok, testing::internal::GetCapturedStderr()};
    }
};

TEST_F(Relay_Key_File, WhatTheFileMayHold) {
    const std::string bad_form = "auth: key file must be 64 hex chars (32-byte secret)\n";
    const std::string invalid = "auth: invalid secret key\n";
    std::string upper = secret_hex;
    // The cast keeps the argument in the range toupper accepts, whatever the sign of char.
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string content;
        std::string error;  // empty: it loads
    } cases[] = {
        {secret_hex + "\n", ""},
        {"  \t" + secret_hex + " \r\n\n", ""},
        {upper, ""},
        {secret_hex.substr(1), bad_form},
        {secret_hex + "0", bad_form},
        {"sec " + secret_hex, bad_form},
        {secret_hex.substr(0, 63) + "z", bad_form},
        {secret_hex + "\n# comment\n", bad_form},
        {"", bad_form},
        {std::string(64, '0'), invalid},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", invalid},
    };
    // The last two contents are well-formed digits and pass the decoding; they are refused only
    // when the public key is derived. By then the secret has been filled in, so they also show
    // that it is cleared again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        write(c.content);
        Key_Pair keys;
        auto [ok, err] = load(keys);
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(err, c.error);
        if (ok) {
            EXPECT_EQ(hex_encode(keys.secret), secret_hex);
            EXPECT_EQ(hex_encode(keys.public_key), public_hex);
        } else {
            EXPECT_EQ(hex_encode(keys.secret), std::string(64, '0'));
            EXPECT_EQ(hex_encode(keys.public_key), std::string(64, '0'));
        }
    }
}

TEST_F(Relay_Key_File, AKeyOthersMayReadIsRefused) {
    // Each mode grants something to the group or to others: 0640 & 077 is 040, and 0604 & 077 is
    // 004. The file's content is good, so the mode alone causes the refusal.
    for (mode_t mode : {0644, 0640, 0604, 0660}) {
        SCOPED_TRACE(mode);
        write(secret_hex, mode);
        Key_Pair keys;
        auto [ok, err] = load(keys);
        EXPECT_FALSE(ok);
        EXPECT_NE(err.find("readable by no one else"), std::string::npos) << err;
        EXPECT_EQ(hex_encode(keys.secret), std::string(64, '0'));
    }
    // 0400 & 077 is 0, so a key its owner can't write to still loads.
    write(secret_hex, 0400);
    Key_Pair keys;
    EXPECT_TRUE(load(keys).first);
}

TEST_F(Relay_Key_File, AKeyOfAnotherUserIsRefused) {
    // Handing a file to another user takes root, which can also still read it afterwards, so the
    // load gets as far as the owner check.
    if (geteuid() != 0) GTEST_SKIP() << "needs to hand the file to another user";
    write(secret_hex);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    Key_Pair keys;
    auto [ok, err] = load(keys);
    EXPECT_FALSE(ok);
    EXPECT_NE(err.find("the user's own"), std::string::npos) << err;
}

TEST_F(Relay_Key_File, MissingFilesAndTheDefaultPath) {
    setenv("ZVO_AUTH_KEY", (dir.path / "absent.sec").c_str(), 1);
    Key_Pair keys;
    auto [ok, err] = load(keys);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "auth: cannot read key " + (dir.path / "absent.sec").string() + ": No such file or directory\n");
    // An empty ZVO_AUTH_KEY is as if unset; a FIFO there is refused without blocking.
    setenv("ZVO_AUTH_KEY", "", 1);
    setenv("HOME", dir.path.c_str(), 1);
    EXPECT_EQ(auth_key_path(), dir.path.string() + "/.config/tanvo/remote/nostr.sec");
    std::filesystem::create_directories(dir.path / ".config/tanvo/remote");
    // The FIFO has the right owner and a private mode, so neither of those can be what refuses it.
    ASSERT_EQ(::mkfifo(auth_key_path().c_str(), 0600), 0);
    EXPECT_FALSE(load(keys).first);
}

}  // namespace
