// connect against a scripted gio and the real keyring: the guest attempt, the saved
// password chosen by address, prompts split across writes, and questions it can't answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "apps/backupdest/backupdest.hpp"
#include "apps/tanvo-backup/schedule.hpp"
#include "apps/tanvo-backup/tests/desk.hpp"

namespace backuptool::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh desk whose gio is a script, so connect's dealings with its child can be
// read back from a log. No keyring runs until a test starts one.
struct Connect : ::testing::Test {
    Desk desk;
    std::string bin, log, share;
    void SetUp() override {
        bin = (desk.dir.path / "bin").string();
        fs::create_directories(bin);
        // The link carries the name gio in a folder that connect() puts first on PATH, so a lookup
        // by name finds the script before a real gio.
        fs::create_symlink(fixtures() / "gio_stub.py", bin + "/gio");
        log = (desk.dir.path / "gio.log").string();
        // Where the mounted folder shows up: server and share make one folder name, and the rest
        // of the address, u1, is a path below it. Only the gvfs folder above it is made here, so a
        // test starts with the share unmounted.
        share = desk.runtime + "/gvfs/smb-share:server=nas,share=backups/u1";
        fs::create_directories(desk.runtime + "/gvfs");
    }
    // The script takes its orders from the environment: GIO_MODE picks its behaviour and
    // GIO_PASSWORD is the password it is given. The old PATH stays behind bin so that other
    // programs are still found.
    Ran connect(const std::string& address, const std::string& mode, const std::string& password = "s3cret") {
        return desk.tool({"connect", address}, "",
                         {"PATH=" + bin + ":" + std::getenv("PATH"), "GIO_LOG=" + log, "GIO_MODE=" + mode,
                          "GIO_PASSWORD=" + password});
    }
    std::string gio_log() const { return read_text(log); }
};

TEST_F(Connect, AMountedShareNeedsNoChild) {
    fs::create_directories(share);
    Ran r = connect("smb://nas/backups/u1", "password");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, share + "\n");
    // An empty log is the proof that gio wasn't run, since the script logs each mount it is asked
    // for.
    EXPECT_EQ(gio_log(), "");
}

TEST_F(Connect, TheSavedPasswordAnswersPromptsThatArriveInPieces) {
    desk.start_keyring();
    // The folder's own item is chosen over the server's.
    ASSERT_TRUE(desk.store_secret("wrong", {"service", "tanvo-files", "server", "smb://nas", "username", "u1"}));
    // This item has to match although it is spelled differently: capitals in the host, SMB's
    // default port 445 and a closing slash.
    ASSERT_TRUE(
        desk.store_secret("s3cret", {"service", "tanvo-files", "server", "smb://NAS:445/backups/", "username", "u1"}));
    ASSERT_TRUE(desk.store_secret("other", {"service", "tanvo-files", "server", "smb://nas/back", "username", "x"}));
    Ran r = connect("smb://nas/backups/u1", "password");
    EXPECT_EQ(r.status, 0) << r.err << gio_log();
    EXPECT_EQ(r.out, share + "\n");
    const std::string l = gio_log();
    // The guest attempt gives up at the first question; the second answers all three.
    EXPECT_EQ(l,
              "mount smb://nas/backups\n"
              "no answer to 'User [root]: '\n"
              "mount smb://nas/backups\n"
              "answer 'User [root]: ' 'u1'\n"
              "answer 'Domain [WORKGROUP]: ' ''\n"
              "answer 'Password: ' 's3cret'\n");
}

TEST_F(Connect, AWrongPasswordIsNotRepeated) {
    desk.start_keyring();
    ASSERT_TRUE(
        desk.store_secret("stale", {"service", "tanvo-files", "server", "smb://nas.local/backups", "username", "u1"}));
    Ran r = connect("smb://nas.local/backups/u1", "password");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Couldn't connect to nas › backups › u1 without asking for a password. Open it in Files — it asks, and "
              "can remember the password — then try again.\n");
    const std::string l = gio_log();
    // The two lines must be adjacent: the password question comes again after 'stale' is refused,
    // and that time it gets no answer. Sending the same password again would break the match.
    EXPECT_NE(l.find("answer 'Password: ' 'stale'\nno answer to 'Password: '"), std::string::npos) << l;
}

TEST_F(Connect, AHostKeyQuestionEndsInAClearFailure) {
    desk.start_keyring();
    ASSERT_TRUE(desk.store_secret("s3cret", {"service", "tanvo-files", "server", "sftp://nas", "username", "u1"}));
    const auto start = std::chrono::steady_clock::now();
    Ran r = connect("sftp://nas/backups", "hostkey");
    EXPECT_EQ(r.status, 1);
    // The limit covers both attempts together, so a tool that waits on a question it can't answer
    // fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_NE(r.err.find("Couldn't connect to nas › backups"), std::string::npos) << r.err;
    const std::string l = gio_log();
    std::size_t attempts = 0;
    // Stepping one past each hit keeps the search from finding the same "mount " again.
    for (std::size_t at = 0; (at = l.find("mount ", at)) != std::string::npos; ++at) ++attempts;
    EXPECT_EQ(attempts, 2u) << l;  // both attempts, each told nothing
    // The newline in front limits the search to lines that begin with "answer"; "no answer to"
    // lines contain the word too and are expected here.
    EXPECT_EQ(l.find("\nanswer "), std::string::npos) << l;
}

TEST_F(Connect, NotAShareAddressAndNoSavedPassword) {
    // Another scheme, a quote in the path and no scheme at all: each is refused with status 2,
    // apart from the 1 of a connection that failed.
    for (const char* text : {"http://nas/x", "smb://nas/it's", "nas/backups"}) {
        Ran r = connect(text, "password");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string(text) + " isn't the address of a network share (smb://server/share).\n");
    }
    EXPECT_EQ(gio_log(), "");
    Ran none = connect("smb://nas.local/Backups", "password");  // no keyring at all
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("Couldn't connect to nas › Backups without"), std::string::npos) << none.err;
}

TEST(ShareWords, ReadableNames) {
    EXPECT_EQ(share_words("smb://nas.local/Backups/Photos"), "nas › Backups › Photos");
    // ".local" is dropped only as an ending, so a host called just "local" keeps its name.
    EXPECT_EQ(share_words("smb://local/x"), "local › x");
    EXPECT_EQ(share_words("not an address"), "not an address");
}

}  // namespace
}  // namespace backuptool::test
