// logind's sleep inhibitor around transfers, with python-dbusmock's logind on a private
// system bus: asked for once, off the UI thread, held from the first transfer to the end
// of the last, and nothing changes without logind.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/services.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::inhibit_test {
namespace {

// F_GETFD only reads the descriptor's flags, so the check leaves it untouched. It fails with -1
// once the number is closed, which is how the tests see that the inhibitor was let go.
bool fd_open(int fd) {
    return fd >= 0 && ::fcntl(fd, F_GETFD) != -1;
}

// The search resumes one character past each find, so overlapping finds count too; a text without
// the word gives 0.
int count(const std::string& text, std::string_view word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// A private system bus with the mock logind on it. Members go in reverse order, so the mock ends
// before its bus and the bus before the folder with the logs. The constructor reports with
// ADD_FAILURE because gtest's ASSERT macros can't be used in a constructor; a failed start leaves
// mock empty.
struct Logind {
    testkit::Temp_Dir dir{"files-logind"};
    std::optional<testkit::Dbus_Session> bus;
    std::optional<testkit::Process> mock;
    Logind() {
        auto b = testkit::start_dbus_system();
        if (!b) {
            ADD_FAILURE() << b.error();
            return;
        }
        bus = std::move(*b);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address.c_str(), 1);
        auto p = testkit::start_dbusmock({.address = bus->address,
                                          .system = true,
                                          .name = "org.freedesktop.login1",
                                          .tmpl = "logind",
                                          .log = dir.path / "logind.out",
                                          .calls = dir.path / "logind.log"});
        if (!p) {
            ADD_FAILURE() << p.error();
            return;
        }
        mock = std::move(*p);
    }
    ~Logind() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
    std::string calls() const {
        std::ifstream f(dir.path / "logind.log");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// A transfer's start: its commands run, the messages its jobs posted kept for later.
struct Started {
    std::vector<Msg> inhibited, done;
};
// The transfer's jobs have finished by the time this returns, but their messages have not been
// applied to the state. The test hands them to update() itself and so picks the order in which
// "done" and "inhibited" arrive.
Started start_one(State& s, const std::string& src, const std::string& dst) {
    testing::Ran r = testing::run(start_transfer(s, FS_Op::Copy, {src}, dst, Conflict_Policy::Keep_Both));
    Started out;
    for (Msg& m : r.posted) {
        if (auto* e = m.get_if<msg::Bus_Event>(); e && e->kind == "inhibited") out.inhibited.push_back(std::move(m));
        if (m.tag() == Msg_Tag::Transfer_Done) out.done.push_back(std::move(m));
    }
    return out;
}

TEST(Inhibit, HeldFromTheFirstTransferToTheLast) {
    Logind logind;
    testkit::Temp_Dir t("files-inhibit");
    const std::string src = (t.path / "a.txt").string();
    testing::put(src, "x");
    for (const char* d : {"to1", "to2", "to3", "to4"}) std::filesystem::create_directories(t.path / d);
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));

    Started a = start_one(s, src, (t.path / "to1").string());
    ASSERT_EQ(a.inhibited.size(), 1u) << "the first transfer asks for the inhibitor";
    EXPECT_EQ(s.inhibit_fd, -1) << "the answer comes as a message";
    testing::settle(s, update(s, std::move(a.inhibited[0])));
    // Kept apart because inhibit_release sets s.inhibit_fd back to -1, and the closed number is
    // checked afterwards.
    const int fd = s.inhibit_fd;
    ASSERT_TRUE(fd_open(fd));
    EXPECT_GE(fd, 3);
    EXPECT_NE(logind.calls().find("Inhibit \"shutdown:sleep\" \"Files\" \"Copying files\" \"block\""),
              std::string::npos)
        << logind.calls();

    Started b = start_one(s, src, (t.path / "to2").string());
    Started c = start_one(s, src, (t.path / "to3").string());
    EXPECT_TRUE(b.inhibited.empty() && c.inhibited.empty()) << "never asked twice";
    // The three copies are over on disk, yet they still count as running: the number falls when
    // each Transfer_Done is applied, from 3 to 1 after the first two below.
    EXPECT_EQ(s.jobs_running, 3);
    testing::settle(s, update(s, std::move(a.done.at(0))));
    testing::settle(s, update(s, std::move(b.done.at(0))));
    EXPECT_EQ(s.inhibit_fd, fd);
    EXPECT_TRUE(fd_open(fd));
    testing::settle(s, update(s, std::move(c.done.at(0))));
    EXPECT_EQ(s.jobs_running, 0);
    EXPECT_EQ(s.inhibit_fd, -1);
    EXPECT_FALSE(fd_open(fd)) << "let go with the last transfer";
    EXPECT_EQ(count(logind.calls(), "Inhibit "), 1);

    // Transfers that end before logind answers: the late descriptor is let go at once.
    Started d = start_one(s, src, (t.path / "to4").string());
    ASSERT_EQ(d.inhibited.size(), 1u);
    // The end is applied before logind's answer, so jobs_running is 0 and there is no descriptor
    // to release yet. When the answer follows, inhibited() finds nothing running and closes it.
    testing::settle(s, update(s, std::move(d.done.at(0))));
    // The number is read from the message now, as the message is moved into update() below.
    const int late = std::stoi(d.inhibited[0].as<Msg_Tag::Bus_Event>().a);
    ASSERT_TRUE(fd_open(late));
    testing::settle(s, update(s, std::move(d.inhibited[0])));
    EXPECT_EQ(s.inhibit_fd, -1);
    EXPECT_FALSE(fd_open(late));
    // The answer clears the flag even when its descriptor isn't kept; left set, it would make
    // inhibit_take refuse to ask for later transfers.
    EXPECT_FALSE(s.inhibit_asked);
}

TEST(Inhibit, WithoutLogindTransfersRunAsBefore) {
    testkit::Temp_Dir t("files-no-logind");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (t.path / "none").string()).c_str(), 1);
    const std::string src = (t.path / "a.txt").string();
    testing::put(src, "x");
    std::filesystem::create_directories(t.path / "to");
    State s = testing::state_for({t.path.string()});
    testing::settle(s, load(s));
    // The bus address names a socket that isn't there. The answer "-1" then only clears
    // inhibit_asked, and the copy goes through without an inhibitor.
    testing::settle(s, start_transfer(s, FS_Op::Copy, {src}, (t.path / "to").string(), Conflict_Policy::Keep_Both));
    EXPECT_EQ(s.jobs_running, 0);
    EXPECT_EQ(s.inhibit_fd, -1);
    EXPECT_FALSE(s.inhibit_asked);
    EXPECT_TRUE(std::filesystem::exists(t.path / "to/a.txt"));
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace
}  // namespace veska_files::inhibit_test
