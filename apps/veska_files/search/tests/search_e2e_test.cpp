// The Search place end to end on the project's compositor: Ctrl+Shift+F in a window on a
// fixture folder opens the search bar, and typing lists the matching files below it, the
// ones inside node_modules left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <yyjson.h>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_files::search_e2e_test {
namespace {

// Stretches of pixel rows with ink in the listing's name column, from below the search bar
// to above the status line: the table's header, then one per row.
int ink_runs(const compipc::Picture& p) {
    int runs = 0;
    bool inside = false;
    for (int y = 110; y < p.h - 36; ++y) {
        const std::size_t at = (std::size_t(y) * std::size_t(p.w) + std::size_t(p.w - 14)) * 4;
        const Rgba fill = {p.px[at], p.px[at + 1], p.px[at + 2], 255};
        const bool ink = count_unlike(p, 236, y, 300, 1, fill, 60) > 0;
        runs += ink && !inside;
        inside = ink;
    }
    return runs;
}

std::string title_of(Session& s, std::uint32_t id) {
    std::string text = compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    yyjson_doc* doc = yyjson_read(text.data(), text.size(), 0);
    if (!doc) return {};
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, w) {
        if (yyjson_get_uint(yyjson_obj_get(w, "id")) != id) continue;
        if (const char* t = yyjson_get_str(yyjson_obj_get(w, "title"))) title = t;
    }
    yyjson_doc_free(doc);
    return title;
}

TEST(Files_End_To_End, SearchListsWhatMatchesAsTheUserTypes) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Searched";
    for (const char* f : {"red.txt", "ready.md", "blue.txt", "sub/reddish.log", "node_modules/red.js"}) {
        fs::create_directories((dir / f).parent_path());
        std::ofstream(dir / f) << "x";
    }
    fs::create_directories(s->comp->config / "tanvo-files");
    std::ofstream(s->comp->config / "tanvo-files" / "prefs.conf") << "defview\t0\n";
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-files").string(), dir.string()},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused ctrl+shift+f").has_value());
    ASSERT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == "Search \u2014 Files"; }, std::chrono::seconds(15)))
        << title_of(*s, win->id);
    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(seat_type(*s, "red"));
    auto found = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_runs(p) == 4; }, std::chrono::seconds(20));
    ASSERT_TRUE(found) << keep(*capture_window(*s, win->id), "files-search.png");
    const std::string shot = keep(*found, "files-search.png");
    ASSERT_TRUE(settle(*s, win->id));
    auto still = capture_window(*s, win->id);
    ASSERT_TRUE(still);
    EXPECT_EQ(ink_runs(*still), 4) << "the header and red.txt, ready.md, reddish.log: " << shot;
}

}  // namespace
}  // namespace veska_files::search_e2e_test
