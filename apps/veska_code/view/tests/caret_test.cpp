// Where the caret stands when a document's editor takes the keyboard: a file opened through
// its load job starts with it at its start (the status bar says line 1), and an editor that
// takes the keyboard again, or a tab shown again, keeps it where it was.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/veska_code/testing/drive_cmds.hpp"
#include "apps/veska_code/view/tests/code_rig.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code {
namespace {

struct Caret_Rig : Code_Rig {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    Cmd_Driver driver;
    std::string file(std::string_view name, int lines) {
        std::ofstream out(dir.path / name);
        for (int i = 1; i <= lines; ++i) out << "int line_" << i << ";\n";
        return (dir.path / name).string();
    }
    Doc& open(const std::string& path) {
        driver.drive(s, open_file(s, w(), path, false));
        show();
        Doc* d = doc_active(w());
        EXPECT_NE(d, nullptr);
        EXPECT_FALSE(d && d->loading);
        return *d;
    }
    veska::Pos caret(const Doc& d) {
        veska::Area_Ref a = veska::editor_area(t(), d.editor_node);
        EXPECT_TRUE(a.ok);
        return a.ok ? a.s->caret : veska::Pos{-1, -1};
    }
};

TEST(Code_Editor_Caret, AFileOpensWithTheCaretAtItsStart) {
    Caret_Rig r;
    Doc& a = r.open(r.file("a.c", 500));
    EXPECT_EQ(r.caret(a), (veska::Pos{0, 0})) << "not after the last line, out of sight";
    EXPECT_TRUE(r.shows("Ln 1, Col 1"));

    a.view_request = View_Request{.apply = true, .anchor = {300, 4}, .caret = {300, 4}};
    r.show();
    ASSERT_EQ(r.caret(a), (veska::Pos{300, 4}));
    // Moved by keys since the last pass (no pass has recorded it), then the tab chosen
    // again: the editor takes the keyboard again and keeps its caret.
    veska::Area_Ref area = veska::editor_area(r.t(), a.editor_node);
    ASSERT_TRUE(area.ok);
    area.s->caret = area.s->anchor = {450, 2};
    (void)update(r.s, Msg{msg::Tab_Select{r.w().id, 0}});
    r.show();
    ASSERT_EQ(r.caret(a), (veska::Pos{450, 2})) << "not where the last pass found it";
    Doc& b = r.open(r.file("b.c", 20));
    EXPECT_EQ(r.caret(b), (veska::Pos{0, 0}));
    (void)update(r.s, Msg{msg::Tab_Select{r.w().id, 0}});
    r.show();
    EXPECT_EQ(r.caret(a), (veska::Pos{450, 2})) << "the tab shown again keeps its caret";
}

}  // namespace
}  // namespace veska_code
