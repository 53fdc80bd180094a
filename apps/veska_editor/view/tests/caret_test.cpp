// Where the caret stands when the editor's text area takes the keyboard: a file opened
// through the load job's answer starts with it at its start, a tab shown again or an editor
// given the keyboard back keeps it where it was, and a file opened again finds it where it
// was when it was closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_editor/testing/view_rig.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_editor::caret_test {
namespace {

struct Caret_Rig : testing::Editor_Rig {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    std::string file(std::string_view name, int lines) {
        std::ofstream out(dir.path / name);
        for (int i = 1; i <= lines; ++i) out << "line " << i << "\n";
        return (dir.path / name).string();
    }
    // The file as the load job hands it over, then the window built.
    Doc& open(const std::string& path) {
        auto loaded = std::make_shared<textfile::Loaded>(textfile::load(path, false));
        update(s, Msg{msg::Opened{path, loaded, false, 0, {}}});
        build();
        build();
        Doc* d = doc_active(s);
        EXPECT_NE(d, nullptr);
        return *d;
    }
    veska::Pos caret(const Doc& d) {
        veska::Text_Area_State* a = area(d);
        EXPECT_NE(a, nullptr);
        return a ? a->caret : veska::Pos{-1, -1};
    }
};

TEST(Editor_Caret, AFileOpensWithTheCaretAtItsStart) {
    for (Mode mode : {Mode::Text, Mode::Markdown, Mode::Code}) {
        SCOPED_TRACE(int(mode));
        Caret_Rig r;
        const char* name = mode == Mode::Markdown ? "notes.md" : mode == Mode::Code ? "main.c" : "notes.txt";
        Doc& d = r.open(r.file(name, 400));
        ASSERT_EQ(d.mode, mode);
        EXPECT_EQ(r.caret(d), (veska::Pos{0, 0})) << "not after the last line, out of sight";
        EXPECT_EQ(d.sel_from, (veska::Pos{0, 0}));
        EXPECT_EQ(d.sel_to, (veska::Pos{0, 0}));
    }
}

TEST(Editor_Caret, TheCaretStaysWhereItWasWhenTheEditorTakesTheKeyboardAgain) {
    Caret_Rig r;
    Doc& a = r.open(r.file("a.txt", 50));
    a.view_request = View_Request{.pending = true, .anchor = {20, 2}, .caret = {20, 2}};
    r.build();
    ASSERT_EQ(r.caret(a), (veska::Pos{20, 2}));
    // Moved by keys since the last pass (no pass has recorded it), then the tab chosen
    // again: the area takes the keyboard again and keeps its caret.
    r.area(a)->caret = r.area(a)->anchor = {30, 1};
    update(r.s, Msg{msg::Tab_Select{0}});
    r.build();
    r.build();
    ASSERT_EQ(r.caret(a), (veska::Pos{30, 1})) << "not where the last pass found it";
    // Another tab, then this one again: its area is built anew and given the keyboard.
    Doc& b = r.open(r.file("b.txt", 50));
    EXPECT_EQ(r.caret(b), (veska::Pos{0, 0}));
    update(r.s, Msg{msg::Tab_Select{0}});
    r.build();
    r.build();
    EXPECT_EQ(r.caret(a), (veska::Pos{30, 1}));
    // The find bar closed: the keyboard goes back to the text, the caret stays.
    update(r.s, Msg{msg::Find_Open{false}});
    r.build();
    update(r.s, Msg{msg::Find_Close{}});
    r.build();
    r.build();
    EXPECT_EQ(r.caret(a), (veska::Pos{30, 1}));
}

TEST(Editor_Caret, AFileOpenedAgainHasTheCaretWhereItWasClosed) {
    Caret_Rig r;
    const std::string path = r.file("a.txt", 200);
    Doc& a = r.open(path);
    a.view_request = View_Request{.pending = true, .anchor = {150, 3}, .caret = {150, 3}};
    r.build();
    doc_close(r.s, a.id);
    r.build();
    Doc& again = r.open(path);
    EXPECT_EQ(r.caret(again), (veska::Pos{150, 3}));
}

}  // namespace
}  // namespace veska_editor::caret_test
