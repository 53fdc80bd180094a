// Chips, menu chips and icon toggles: what they show, what their clicks and keys send,
// and how the toggle is sized and painted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "veska/testing/view_rig.hpp"
#include "veska/widgets/chips.hpp"

using namespace it;
namespace pf = platform;

namespace {

// The view lambda holds `this` and reads selected and removable at each build, so a scene must not
// be copied or moved, and a change to either field shows only after r.build().
struct Chip_Scene {
    vr::Event_Rig r;
    bool selected = false, removable = true;
    Node c{};
    Chip_Scene() {
        r.view = [this](Ui& ui) {
            c = chip(ui, "Rust", selected, handler_fn(bool_msg),
                     {.on_close = removable ? std::optional<Msg_Box>(m(7)) : std::nullopt, .tag = 3});
        };
        r.build();
    }
    // Asks the tree anew at each call, so the result matches the latest build.
    std::vector<Node> kids() { return vt::children(r.ui(), c); }
};

}  // namespace

TEST(Chip, SelectedShowsACheckAndNoBorder) {
    Chip_Scene s;
    const Chip_Look lk = chip_look(s.r.t().theme);
    EXPECT_EQ(node_get(s.r.t(), s.c)->style.border_w, lk.border_width);
    EXPECT_EQ(s.kids().size(), 2u) << "label and close button";
    s.selected = true;
    s.r.build();
    // This reference is used only until the next build; the last check looks the node up again.
    const Node_Data& d = *node_get(s.r.t(), s.c);
    EXPECT_EQ(d.style.border_w, 0);
    EXPECT_TRUE(has_state(d, A11y_State::Pressed));
    ASSERT_EQ(s.kids().size(), 3u);
    EXPECT_EQ(kind_tag(node_get(s.r.t(), s.kids()[0])->kind), Kind_Tag::Custom) << "the check comes first";
    s.selected = false;
    s.r.build();
    EXPECT_EQ(s.kids().size(), 2u);
    EXPECT_EQ(node_get(s.r.t(), s.c)->style.border_w, lk.border_width);
}

TEST(Chip, ClicksToggleAndTheCloseButtonAndKeysRemove) {
    Chip_Scene s;
    s.r.click(s.r.centre(s.c));
    EXPECT_EQ(s.r.msgs(), std::vector<int>{31}) << "tag 3, toggled on";
    Node close = s.kids()[1];
    EXPECT_EQ(node_get(s.r.t(), close)->access.name, "Remove Rust");
    s.r.click(s.r.centre(close));
    // Reading msgs() also empties it: the 31 from the first click is no longer in the list.
    EXPECT_EQ(s.r.msgs(), std::vector<int>{7});

    // Both keys go to the chip itself and each sends 7 once. The chip stays, because the view goes
    // on building it.
    set_focus(s.r.ui(), s.c, true);
    s.r.key(pf::Key::Backspace);
    s.r.key(pf::Key::Delete);
    EXPECT_EQ(s.r.msgs(), (std::vector<int>{7, 7}));

    s.removable = false;
    s.r.build();
    EXPECT_EQ(s.kids().size(), 1u);
    EXPECT_FALSE(chip_key(s.r.ui(), Key::Backspace));
    EXPECT_TRUE(s.r.msgs().empty());
}

TEST(Menu_Chip, AnnouncesItsMenu) {
    vr::Event_Rig r;
    bool open = false;
    Node n{};
    r.view = [&](Ui& ui) { n = menu_chip(ui, "Sort", open, m(4)); };
    r.build();
    EXPECT_TRUE(has_state(*node_get(r.t(), n), A11y_State::Has_Popup));
    EXPECT_TRUE(has_state(*node_get(r.t(), n), A11y_State::Collapsed));
    r.click(r.centre(n));
    EXPECT_EQ(r.msgs(), std::vector<int>{4});
    // The click only sent 4; the menu counts as open once the application sets its own flag and
    // builds again.
    open = true;
    r.build();
    EXPECT_TRUE(has_state(*node_get(r.t(), n), A11y_State::Expanded));
    EXPECT_FALSE(has_state(*node_get(r.t(), n), A11y_State::Collapsed));
}

TEST(Icon_Toggle, SizesFollowDensityAndTheIconIsCentred) {
    struct Case {
        float density;
        float want;
    };
    // The sizes fit 34 + 4 × density: density 1 gives 38, while −5 would give 14 and is held at
    // 16.
    for (Case c : {Case{0, 34}, Case{1, 38}, Case{-5, 16}}) {
        Theme th;
        th.icon_toggle.size = 34;
        th.density = c.density;
        EXPECT_EQ(icon_toggle_look(th).size, c.want) << c.density;
    }
    vr::Event_Rig r;
    bool on = false;
    Node n{};
    r.view = [&](Ui& ui) { n = icon_toggle(ui, Icon::Star, on, "Favourite", handler_fn(bool_msg)); };
    r.build();
    r.click(r.centre(n));
    EXPECT_EQ(r.msgs(), std::vector<int>{1});
    Layer out;
    r.t().paint_opacity = 1;
    paint_icon_toggle(r.t(), n, *node_get(r.t(), n), out);
    ASSERT_EQ(out.cmds.size(), 2u);
    const Draw_Icon& ic = std::get<Draw_Icon>(out.cmds[1]);
    Rect b = r.abs(n);
    // Half of a 34 px toggle is 17, and (34 − 17) / 2 = 8.5 px on either side centres the icon.
    EXPECT_EQ(ic.size, 17);
    EXPECT_FLOAT_EQ(ic.pos.x, b.x + 8.5f);
    EXPECT_EQ(ic.icon, Icon::Star);
}

TEST(Icon_Toggle, DisabledShowsNoOverlayAtTheDisabledAlpha) {
    vr::Event_Rig r;
    Node n{};
    r.view = [&](Ui& ui) {
        n = icon_toggle(ui, Icon::Star, false, "Favourite", handler_fn(bool_msg), {.disabled = true});
    };
    r.build();
    r.move(r.centre(n));
    // The flag is set by hand, so the check holds whether or not a pointer move marks a disabled
    // node as hovered. A hover overlay would shift the fill's colour; only its alpha may differ.
    node_get(r.t(), n)->set(Node_Flag::Hovered);
    Layer out;
    r.t().paint_opacity = 1;
    paint_icon_toggle(r.t(), n, *node_get(r.t(), n), out);
    const Theme& th = r.t().theme;
    Icon_Toggle_Look lk = icon_toggle_look(th);
    const Draw_Rect& body = std::get<Draw_Rect>(out.cmds[0]);
    EXPECT_FLOAT_EQ(body.color[0], lk.fill[0]);
    EXPECT_FLOAT_EQ(body.color[3], lk.fill[3] * th.state.disabled_alpha);
}
