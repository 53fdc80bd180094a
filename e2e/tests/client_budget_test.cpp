// The compositor's client budget end to end: beside the shell and a toolkit window holding
// unsaved typing, a program whose children connect, hand their sockets back and end fills
// the clients' budget and makes pools past it. The window and the shell stay; what goes are
// that program's connections.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "comp/testing/floods.hpp"
#include "e2e/tests/drive.hpp"

namespace client_budget_test {

using namespace e2e;

// The layer surfaces the compositor shows mapped, from its dump.
int mapped_layers(Session& s) {
    if (!compipc::command(s.ipc, "dump-layers")) return -1;
    std::ifstream in(s.comp->runtime / "tanvo-layers.json");
    std::stringstream text;
    text << in.rdbuf();
    comptest::Json j(text.str());
    if (!j.doc) return -1;
    int n = 0;
    std::size_t i, count;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, count, o) n += yyjson_get_bool(yyjson_obj_get(o, "mapped"));
    return n;
}

TEST(Client_Budget_End_To_End, AProgramsHandedBackConnectionsGoWhileTheShellAndAnUnsavedWindowStay) {
    constexpr int limit = 1536, budget = limit - 512;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < limit)
        GTEST_SKIP() << "the hard descriptor limit is below " << limit;
    comptest::Comp_Options o;
    o.binary = "/usr/bin/prlimit";
    o.args = {"--nofile=" + std::to_string(limit) + ":" + std::to_string(limit), comptest::comp_binary().string()};
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    auto shell =
        testkit::spawn({(bin_dir() / "tanvo-shell").string()},
                       {.env = {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DISPLAY="},
                        .log = s->dir.path / "shell.log"});
    ASSERT_TRUE(shell) << shell.error();
    ASSERT_TRUE(testkit::wait_for([&] { return mapped_layers(*s) > 0; }, std::chrono::seconds(60)))
        << shell->log_text() << s->comp->log();
    const int layers = mapped_layers(*s);

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "notes-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, "org.tanvo.NotesSample");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, " unsaved words"));
    ASSERT_TRUE(s->wait_log("notes: changed")) << s->log();

    comptest::Helper attacker = comptest::fork_helper([&] {
        comptest::flood_with_handed_back(*s->comp, budget / 2, 40);
        return char(1);
    });
    ASSERT_EQ(attacker.wait_answer(180000), 1) << s->comp->log();
    EXPECT_TRUE(s->comp->log_has("and showed nothing on the screens; its socket is held by ")) << s->comp->log();

    // The window and the shell are there, their programs running, neither cut off.
    EXPECT_TRUE(s->app.running()) << s->log();
    EXPECT_TRUE(shell->running()) << shell->log_text();
    EXPECT_TRUE(wait_window(*s, "org.tanvo.NotesSample")) << s->comp->log();
    EXPECT_EQ(mapped_layers(*s), layers);
    EXPECT_FALSE(s->comp->log_has("notes-sample (pid")) << s->comp->log();
    EXPECT_FALSE(s->comp->log_has("tanvo-shell (pid")) << s->comp->log();
    // The window still takes typing.
    auto edits = [&] {
        const std::string log = s->log();
        std::size_t n = 0;
        for (std::size_t at = log.find("notes: changed"); at != std::string::npos;
             at = log.find("notes: changed", at + 1))
            ++n;
        return n;
    };
    const std::size_t before = edits();
    ASSERT_TRUE(seat_type(*s, " more"));
    EXPECT_TRUE(testkit::wait_for([&] { return edits() > before; })) << s->log();
    attacker.end();
}

}  // namespace client_budget_test

