// One editor per session: what a later start hands over, what the running editor makes of
// it, and the hand-over between real processes on a private dbus-daemon, watched by
// dbus-monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_editor/core/state.hpp"
#include "apps/veska_editor/testing/editor_testing.hpp"
#include "dbus/instance.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::bus_test {
namespace {

using Gotos = std::vector<std::pair<std::string, std::int64_t>>;

Gotos gotos_of(const msg::Bus_Open& m) {
    Gotos out;
    for (const Goto& g : m.gotos) out.emplace_back(g.path, g.line);
    return out;
}

TEST(Editor_Bus, WhatALaterStartSendsComesBackWhole) {
    const Launch l = parse_command_line(std::vector<std::string>{"+3", "a.md", "b.md", "+9", "a.md"}, "/w");
    const std::vector<std::string> entries = open_entries(l);
    EXPECT_EQ(entries, (std::vector<std::string>{"/w/a.md\x1e" "3", "/w/b.md", "/w/a.md\x1e" "9"}));
    const msg::Bus_Open m = open_request(entries, true);
    EXPECT_EQ(m.paths, (std::vector<std::string>{"/w/a.md", "/w/b.md", "/w/a.md"}));
    EXPECT_EQ(gotos_of(m), (Gotos{{"/w/a.md", 3}, {"/w/a.md", 9}}));
    EXPECT_TRUE(m.fresh);
}

TEST(Editor_Bus, RequestsFromOtherPeers) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::vector<std::string> paths;
        Gotos gotos;
    } cases[] = {
        {"a line that is no whole number", {"/a\x1e" "3x", "/b\x1e", "/c\x1e-2", "/d\x1e" "0"}, {"/a", "/b", "/c", "/d"}, {}},
        {"a line too large for a number", {"/a\x1e" "99999999999999999999"}, {"/a"}, {}},
        {"only the first mark cuts", {"/a\x1e" "4\x1e" "5"}, {"/a"}, {}},
        {"a unit separator is a byte of the name", {"/x\x1fy\x1e" "2"}, {"/x\x1fy"}, {{"/x\x1fy", 2}}},
        {"relative and empty paths are passed over", {"a.md", "", "\x1e" "3", "~/b"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const msg::Bus_Open m = open_request(c.entries, false);
        EXPECT_EQ(m.paths, c.paths);
        EXPECT_EQ(gotos_of(m), c.gotos);
    }
}

struct Bus_Fixture : testing::Private_State {
    State s;
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    fs::path file(const std::string& name, const std::string& text) {
        const fs::path p = dir.path / name;
        std::ofstream(p) << text;
        return p;
    }
};

std::string lines(int n) {
    std::string t;
    for (int i = 1; i <= n; ++i) t += "line " + std::to_string(i) + "\n";
    return t;
}

TEST(Editor_Bus, TheRunningEditorOpensWhatItIsHanded) {
    Bus_Fixture f;
    const std::string a = f.file("a.md", lines(50)).string(), b = f.file("b.txt", "b\n").string();
    // Nothing to open: a blank document only when none is open, or for --new.
    f.rt.send(Msg{msg::Bus_Open{}});
    ASSERT_EQ(f.s.docs.size(), 1u) << "an editor with no document gets a blank one";
    f.rt.send(Msg{msg::Bus_Open{}});
    EXPECT_EQ(f.s.docs.size(), 1u);
    f.rt.send(Msg{msg::Bus_Open{.fresh = true}});
    EXPECT_EQ(f.s.docs.size(), 2u) << "--new always adds one";

    f.rt.send(Msg{open_request({a + "\x1e" "30", b}, false)});
    ASSERT_TRUE(f.rt.settle());
    ASSERT_EQ(f.s.docs.size(), 4u);
    EXPECT_EQ(f.s.docs[2]->name, "a.md");
    EXPECT_EQ(f.s.docs[3]->name, "b.txt");
    const Doc& da = *f.s.docs[2];
    EXPECT_TRUE(da.view_request.pending);
    EXPECT_EQ(da.view_request.caret.block, 29) << "the caret on line 30";

    // A file already open: its tab is selected, and the line asked for is where the caret goes.
    f.rt.send(Msg{open_request({a + "\x1e" "7"}, false)});
    ASSERT_TRUE(f.rt.settle());
    EXPECT_EQ(f.s.docs.size(), 4u);
    EXPECT_EQ(f.s.active, 2);
    EXPECT_EQ(da.view_request.caret.block, 6);
}

// The test owns the name as a running editor would; `take` decides whether it serves.
struct Owner {
    testkit::Dbus_Session bus;
    testkit::Env_Guard address{"DBUS_SESSION_BUS_ADDRESS", bus.address};
};

std::vector<std::string> editor_argv(const fs::path& folder, const std::string& args) {
    return {"sh", "-c", "cd '" + folder.string() + "' && exec '" + (e2e::bin_dir() / "tanvo-editor").string() + "' " + args};
}

TEST(Editor_Bus, ASecondStartHandsItsFilesToTheRunningEditor) {
    auto session = testkit::start_dbus_session();
    ASSERT_TRUE(session) << session.error();
    Owner o{std::move(*session)};
    Bus_Fixture f;
    const fs::path a = f.file("a.md", lines(10)), b = f.file("b.md", "b\n");
    ASSERT_EQ(bus_start(Launch{}), Bus_Start::Owner);
    f.rt.run(bus_listen());
    auto mon = testkit::spawn({"stdbuf", "-oL", "dbus-monitor", "--address", o.bus.address},
                              {.log = f.dir.path / "monitor.log"});
    ASSERT_TRUE(mon) << mon.error();
    const auto monitor = [&] { return e2e::file_text(f.dir.path / "monitor.log"); };
    ASSERT_TRUE(testkit::wait_for([&] { return monitor().find("NameLost") != std::string::npos; })) << monitor();

    const auto r = testkit::run(editor_argv(f.dir.path, "+3 a.md b.md"),
                                {"WAYLAND_DISPLAY=nowhere", "XDG_ACTIVATION_TOKEN=token-of-the-launch"});
    EXPECT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(testkit::wait_for([&] {
        f.rt.drain();
        return f.s.docs.size() == 2;
    })) << "the running editor opens both";
    // and its window comes forward with the later start's activation token.
    EXPECT_TRUE(std::ranges::any_of(f.rt.others, [](const veska::Cmd_Core& c) {
        return c.kind == veska::Cmd_Kind::Activate && c.tag == 0 && c.token == "token-of-the-launch";
    }));
    EXPECT_EQ(f.s.docs[0]->path, a.string());
    EXPECT_EQ(f.s.docs[1]->path, b.string());
    EXPECT_TRUE(f.s.docs[0]->view_request.pending);
    EXPECT_EQ(f.s.docs[0]->view_request.caret.block, 2) << "the caret on line 3 of a.md";
    // One Open on the wire: the two absolute paths as strings, the line after the first, then
    // the token.
    const std::string call = "member=Open\n   array [\n      string \"" + a.string() + "\x1e" "3\"\n      string \"" +
                             b.string() + "\"\n   ]\n   boolean false\n   string \"token-of-the-launch\"\n";
    ASSERT_TRUE(testkit::wait_for([&] {
        const std::string seen = monitor();
        const std::size_t at = seen.find(call);
        return at != std::string::npos && seen.find("boolean true", at) != std::string::npos;
    })) << "the call and the owner's answer " << monitor();
    const std::string seen = monitor();
    EXPECT_EQ(seen.find("member=Open"), seen.rfind("member=Open")) << "one Open " << seen;
}

// A later start that comes as the last window closes: the request the editor took before it
// began to go keeps the window, which opens its file; once the window is going, a later start
// is refused at once and goes on with a window of its own (here there is no display, so it
// ends with the failure to open one, never with 0).
TEST(Editor_Bus, AStartAsTheWindowClosesOpensItsFileOrRunsAlone) {
    auto session = testkit::start_dbus_session();
    ASSERT_TRUE(session) << session.error();
    Owner o{std::move(*session)};
    Bus_Fixture f;
    f.file("b.md", "b\n");
    ASSERT_EQ(bus_start(Launch{}), Bus_Start::Owner);
    f.rt.run(bus_listen());
    f.rt.send(Msg{msg::Bus_Open{}});
    ASSERT_EQ(f.s.docs.size(), 1u);
    // Taken (its start ends with 0), but not yet seen by the loop when the close comes.
    auto r = testkit::run(editor_argv(f.dir.path, "b.md"), {"WAYLAND_DISPLAY=nowhere"});
    ASSERT_EQ(r.status, 0) << r.output;
    f.rt.send(Msg{msg::Close_Requested{}});
    EXPECT_TRUE(f.s.running) << "the window waits for the file it took";
    const std::string b = (f.dir.path / "b.md").string();
    ASSERT_TRUE(testkit::wait_for([&] {
        f.rt.drain();
        return std::ranges::any_of(f.s.docs, [&](const auto& d) { return d->path == b; });
    }));
    EXPECT_TRUE(f.s.running);
    EXPECT_FALSE(f.s.quitting);

    f.rt.send(Msg{msg::Close_Requested{}});
    EXPECT_FALSE(f.s.running) << "nothing on its way: the window goes";
    const auto t0 = std::chrono::steady_clock::now();
    r = testkit::run(editor_argv(f.dir.path, "c.md"), {"WAYLAND_DISPLAY=nowhere", "TANVOSOCK="});
    EXPECT_NE(r.status, 0) << "it went on to open a window of its own " << r.output;
    EXPECT_NE(r.output.find("tanvo-editor"), std::string::npos) << "and said why it could not " << r.output;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2900)) << "refused at once";
}

