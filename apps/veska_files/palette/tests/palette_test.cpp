// The command palette on a real folder: the ranking's scores, which commands a selection
// and a place allow, the highlight's moves and a command run as its own control would.
#include <gtest/gtest.h>

#include "apps/veska_files/palette/palette.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::palette_test {
namespace {

struct Palette_Fixture : ::testing::Test {
    testkit::Temp_Dir t{"files-palette"};
    std::string T = t.path.string();
    State s;
    void SetUp() override {
        for (const char* f : {"a.txt", "b.zip", "dir/inner"}) testing::put(T + "/" + f);
        s = testing::state_for({T});
        testing::settle(s, load(s));
        ASSERT_EQ(testing::row_names(s), (std::vector<std::string>{"dir", "a.txt", "b.zip"}));
    }
    void query(std::string_view q) {
        veska::text_set(s.win->commands_text, q);
        testing::settle(s, update(s, Msg(msg::Palette_Changed{})));
    }
    std::vector<std::string> ranked() {
        const auto cmds = palette_commands(s);
        std::vector<std::string> out;
        for (std::size_t i : palette_order(s, cmds)) out.push_back(cmds[i].title);
        return out;
    }
    const Palette_Command& command(const std::vector<Palette_Command>& cmds, std::string_view title) {
        for (const Palette_Command& c : cmds)
            if (c.title == title) return c;
        ADD_FAILURE() << "no command " << title;
        return cmds.front();
    }
};

TEST(Palette, Scores) {
    struct Case {
        std::string_view title, query;
        std::int64_t score;
    };
    const Case cases[] = {
        {"New file", "nf", 32},     {"New folder", "nf", 30}, {"Copy", "copy", 46}, {"Copy path", "copy", 41},
        {"Copy", "cpy", 7 + 1 + (1 + 4) + 23}, {"Zoom in", "zx", -1}, {"", "a", -1},
        {"Go to folder\u2026", "gtf", 7 + 7 + 7 + (3 + 24 - 15)},
    };
    for (const Case& c : cases) EXPECT_EQ(palette_filter(c.title, c.query), c.score) << c.title << " / " << c.query;
}

TEST_F(Palette_Fixture, RankingTrimmedAndStable) {
    query("nf");
    const auto r = ranked();
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0], "New file");
    EXPECT_EQ(r[1], "New folder");
    query("  Copy  ");
    const auto c = ranked();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[0], "Copy");
    EXPECT_EQ(c[1], "Copy path");
    query("qqqq");
    EXPECT_TRUE(ranked().empty());
    query("");
    EXPECT_EQ(ranked().size(), palette_commands(s).size());
}

TEST_F(Palette_Fixture, WhatASelectionAndAPlaceAllow) {
    auto cmds = palette_commands(s);
    for (std::string_view t : {"Rename", "Duplicate", "Cut", "Copy", "Compress\u2026", "Move to Rubbish Bin",
                               "Delete permanently\u2026", "Extract here", "Extract to\u2026", "Open with\u2026"})
        EXPECT_TRUE(command(cmds, t).disabled) << t;
    for (std::string_view t : {"Properties", "New folder", "Paste", "Copy path", "Open terminal here", "Back" /*none*/})
        EXPECT_EQ(command(cmds, t).disabled, t == "Back") << t;
    EXPECT_EQ(command(cmds, "Sort by name \u25B2").msg.tag(), Msg_Tag::Sort_By);
    EXPECT_TRUE(command(cmds, "A to Z").disabled);
    EXPECT_FALSE(command(cmds, "Z to A").disabled);

    // The archive alone selected: it can be extracted; with a file beside it, not.
    s.win->selection.rows = {2};
    s.win->selection.cursor = 2;
    cmds = palette_commands(s);
    EXPECT_FALSE(command(cmds, "Extract here").disabled);
    EXPECT_FALSE(command(cmds, "Open with\u2026").disabled);
    EXPECT_EQ(command(cmds, "Rename").msg.as<Msg_Tag::Edit_Start>().row, 2);
    s.win->selection.rows = {1, 2};
    cmds = palette_commands(s);
    EXPECT_TRUE(command(cmds, "Extract here").disabled);
    EXPECT_TRUE(command(cmds, "Open with\u2026").disabled);
    EXPECT_FALSE(command(cmds, "Cut").disabled);

    // Sorted by size, its own words; the rubbish bin names its own columns and takes no rename.
    testing::settle(s, update(s, Msg(msg::Sort_By{2})));
    cmds = palette_commands(s);
    EXPECT_TRUE(command(cmds, "Smallest first").disabled);  // already ascending
    EXPECT_FALSE(command(cmds, "Largest first").disabled);
    EXPECT_EQ(command(cmds, "Sort by size \u25B2").msg.as<Msg_Tag::Sort_By>().col, 2);
    s.win->path = s.bin_files;
    s.win->selection.rows = {0};
    cmds = palette_commands(s);
    EXPECT_EQ(command(cmds, "Sort by deleted").msg.as<Msg_Tag::Sort_By>().col, 1);
    EXPECT_EQ(command(cmds, "Sort by came from").msg.as<Msg_Tag::Sort_By>().col, 3);
    EXPECT_TRUE(command(cmds, "Rename").disabled);
    EXPECT_TRUE(command(cmds, "New folder").disabled);
}

