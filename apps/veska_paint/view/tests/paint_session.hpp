// The paint program started on the project's compositor for an end-to-end test: the
// session, and the program's window once it has settled where the compositor placed it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tests/drive.hpp"

namespace paint_e2e {

// The task bar lies over the bottom of the canvas; tests that measure the picture down its
// middle start with it hidden, as a user who hid it would.
inline void hide_task_bar(const e2e::Session& s) {
    std::filesystem::create_directories(s.comp->config / "tanvo");
    std::ofstream(s.comp->config / "tanvo" / "paint.conf") << "task_bar = false\n";
}

// `args` follow the program's name (a picture to open).
inline void start_paint(std::optional<e2e::Session>& s, std::optional<e2e::Window>& win,
                        const std::vector<std::string>& args = {}, bool task_bar = true) {
    std::string error;
    s = e2e::start_session(error);
    ASSERT_TRUE(s) << error;
    if (!task_bar) hide_task_bar(*s);
    std::vector<std::string> argv{(e2e::bin_dir() / "tanvo-paint").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(e2e::run_app(*s, argv,
                             {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                              "XDG_CONFIG_HOME=" + s->comp->config.string()},
                             error))
        << error;
    win = e2e::wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(e2e::settle(*s, win->id));
    win = e2e::wait_window(*s, "tanvo-paint");
    ASSERT_TRUE(win);
}

inline void start_paint(std::optional<e2e::Session>& s, std::optional<e2e::Window>& win, bool task_bar) {
    start_paint(s, win, {}, task_bar);
}

// A seat pointer word ("seat move", "seat press left") at a point of the window.
inline void seat_at(e2e::Session& s, const e2e::Window& win, const std::string& what, int x, int y) {
    auto r = compipc::command(s.ipc, what + " " + std::to_string(win.x + x) + " " + std::to_string(win.y + y));
    ASSERT_TRUE(r) << what << ": " << r.error();
}

// A chord through the seat into the window.
inline void key_to(e2e::Session& s, const e2e::Window& win, const std::string& chord) {
    auto r = compipc::command(s.ipc, "seat key-in id:" + std::to_string(win.id) + " " + chord);
    ASSERT_TRUE(r) << chord << ": " << r.error();
}

}  // namespace paint_e2e
