// Panel editing in the software compositor: edit mode from the bar's menu, then the clock
// dragged from the start zone to the empty center zone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "sys/files/small_file.hpp"
#include "apps/tanvo_shell/testing/session.hpp"

namespace {

using namespace shelltest;
using namespace std::chrono_literals;

constexpr int bar_size = 40;

// Pixels along the bar's middle line, between x0 and x1, unlike the bar's own colour at
// `blank` (a place no applet or zone covers): the ink of text and icons.
int ink(const compipc::Picture& p, int x0, int x1, int blank) {
    e2e::Rgba bg = p.at(blank, bar_size / 2);
    return e2e::count_unlike(p, x0, 6, x1 - x0, bar_size - 12, bg, 90);
}

ino_t inode(const std::filesystem::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(ShellPanelEdit, DraggingTheClockToAnotherZoneRewritesItsBarOnce) {
    auto s = start(1, {{"panels.conf", "version = 3\norder = top\n"},
                       {"panels/top.conf", "edge = top\nsize = 40\nstart = clock\n"}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(run_shell(*s));
    const Screen_Seen sc = s->screens().at(0);
    ASSERT_TRUE(eventually([&] {
        auto l = s->layers();
        return l.size() == 1 && l[0].mapped;
    })) << s->shell_log();
    const std::filesystem::path file = s->config() / "panels/top.conf";
    const ino_t before = inode(file);

    // The bar's menu, then its first entry, "Edit panels": the banner comes up.
    auto banner = [&] {
        for (const Layer_Seen& l : s->layers())
            if (l.ns == "tanvo-shell" && l.mapped && l.box.h == 48) return true;
        return false;
    };
    const int mid = sc.rect.w / 2;
    std::optional<compipc::Picture> plain;
    ASSERT_TRUE(eventually([&] { return (plain = s->capture(sc.name)).has_value(); }));
    // The menu opens down from the pointer, over the wallpaper under the bar.
    auto menu_shown = [&] {
        auto p = s->capture(sc.name);
        return p && e2e::count_changed(*p, *plain, mid + 8, bar_size + 8, 120, 60) > 200;
    };
    // A click can be lost while the bar is still being drawn: each step is tried again only
    // once what it should have shown has had ample time to show.
    ASSERT_TRUE(eventually(
        [&] {
            if (banner()) return true;
            if (!menu_shown()) {
                (void)s->command("seat click right " + std::to_string(mid) + " 20");
                if (!eventually(menu_shown, 20s)) return false;
            }
            (void)s->command("seat click " + std::to_string(mid + 40) + " " + std::to_string(20 + 16));
            return eventually(banner, 20s);
        },
        150s))
        << s->shell_log();

    // In edit mode the clock's cell starts the start zone; the empty center zone is a drop
    // target in the middle of the bar.
    std::optional<compipc::Picture> edit;
    ASSERT_TRUE(eventually([&] {
        edit = s->capture(sc.name);
        if (!edit) return false;
        // Drawn in edit mode: the tinted, empty center zone holds its "Add applets" button.
        e2e::Rgba blank = edit->at(mid / 2, bar_size / 2);
        return ink(*edit, 4, 80, mid / 2) > 20 &&
               e2e::count_unlike(*edit, mid - 20, 4, 40, bar_size - 8, blank, 8) > 100;
    })) << s->shell_log();
    ASSERT_TRUE(s->command("seat drag 20 20 " + std::to_string(mid) + " 20"));
    std::string text;
    ASSERT_TRUE(eventually(
        [&] {
            text = files::read_small_file(file.string(), 1 << 16);
            return text.find("\ncenter = clock\n") != std::string::npos;
        },
        60s))
        << text << s->shell_log();
    EXPECT_NE(text.find("\nstart = \n"), std::string::npos) << text;
    const ino_t written = inode(file);
    EXPECT_NE(written, before);

    // The next captures show the clock's text in the middle, and the start zone without it.
    std::optional<compipc::Picture> after;
    ASSERT_TRUE(eventually([&] {
        after = s->capture(sc.name);
        return after && ink(*after, mid - 60, mid + 60, mid / 2) > ink(*edit, mid - 60, mid + 60, mid / 2) + 20 &&
               ink(*after, 4, 80, mid / 2) + 20 < ink(*edit, 4, 80, mid / 2);
    })) << (after ? e2e::keep(*after, "shell-panel-edit.png") : "")
        << s->shell_log();
    e2e::write_png(*after, e2e::artifact_dir() / "shell-panel-edit.png");
    EXPECT_EQ(inode(file), written) << "one write for one drop";
}

}  // namespace
