// desktop-layout.conf read and written on real files, the icons each screen's window shows,
// and the windows kept one per screen as screens come, go and are renamed.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/veska_files/desktop/desktop.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::layout_test {
namespace {

using testing::put;

TEST(Desk_Layout, LinesRead) {
    struct Case {
        std::string line;
        std::optional<Desk_Place> place;  // under `name`
        std::string name;
    };
    const Case cases[] = {
        {"a.txt = 3 4", Desk_Place{3, 4, ""}, "a.txt"},
        {"  a.txt=3   -4  DP-1 extra", Desk_Place{3, -4, "DP-1"}, "a.txt"},
        {"x = y.txt = 1 2", Desk_Place{1, 2, ""}, "x = y.txt"},  // the key ends at the last "="
        {"a.txt = 3", std::nullopt, "a.txt"},                      // one number
        {"a.txt = three 4", std::nullopt, "a.txt"},
        {"a.txt = 3 4x", std::nullopt, "a.txt"},
        {"_size = 1 2", std::nullopt, "_size"},
        {"# b.txt = 1 2", std::nullopt, "# b.txt"},
        {"#b.txt = 1 2", std::nullopt, "#b.txt"},
        {" = 1 2", std::nullopt, ""},
        {"no equals 1 2", std::nullopt, "no equals 1 2"},
    };
    for (const Case& c : cases) {
        auto places = desk_layout_parse("# header\n\n" + c.line + "\n");
        auto it = places.find(c.name);
        if (c.place) {
            ASSERT_NE(it, places.end()) << c.line;
            EXPECT_EQ(it->second, *c.place) << c.line;
            EXPECT_EQ(places.size(), 1u) << c.line;
        } else {
            EXPECT_TRUE(places.empty()) << c.line;
        }
    }
    // A later line for the same name wins.
    EXPECT_EQ(desk_layout_parse("a = 1 1\na = 2 2 X\n").at("a"), (Desk_Place{2, 2, "X"}));
}

TEST(Desk_Layout, AwkwardNamesSurviveTheFile) {
    const std::map<std::string, Desk_Place> places = {
        {"#notes", {1, 0, ""}},          // would read as a comment
        {"two\nlines", {2, 0, "DP-1"}},  // would add a line
        {"a = b", {3, 0, ""}},
        {" padded ", {4, 0, ""}},      // would lose its spaces
        {"back\\slash\\n", {5, 0, ""}},  // an escape's own sign
        {"_size", {6, 0, ""}},           // the reserved key, as a file name
        {"plain.txt", {-1, 7, ""}},
    };
    const std::string text = desk_layout_text(places, {});
    EXPECT_TRUE(text.starts_with("# desktop icon positions (name = col row [screen]); managed by tanvo-files --desktop\n"));
    EXPECT_NE(text.find("\nplain.txt = -1 7\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\ntwo\\nlines = 2 0 DP-1\n"), std::string::npos) << text;
    // Every place is one line after the header.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::ptrdiff_t(places.size() + 1));
    EXPECT_EQ(desk_layout_parse(text), places);
    // Only the names asked for are written.
    const std::vector<std::string> names = {"plain.txt", "#notes"};
    EXPECT_EQ(desk_layout_parse(desk_layout_text(places, names)).size(), 2u);
}

TEST(Desk_Layout, PlacesSurviveARestartAndGoneFilesAreDropped) {
    testkit::Temp_Dir t("files-desk");
    const std::string home = t.path.string();
    put(home + "/Desktop/a.txt", "a");
    put(home + "/Desktop/#b", "b");
    put(home + "/Desktop/gone.txt", "c");
    State s = testing::state_for({});
    s.desktop_mode = true;
    s.desk_layout = home + "/.config/tanvo/desktop-layout.conf";  // its folder is made when saved
    s.win->path = home + "/Desktop";
    testing::settle(s, load(s));
    ASSERT_EQ(s.win->rows.size(), 3u);
    s.win->screen = "DP-2";
    std::vector<std::int64_t> rows;
    for (std::int64_t r = 0; r < 3; ++r) rows.push_back(r);
    testing::settle(s, update(s, Msg(msg::Desk_Placed{rows, {{0, 0}, {5, 1}, {2, 9}}})));
    const std::map<std::string, Desk_Place> placed = s.desk_places;
    ASSERT_EQ(placed.size(), 3u);
    EXPECT_EQ(placed.begin()->second.screen, "DP-2");

    // A restart reads the same places back.
    State again = testing::state_for({});
    again.desk_layout = s.desk_layout;
    desk_read_places(again);
    EXPECT_EQ(again.desk_places, placed);

    // The file of a gone icon loses its line at the next save.
    std::filesystem::remove(home + "/Desktop/gone.txt");
    testing::settle(s, update(s, Msg(msg::Reload{})));
    ASSERT_EQ(s.win->rows.size(), 2u);
    testing::settle(s, update(s, Msg(msg::Desk_Placed{{0}, {{8, 8}}})));
    desk_read_places(again);
    EXPECT_EQ(again.desk_places.size(), 2u);
    EXPECT_FALSE(again.desk_places.contains("gone.txt"));

    // Moves with rows outside the listing or without a cell change nothing.
    const auto before = s.desk_places;
    testing::settle(s, update(s, Msg(msg::Desk_Placed{{-1, 7, 1}, {{1, 1}, {2, 2}}})));
    EXPECT_EQ(s.desk_places, before);

    // Tidying forgets every place, in the file too.
    testing::settle(s, update(s, Msg(msg::Desk_Tidy{})));
    EXPECT_TRUE(s.desk_places.empty());
    desk_read_places(again);
    EXPECT_TRUE(again.desk_places.empty());
}

TEST(Desk_Layout, ALayoutThatCannotBeWrittenKeepsThePlaces) {
    testkit::Temp_Dir t("files-desk-ro");
    const std::string home = t.path.string();
    put(home + "/Desktop/a.txt", "a");
    put(home + "/blocker", "a file where the folder should be");
    State s = testing::state_for({});
    s.desk_layout = home + "/blocker/tanvo/desktop-layout.conf";
    s.win->path = home + "/Desktop";
    testing::settle(s, load(s));
    testing::settle(s, update(s, Msg(msg::Desk_Placed{{0}, {{4, 5}}})));
    EXPECT_EQ(s.desk_places.at("a.txt"), (Desk_Place{4, 5, ""}));
    EXPECT_FALSE(desk_save_places(s));
}

std::vector<veska::Screen> screens_of(std::initializer_list<const char*> names) {
    std::vector<veska::Screen> out;
    for (const char* n : names) out.push_back({.name = n});
    return out;
}

std::vector<std::string> window_screens(const State& s) {
    std::vector<std::string> out;
    for (const auto& w : s.windows) out.push_back(w->screen);
    return out;
}

TEST(Desk_Screens, OneWindowPerScreenAndEachIconOnOne) {
    testkit::Temp_Dir t("files-desk-sync");
    const std::string home = t.path.string();
    for (const char* n : {"a", "b", "c", "d"}) put(home + "/Desktop/" + n, n);
    ::unsetenv("TANVOSOCK");  // no compositor: the primary stays as set here
    State s = testing::state_for({});
    s.desktop_mode = true;
    s.desk_folder = home + "/Desktop";
    s.win->path = s.desk_folder;
    s.win->desktop = true;
    s.desk_places = {{"b", {1, 1, "DP-2"}}, {"c", {2, 2, "GONE-9"}}, {"d", {3, 3, "DP-1"}}};
    s.desk_primary = "DP-1";

    auto shown = [&](std::string_view screen) {
        for (const auto& w : s.windows)
            if (w->screen == screen) {
                s.win = w.get();
                return testing::row_names(s);
            }
        return std::vector<std::string>{"no window"};
    };

    // Start: the window of no screen gives way to one per screen.
    testing::settle(s, desk_screens_changed(s, screens_of({"DP-1", "DP-2"})));
    EXPECT_EQ(window_screens(s), (std::vector<std::string>{"DP-1", "DP-2"}));
    EXPECT_EQ(shown("DP-1"), (std::vector<std::string>{"a", "c", "d"}));  // c's screen is gone: the primary's
    EXPECT_EQ(shown("DP-2"), (std::vector<std::string>{"b"}));
    for (const auto& w : s.windows) EXPECT_TRUE(w->desktop && w->grid);

    // A third screen comes: a window for it, the others kept.
    testing::settle(s, desk_screens_changed(s, screens_of({"DP-1", "DP-2", "DP-3"})));
    EXPECT_EQ(window_screens(s), (std::vector<std::string>{"DP-1", "DP-2", "DP-3"}));
    EXPECT_TRUE(shown("DP-3").empty());

    // The second goes: its icons move to the primary's window.
    testing::settle(s, desk_screens_changed(s, screens_of({"DP-1", "DP-3"})));
    EXPECT_EQ(window_screens(s), (std::vector<std::string>{"DP-1", "DP-3"}));
    EXPECT_EQ(shown("DP-1"), (std::vector<std::string>{"a", "b", "c", "d"}));

    // The only screen renamed: the new window comes first, then the old one goes.
    testing::settle(s, desk_screens_changed(s, screens_of({"HDMI-A-1"})));
    EXPECT_EQ(window_screens(s), (std::vector<std::string>{"HDMI-A-1"}));
    EXPECT_EQ(shown("HDMI-A-1"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(s.win, s.windows.front().get());

    // No screens known: nothing closes.
    EXPECT_EQ(desktop_sync(s, {}).core.kind, Cmd{}.core.kind);
    EXPECT_EQ(s.windows.size(), 1u);
}

TEST(Desk_Screens, ThePrimaryFromTheOutputsReply) {
    State s = testing::state_for({});
    s.desk_primary = "DP-1";
    desk_take_primary(s, "not json");
    EXPECT_EQ(s.desk_primary, "DP-1");
    desk_take_primary(s, R"([{"name":"DP-3","primary":false},{"name":"DP-4"}])");
    EXPECT_EQ(s.desk_primary, "DP-1");
    desk_take_primary(s, R"([{"name":"DP-3","primary":false},{"name":"DP-4","primary":true}])");
    EXPECT_EQ(s.desk_primary, "DP-4");
    EXPECT_STREQ(std::getenv("VESKA_PRIMARY_OUTPUT"), "DP-4");
    ::unsetenv("VESKA_PRIMARY_OUTPUT");
}

}  // namespace
}  // namespace veska_files::layout_test
