// The Shortcuts pane end to end: tanvo-settings in the software compositor, drawn on
// lavapipe and captured; a row's "Change" clicked through the seat, a chord typed through
// it, keybinds.conf in the compositor's settings folder holding the new chord, and the
// new chord pressed as a keyboard would press it closing the window through the
// compositor's own bindings, the old one no longer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

// The pane area, and a column inside the rows' left padding (no text there).
constexpr int list_x0 = 262, list_x1 = 950, row_pad_x = 288;

}  // namespace

TEST(Shortcuts_End_To_End, AChordPressedOnARowReachesKeybindsConf) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    const std::filesystem::path keybinds = s->comp->config / "tanvo" / "keybinds.conf";
    ASSERT_TRUE(run_app(*s,
                        {(bin_dir() / "tanvo-settings").string(), "--page=shortcuts", "--row=Shortcuts for windows"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                         "XDG_CONFIG_HOME=" + s->comp->config.string()},
                        error))
        << error;
    auto win = wait_window(*s, "tanvo-settings", 2);
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    const std::string id = "id:" + std::to_string(win->id);
    const std::string keybinds_before = file_text(keybinds);  // what the session starts with

    // The first Windows row, "Close the window", is lit for a while: it gives the row's place.
    std::optional<Rgba> pane_bg;
    auto lit = [&](const Picture& p) {
        if (!pane_bg) pane_bg = p.at(list_x1 + 20, p.h - 4);
        return lit_row(p, row_pad_x, 80, *pane_bg);
    };
    auto shown = capture_until(*s, win->id, [&](const Picture& p) { return lit(p).has_value(); });
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-shortcuts.png"));
    std::printf("capture of the Shortcuts pane: %s\n", (artifact_dir() / "settings-shortcuts.png").c_str());
    auto row = lit(*shown);
    ASSERT_TRUE(row) << keep(*shown, "shortcuts-failed.png");
    // Across the row: its fill, the title, the chord and the "Change" button, then the fill
    // again to the row's end. The button is the last ink before that.
    const Rgba fill = shown->at(row_pad_x, row->mid());
    const auto [last_ink, fill_end] = ink_across(*shown, row->mid(), row_pad_x, list_x1, fill);
    ASSERT_GT(last_ink, list_x0 + 300) << keep(*shown, "shortcuts-failed.png");
    ASSERT_GT(fill_end, last_ink) << keep(*shown, "shortcuts-failed.png");
    EXPECT_GT(count_unlike(*shown, row_pad_x, row->y0, last_ink - row_pad_x, row->y1 - row->y0, fill, 60), 200)
        << "the row's title, chord and button are drawn" << keep(*shown, "shortcuts-failed.png");
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);

    auto ok = [](const auto& r) { return r.has_value(); };
    ASSERT_TRUE(seat_click(*s, win->x + last_ink - 16, win->y + row->mid()));
    // Listening: the row shows its prompt and a "Cancel" where the chord and "Change" were.
    auto listening = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, *before, list_x0 + 200, row->y0, last_ink - list_x0 - 200, row->y1 - row->y0) > 100;
    });
    ASSERT_TRUE(listening);
    ASSERT_TRUE(settle(*s, win->id));
    write_png(*capture_window(*s, win->id), artifact_dir() / "settings-shortcuts-listening.png");
    EXPECT_EQ(file_text(keybinds), keybinds_before) << "nothing written before a chord";

    // The chord, typed to the window: the row takes it and the file says so.
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat key-in " + id + " ctrl+alt+k")));
    ASSERT_TRUE(testkit::wait_for([&] { return file_text(keybinds).find("ctrl+alt+k = close") != std::string::npos; },
                                  std::chrono::seconds(30)))
        << file_text(keybinds) << s->log();
    // The default chord given up is unbound before the new one, so nothing else loses it.
    const std::string written = file_text(keybinds);
    EXPECT_LT(written.find("$mod+q = none"), written.find("ctrl+alt+k = close")) << written;

    // The compositor reads the file again when the pane asks: from then on its own key
    // bindings take the new chord, and the old one no longer closes anything.
    ASSERT_TRUE(s->comp->wait_log("config reloaded", 30000)) << s->comp->log();
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat key-in bindings super+q")));
    EXPECT_EQ(wait_exit(*s, std::chrono::seconds(2)), -1) << "Super+Q closed the window\n" << s->comp->log();
    ASSERT_TRUE(ok(compipc::command(s->ipc, "seat key-in bindings ctrl+alt+k")));
    int status = wait_exit(*s);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << s->log();
    EXPECT_EQ(s->log().find("Sanitizer"), std::string::npos) << s->log();
}
