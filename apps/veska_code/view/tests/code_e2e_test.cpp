// The code editor end to end on the project's compositor: a file from the command line
// shows in its tab with its lines; typing marks the title, Ctrl+S saves and clears it; a
// later start from another working folder hands its relative file to the running editor.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_code {
namespace {

std::vector<std::string> titles_of(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    std::vector<std::string> out;
    if (!j.doc) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::str(w, "app_id") == "tanvo-code") out.push_back(
        comptest::str(w, "title"));
    return out;
}
std::string title_of(Session& s) {
    auto t = titles_of(s);
    return t.size() == 1 ? t[0] : std::string();
}

// Rows in [y0, y1) of columns [x0, x1) holding ink unlike `page`, as bands.
int ink_bands(const compipc::Picture& p, int x0, int x1, int y0, int y1, Rgba page) {
    int bands = 0;
    bool in = false;
    for (int y = y0; y < y1 && y < p.h; ++y) {
        const bool ink = count_unlike(p, x0, y, x1 - x0, 1, page, 60) > 0;
        if (ink && !in) ++bands;
        in = ink;
    }
    return bands;
}

TEST(Code_Editor_End_To_End, AFileShownTypedIntoSavedAndAHandOver) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000"));
    const fs::path proj = s->dir.path / "proj";
    fs::create_directories(proj);
    const fs::path file = proj / "notes.txt";
    write_file(file, "first line of the notes\nsecond line\nthird line ends here\n");
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "XDG_STATE_HOME=" + (s->dir.path / "state").string()};
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-code").string(), file.string()}, env, error)) << error;
    auto win = wait_window(*s, "tanvo-code");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "notes.txt \u2014 Code"; })) << title_of(*s);
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)));
    // The text's lines right of the gutter, below the top bar and the tab strip.
    auto shown = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && p.h == 800 && ink_bands(p, 60, 700, 90, 300, p.at(1000, 500)) >= 3;
    });
    ASSERT_TRUE(shown) << s->log();
    const std::string opened = keep(*shown, "code-opened.png");
    ASSERT_EQ(shown->w, 1200) << opened;
    ASSERT_EQ(shown->h, 800) << opened;
    EXPECT_GE(ink_bands(*shown, 60, 700, 90, 300, shown->at(1000, 500)), 3) << "the file's lines " << opened;
    const Rgba chrome = shown->at(1100, 60);
    EXPECT_GT(count_unlike(*shown, 0, 48, 300, 36, chrome, 50), 80) << "the tab's name and close button " << opened;

    // "x" at the caret: the title gains the mark; Ctrl+S saves and takes it away.
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in focused " + e2e::type_in_hex("x")));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "\u2022 notes.txt \u2014 Code"; })) << title_of(*s);
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+s"));
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "notes.txt \u2014 Code"; })) << title_of(*s);
    EXPECT_NE(file_text(file).find('x'), std::string::npos) << file_text(file);
    EXPECT_EQ(file_text(file).size(), 58u);

    // A later start from another working folder names a relative file: it opens, absolute,
    // in the running editor, and the later start ends at once with status 0 (an empty
    // TANVO_CODE_SEPARATE asks for no editor of its own).
    const fs::path elsewhere = s->dir.path / "elsewhere";
    fs::create_directories(elsewhere);
    write_file(elsewhere / "other.c", "int main(void) { return 0; }\n");
    auto second = testkit::run({"env", "WAYLAND_DISPLAY=" + s->comp->display,
                                "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "TANVO_CODE_SEPARATE=",
                                "XDG_STATE_HOME=" + (s->dir.path / "state").string(), "sh", "-c",
                                "cd \"$0\" && exec \"$1\" other.c", elsewhere.string(),
                                (bin_dir() / "tanvo-code").string()});
    EXPECT_EQ(second.status, 0) << second.output;
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s) == "other.c \u2014 Code"; }, std::chrono::seconds(30)))
        << title_of(*s) << " " << s->log();
    auto two = capture_until(*s, win->id, [&](const compipc::Picture& p) {
        return count_changed(*shown, p, 0, 90, 1200, 60, 40) > 200;
    });
    ASSERT_TRUE(two);
    keep(*two, "code-handed-over.png");
    EXPECT_EQ(titles_of(*s).size(), 1u) << "one window, one instance";

    // A folder handed over while the focused window holds files: a window of its own with
    // the sidebar beside the editor area.
    auto third = testkit::run({"env", "WAYLAND_DISPLAY=" + s->comp->display,
                               "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), (bin_dir() / "tanvo-code").string(),
                               proj.string()});
    EXPECT_EQ(third.status, 0) << third.output;
    auto project = wait_window_titled(*s, "tanvo-code", "proj \u2014 Code");
    ASSERT_TRUE(project) << s->log();
    auto side = capture_until(*s, project->id, [&](const compipc::Picture& p) {
        return p.w == 1200 && count_unlike(p, 0, 60, 240, 60, p.at(600, 500), 50) > 40;
    });
    ASSERT_TRUE(side);
    const std::string sidebar = keep(*side, "code-project.png");
    EXPECT_GT(count_unlike(*side, 0, 60, 240, 60, side->at(600, 500), 50), 40) << "the project's name " << sidebar;
    EXPECT_EQ(titles_of(*s).size(), 2u);
}

}  // namespace
}  // namespace veska_code
