// The tiling applet: its results by generation, the commands it sends and when it holds
// them back, and the job against a stand-in compositor that records commands and can
// refuse them.
#include <gtest/gtest.h>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/overview/tiling.hpp"
#include "apps/tanvo_shell/testing/fake_ipc.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;
using shelltest::bar;
using shelltest::screen;

namespace {

// Goes through the real parser, so the tests hold what a compositor's answer would become.
std::shared_ptr<Tiling_Result> result(std::string_view json) {
    auto r = std::make_shared<Tiling_Result>();
    tiling_parse(json, *r);
    return r;
}

// A state with one bar on the first of two screens, driven through tiling_update alone. top is the
// bar's surface key, and tiling_surface must name the same surface as the events that command
// sends.
struct Tiling {
    State s;
    std::vector<veska::Screen> screens{screen("DP-1"), screen("HDMI-1", 1280)};
    std::uint64_t top = bar_surface_key("top", "DP-1");
    Tiling() {
        s.bars = {bar("top", "edge = top\nend = tiling\n")};
        s.tiling_surface = top;
    }
    void hold(std::int64_t gen, std::string_view json) {
        Tiling_Loaded m{gen, result(json)};
        tiling_update(s, m);
    }
    // The command of the job the event starts, or "" when it starts none.
    std::string command(Tiling_Event e) {
        veska::Cmd<Msg> c = tiling_update(s, e, top, screens);
        if (c.core.kind != veska::Cmd_Kind::Job) return "";
        // job_take hands over the job's data, so the unique_ptr frees it here. The job itself is
        // not run, and no compositor is needed to read the command.
        std::unique_ptr<Tiling_Job> j = veska::job_take<Tiling_Job>(c.core.data);
        return j->command;
    }
};

// The workspace on the bar's screen is visible but not focused, and the focused one is on the
// other screen, so a lookup by screen and a lookup by focus give different answers.
constexpr std::string_view two_screens =
    R"([{"num":1,"name":"1","focused":false,"visible":true,"tiling":true,"tile_mode":"grid","output":"DP-1"},)"
    R"({"num":2,"name":"web","focused":true,"visible":true,"tiling":false,"tile_mode":"master","output":"HDMI-1"}])";

}  // namespace

TEST(TilingApplet, TheWorkspaceOfTheBarsScreenElseTheFocusedOne) {
    Tiling t;
    t.hold(1, two_screens);
    const Tiling_Workspace* w = tiling_current(t.s, t.top, t.screens);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->num, 1);
    t.screens = {screen("eDP-1")};
    t.s.bars = {bar("top", "edge = top\nend = tiling\n")};
    w = tiling_current(t.s, bar_surface_key("top", "eDP-1"), t.screens);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->num, 2) << "a screen the compositor didn't report falls back to the focused workspace";
    Tiling_Result broken;
    // The text breaks off inside the array, so even its complete first entry is dropped. In the
    // next call the array is complete: the 5 is passed over, and the missing tile_mode becomes an
    // empty string.
    tiling_parse("[{\"num\":3,\"tiling\":true}, 5, {", broken);
    EXPECT_TRUE(broken.workspaces.empty());
    tiling_parse("[{\"num\":3,\"tiling\":true}, 5]", broken);
    ASSERT_EQ(broken.workspaces.size(), 1u);
    EXPECT_EQ(broken.workspaces[0].tile_mode, "");
}

