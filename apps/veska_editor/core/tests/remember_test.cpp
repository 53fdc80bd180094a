// The session, recent and positions files: what is read back from them, what bounds them,
// and a start-up that reopens the last session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "apps/veska_editor/testing/editor_testing.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace fs = std::filesystem;

namespace veska_editor::remember_test {
namespace {

// Documents are written straight into the temporary directory, while folder() asks editor_dir(),
// so the tests look for the state files where the editor itself puts them.
struct Remember_Fixture : testing::Private_State {
    fs::path folder() const { return editor_dir(); }
    fs::path file(const std::string& name, const std::string& text) const {
        const fs::path p = dir.path / name;
        std::ofstream(p) << text;
        return p;
    }
    void state_file(const std::string& name, const std::string& text) const {
        fs::create_directories(folder());
        std::ofstream(folder() / name) << text;
    }
};

TEST(Editor_Remember, FilesReadBack) {
    // The marker is exactly "> " with its space. ">/c" keeps its ">" and so does not start with
    // "/", and "> " alone leaves an empty path; both are skipped.
    EXPECT_EQ(session_parse("> /a.md\n/b.txt\nrelative\n\n>/c\n> \n/d"),
              (std::vector<std::string>{"/a.md", "/b.txt", "/d"}))
        << "the marker dropped, lines not starting with / skipped";
    // The second argument is the index of the path that gets the marker; -1 marks none.
    EXPECT_EQ(session_text({"/a.md", "/b.txt"}, 0), "> /a.md\n/b.txt\n");
    EXPECT_EQ(session_text({"/a.md"}, -1), "/a.md\n");
    EXPECT_EQ(recent_parse("\nnotes.md\n/x\n ./y\n/z\n"), (std::vector<std::string>{"/x", "/z"}));

    // A position line is a path, the caret and the top of the view, separated by tabs, with each
    // place written as block:offset. A refused row leaves its two places unset because they are
    // not compared.
    struct Case {
        const char* line;
        bool kept;
        veska::Pos caret, top;
    } cases[] = {
        {"/a\t3:4\t1:0", true, {3, 4}, {1, 0}},
        {"/a\t3:4", false},
        {"/a\t3:4\t1:0\textra", false},
        {"/a\t-1:4\t1:0", false},
        {"/a\t3\t1:0", false},
        {"/a\t3:\t1:0", false},
        {"/a\t3:4x\t1:0", false},
        {"/a\t:4\t1:0", false},
        {"a\t3:4\t1:0", false},
        {"\t3:4\t1:0", false},
        {"/with space/b.md\t0:0\t0:0", true, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<Position> got = positions_parse(std::string(c.line) + "\n");
        ASSERT_EQ(got.size(), c.kept ? 1u : 0u);
        if (!c.kept) continue;
        EXPECT_EQ(got[0].caret, c.caret);
        EXPECT_EQ(got[0].top, c.top);
        // Writing a parsed line back gives the same bytes, so loading and saving the file does not
        // alter its entries.
        EXPECT_EQ(positions_text(got), std::string(c.line) + "\n");
    }
}

TEST(Editor_Remember, ListsAreBoundedNewestFirst) {
    Remember_Fixture f;
    State s;
    // Noting /r/0 to /r/20 makes 21 paths, so /r/0 falls out and 20 stay. Noting /r/5 again moves
    // it to the front instead of adding a second entry, which puts /r/20 at index 1.
    for (int i = 0; i < 21; ++i) recent_note(s, std::format("/r/{}", i));
    recent_note(s, "/r/5");
    ASSERT_EQ(s.recent.size(), 20u);
    EXPECT_EQ(s.recent[0], "/r/5");
    EXPECT_EQ(s.recent[1], "/r/20");
    EXPECT_EQ(std::ranges::count(s.recent, "/r/5"), 1);
    EXPECT_EQ(std::ranges::count(s.recent, "/r/0"), 0) << "the 21st file pushes the oldest out";
    EXPECT_EQ(recent_load(), s.recent) << "the file follows the list";
    // The mode must be exactly 0600, so neither the group nor others can read which files were
    // opened.
    EXPECT_EQ(fs::status(f.folder() / "recent").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Closing a document is what records its place. The loop closes whatever s.active points to,
    // so it relies on doc_add making the new document active. Paths 0 to 300 are 301 entries, one
    // more than the list holds.
    for (int i = 0; i < 301; ++i) {
        doc_add(s, std::format("/p/{}", i), "x", Mode::Text);
        doc_close(s, s.docs[std::size_t(s.active)]->id);
    }
    ASSERT_EQ(s.positions.size(), 300u);
    EXPECT_EQ(s.positions.front().path, "/p/300");
    EXPECT_EQ(s.positions.back().path, "/p/1") << "the 301st path drops the oldest";
    // /p/7 is already in the full list. Closing it again has to replace that entry and bring it to
    // the front, with the caret taken from sel_to.
    Doc& d = doc_add(s, "/p/7", "x", Mode::Text);
    d.sel_to = {0, 1};
    doc_close(s, d.id);
    EXPECT_EQ(s.positions.front().path, "/p/7");
    EXPECT_EQ(s.positions.front().caret, (veska::Pos{0, 1}));
    EXPECT_EQ(std::ranges::count_if(s.positions, [](const Position& p) { return p.path == "/p/7"; }), 1);
}

TEST(Editor_Remember, GotoLinesAndRememberedPositions) {
    Remember_Fixture f;
    const fs::path five = f.file("five.txt", "1\n2\n3\n4\n5");
    const fs::path later = f.file("later.md", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn");
    const fs::path kept = f.file("kept.md", "a\nb\nc\nd");
    State s;
    doc_add(s, "", "", Mode::Text);
    // later.md gets a remembered caret of 9:0 so that the line request further down has something
    // to win against.
    s.positions = positions_parse(std::format("{}\t9:0\t3:0\n{}\t2:1\t1:0\n", later.string(), kept.string()));
    veska_test::Cmd_Runtime<State, Msg> rt(s, update);
    rt.send(Msg{msg::Open_Path{five.string()}});
    ASSERT_TRUE(rt.settle());
    Doc& d = *doc_find(s, s.docs[std::size_t(s.active)]->id);
    // Opening the file may leave a view request of its own. Clearing it means the values checked
    // next come from goto_note.
    d.view_request = {};
    goto_note(s, Goto{five.string(), 12});
    EXPECT_EQ(d.view_request.caret, (veska::Pos{4, 0})) << "line 12 of 5 lines is the start of line 5";
    EXPECT_FALSE(d.view_request.use_top);
    // This file is not open yet, so the request waits in pending_gotos and is used up when the
    // file opens; for an open document goto_note sets the view request at once.
    goto_note(s, Goto{later.string(), 12});
    goto_note(s, Goto{kept.string(), 0});  // below 1: ignored
    rt.send(Msg{msg::Open_Chosen{{later.string(), kept.string()}}});
    ASSERT_TRUE(rt.settle());
    // The blank document gives up its place to an opened file, so one blank and three files end as
    // three documents, with later.md at index 1 and kept.md at 2.
    ASSERT_EQ(s.docs.size(), 3u);
    EXPECT_EQ(s.docs[1]->view_request.caret, (veska::Pos{11, 0})) << "a line asked for wins over the remembered place";
    EXPECT_TRUE(s.pending_gotos.empty());
    const View_Request& r = s.docs[2]->view_request;
    EXPECT_TRUE(r.pending && r.use_top);
    EXPECT_EQ(r.caret, (veska::Pos{2, 1}));
    EXPECT_EQ(r.top, (veska::Pos{1, 0}));
    EXPECT_EQ(s.recent.front(), kept.string());
}

// A quit writes the session and positions; the next start without files reopens the
// session quietly, one whose file has gone too; --new and a file on the command line
// leave it.
TEST(Editor_Remember, StartReopensTheLastSession) {
    Remember_Fixture f;
    const fs::path a = f.file("a.md", "alpha\nbeta\ngamma");
    const fs::path b = f.file("b.txt", "bee");
    const fs::path gone = f.file("gone.txt", "x");
    {
        State s = init();
        veska_test::Cmd_Runtime<State, Msg> rt(s, update);
        rt.send(Msg{msg::Open_Chosen{{a.string(), gone.string(), b.string()}}});
        ASSERT_TRUE(rt.settle());
        // An untitled document has no path, so the session file expected below has no line for it.
        // It is empty and unchanged, so the quit has nothing to ask about.
        doc_add(s, "", "", Mode::Text);
        // Adding the blank document moved the selection, so it is set back for the marker to land
        // on a.md.
        s.active = 0;
        s.docs[0]->sel_to = {2, 3};
        rt.send(Msg{msg::Close_Requested{}});
        ASSERT_FALSE(s.running);
    }
    EXPECT_EQ(e2e::file_text(f.folder() / "session"),
              "> " + a.string() + "\n" + gone.string() + "\n" + b.string() + "\n");
    EXPECT_NE(e2e::file_text(f.folder() / "positions").find(a.string() + "\t2:3\t0:0\n"), std::string::npos);
    // Removed after the quit, so the session file still names it when the next start reads it.
    fs::remove(gone);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> names;
    } cases[] = {
        {"a plain start", {}, {"a.md", "b.txt"}},
        {"--new", {"--new"}, {"Untitled"}},
        {"a file named", {b.string()}, {"b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // launch() is shared by the whole process and is read during start-up, so it has to be set
        // before init() and start().
        launch() = parse_command_line(c.args, f.dir.path.string());
        State s = init();
        veska_test::Cmd_Runtime<State, Msg> rt(s, update);
        rt.run(start(s));
        ASSERT_TRUE(rt.settle());
        std::vector<std::string> names;
        for (const auto& d : s.docs) names.push_back(d->name);
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(s.toasts.empty()) << "a session file that has gone is passed over without a word";
        EXPECT_EQ(s.active, std::int64_t(s.docs.size()) - 1) << "the last one opened is selected";
        // Of the three cases, the plain start is the one that has a.md at index 0.
        if (c.args.empty()) {
            EXPECT_EQ(s.docs[0]->view_request.caret, (veska::Pos{2, 3})) << "its remembered place";
        }
    }
    // Put back to empty so that a test run later in the same process does not start with the last
    // case's file.
    launch() = {};
}

}  // namespace
}  // namespace veska_editor::remember_test