TEST_F(Palette_Fixture, HighlightMoves) {
    testing::settle(s, update(s, Msg(msg::Palette_Open{})));
    ASSERT_TRUE(s.win->commands_open);
    const auto cmds = palette_commands(s);
    const auto order = palette_order(s, cmds);
    std::vector<std::int64_t> enabled;
    for (std::size_t r = 0; r < order.size(); ++r)
        if (!cmds[order[r]].disabled) enabled.push_back(std::int64_t(r));
    ASSERT_GE(enabled.size(), 3u);
    EXPECT_EQ(s.win->commands_pick, enabled.front());
    auto press = [&](veska::Key k) { testing::settle(s, update(s, Msg(msg::Palette_Key{k}))); };
    press(veska::Key::Down);
    EXPECT_EQ(s.win->commands_pick, enabled[1]);
    press(veska::Key::Up);
    press(veska::Key::Up);  // wraps to the last enabled
    EXPECT_EQ(s.win->commands_pick, enabled.back());
    press(veska::Key::Down);  // and back round to the first
    EXPECT_EQ(s.win->commands_pick, enabled.front());
    press(veska::Key::Page_Down);
    EXPECT_GE(s.win->commands_pick, enabled.front() + 1);
    EXPECT_FALSE(cmds[order[std::size_t(s.win->commands_pick)]].disabled);
    press(veska::Key::Page_Up);
    EXPECT_FALSE(cmds[order[std::size_t(s.win->commands_pick)]].disabled);
    press(veska::Key::A);  // other keys leave it
    EXPECT_FALSE(cmds[order[std::size_t(s.win->commands_pick)]].disabled);

    // A query no title holds: keys change nothing, Enter runs nothing.
    query("qqqq");
    press(veska::Key::Down);
    EXPECT_EQ(testing::settle(s, update(s, Msg(msg::Palette_Run{0}))).jobs, 0);
    EXPECT_TRUE(s.win->commands_open);

    // Opening again closes it; the next opening starts with an empty query.
    testing::settle(s, update(s, Msg(msg::Palette_Open{})));
    EXPECT_FALSE(s.win->commands_open);
    testing::settle(s, update(s, Msg(msg::Palette_Open{})));
    EXPECT_TRUE(veska::text_view(s.win->commands_text).empty());
}

TEST_F(Palette_Fixture, RunningACommand) {
    testing::settle(s, update(s, Msg(msg::Palette_Open{})));
    auto cmds = palette_commands(s);
    // A disabled command: nothing happens and the palette stays.
    testing::settle(s, update(s, Msg(msg::Palette_Run{std::int64_t(palette_id(command(cmds, "Cut"))) })));
    EXPECT_TRUE(s.win->commands_open);
    EXPECT_TRUE(s.clip_paths.empty());
    // An id no command has: nothing.
    testing::settle(s, update(s, Msg(msg::Palette_Run{12345})));
    EXPECT_TRUE(s.win->commands_open);
    // Enabled ones run as their controls do, and close the palette.
    testing::settle(s, update(s, Msg(msg::Palette_Run{std::int64_t(palette_id(command(cmds, "Icon view")))})));
    EXPECT_FALSE(s.win->commands_open);
    EXPECT_TRUE(s.win->grid);
    testing::settle(s, update(s, Msg(msg::Palette_Open{})));
    query("show hidden");
    testing::settle(s, update(s, Msg(msg::Palette_Run{0})));
    EXPECT_TRUE(s.show_hidden);
    testing::settle(s, update(s, Msg(msg::Palette_Open{})));
    cmds = palette_commands(s);
    testing::settle(s, update(s, Msg(msg::Palette_Run{std::int64_t(palette_id(command(cmds, "Go to Home")))})));
    EXPECT_EQ(s.win->path, s.home);
    // Every id is odd and every command's id its own.
    std::set<std::uint64_t> ids;
    for (const Palette_Command& c : cmds) {
        EXPECT_EQ(palette_id(c) & 1, 1u);
        ids.insert(palette_id(c));
    }
    EXPECT_EQ(ids.size(), cmds.size());
}

}  // namespace
}  // namespace veska_files::palette_test
