// The editor's own messages on a window with real files: the code bars asked for and
// toggled across view passes, going to a place by a relative path, the menus' flags, and
// ids that match nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/veska_code/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_code::editor_test {
namespace {

namespace fs = std::filesystem;
using veska::Code_Bar;

// Member order matters: dir is built first because state's initializer reads dir.path, and s comes
// before w because win_new needs it. Destruction runs backwards, so s goes while both environment
// guards and the directory still exist.
struct Window {
    testkit::Temp_Dir dir{"code-editor"};
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    testkit::Env_Guard ols{"TANVO_CODE_OLS", nullptr};
    State s;
    Win* w = &win_new(s);
    Window() {
        fs::create_directories(dir.path / "proj/src");
        w->folder = (dir.path / "proj").string();
    }
    // Loads without running a job: the file is written, read back on this thread by load_text, and
    // handed to update as the Doc_Loaded message. The write has to come first, and its temporary
    // stream closes at the end of that statement, so load_text sees all the bytes.
    Doc& loaded(const std::string& rel, std::string_view text) {
        const std::string path = join(w->folder, rel);
        std::ofstream(path, std::ios::binary) << text;
        Doc& d = doc_add(s, *w, path, false);
        (void)update(s, msg::Doc_Loaded{d.id, std::make_shared<textfile::Loaded>(load_text(path)), {}, false});
        return d;
    }
    // What the view does with a document's bar request on its next pass.
    static void view_pass(Doc& d) {
        // The exchange empties the request as it reads it, so each request is applied once. With
        // none pending, bar_shown stays as it was.
        if (d.bar_request) d.bar_shown = *std::exchange(d.bar_request, std::nullopt);
    }
};

TEST(Code_Editor_Editor, FindToggleOpensClosesAndSwitchesTheBar) {
    Window t;
    // The window exists but has no document, so the toggle has nothing to act on and must return
    // an empty command.
    EXPECT_EQ(update(t.s, msg::Find_Toggle{t.w->id}).core.kind, veska::Cmd_Kind::None);  // no tab
    Doc& d = t.loaded("a.txt", "alpha\n");
    ASSERT_FALSE(d.loading);
    // The steps form a chain: each starts from the bar_shown the one before it left, so reordering
    // them changes the expected values. A toggle gives Find from None or Goto, and None from Find
    // or Replace.
    struct Step {
        Msg m;
        Code_Bar shown;  // after the view pass
    } steps[] = {
        {msg::Find_Toggle{t.w->id}, Code_Bar::Find},
        {msg::Find_Toggle{t.w->id}, Code_Bar::None},
        {msg::Bar_Ask{d.id, Code_Bar::Goto}, Code_Bar::Goto},
        {msg::Find_Toggle{t.w->id}, Code_Bar::Find},  // the go-to bar gives way to find
        {msg::Bar_Ask{d.id, Code_Bar::Replace}, Code_Bar::Replace},
        {msg::Find_Toggle{t.w->id}, Code_Bar::None},  // replace counts as finding
        {msg::Bar_Ask{d.id, Code_Bar::Find}, Code_Bar::Find},
        {msg::Bar_Ask{d.id, Code_Bar::None}, Code_Bar::None},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        (void)update(t.s, steps[i].m);
        // Checked before view_pass, which empties the request. A value here therefore comes from
        // this step's message, even when it asks for None.
        ASSERT_TRUE(d.bar_request.has_value()) << i;
        Window::view_pass(d);
        EXPECT_EQ(d.bar_shown, steps[i].shown) << i;
    }
    // Two toggles without a view pass between: the second still sees no bar shown.
    (void)update(t.s, msg::Find_Toggle{t.w->id});
    (void)update(t.s, msg::Find_Toggle{t.w->id});
    // The last step left bar_shown at None, so both toggles ask for Find. If the toggle went by
    // the pending request instead, the second would ask for None.
    EXPECT_EQ(d.bar_request, Code_Bar::Find);

    // A document still loading asks for nothing.
    Doc& slow = doc_add(t.s, *t.w, join(t.w->folder, "slow.txt"), false);
    ASSERT_TRUE(slow.loading);
    // Find_Toggle names only the window, so slow must be the active tab or the check below would
    // pass without testing it.
    ASSERT_EQ(doc_active(*t.w), &slow);
    (void)update(t.s, msg::Find_Toggle{t.w->id});
    (void)update(t.s, msg::Bar_Ask{slow.id, Code_Bar::Find});
    EXPECT_FALSE(slow.bar_request.has_value());
}

TEST(Code_Editor_Editor, GoToAPlaceByARelativePathSelectsTheRange) {
    Window t;
    std::ofstream(t.dir.path / "proj/src/b.odin") << "package b\nb :: 1\n";
    Cmd c = update(t.s, msg::Goto_Pos{t.w->id, "src/b.odin", {1, 0}, {1, 1}});
    EXPECT_NE(c.core.kind, veska::Cmd_Kind::None) << "its load job";
    Doc* b = doc_open_in(*t.w, (t.dir.path / "proj/src/b.odin").string());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(doc_active(*t.w), b);
    // The command c is only inspected and its job is not run, so the range has to be waiting in
    // view_request before the text arrives.
    EXPECT_TRUE(b->view_request.apply);
    EXPECT_EQ(b->view_request.anchor, (veska::Pos{1, 0}));
    EXPECT_EQ(b->view_request.caret, (veska::Pos{1, 1}));
    EXPECT_TRUE(b->view_request.focus);
    // Already open: its tab is chosen again, no second tab.
    Doc& a = t.loaded("a.txt", "x\n");
    ASSERT_EQ(doc_active(*t.w), &a);
    (void)update(t.s, msg::Goto_Pos{t.w->id, b->path, {0, 2}, {0, 2}});
    // b was taken before a.txt was added, so this also relies on a Doc keeping its address when
    // another tab is added.
    EXPECT_EQ(doc_active(*t.w), b);
    EXPECT_EQ(t.w->docs.size(), 2u);
    // No view consumes the first request here, so apply alone would prove nothing; the new caret
    // shows that the second request replaced it.
    EXPECT_EQ(b->view_request.caret, (veska::Pos{0, 2}));
}

TEST(Code_Editor_Editor, MenusAndSheetFlagsAndChoices) {
    Window t;
    Doc& d = t.loaded("a.txt", "x\n");
    (void)update(t.s, msg::Indent_Menu{t.w->id, true});
    EXPECT_TRUE(t.w->indent_menu);
    (void)update(t.s, msg::Indent_Set{d.id, true, 2});
    EXPECT_TRUE(d.indent_spaces);
    EXPECT_EQ(d.indent_width, 2);
    // Indent_Set carries only the document's id, yet the flag belongs to the window, so the
    // handler must get from one to the other.
    EXPECT_FALSE(t.w->indent_menu) << "a choice closes the menu";
    (void)update(t.s, msg::Lang_Menu{t.w->id, true});
    (void)update(t.s, msg::Lang_Set{d.id, Lang::C});
    EXPECT_EQ(d.lang, Lang::C);
    EXPECT_FALSE(t.w->lang_menu);
    (void)update(t.s, msg::Help_Open{t.w->id});
    EXPECT_TRUE(t.w->help_open);
    (void)update(t.s, msg::Help_Close{t.w->id});
    EXPECT_FALSE(t.w->help_open);
    (void)update(t.s, msg::Ctx_Open{d.id, {.pos = {0, 1}}});
    // ctx_doc holds the id of the document whose menu is open, and 0 means no menu.
    EXPECT_EQ(t.w->ctx_doc, d.id);
    (void)update(t.s, msg::Ctx_Pick{d.id, Ctx_What::Select_All});
    EXPECT_EQ(t.w->ctx_doc, 0);
    // The choice is left on the document as a pending action, and the menu is closed in the same
    // update.
    EXPECT_EQ(d.pending_action, veska::Editor_Action::Select_All);
    (void)update(t.s, msg::Ctx_Open{d.id, {.pos = {0, 1}}});
    (void)update(t.s, msg::Ctx_Close{t.w->id});
    EXPECT_EQ(t.w->ctx_doc, 0);
}

TEST(Code_Editor_Editor, IdsThatMatchNothingChangeNothing) {
    Window t;
    Doc& d = t.loaded("a.txt", "x\n");
    // Used below as both a window id and a document id, so it must equal neither t.w->id nor d.id.
    const std::int64_t nobody = 99999;
    // The values differ from the current state, such as Odin against Plain, so a message that
    // wrongly fell back to the only window or document would show.
    const Msg msgs[] = {msg::Indent_Menu{nobody, true}, msg::Indent_Set{nobody, true, 8},
                        msg::Lang_Menu{nobody, true},   msg::Lang_Set{nobody, Lang::Odin},
                        msg::Goto_Pos{nobody, "a.txt", {0, 0}, {0, 1}}, msg::Ctx_Open{nobody, {}},
                        msg::Ctx_Close{nobody},         msg::Ctx_Pick{nobody, Ctx_What::Goto},
                        msg::Help_Open{nobody},         msg::Find_Toggle{nobody},
                        msg::Bar_Ask{nobody, Code_Bar::Find}};
    // Nothing is reset between messages, so a stray change also fails the later rounds; the first
    // index reported is the culprit.
    for (const Msg& m : msgs) {
        EXPECT_EQ(update(t.s, m).core.kind, veska::Cmd_Kind::None) << m.index();
        EXPECT_FALSE(t.w->indent_menu || t.w->lang_menu || t.w->help_open || t.w->ctx_doc) << m.index();
        EXPECT_FALSE(d.bar_request || d.pending_action || d.view_request.apply) << m.index();
        EXPECT_FALSE(d.indent_spaces) << m.index();
        EXPECT_EQ(d.lang, Lang::Plain) << m.index();
    }
}

}  // namespace
}  // namespace veska_code
