// Closing tabs and the window: which documents are saved, which are asked about and in
// what order, and what the session file holds when the window goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "apps/veska_editor/core/state.hpp"
#include "apps/veska_editor/testing/editor_testing.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::closing_test {
namespace {

using K = msg::Close_Kind;

struct Quit_Fixture : testing::Private_State {
    State s;
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};

    fs::path session() const { return editor_dir() / "session"; }
    // A document of a real file (or untitled for an empty name), changed or not.
    Doc& add(const std::string& name, bool changed) {
        std::string path;
        if (!name.empty()) {
            path = (dir.path / name).string();
            std::ofstream(path) << "saved";
        }
        Doc& d = doc_add(s, path, path.empty() ? "" : "saved", Mode::Text);
        if (changed) type(d, " more");
        return d;
    }
    void type(Doc& d, std::string_view t) { testing::type_at_end(d, t); }
    std::string disk(const std::string& name) const { return e2e::file_text(dir.path / name); }
    const Doc& at(std::size_t i) const { return *s.docs[i]; }
};

// Each case starts from its own documents and steps through a close; what it checks is
// what the user sees: which tab is asked about, which tabs stay, and the session file.
TEST(Editor_Closing, QuitCases) {
    struct Case {
        const char* what;
        std::function<void(Quit_Fixture&)> run;
    } cases[] = {
        {"autosave on: B saves in the background, C is asked, the session lists A and B",
         [](Quit_Fixture& f) {
             f.add("a.txt", false);
             f.add("b.txt", true);
             Doc& c = f.add("", true);
             f.rt.send(Msg{msg::Close_Requested{}});
             EXPECT_EQ(f.s.close_ask, 0) << "nothing is asked while B saves";
             ASSERT_TRUE(f.rt.settle());
             EXPECT_EQ(f.disk("b.txt"), "saved more");
             ASSERT_EQ(f.s.docs.size(), 2u) << "B went after its save";
             EXPECT_EQ(f.s.close_ask, c.id);
             EXPECT_EQ(f.s.active, 1) << "the asked document is the active tab";
             f.rt.send(Msg{msg::Close_Answer{K::Save}});
             ASSERT_EQ(f.rt.others.size(), 1u) << "the Save As dialog";
             f.rt.send(Msg{msg::Save_As_Chosen{(f.dir.path / "c.txt").string()}});
             ASSERT_TRUE(f.rt.settle());
             EXPECT_EQ(f.disk("c.txt"), " more");
             EXPECT_FALSE(f.s.running);
             EXPECT_EQ(e2e::file_text(f.session()),
                       (f.dir.path / "a.txt").string() + "\n" + (f.dir.path / "b.txt").string() + "\n")
                 << "C had no file when the quit began, and it was the active tab";
         }},
        {"autosave off: two changed documents asked in tab order, each made active",
         [](Quit_Fixture& f) {
             f.s.autosave = false;
             Doc& a = f.add("a.txt", true);
             f.add("b.txt", false);
             Doc& c = f.add("c.txt", true);
             const std::int64_t c_id = c.id;
             f.rt.send(Msg{msg::Close_Requested{}});
             EXPECT_EQ(f.s.close_ask, a.id);
             EXPECT_EQ(f.s.active, 0);
             f.rt.send(Msg{msg::Close_Answer{K::Save}});
             ASSERT_TRUE(f.rt.settle());
             EXPECT_EQ(f.disk("a.txt"), "saved more");
             EXPECT_EQ(f.s.close_ask, c_id);
             EXPECT_EQ(f.s.active, 1);
             f.rt.send(Msg{msg::Close_Requested{}});
             EXPECT_EQ(f.s.close_ask, c_id) << "a second close request asks about the same document";
             f.rt.send(Msg{msg::Close_Answer{K::Discard}});
             EXPECT_EQ(f.disk("c.txt"), "saved");
             EXPECT_FALSE(f.s.running);
             const std::string root = f.dir.path.string();
             EXPECT_EQ(e2e::file_text(f.session()), root + "/a.txt\n" + root + "/b.txt\n> " + root + "/c.txt\n");
         }},
        {"Don't Save, then Cancel: the window stays and no session is written",
         [](Quit_Fixture& f) {
             f.s.autosave = false;
             f.add("a.txt", true);
             Doc& b = f.add("b.txt", true);
             f.rt.send(Msg{msg::Close_Requested{}});
             f.rt.send(Msg{msg::Close_Answer{K::Discard}});
             EXPECT_EQ(f.s.close_ask, b.id);
             f.rt.send(Msg{msg::Close_Answer{K::Cancel}});
             EXPECT_TRUE(f.s.running);
             EXPECT_FALSE(f.s.quitting);
             ASSERT_EQ(f.s.docs.size(), 1u);
             EXPECT_TRUE(doc_edited(f.at(0)));
             EXPECT_FALSE(fs::exists(f.session()));
             EXPECT_EQ(f.disk("a.txt"), "saved");
         }},
        {"an edit during the closing save keeps the tab open",
         [](Quit_Fixture& f) {
             Doc& a = f.add("a.txt", true);
             f.rt.send(Msg{msg::Tab_Close{a.id}});
             EXPECT_TRUE(a.saving);
             f.type(a, "!");
             ASSERT_TRUE(f.rt.settle());
             ASSERT_EQ(f.s.docs.size(), 1u);
             EXPECT_TRUE(doc_edited(f.at(0)));
             EXPECT_EQ(f.disk("a.txt"), "saved more");
             EXPECT_FALSE(f.at(0).close_after_save);
         }},
        {"closing the only tab leaves an empty untitled one; Cancel only hides the question",
         [](Quit_Fixture& f) {
             f.s.autosave = false;
             Doc& a = f.add("a.txt", true);
             f.rt.send(Msg{msg::Tab_Close{a.id}});
             EXPECT_EQ(f.s.close_ask, a.id);
             f.rt.send(Msg{msg::Close_Answer{K::Cancel}});
             EXPECT_EQ(f.s.docs.size(), 1u);
             f.rt.send(Msg{msg::Tab_Close{a.id}});
             f.rt.send(Msg{msg::Close_Answer{K::Discard}});
             ASSERT_EQ(f.s.docs.size(), 1u);
             EXPECT_TRUE(doc_blank(f.at(0)));
             EXPECT_TRUE(f.s.running);
             f.rt.send(Msg{msg::Tab_Close{f.at(0).id}});
             EXPECT_EQ(f.s.docs.size(), 1u);
             f.rt.send(Msg{msg::Close_Answer{K::Save}});  // no question open: nothing
             f.rt.send(Msg{msg::Tab_Close{12345}});
             EXPECT_EQ(f.s.docs.size(), 1u);
         }},
        {"a cancelled Save As gives the quit up",
         [](Quit_Fixture& f) {
             f.add("", true);
             f.rt.send(Msg{msg::Close_Requested{}});
             f.rt.send(Msg{msg::Close_Answer{K::Save}});
             f.rt.send(Msg{msg::Save_As_Chosen{""}});
             EXPECT_FALSE(f.s.quitting);
             EXPECT_TRUE(f.s.running);
             EXPECT_FALSE(f.at(0).close_after_save);
         }},
        {"a failed autosave while quitting asks, and asks again on the next close request",
         [](Quit_Fixture& f) {
             Doc& a = f.add("a.txt", true);
             // A folder where the file was: no save can replace it, not even as root.
             fs::remove(f.dir.path / "a.txt");
             fs::create_directory(f.dir.path / "a.txt");
             f.rt.send(Msg{msg::Close_Requested{}});
             ASSERT_TRUE(f.rt.settle());
             EXPECT_EQ(f.s.close_ask, a.id);
             EXPECT_TRUE(a.autosave_failed);
             EXPECT_TRUE(f.s.running);
             f.rt.send(Msg{msg::Close_Requested{}});
             EXPECT_EQ(f.s.close_ask, a.id) << "no second autosave after a failed one";
             EXPECT_FALSE(a.saving);
             EXPECT_TRUE(fs::is_directory(f.dir.path / "a.txt"));
         }},
        {"no document with a file writes an empty session",
         [](Quit_Fixture& f) {
             f.add("", false);
             f.rt.send(Msg{msg::Close_Requested{}});
             EXPECT_FALSE(f.s.running);
             EXPECT_TRUE(fs::exists(f.session()));
             EXPECT_EQ(e2e::file_text(f.session()), "");
             EXPECT_EQ(fs::status(f.session()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
             EXPECT_EQ(fs::status(f.session().parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Quit_Fixture f;
        c.run(f);
    }
}

TEST(Editor_Closing, NoStateFolderStillEnds) {
    testkit::Env_Guard state("XDG_STATE_HOME", nullptr);
    testkit::Env_Guard home("HOME", nullptr);
    State s;
    doc_add(s, "/nowhere/a.txt", "x", Mode::Text);
    update(s, Msg{msg::Close_Requested{}});
    EXPECT_FALSE(s.running);
    EXPECT_EQ(editor_state_dir(), "");
}

}  // namespace
}  // namespace veska_editor::closing_test
