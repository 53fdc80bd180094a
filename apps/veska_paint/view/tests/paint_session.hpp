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

// The picture's share of the canvas area still white (right of the tool strip, under the
// bars, left of the side panel, above the status line).
inline int white_in_area(const compipc::Picture& p) {
    return e2e::count_like(p, 52, 76, p.w - 352, p.h - 104, e2e::Rgba{255, 255, 255, 255}, 3);
}

// A dialog over a white picture: the scrim darkens all of the picture, and the dialog's
// panel stands out from it in the middle of the window.
inline bool dialog_over_picture(const compipc::Picture& p) {
    if (white_in_area(p) > 0) return false;
    const e2e::Rgba scrimmed = p.at(52 + 20, 76 + (p.h - 104) / 2);
    return e2e::count_unlike(p, p.w / 2 - 150, p.h / 2 - 60, 300, 120, scrimmed, 30) > 20000;
}

// A chord that opens a dialog, pressed again should it go astray while the window takes
// the keyboard: the capture that shows the dialog, or the last one.
inline std::optional<compipc::Picture> chord_until_dialog(e2e::Session& s, const e2e::Window& win,
                                                          const std::string& chord) {
    std::optional<compipc::Picture> shown;
    for (int attempt = 0; attempt < 3 && !(shown && dialog_over_picture(*shown)); ++attempt) {
        if (!compipc::command(s.ipc, "seat key-in id:" + std::to_string(win.id) + " " + chord)) return shown;
        shown = e2e::capture_until(s, win.id, dialog_over_picture, std::chrono::seconds(15));
    }
    return shown;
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
