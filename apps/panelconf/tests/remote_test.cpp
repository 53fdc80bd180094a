// The bars' Disconnect: the remote-desktop server that the session file names hears it, and
// no other process does, another server of the same name (another session's) included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/panelconf/remote.hpp"
#include "apps/panelconf/testing/remote_server.hpp"
#include "testkit/testkit.hpp"

namespace {

TEST(RemoteDisconnect, OnlyTheServerTheSessionFileNames) {
    panelconf::testing::Remote_Stand_In named, other, not_remote;
    ASSERT_TRUE(named.start());
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(not_remote.start("sleeper"));
    testkit::Temp_Dir dir;
    const std::string file = (dir.path / "tanvo-remote.session").string();
    struct Case {
        const char* name;
        std::string text;  // "" : no file
        bool sent;
    } cases[] = {
        {"the server's own record", "192.0.2.7 (laptop)\n" + std::to_string(named.proc.pid) + "\n", true},
        {"a process of another name", "192.0.2.7\n" + std::to_string(not_remote.proc.pid) + "\n", false},
        {"a record without a process id", "192.0.2.7\n", false},
        {"no number", "192.0.2.7\n" + std::to_string(named.proc.pid) + "x\n", false},
        {"a number out of range", "192.0.2.7\n99999999999999999999\n", false},
        {"no file", "", false},
    };
    for (const Case& c : cases) {
        // The last case writes nothing, so the previous case's record has to be gone first.
        std::filesystem::remove(file);
        if (!c.text.empty()) std::ofstream(file) << c.text;
        EXPECT_EQ(panelconf::remote_disconnect(file), c.sent) << c.name;
        EXPECT_EQ(named.heard_by_now(), c.sent ? "usr1\nusr2\n" : "usr2\n") << c.name;
        EXPECT_EQ(other.heard_by_now(), "usr2\n") << c.name << ": another server heard it";
        EXPECT_EQ(not_remote.heard_by_now(), "usr2\n") << c.name;
        // Clearing the logs keeps the first case's usr1 out of later cases.
        for (auto* s : {&named, &other, &not_remote}) std::filesystem::remove(s->program.string() + ".heard");
    }
}

}  // namespace
