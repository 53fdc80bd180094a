// The loop's copy of the tray and the requests its clicks send, the tray applet's lane,
// overflow and status items on built bars.
#include <gtest/gtest.h>

#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/tray/status.hpp"
#include "apps/tanvo_shell/tray/tray_bar.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"

using namespace tanvo_shell;
using K = Tray_Request_Kind;

namespace {

// Feeds hand-made messages to tray_update, with no tray thread and no bus, then checks the state
// left in `s.tray` and the requests queued on `s.tray_chan`. Both add and send go through
// tray_update, and sent empties the channel, so a check covers just what was queued since the last
// drain. That is why some tests call sent() and ignore its result before the step they care about.
// The tint and icon size tests call plain functions instead.
struct Tray {
    State s;
    Tray() { s.tray_chan = channel_make<Tray_Request>(tray_capacity); }
    std::vector<Tray_Request> sent() {
        std::vector<Tray_Request> out;
        while (auto r = channel_take(*s.tray_chan)) out.push_back(*r);
        return out;
    }
    void add(std::int64_t id, bool menu, bool item_is_menu = false, std::string app = {},
             Tray_Status status = Tray_Status::Active) {
        auto it = std::make_shared<Tray_Item>();
        it->id = id;
        it->title = "item " + std::to_string(id);
        it->app = std::move(app);
        it->has_menu = menu;
        it->item_is_menu = item_is_menu;
        it->status = status;
        Tray_Item_Changed m{it};
        tray_update(s, m, 0);
    }
    // `from` is the surface a message comes from: 7 unless the test passes its own, as the one
    // that looks for 11 in open_surface does.
    template <class M>
    void send(M m, std::uint64_t from = 7) {
        tray_update(s, m, from);
    }
};

std::vector<K> kinds(const std::vector<Tray_Request>& rs) {
    std::vector<K> out;
    for (const Tray_Request& r : rs) out.push_back(K(r.kind));
    return out;
}

}  // namespace

TEST(TrayBar, ClicksActivateOrOpenTheMenuAsTheItemAsks) {
    Tray t;
    t.add(1, false, true);  // ItemIsMenu without a menu path
    t.add(2, true, false);
    t.add(3, true, true);
    t.send(Tray_Click{1});
    t.send(Tray_Context{1});
    t.send(Tray_Click{2});
    t.send(Tray_Click{99});
    // Four messages give three requests: item 1 has no menu, so its click activates despite
    // ItemIsMenu and its right-click asks the program for a menu. Item 2 has a menu but a plain
    // click still activates, and 99 is no known item.
    EXPECT_EQ(kinds(t.sent()), (std::vector<K>{K::Activate, K::Context_Menu, K::Activate}));
    t.send(Tray_Context{2}, 11);
    auto r = t.sent();
    ASSERT_EQ(kinds(r), std::vector<K>{K::Menu_Open});
    EXPECT_EQ(r[0].item, 2);
    EXPECT_EQ(t.s.tray.open_surface, 11u);
    EXPECT_EQ(t.s.tray.menu_gen, 1u);

    // Item 3 has both a menu and ItemIsMenu, so a plain click opens it. Item 2's menu is still
    // open and has to be closed first.
    t.send(Tray_Click{3});
    r = t.sent();
    ASSERT_EQ(kinds(r), (std::vector<K>{K::Menu_Close, K::Menu_Open})) << "another item's menu takes over";
    EXPECT_EQ(r[0].item, 2);
    EXPECT_EQ(r[1].item, 3);
    t.send(Tray_Click{3});
    EXPECT_EQ(kinds(t.sent()), std::vector<K>{K::Menu_Close}) << "a second click closes it";
    EXPECT_EQ(t.s.tray.open_item, 0);
    // Item 42 was never added: a middle click is passed on without a lookup, unlike the click on
    // 99 above.
    t.send(Tray_Middle_Click{42});
    EXPECT_EQ(kinds(t.sent()), std::vector<K>{K::Secondary_Activate});
}

TEST(TrayBar, ScrollsGoVerticalFirstWithAHundredTwentyAStep) {
    Tray t;
    t.send(Tray_Scroll{5, {0, 1}});
    t.send(Tray_Scroll{5, {0, -1}});
    // Both axes in one scroll become two requests, vertical first: y = 1 gives -120, x = 2 gives 2
    // * -120 = -240.
    t.send(Tray_Scroll{5, {2, 1}});
    auto r = t.sent();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].delta, -120);
    EXPECT_FALSE(r[0].horizontal);
    EXPECT_EQ(r[1].delta, 120);
    EXPECT_EQ(r[2].delta, -120);
    EXPECT_FALSE(r[2].horizontal);
    EXPECT_EQ(r[3].delta, -240);
    EXPECT_TRUE(r[3].horizontal);
}

