// The start menu's model: the category chips shown, each category's rows, where the card
// goes on the output, and pinning favourites into launcher.conf.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/appdb/appdb.hpp"
#include "apps/launchsearch/search.hpp"
#include "apps/morrin_panel/launcher/launcher.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;

namespace {

// Sorted by name, as the database gives them.
appdb::App_List fixture() {
    appdb::App_List l;
    auto add = [&](std::string name, std::string id, std::string_view category) {
        appdb::App a;
        a.name = name;
        a.name_lower = name;
        a.id = std::move(id);
        a.category = category;
        l.apps.push_back(std::move(a));
    };
    add("atlas", "org.example.Atlas", "Office");
    add("browser", "org.example.Browser", "Internet");
    add("calc", "org.example.Calc", "Office");
    add("zed", "org.example.Zed", "Development");
    for (std::size_t i = 0; i < l.apps.size(); ++i) l.index[launchsearch::lower(l.apps[i].id)] = std::ptrdiff_t(i);
    return l;
}

std::vector<std::string_view> names(const std::vector<int>& cats) {
    std::vector<std::string_view> out;
    for (int i : cats) out.push_back(mp::start_categories[std::size_t(i)]);
    return out;
}

TEST(PanelStartMenu, ChipsKeepTheTableOrderAndOnlyPresentCategories) {
    appdb::App_List l = fixture();
    EXPECT_EQ(names(mp::shown_categories(l)),
              (std::vector<std::string_view>{"Favorites", "All", "Internet", "Office", "Development"}))
        << "no Games chip without a game";
    EXPECT_EQ(names(mp::shown_categories(appdb::App_List{})), (std::vector<std::string_view>{"Favorites", "All"}));
}

TEST(PanelStartMenu, RowsOfEachCategory) {
    appdb::App_List l = fixture();
    std::vector<std::string> pins = {"org.example.Zed", "org.gone.Missing", "org.example.Atlas"};
    struct Case {
        std::string_view category;
        std::vector<int> rows;
    } cases[] = {
        {"Favorites", {3, 0}},  // the pins' order; the one not installed skipped
        {"All", {0, 1, 2, 3}},
        {"Office", {0, 2}},
        {"Games", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(mp::category_apps(l, c.category, pins), c.rows) << c.category;
    std::vector<std::string> gone = {"org.gone.Missing"};
    EXPECT_TRUE(mp::category_apps(l, "Favorites", gone).empty()) << "only uninstalled pins: the empty note shows";
}

TEST(PanelStartMenu, CardPlacement) {
    struct Case {
        float button_x, button_w, pointer_x, width, height, bar;
        bool bottom;
        mp::Card_Rect want;
    } cases[] = {
        // A button at the left edge of a bottom bar: the anchor is negative, the card at the margin.
        {0, 48, 500, 1920, 1080, 40, true, {12, 475, 532, 1040}},
        // Near the right edge the card stops one margin short of it.
        {1240, 40, 0, 1280, 800, 44, false, {748, 44, 1268, 609}},
        // In the middle it is centred on the button.
        {900, 40, 0, 1920, 1080, 44, false, {660, 44, 1180, 609}},
        // No width yet: the pointer stands in for the button.
        {0, 0, 920, 1920, 1080, 44, false, {660, 44, 1180, 609}},
        // An output narrower than the card keeps it at the margin.
        {100, 40, 0, 400, 800, 44, false, {12, 44, 532, 609}},
    };
    for (const Case& c : cases) {
        float anchor = mp::startmenu_anchor(c.button_x, c.button_w, c.pointer_x);
        EXPECT_EQ(mp::startmenu_rect(anchor, c.width, c.height, c.bar, c.bottom), c.want)
            << c.button_x << " " << c.width;
    }
    EXPECT_FLOAT_EQ(mp::startmenu_anchor(0, 48, 0), 24 - 260 - 12);
}

TEST(PanelStartMenu, PinningAppendsAndUnpinningKeepsTheOrderInTheFile) {
    testkit::Temp_Dir tmp;
    std::string path = (tmp.path / "launcher.conf").string();
    std::ofstream(path) << "launcher_mode = startmenu\npins_order = kept\n";
    appdb::App_List l = fixture();
    mp::Launcher_Settings s;
    for (int app : {0, 1, 2}) ASSERT_TRUE(mp::toggle_start_pin(s, l, app, path));
    ASSERT_TRUE(mp::toggle_start_pin(s, l, 1, path));
    EXPECT_EQ(s.pins, (std::vector<std::string>{"org.example.Atlas", "org.example.Calc"}));
    std::ifstream in(path);
    std::string text(std::istreambuf_iterator<char>(in), {});
    mp::Launcher_Settings back = mp::parse_launcher_conf(text);
    EXPECT_EQ(back.pins, s.pins) << "the file says what the menu shows";
    EXPECT_EQ(back.mode, mp::Launcher_Mode::Start_Menu);
    EXPECT_NE(text.find("pins = org.example.Atlas, org.example.Calc\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pins_order = kept\n"), std::string::npos) << text;

    EXPECT_FALSE(mp::toggle_start_pin(s, l, 4, path));
    EXPECT_FALSE(mp::toggle_start_pin(s, l, -1, path));
    EXPECT_EQ(s.pins.size(), 2u) << "an index outside the list changes nothing";
}

}  // namespace
