// tanvo-files end to end on the project's compositor: a window on a fixture folder lists
// its entries as rows, titled with the folder's label; a double click on the subfolder's
// row opens it, and a file another process makes there shows after the settle.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include <yyjson.h>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_files {
namespace {

// The stretches of rows with ink in them going down the window's left part, [top, end):
// the title first, then one per listed row.
// The window's background: its top right corner.
Rgba background(const compipc::Picture& p) {
    return {p.px[std::size_t((p.w - 4) * 4)], p.px[std::size_t((p.w - 4) * 4 + 1)],
            p.px[std::size_t((p.w - 4) * 4 + 2)], 255};
}

std::vector<std::pair<int, int>> ink_runs(const compipc::Picture& p) {
    const Rgba bg = background(p);
    std::vector<std::pair<int, int>> runs;
    bool inside = false;
    for (int y = 0; y < p.h; ++y) {
        bool ink = count_unlike(p, 8, y, std::min(p.w, 300) - 8, 1, bg, 60) > 0;
        if (ink && !inside) runs.push_back({y, y + 1});
        if (ink) runs.back().second = y + 1;
        inside = ink;
    }
    return runs;
}
int ink_rows(const compipc::Picture& p) {
    return std::max(0, int(ink_runs(p).size()) - 1);
}

// The window's title as the compositor's window list gives it.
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

TEST(Files_End_To_End, AFolderItsRowsAndADoubleClickIntoTheSubfolder) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Fixture";
    fs::create_directories(dir / "Sub");
    std::ofstream(dir / "Sub" / "inside.txt") << "x";
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / f) << "x";
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-files").string(), dir.string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    EXPECT_EQ(title_of(*s, win->id), "Fixture \u2014 Files");
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) >= 4; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    const std::string shot = keep(*listed, "files-listed.png");
    EXPECT_EQ(ink_rows(*listed), 4) << shot;

    // Sub/ is the first row: folders come first. Double-click it through the seat.
    ASSERT_TRUE(settle(*s, win->id));
    const auto runs = ink_runs(*listed);
    const int sub_y = (runs[1].first + runs[1].second) / 2;
    ASSERT_TRUE(compipc::command(
                    s->ipc, "seat dblclick left " + std::to_string(win->x + 30) + " " + std::to_string(win->y + sub_y))
                    .has_value());
    ASSERT_TRUE(
        testkit::wait_for([&] { return title_of(*s, win->id) == "Sub \u2014 Files"; }, std::chrono::seconds(15)))
        << title_of(*s, win->id) << " " << shot;
    auto inside = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 1; }, std::chrono::seconds(15));
    ASSERT_TRUE(inside) << keep(*capture_window(*s, win->id), "files-sub.png");
    keep(*inside, "files-sub.png");

    // Another process makes a file there: it shows after the settle.
    std::ofstream(dir / "Sub" / "new.txt") << "y";
    auto grown = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 2; }, std::chrono::seconds(15));
    ASSERT_TRUE(grown) << keep(*capture_window(*s, win->id), "files-sub-new.png");
    keep(*grown, "files-sub-new.png");

    // Back, forward and up through the seat's keys: the title follows.
    ASSERT_TRUE(compipc::command(s->ipc, "focus id:" + std::to_string(win->id)).has_value());
    for (auto [keys, title] :
         std::initializer_list<std::pair<const char*, const char*>>{{"alt+Left", "Fixture \u2014 Files"},
                                                                    {"alt+Right", "Sub \u2014 Files"},
                                                                    {"alt+Up", "Fixture \u2014 Files"}}) {
        ASSERT_TRUE(compipc::command(s->ipc, std::string("seat key-in focused ") + keys).has_value());
        EXPECT_TRUE(testkit::wait_for([&] { return title_of(*s, win->id) == title; }, std::chrono::seconds(10)))
            << keys << ": " << title_of(*s, win->id);
    }
    // Up selects the folder it came from: Sub's row is lit.
    auto up = capture_until(
        *s, win->id,
        [&](const compipc::Picture& p) {
            auto r = ink_runs(p);
            return r.size() == 5 && count_unlike(p, 13, (r[1].first + r[1].second) / 2, 4, 1, background(p), 8) > 0;
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(up) << keep(*capture_window(*s, win->id), "files-up.png");
    keep(*up, "files-up.png");
}

}  // namespace
}  // namespace veska_files

namespace veska_files {
namespace {

// What the session daemon's FileManager1 starts to show an item: its folder, with the item
// selected (its row drawn in the selection's colour).
TEST(Files_End_To_End, SelectOpensTheFolderWithTheItemSelected) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const fs::path dir = s->dir.path / "Shown";
    fs::create_directories(dir);
    for (const char* f : {"alpha.txt", "beta.txt", "gamma.txt"}) std::ofstream(dir / f) << "x";
    ASSERT_TRUE(run_app(
        *s, {(bin_dir() / "tanvo-files").string(), "--select", (dir / "beta.txt").string()},
        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "XDG_CONFIG_HOME=" + s->comp->config.string()}, error))
        << error;
    auto win = wait_window(*s, "tanvo-files");
    ASSERT_TRUE(win) << s->log();
    EXPECT_EQ(title_of(*s, win->id), "Shown \u2014 Files");
    auto listed = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return ink_rows(p) == 3; }, std::chrono::seconds(20));
    ASSERT_TRUE(listed) << s->log();
    const std::string shot = keep(*listed, "files-select.png");
    // The fill behind each row, left of its text in the row's padding: only beta's differs from the
    // window's background.
    const auto runs = ink_runs(*listed);
    ASSERT_EQ(runs.size(), 4u) << shot;
    const Rgba bg = background(*listed);
    std::vector<bool> lit;
    for (std::size_t r = 1; r < runs.size(); ++r) {
        const int y = (runs[r].first + runs[r].second) / 2;
        lit.push_back(count_unlike(*listed, 13, y, 4, 1, bg, 8) > 0);
    }
    EXPECT_EQ(lit, (std::vector<bool>{false, true, false})) << shot;

    // Closing the last window ends the program.
    ASSERT_TRUE(compipc::command(s->ipc, "close id:" + std::to_string(win->id)).has_value());
    const int status = wait_exit(*s, std::chrono::seconds(15));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << s->log();
}

}  // namespace
}  // namespace veska_files