TEST(TrayBar, APickIsSentThenTheMenuClosesAndLevelsBelongToTheOpenMenu) {
    Tray t;
    t.add(2, true);
    t.send(Tray_Context{2});
    t.sent();
    t.send(Tray_Menu_Loaded{2, 0, {{.id = 4, .label = "Quit"}}});
    // Item 9's menu isn't the open one, so this level must not be stored.
    t.send(Tray_Menu_Loaded{9, 0, {{.id = 5}}});
    ASSERT_EQ(t.s.tray.levels.size(), 1u);
    EXPECT_EQ(t.s.tray.levels[0][0].label, "Quit");
    t.send(Tray_Menu_Pick{2, 4});
    auto r = t.sent();
    // The pick has to be queued before the close, while the menu it belongs to is still open.
    ASSERT_EQ(kinds(r), (std::vector<K>{K::Menu_Pick, K::Menu_Close}));
    EXPECT_EQ(r[0].entry, 4);
    EXPECT_TRUE(t.s.tray.levels.empty());
    t.send(Tray_Menu_Loaded{2, 0, {{.id = 4}}});
    EXPECT_TRUE(t.s.tray.levels.empty()) << "a late level of a closed menu is dropped";

    t.send(Tray_Context{2});
    t.send(Tray_Menu_Failed{2});
    EXPECT_EQ(t.s.tray.open_item, 0);
    EXPECT_EQ(kinds(t.sent()), std::vector<K>{K::Menu_Open}) << "a failed menu sends nothing more";
}

TEST(TrayBar, ItemsKeepTheirPlaceAndAResetForgetsTheMenuSilently) {
    Tray t;
    t.add(1, true);
    t.add(2, false);
    t.add(3, false);
    auto again = std::make_shared<Tray_Item>();
    again->id = 1;
    again->title = "renamed";
    again->has_menu = true;
    // The same id replaces the entry at its index: still three items, the new title at the front.
    t.send(Tray_Item_Changed{again});
    ASSERT_EQ(t.s.tray.items.size(), 3u);
    EXPECT_EQ(t.s.tray.items[0]->title, "renamed");
    t.send(Tray_Item_Gone{2});
    t.send(Tray_Item_Gone{77});
    ASSERT_EQ(t.s.tray.items.size(), 2u);
    EXPECT_EQ(t.s.tray.items[1]->id, 3);
    t.send(Tray_Context{1});
    t.sent();
    t.send(Tray_Item_Gone{1});
    EXPECT_EQ(kinds(t.sent()), std::vector<K>{K::Menu_Close}) << "the open item went";
    t.add(4, true);
    t.send(Tray_Context{4});
    t.sent();
    // Unlike the open item going away, a reset clears the open menu without queuing a Menu_Close.
    t.send(Tray_Reset{});
    EXPECT_TRUE(t.s.tray.items.empty());
    EXPECT_EQ(t.s.tray.open_item, 0);
    EXPECT_TRUE(t.sent().empty());
}

TEST(TrayBar, TheTintFollowsTheFirstBarThatHoldsTheTray) {
    Tray t;
    t.s.theme.name = "light";
    t.s.theme_dark.name = "dark";
    // Bar a is dark but holds no tray, and c holds one without a background; b, the first with a
    // tray, decides.
    t.s.bars = {shelltest::bar("a", "end = clock\nbackground = dark\n"),
                shelltest::bar("b", "end = tray\nbackground = dark\n"), shelltest::bar("c", "end = tray\n")};
    EXPECT_EQ(&tray_theme(t.s), &t.s.theme_dark);
    t.s.bars[1].options = {{"background", "dark "}};
    EXPECT_EQ(&tray_theme(t.s), &t.s.theme) << "the value is not trimmed";
    // With c gone and b dark again, only the high contrast of the light theme can explain the
    // result below.
    t.s.bars.erase(t.s.bars.begin() + 2);
    t.s.bars[1] = shelltest::bar("b", "end = tray\nbackground = dark\n");
    t.s.theme.contrast = veska::Theme_Contrast::High;
    EXPECT_EQ(&tray_theme(t.s), &t.s.theme);
}

TEST(TrayBar, IconSizesFollowTheBar) {
    // The size is no fixed share of the bar: 32 gives half of it, 80 gives three fifths.
    EXPECT_EQ(tray_icon_size(44), 24);
    EXPECT_EQ(tray_icon_size(32), 16);
    EXPECT_EQ(tray_icon_size(80), 48);
}