namespace client_budget_test {

using namespace e2e;

// As a login starts it (1,024 descriptors under 4,096), the compositor runs the Calculator,
// tanvo-idle and tanvo-clipd, started as the settings program would (not the compositor's
// own), and a reader's connection that shows no surface. The budget is filled three ways in
// turn: children that connect and exit, one process holding thousands of connections, windows
// of subsurfaces the viewporter scales off the screens. Through every fill the four run on and
// none is cut off; during the first, Super+L shows the lock screen (saved as
// budget-full-lock.png) and its password unlocks; after each a newcomer maps a window.
TEST(Client_Budget_End_To_End, TheDesktopsProgramsRunOnThroughABudgetFilledThreeWaysAndTheLockerComesUp) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_max < rlim_t(comptest::login_hard_files))
        GTEST_SKIP() << "the hard descriptor limit is below " << comptest::login_hard_files;
    testkit::Temp_Dir pam;
    comptest::Comp_Options o;
    o.binary = "/usr/bin/prlimit";
    o.args = comptest::login_limits();
    o.args.push_back(comptest::comp_binary().string());
    o.env = {"TQ_HARNESS_LOCK_CAPTURE=1"};
    o.programs["tanvo-locker"] = locker_under_pam(pam.path, "right-one");
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const std::vector<std::string> env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                          "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DISPLAY="};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-calculator").string()}, {}, error)) << error;
    ASSERT_TRUE(wait_window(*s, "tanvo-calculator")) << s->log() << s->comp->log();
    auto idle = testkit::spawn({(bin_dir() / "tanvo-idle").string()}, {.env = env, .log = s->dir.path / "idle.log"});
    ASSERT_TRUE(idle) << idle.error();
    auto clipd = testkit::spawn({(bin_dir() / "tanvo-clipd").string()}, {.env = env, .log = s->dir.path / "clipd.log"});
    ASSERT_TRUE(clipd) << clipd.error();
    comptest::Helper reader =
        comptest::fork_helper([&] { return comptest::quiet_client(*s->comp, false); }, comptest::quiet_client_lives);
    ASSERT_EQ(reader.wait_answer(), 1) << s->comp->log();
    auto all_run = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::string log = s->comp->log();
        EXPECT_TRUE(s->app.running()) << s->log();
        EXPECT_TRUE(idle->running()) << idle->log_text();
        EXPECT_TRUE(clipd->running()) << clipd->log_text();
        EXPECT_TRUE(reader.running());
        for (pid_t pid : {s->app.pid, idle->pid, clipd->pid, reader.pid})
            EXPECT_EQ(log.find("(pid " + std::to_string(pid) + ") cut off"), std::string::npos) << log;
    };
    struct Way {
        const char* name;
        std::function<void(const comptest::Comp&)> fill;
    };
    const Way ways[] = {
        {"children that connect and exit",
         [](const comptest::Comp& c) { comptest::flood_with_handed_back(c, comptest::login_budget / 2 + 64, 40); }},
        {"one process holding thousands",
         [](const comptest::Comp& c) { comptest::hold_bare_connections(c, comptest::login_budget / 2 + 64); }},
        {"windows of off-screen subsurfaces",
         [](const comptest::Comp& c) { comptest::hold_offscreen_subsurfaces(c, 4, 122, 950); }},
    };
    bool locked_once = false;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        comptest::Helper flood = comptest::fork_helper([&] {
            comptest::raise_soft_descriptor_limit();
            way.fill(*s->comp);
            // The budget was reached: the flood lost connections.
            return char(comptest::a_socket_closed_by_peer() ? 1 : 4);
        });
        ASSERT_EQ(flood.wait_answer(180000), 1) << s->comp->log();
        all_run("the budget full");
        if (!std::exchange(locked_once, true)) {
            ASSERT_TRUE(compipc::command(s->ipc, "seat key-in bindings super+l"));
            ASSERT_TRUE(s->comp->wait_log("tanvo-comp: session LOCKED", 60000)) << s->comp->log();
            ASSERT_TRUE(s->comp->wait_log("tanvo-locker: shown", 60000)) << s->comp->log();
            const std::vector<std::string> outs = output_names(*s);
            ASSERT_FALSE(outs.empty());
            // The lock screen's clock: white ink in the upper third, centred.
            auto clock_shows = [](const compipc::Picture& p) {
                return count_like(p, p.w / 2 - 250, 60, 500, p.h / 3, {255, 255, 255, 255}, 30) > 2000;
            };
            std::optional<compipc::Picture> shown;
            EXPECT_TRUE(testkit::wait_for([&] {
                auto p = compipc::capture(s->ipc, "output " + outs[0]);
                if (!p) return false;
                const bool ok = clock_shows(*p);
                shown = std::move(*p);
                return ok;
            }));
            ASSERT_TRUE(shown) << s->comp->log();
            EXPECT_TRUE(clock_shows(*shown)) << keep(*shown, "budget-full-lock.png");
            keep(*shown, "budget-full-lock.png");
            ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + comptest::hex_of("right-one")));
            ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
            ASSERT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked", 60000)) << s->comp->log();
            all_run("locked and unlocked");
        }
        flood.end();
        auto newcomer = comptest::connect(*s->comp);
        ASSERT_TRUE(newcomer && newcomer->compositor && newcomer->wm) << s->comp->log();
        auto win = comptest::open_window(*newcomer, "newcomer.app");
        ASSERT_TRUE(win) << s->comp->log();
        EXPECT_TRUE(comptest::draws_a_frame(*newcomer, *win)) << s->comp->log();
        all_run("the flood ended");
    }
    EXPECT_TRUE(wait_window(*s, "tanvo-calculator")) << s->comp->log();
}

}  // namespace client_budget_test
