// The notes applet's listing of a notes folder (through the notes store) and its titles,
// the hand-over file, removing, and what a click asks of the notes program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/morrin_panel/core/msg.hpp"
#include "apps/morrin_panel/notes/notes.hpp"
#include "apps/morrin_panel/testing/peer.hpp"
#include "apps/morrin_panel/testing/shims.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace mp = morrin_panel;

namespace {

void put(const std::filesystem::path& f, const std::string& text) {
    std::filesystem::create_directories(f.parent_path());
    std::ofstream(f) << text;
}

TEST(PanelNotes, Titles) {
    struct Case {
        const char* text;
        std::string title;
    } cases[] = {{"# Groceries\nmilk\n", "Groceries"},
                 {"  ## Plan ##  \n", "Plan ##"},
                 {"\nsecond line\n", "shopping"},
                 {"###\n", "shopping"},
                 {"", "shopping"},
                 {"1234567890123456789012345678901234\n", "1234567890123456789012345678901234"},
                 {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234…"},
                 {"123456789012345678901234567890123é", "123456789012345678901234567890123…"}};
    for (const Case& c : cases) EXPECT_EQ(mp::note_title(c.text, "shopping"), c.title) << c.text;
}

TEST(PanelNotes, FolderListing) {
    testkit::Temp_Dir dir;
    put(dir.path / "a.md", "# Alpha\n");
    put(dir.path / "b.txt", "no\n");
    std::filesystem::create_directories(dir.path / "c.md");
    put(dir.path / ".md", "\n");
    put(dir.path / "meta.conf", "a.tint = 2\n");
    auto list = mp::list_note_entries(dir.path.string());
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name + "=" + e.title);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"=", "a=Alpha"}))
        << "a folder named c.md is no note; the file .md is the note with an empty name";
    EXPECT_TRUE(mp::list_note_entries("").empty());
    EXPECT_TRUE(mp::list_note_entries((dir.path / "missing").string()).empty());

    mp::notes_goto(dir.path.string(), "+new");
    std::ifstream g(dir.path / ".goto");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), "+new");
    mp::notes_delete(dir.path.string(), "../b");
    mp::notes_delete(dir.path.string(), "a");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "a.md"));
    EXPECT_TRUE(std::filesystem::exists(dir.path / "b.txt"));
}

TEST(PanelNotes, StartsTheProgramWithTheNoteAsOneWord) {
    testkit::Temp_Dir dir;
    morrin_panel_test::Shims shims({"tanvo-notes"});
    shims.add("tanvo-notes",
              "for a in \"$@\"; do printf '[%s]' \"$a\" >> '" + (dir.path / "args").string() + "'; done");
    mp::Panel p;
    mp::update(p, 0, mp::Msg{.kind = mp::Kind::Notes_Open_Note, .num = -1, .name = "it's $(x) a"});
    ASSERT_TRUE(testkit::wait_for([&] { return std::filesystem::exists(dir.path / "args"); }));
    ASSERT_TRUE(testkit::wait_for([&] {
        std::ifstream f(dir.path / "args");
        return std::string(std::istreambuf_iterator<char>(f), {}) == "[it's $(x) a]";
    }));
    mp::update(p, 0, mp::Msg{.kind = mp::Kind::Notes_App});
    EXPECT_TRUE(shims.wait_call("tanvo-notes \n")) << "no window: the program starts";
}

}  // namespace

namespace {

TEST(PanelNotes, ButtonRaisesOrHidesTheWindow) {
    panel_testing::Ipc_Peer peer;
    mp::Panel p;
    p.ipc.path = peer.path;
    auto clicked = [&](const char* windows) {
        peer.set(&panel_testing::Ipc_Peer::windows, windows);
        std::size_t before = peer.commands_seen().size();
        mp::update(p, 0, mp::Msg{.kind = mp::Kind::Notes_App});
        EXPECT_TRUE(testkit::wait_for([&] { return peer.commands_seen().size() > before; }));
        return peer.commands_seen().back();
    };
    EXPECT_EQ(clicked(R"([{"id":3,"app_id":"other","focused":true},{"id":7,"app_id":"tanvo-notes","focused":true}])"),
              "minimize id:7");
    EXPECT_EQ(clicked(R"([{"id":8,"skip":true,"app_id":"tanvo-notes","focused":false}])"), "focus id:8")
        << "a skipped window counts";

    // Opening a note while the program runs: the hand-over file, then the focus.
    testkit::Temp_Dir data;
    testkit::Env_Guard env("XDG_DATA_HOME", data.path.string());
    std::filesystem::create_directories(data.path / "tanvo/notes");
    std::size_t before = peer.commands_seen().size();
    mp::update(p, 0, mp::Msg{.kind = mp::Kind::Notes_Open_Note, .num = 8, .name = "shopping"});
    ASSERT_TRUE(testkit::wait_for([&] { return peer.commands_seen().size() > before; }));
    EXPECT_EQ(peer.commands_seen().back(), "focus id:8");
    std::ifstream g(data.path / "tanvo/notes/.goto");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(g), {}), "shopping");
}

}  // namespace