// An owner that never answers: the later start waits about 3 s, then goes on with its own
// window (here there is no display, so it ends with the failure to open one). A full queue
// answers at once.
TEST(Editor_Bus, AnOwnerThatDoesNotTakeTheRequestLeavesTheStartAlone) {
    auto session = testkit::start_dbus_session();
    ASSERT_TRUE(session) << session.error();
    Owner o{std::move(*session)};
    testkit::Temp_Dir dir;
    dbus::Instance mute = dbus::claim_name("org.tanvo.TextEditor", 3000);
    ASSERT_EQ(mute.claim, dbus::Claim::Owner);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = testkit::run(editor_argv(dir.path, "a.md"), {"WAYLAND_DISPLAY=nowhere", "TANVOSOCK="});
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_NE(r.status, 0) << "it went on to open a window of its own " << r.output;
    EXPECT_GE(waited, std::chrono::milliseconds(2900));
    EXPECT_LT(waited, std::chrono::seconds(20));

    // The owner serves now, but its loop takes nothing: the late request of the first start
    // and 15 more wait, the 17th is refused.
    dbus::Request_Queue queue{.method = {.name = "org.tanvo.TextEditor",
                                         .path = "/org/tanvo/TextEditor",
                                         .interface = "org.tanvo.TextEditor",
                                         .member = "Open",
                                         .signature = "asb"}};
    mute.conn->on_method = dbus::serve_request;
    mute.conn->on_method_data = &queue;
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            if (dbus::unrouted(*mute.conn) ||
                dbus::wait_readable(*mute.conn, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)) ==
                    dbus::Error::None)
                dbus::dispatch(*mute.conn);
        }
    });
    for (int i = 1; i < 16; ++i) {
        r = testkit::run(editor_argv(dir.path, "f" + std::to_string(i)), {"WAYLAND_DISPLAY=nowhere"});
        EXPECT_EQ(r.status, 0) << i << r.output;
    }
    const auto t1 = std::chrono::steady_clock::now();
    r = testkit::run(editor_argv(dir.path, "f16"), {"WAYLAND_DISPLAY=nowhere", "TANVOSOCK="});
    EXPECT_NE(r.status, 0) << "the 17th runs its own window " << r.output;
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(2900)) << "refused at once";
    stop = true;
    pump.join();
    std::lock_guard lock(queue.mu);
    ASSERT_EQ(queue.items.size(), 16u);
    EXPECT_EQ(dbus::as_strings(queue.items[0].args[0]), (std::vector<std::string_view>{(dir.path / "a.md").string()}));
    EXPECT_EQ(dbus::as_strings(queue.items[15].args[0]), (std::vector<std::string_view>{(dir.path / "f15").string()}));
}

TEST(Editor_Bus, WithoutASessionBusTheEditorRunsAlone) {
    testkit::Temp_Dir dir;
    testkit::Env_Guard address{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir.path / "no-bus").string()};
    EXPECT_EQ(bus_start(Launch{}), Bus_Start::Alone);
    EXPECT_TRUE(bus_listen().core.kind == veska::Cmd_Kind::None);
}

}  // namespace
}  // namespace veska_editor::bus_test
