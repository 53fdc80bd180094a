// Recovery end to end on the project's compositor: work typed into the real editor, which
// is then killed, comes back when the project opens again, with a banner on each document;
// Keep holds the work, Undo goes back to the file on disk. A second editor running on the
// same project keeps its own work.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <format>

#include "apps/veska_code/view/tests/code_e2e.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

// The title of the window with this id; empty when it is not listed.
std::string title_of(Session& s, std::uint32_t id) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (std::uint32_t(comptest::num(w, "id")) == id) return comptest::str(
        w, "title");
    return {};
}

// The recovery files of the editor with this process id, their texts.
std::vector<std::string> recovery_texts(const fs::path& state, pid_t pid) {
    std::vector<std::string> out;
    std::error_code ec;
    const std::string mine = std::format("{}-", pid);
    for (const auto& e : fs::directory_iterator(state / "tanvo/code/recovery", ec)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(mine) && !name.ends_with(".tmp")) out.push_back(file_text(e.path()));
    }
    return out;
}

// The recovery folder's names and texts, for a failure message.
std::string listing(const fs::path& state) {
    std::string out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state / "tanvo/code/recovery", ec))
        out += e.path().filename().string() + ": " + file_text(e.path()) + "\n";
    return out;
}

bool holds(const std::vector<std::string>& texts, std::string_view what) {
    for (const std::string& t : texts)
        if (t.find(what) != std::string::npos) return true;
    return false;
}

