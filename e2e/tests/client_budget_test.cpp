// The compositor's client budget end to end: beside the shell and a toolkit window holding
// unsaved typing, a program whose children connect, hand their sockets back and end fills
// the clients' budget and makes pools past it. The window and the shell stay; what goes are
// that program's connections.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <fstream>
#include <sstream>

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
