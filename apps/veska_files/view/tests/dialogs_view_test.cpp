// The palette's and the settings' dialogs and the desktop's surfaces, built as the toolkit
// builds them: what they show for the state, and the surfaces one per screen.
#include <gtest/gtest.h>

#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/testing/view_rig.hpp"
#include "testkit/testkit.hpp"

namespace veska_files {
namespace {

struct Built : testing::View_Rig {
    using View_Rig::View_Rig;
    bool shows(std::string_view text) const { return testing::shows_anywhere(*this, text); }
};

TEST(Dialogs_View, SettingsWords) {
    EXPECT_EQ(folder_views_words(0), "No folder keeps a view of its own.");
    EXPECT_EQ(folder_views_words(1), "1 folder keeps a view of its own.");
    EXPECT_EQ(folder_views_words(3), "3 folders keep a view of their own.");
}

TEST(Dialogs_View, PaletteAndSettingsShowWhatTheStateHolds) {
    testkit::Temp_Dir t("files-dialogs");
    testing::put(t.path.string() + "/a.txt");
    Built b(t.path.string());
    b.build();
    EXPECT_FALSE(b.shows("New folder   \u00b7   Ctrl+Shift+N"));

    testing::settle(b.s, update(b.s, Msg(msg::Palette_Open{})));
    b.build();
    EXPECT_EQ(active_dialog(b.s), 16);
    EXPECT_TRUE(b.shows("View"));  // the groups while nothing is typed
    EXPECT_TRUE(b.shows("New folder   \u00b7   Ctrl+Shift+N"));
    veska::text_set(b.s.win->commands_text, "nf");
    testing::settle(b.s, update(b.s, Msg(msg::Palette_Changed{})));
    b.build();
    EXPECT_TRUE(b.shows("File \u203a New file"));
    veska::text_set(b.s.win->commands_text, "qqqq");
    b.build();
    EXPECT_TRUE(b.shows("No command matches."));

    // The settings take the palette's place.
    testing::settle(b.s, update(b.s, Msg(msg::Settings_Open{})));
    EXPECT_FALSE(b.s.win->commands_open);
    b.build();
    EXPECT_EQ(active_dialog(b.s), 17);
    EXPECT_TRUE(b.shows("No folder keeps a view of its own."));
    EXPECT_TRUE(b.shows("Show thumbnails on network shares"));
    b.s.folder_views = {{"/a", 0}, {"/b", 2}};
    b.build();
    EXPECT_TRUE(b.shows("2 folders keep a view of their own."));
    testing::settle(b.s, update(b.s, Msg(msg::Settings_Close{})));
    EXPECT_EQ(active_dialog(b.s), 0);
}

TEST(Dialogs_View, DesktopSurfacesOnePerScreen) {
    testkit::Temp_Dir t("files-desk-view");
    testing::put(t.path.string() + "/Desktop/a.txt");
    testing::put(t.path.string() + "/Desktop/b.txt");
    Built b(t.path.string() + "/Desktop");
    b.s.desktop_mode = true;
    b.s.desk_folder = t.path.string() + "/Desktop";
    b.s.win->desktop = true;
    const std::vector<veska::Screen> two = {{.name = "DP-1"}, {.name = "DP-2"}};
    testing::settle(b.s, desk_screens_changed(b.s, two));
    std::vector<veska::Surface_Desc> out;
    surfaces(b.s, out);
    ASSERT_EQ(out.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].kind, platform::Surface_Kind::Layer);
        EXPECT_EQ(out[i].layer_output, two[i].name);
        EXPECT_EQ(out[i].layer.layer, 1u);  // under the windows, over the wallpaper
        EXPECT_TRUE(out[i].transparent);
    }
    // The first screen's surface shows both icons and none of the window's frame.
    b.ui.surface_tag = out[0].tag;
    b.build();
    EXPECT_TRUE(b.shows("a.txt"));
    EXPECT_TRUE(b.shows("b.txt"));
    EXPECT_FALSE(b.shows("Home"));
    b.ui.surface_tag = out[1].tag;
    b.build();
    EXPECT_FALSE(b.shows("a.txt"));
}

}  // namespace
}  // namespace veska_files
