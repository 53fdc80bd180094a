// The row actions end to end on the project's compositor: Enter on the group of a sample
// program with a window raises that window (the compositor's list then has it focused);
// the row menu, opened with the right button, copies the command line, which wl-paste
// reads back through the compositor exactly.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "apps/veska_tasks/testing/heard.hpp"
#include "sys/files/small_file.hpp"

using namespace e2e;
namespace fs = std::filesystem;

namespace veska_tasks::actions_e2e_test {
using e2e::Window;  // not the task list's own, which a neighbour's headers bring in
namespace {

// The focused window's id in the compositor's list; 0 when none is.
std::uint32_t focused(Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return 0;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) {
        yyjson_val* f = yyjson_obj_get(w, "focused");
        if (f && yyjson_get_bool(f)) return std::uint32_t(yyjson_get_uint(yyjson_obj_get(w, "id")));
    }
    return 0;
}

TEST(Tasks_End_To_End, GoToItsWindowAndCopyTheCommand) {
    std::string error;
    auto t = testing::hear_tasks(error);
    ASSERT_TRUE(t) << error;
    Session* s = &*t->s;
    const Window win = t->win;
    dbus::Connection& c = *t->reader;
    const Object app = t->app;
    const std::string id = t->id;

    const std::string sample = (bin_dir() / "toolkit-sample").string();
    auto other = testkit::spawn({sample, "--tasks-test-argument", "two words"},
                                {.env = {"WAYLAND_DISPLAY=" + s->comp->display,
                                         "XDG_RUNTIME_DIR=" + s->comp->runtime.string(), "DISPLAY="}});
    ASSERT_TRUE(other);
    auto sample_win = wait_window(*s, "org.tanvo.ToolkitSample");
    ASSERT_TRUE(sample_win) << s->comp->log();
    // The sample's window opened over the task manager's: the task manager raised again.
    ASSERT_TRUE(compipc::command(s->ipc, "focus " + id));
    ASSERT_TRUE(testkit::wait_for([&] { return focused(*s) == win.id; }));
    ASSERT_TRUE(settle(*s, win.id));

    // Once the sample's window is in the task manager's list, both programs are apps.
    std::vector<Seen> all;
    ASSERT_NE(wait_named(c, app, all, "", "Apps (2)"), nullptr) << listing(all) << s->log();
    ASSERT_TRUE(testing::sort_by_name(*t, all)) << listing(all);
    const Seen* row = wait_named(c, app, all, "", "toolkit-sample");
    ASSERT_NE(row, nullptr) << listing(all) << s->log();
    const Seen at = *row;
    ASSERT_TRUE(click_seen(*s, win, c, at));
    ASSERT_EQ(focused(*s), win.id) << compipc::request(s->ipc, comp::ZVO_MSG_GET_WINDOWS).value_or("");
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in " + id + " Return"));
    EXPECT_TRUE(testkit::wait_for([&] { return focused(*s) == sample_win->id; }, std::chrono::seconds(20)))
        << focused(*s) << "\n" << s->comp->log();

    // The row menu with the right button, the task manager raised again; "Copy the command".
    ASSERT_TRUE(compipc::command(s->ipc, "focus " + id));
    ASSERT_TRUE(testkit::wait_for([&] { return focused(*s) == win.id; }));
    ASSERT_TRUE(settle(*s, win.id));
    auto box = atspi::testing::window_extents(c, at.at);
    ASSERT_TRUE(box);
    ASSERT_TRUE(compipc::command(s->ipc, "seat click right " + std::to_string(win.x + (*box)[0] + (*box)[2] / 2) + " " +
                                             std::to_string(win.y + (*box)[1] + (*box)[3] / 2)));
    const Seen* copy = wait_named(c, app, all, "", "Copy the command");
    ASSERT_NE(copy, nullptr) << listing(all);
    ASSERT_TRUE(click_seen(*s, win, c, *copy));
    const fs::path out = s->dir.path / "pasted";
    std::string pasted;
    int paste_status = -1;
    EXPECT_TRUE(testkit::wait_for(
        [&] {
            auto paste = testkit::run({"wl-paste", "--no-newline"},
                                      {"WAYLAND_DISPLAY=" + s->comp->display,
                                       "XDG_RUNTIME_DIR=" + s->comp->runtime.string()},
                                      std::chrono::seconds(5));
            pasted = paste.output;
            paste_status = paste.status;
            return paste.status == 0 && pasted == sample + " --tasks-test-argument two words";
        },
        std::chrono::seconds(20)))
        << paste_status << " " << pasted << "\n" << s->log();
}

}  // namespace
}  // namespace veska_tasks