TEST(Code_Editor_End_To_End, WorkOfAKilledEditorComesBackToKeepOrUndo) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    write_file(proj / "a.txt", "alpha line\n");
    write_file(proj / "b.txt", "beta line\n");
    write_file(proj / "c.txt", "gamma line\n");
    const fs::path state = s->dir.path / "state";
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + state.string(), "TANVO_CODE_SEPARATE=1"};
    const std::string exe = (bin_dir() / "tanvo-code").string();
    const std::string a_title = "a.txt \u2014 proj \u2014 Code", b_title = "b.txt \u2014 proj \u2014 Code";

    // A second editor on the same project, still running, with work of its own.
    auto live =
        testkit::spawn({exe, proj.string(), (proj / "c.txt").string()},
                       {.env = {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string(),
                                "DISPLAY=", env[0], env[1], env[2], env[3]},
                        .log = s->dir.path / "live.log"});
    ASSERT_TRUE(live) << live.error();
    auto live_win = wait_window_titled(*s, "tanvo-code", "c.txt \u2014 proj \u2014 Code");
    ASSERT_TRUE(live_win) << live->log_text();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(live_win->id)));
    ASSERT_TRUE(seat_type(*s, "LIVE "));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, live_win->id) == "\u2022 c.txt \u2014 proj \u2014 Code"; }))
        << title_of(*s, live_win->id);
    ASSERT_TRUE(
        testkit::wait_for([&] { return holds(recovery_texts(state, live->pid), "LIVE"); }, std::chrono::seconds(30)))
        << listing(state) << live->log_text();

    // The editor to be killed: "UNDO " typed into b.txt, "KEEP " into a.txt, and both
    // written to its recovery files.
    ASSERT_TRUE(run_app(*s, {exe, proj.string(), (proj / "a.txt").string(), (proj / "b.txt").string()}, env, error))
        << error;
    auto win = wait_window_titled(*s, "tanvo-code", b_title);
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    ASSERT_TRUE(seat_type(*s, "UNDO "));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == "\u2022 " + b_title; }))
        << title_of(*s, win->id);
    ASSERT_TRUE(seat_key(*s, "ctrl+page_up"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == a_title; })) << title_of(*s, win->id);
    ASSERT_TRUE(seat_type(*s, "KEEP "));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == "\u2022 " + a_title; }))
        << title_of(*s, win->id);
    const pid_t killed = s->app.pid;
    ASSERT_TRUE(testkit::wait_for(
        [&] {
            const auto texts = recovery_texts(state, killed);
            return holds(texts, "KEEP") && holds(texts, "UNDO");
        },
        std::chrono::seconds(30)))
        << s->log();
    // The project state is written 800 ms after a change: a.txt active, both tabs held.
    ASSERT_TRUE(testkit::wait_for([&] {
        const std::string st = state_file_text(state);
        return !tab_line(st, "a.txt").empty() && !tab_line(st, "b.txt").empty();
    }));
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    s->app.pid = -1;
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id).empty(); })) << "the killed window goes";

    // Started again on the project: a.txt comes back active and modified, with the banner.
    ASSERT_TRUE(run_app(*s, {exe, proj.string()}, env, error)) << error;
    auto again = wait_window_titled(*s, "tanvo-code", "\u2022 " + a_title);
    ASSERT_TRUE(again) << s->log();
    ASSERT_TRUE(settle(*s, again->id));
    again = wait_window_titled(*s, "tanvo-code", "\u2022 " + a_title);  // placed by now
    ASSERT_TRUE(again);
    // The banner's Keep and Undo: the middles of the last two groups of ink along its row.
    auto keep_undo = [&](const compipc::Picture& p) -> std::optional<std::pair<int, int>> {
        const int y = banner_middle(p);
        if (y < 0) return std::nullopt;
        const auto groups = ink_groups(p, y, 800, p.w - 4, p.at(800, y));
        if (groups.size() < 2) return std::nullopt;
        const auto keep = groups[groups.size() - 2], undo = groups.back();
        return std::pair{(keep.first + keep.second) / 2, (undo.first + undo.second) / 2};
    };
    auto shown = capture_until(*s, again->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && p.h == 800 && keep_undo(p).has_value();
    });
    ASSERT_TRUE(shown);
    const std::string restored = keep(*shown, "code-restored-banner.png");
    EXPECT_FALSE(holds(recovery_texts(state, killed), "KEEP")) << "the killed editor's files taken";
    EXPECT_TRUE(holds(recovery_texts(state, live->pid), "LIVE")) << "the live editor's work left alone";
    EXPECT_EQ(title_of(*s, live_win->id), "\u2022 c.txt \u2014 proj \u2014 Code");

    // Keep: the banner goes, the work stays; saving writes it to the file.
    const int y = banner_middle(*shown);
    const auto buttons = keep_undo(*shown);
    ASSERT_GE(y, 0) << "the banner " << restored;
    ASSERT_TRUE(buttons) << "Keep and Undo " << restored;
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(again->id)));
    auto banner_gone = [&] {
        auto p = capture_window(*s, again->id);
        return p && banner_middle(*p) < 0;
    };
    ASSERT_TRUE(click_until(*s, again->x + buttons->first, again->y + y, banner_gone));
    auto kept = capture_window(*s, again->id);
    ASSERT_TRUE(kept);
    const std::string kept_page = keep(*kept, "code-restored-kept.png");
    EXPECT_LT(banner_middle(*kept), 0) << "the banner gone " << kept_page;
    EXPECT_EQ(title_of(*s, again->id), "\u2022 " + a_title) << "the work still unsaved";
    ASSERT_TRUE(seat_key(*s, "ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, again->id) == a_title; })) << title_of(*s, again->id);
    EXPECT_NE(file_text(proj / "a.txt").find("KEEP"), std::string::npos) << file_text(proj / "a.txt");

    // Undo on b.txt: the banner goes and so does the work; the document is the file again.
    ASSERT_TRUE(seat_key(*s, "ctrl+page_down"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, again->id) == "\u2022 " + b_title; }))
        << title_of(*s, again->id);
    auto other = capture_until(*s, again->id, [&](const compipc::Picture& p) { return keep_undo(p).has_value(); });
    ASSERT_TRUE(other);
    ASSERT_TRUE(keep_undo(*other)) << keep(*other, "code-restored-other.png");
    const int other_y = banner_middle(*other);
    const int undo_x = keep_undo(*other)->second;
    ASSERT_TRUE(click_until(*s, again->x + undo_x, again->y + other_y, [&] {
        return title_of(*s, again->id) == b_title;
    })) << title_of(*s, again->id);
    auto undone = capture_until(*s, again->id, [&](const compipc::Picture& p) { return banner_middle(p) < 0; });
    ASSERT_TRUE(undone);
    const std::string undone_page = keep(*undone, "code-restored-undone.png");
    EXPECT_LT(banner_middle(*undone), 0) << undone_page;
    EXPECT_EQ(file_text(proj / "b.txt"), "beta line\n");
    EXPECT_TRUE(testkit::wait_for([&] { return !holds(recovery_texts(state, s->app.pid), "UNDO"); })) << listing(state);
    EXPECT_TRUE(holds(recovery_texts(state, live->pid), "LIVE")) << listing(state);
}

}  // namespace
}  // namespace veska_code
