// The refresh against a stand-in flatpak that logs its arguments and answers as told.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apps/veska_store/flathub/flathub.hpp"

using namespace veska_store;
namespace fs = std::filesystem;

namespace {

// Puts a scripted flatpak first on PATH and points HOME into the same temporary folder, so a
// refresh reads and runs only what the test has set up. Each call appends its arguments to the log
// as one line, which lets a test check both the commands and their order.
struct Stand_In {
    fs::path dir = fs::temp_directory_path() / ("store-flathub-" + std::to_string(::getpid()));
    fs::path log = dir / "calls";
    // Must match the path flathub.cpp builds under HOME, or the stored file would never be found.
    fs::path data = dir / "home/.local/share/flatpak/appstream/flathub/x86_64/active";

    // `remotes` is what "flatpak remotes" prints; `add_status` the status of remote-add.
    Stand_In(const std::string& remotes, int add_status = 0, int remotes_status = 0) {
        fs::create_directories(dir / "bin");
        fs::create_directories(dir / "home");
        std::ofstream(dir / "remotes") << remotes;
        // update and remote-ls exit with 1 on purpose: the refresh has to report the same result
        // when the fetch itself fails.
        std::ofstream(dir / "bin/flatpak") << "#!/bin/sh\necho \"$*\" >> '" << log.string() << "'\n"
                                           << "case \"$1\" in\n"
                                           << "remotes) cat '" << (dir / "remotes").string() << "'; exit "
                                           << remotes_status << " ;;\n"
                                           << "remote-add) exit " << add_status << " ;;\n"
                                           << "update|remote-ls) exit 1 ;;\nesac\n";
        fs::permissions(dir / "bin/flatpak", fs::perms::owner_all);
        ::setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
        ::setenv("HOME", (dir / "home").c_str(), 1);
    }
    ~Stand_In() { fs::remove_all(dir); }
    // Backdates the file's modification time by `age` seconds, the one property the refresh looks
    // at; the content is irrelevant.
    void stored(std::time_t age) const {
        fs::create_directories(data);
        std::ofstream(data / "appstream.xml.gz") << "x";
        std::time_t t = std::time(nullptr) - age;
        struct utimbuf times{t, t};
        ::utime((data / "appstream.xml.gz").c_str(), &times);
    }
    std::string calls() const {
        std::stringstream s;
        s << std::ifstream(log).rdbuf();
        return s.str();
    }
};

// The two fetch commands as the log shows them, in the order they must run.
constexpr const char* REFRESH = "update --user --appstream flathub\nremote-ls --user --updates flathub\n";

}  // namespace

// The blanks around the name check that the listing is trimmed. An hour is well under the default
// day, so the listing is the only call.
TEST(StoreFlathub, FreshDataIsKept) {
    Stand_In f("  flathub  \n");
    f.stored(3600);
    auto r = flathub_refresh();
    EXPECT_FALSE(r.changed);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(f.calls(), "remotes --user --columns=name\n");
}

TEST(StoreFlathub, StaleOrMissingDataIsRefreshed) {
    // No file has been stored at this point, so this first refresh covers the missing case.
    Stand_In f("other\nflathub\n");
    // Offline: the commands fail, the answer is still "changed".
    auto r = flathub_refresh();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(f.calls(), std::string("remotes --user --columns=name\n") + REFRESH);
    fs::remove(f.log);
    // A minute past the limit: 86460 seconds against 86400.
    f.stored(24 * 3600 + 60);
    EXPECT_TRUE(flathub_refresh().changed);
    // Exactly a day old, with a minute to spare for a loaded machine, is not stale.
    fs::remove(f.log);
    f.stored(24 * 3600 - 60);
    EXPECT_FALSE(flathub_refresh().changed);
}

TEST(StoreFlathub, MissingRemoteIsAdded) {
    // Neither line is the remote: one differs in case, the other merely starts with the name.
    Stand_In f("Flathub\nflathub-beta\n");
    f.stored(60);
    auto r = flathub_refresh();
    EXPECT_TRUE(r.changed);  // just added: refreshed even with recent data
    EXPECT_EQ(f.calls(), std::string("remotes --user --columns=name\n"
                                     "remote-add --user --if-not-exists flathub ") +
                             FLATHUB_REPO + "\n" + REFRESH);
}

TEST(StoreFlathub, FailuresSaySo) {
    {
        // The listing succeeds but is empty, so remote-add is tried and its status 1 becomes the
        // sentence for the user.
        Stand_In f("", 1);
        auto r = flathub_refresh();
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.err, "Flathub couldn't be added. Is the computer online?");
    }
    {
        // The listing names flathub but exits with 1; its output must not be used, and no further
        // command may follow.
        Stand_In f("flathub\n", 0, 1);
        auto r = flathub_refresh();
        EXPECT_FALSE(r.changed);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(f.calls(), "remotes --user --columns=name\n");
    }
}

TEST(StoreFlathub, Folder) {
    fs::path home = fs::temp_directory_path() / ("store-fhdir-" + std::to_string(::getpid()));
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("TANVO_STORE_FLATHUB", "/does/not/exist", 1);
    // The variable is returned as it stands, without a check that the folder exists.
    EXPECT_EQ(flathub_dir(), "/does/not/exist");
    ::setenv("TANVO_STORE_FLATHUB", "", 1);
    // With the variable empty the user's folder is next, and it wins whether or not the machine
    // has a system one.
    fs::create_directories(home / ".local/share/flatpak/appstream/flathub/x86_64/active");
    EXPECT_EQ(flathub_dir(), (home / ".local/share/flatpak/appstream/flathub/x86_64/active").string());
    ::unsetenv("TANVO_STORE_FLATHUB");
    fs::remove_all(home);
}
