// Opening one of the sound, display and clipboard pop-ups closes the others it must; the
// pickers open over the display card and close on their choice.
#include <gtest/gtest.h>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/core/state.hpp"

namespace morrin_panel {
namespace {

struct Flags {
    bool launcher, tbmenu, wsmenu, audio, display, clip;
    bool operator==(const Flags&) const = default;
};
Flags flags(const Panel& p) {
    return {p.launcher_open, p.tbmenu_open, p.wsmenu_open, p.audio_open, p.display_open, p.clip_open};
}
void open_all(Panel& p) {
    p.launcher_open = p.tbmenu_open = p.wsmenu_open = p.audio_open = p.display_open = p.clip_open = true;
    p.pop_app = "org.example.App";
}

TEST(PanelPopUps, EachOpenerClosesItsSet) {
    struct Case {
        Kind kind;
        Flags want;
    } cases[] = {
        // launcher, task menu, workspace menu, sound, display, clipboard
        {Kind::Audio_Open, {false, false, true, true, false, false}},
        {Kind::Display_Open, {false, false, true, false, true, false}},
        {Kind::Clip_Open, {false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        Panel p;
        open_all(p);
        p.audio_x = p.display_x = p.clip_x = 50;
        update(p, 0, Msg{.kind = c.kind});
        EXPECT_EQ(flags(p), c.want) << int(c.kind);
        EXPECT_TRUE(p.pop_app.empty()) << int(c.kind);
    }
    Panel p;
    update(p, 0, Msg{.kind = Kind::Clip_Open});
    EXPECT_FLOAT_EQ(p.clip_x, -1);
    EXPECT_EQ(keyboard_mode(p), 1u) << "the search takes the keys";
    update(p, 0, Msg{.kind = Kind::Clip_Close});
    EXPECT_EQ(keyboard_mode(p), 0u);
}

TEST(PanelPopUps, PickersOverTheDisplayCard) {
    Panel p;
    update(p, 0, Msg{.kind = Kind::Display_Open});
    ASSERT_TRUE(p.display_open);
    EXPECT_FLOAT_EQ(p.display_x, -1);
    update(p, 0, Msg{.kind = Kind::Display_Mode_Picker, .name = "DP-1"});
    EXPECT_EQ(p.modepick, "DP-1");
    update(p, 0, Msg{.kind = Kind::Display_Set_Mode, .name = "DP-1", .choice = 0});
    EXPECT_EQ(p.modepick, "");
    update(p, 0, Msg{.kind = Kind::Display_Mirror_Picker, .name = "HDMI-A-1"});
    EXPECT_EQ(p.mirror_pick, "HDMI-A-1");
    EXPECT_TRUE(p.display_open) << "the card stays open under its picker";
    update(p, 0, Msg{.kind = Kind::Display_Mirror_Window, .win_id = 42, .name = "HDMI-A-1"});
    EXPECT_EQ(p.mirror_pick, "");
    update(p, 0, Msg{.kind = Kind::Display_Close});
    EXPECT_FALSE(p.display_open);
}

}  // namespace
}  // namespace morrin_panel