TEST(TilingApplet, CommandsAreExactAndHeldWhileOneIsPending) {
    Tiling t;
    t.hold(1, two_screens);
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Tiling, .on = true}), "") << "already tiling";
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Mode, .index = 1}), "") << "already grid";
    // Index 4 names no mode, so nothing is sent.
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Mode, .index = 4}), "");
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Tiling, .on = false}), "ws-layout 1 floating");
    // The pending mark is the generation of the command's own job, and the result carrying that
    // generation clears it to 0. Until then further commands are held back, as the next line
    // shows.
    EXPECT_EQ(t.s.tiling_pending, t.s.tiling_last_gen);
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Mode, .index = 2}), "") << "a command is pending";
    t.hold(t.s.tiling_last_gen, R"([{"num":1,"visible":true,"tiling":false,"tile_mode":"grid","output":"DP-1"}])");
    EXPECT_EQ(t.s.tiling_pending, 0);
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Mode, .index = 1}), "ws-tile-mode 1 grid")
        << "a floating workspace gets even its own mode word";
    // The grid command above is pending again. This result releases it and makes the workspace
    // tiling once more, so the change to monocle can go out.
    t.hold(t.s.tiling_last_gen, two_screens);
    EXPECT_EQ(t.command({.kind = Tiling_Kind::Set_Mode, .index = 3}), "ws-tile-mode 1 monocle");
}

TEST(TilingApplet, AnOlderResultNeverReplacesANewerOne) {
    Tiling t;
    t.hold(5, two_screens);
    // An empty list would wipe the workspaces if it were taken, so the two that remain show that
    // generation 3 was dropped after 5. Generation 6 is newer and does empty them.
    t.hold(3, "[]");
    ASSERT_TRUE(t.s.tiling_loaded);
    EXPECT_EQ(t.s.tiling_loaded->workspaces.size(), 2u);
    EXPECT_EQ(t.s.tiling_loaded_gen, 5);
    t.hold(6, "[]");
    EXPECT_TRUE(t.s.tiling_loaded->workspaces.empty());
}

TEST(TilingApplet, TheJobSendsTheCommandAndAReloadAndARefusalIsReported) {
    std::vector<shelltest::Ipc_Request> seen;
    std::mutex mu;
    bool refuse = false;
    shelltest::Fake_Ipc ipc([&](const shelltest::Ipc_Request& r) {
        std::lock_guard g(mu);
        seen.push_back(r);
        // Type 0 is a command, which can be refused; any other request gets the list of
        // workspaces, so the reload succeeds in both rounds.
        if (r.type == 0)
            return shelltest::ipc_frame(0, refuse ? R"([{"success":false,"error":"no"}])" : R"([{"success":true}])");
        return shelltest::ipc_frame(1, std::string(two_screens));
    });
    shelltest::Env sock("TANVOSOCK", ipc.path.c_str());
    State s;
    for (bool refused : {false, true}) {
        refuse = refused;
        veska::Cmd<Msg> c = tiling_load(s, "ws-layout 1 floating");
        testing::internal::CaptureStderr();
        shelltest::Job_Run run(c.core.work, c.core.data);
        std::vector<Msg> got;
        ASSERT_TRUE(testkit::wait_for(
            [&] {
                // take may return nothing yet, so what it gives is gathered until the first
                // message is there.
                auto more = run.take();
                for (auto& m : more) got.push_back(std::move(m));
                return !got.empty();
            },
            std::chrono::seconds(30)));
        // The job is stopped before stderr is read, so the captured text isn't taken while the job
        // may still be writing.
        run.stop();
        std::string err = testing::internal::GetCapturedStderr();
        auto* loaded = std::get_if<Tiling_Loaded>(&got[0]);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(loaded->gen, s.tiling_last_gen);
        ASSERT_TRUE(loaded->result);
        EXPECT_EQ(loaded->result->workspaces.size(), 2u) << "the reload runs after a refusal too";
        EXPECT_EQ(err, refused ? "tanvo-shell: the compositor didn't take a tiling change\n" : "");
    }
    std::lock_guard g(mu);
    // The first two requests belong to the round that isn't refused. The command has to come
    // before the reload, or the result would show the layout from before the change.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, 0u);
    EXPECT_EQ(seen[0].payload, "ws-layout 1 floating");
    EXPECT_EQ(seen[1].type, 1u);
}
