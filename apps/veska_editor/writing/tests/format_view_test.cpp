// What the caret follower carries out on the built text area: formatting commands, the
// find matches and the focus fade as marks, and the find bar's keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "apps/veska_editor/testing/view_rig.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/cmd_kit.hpp"

namespace veska_editor::format_view_test {
namespace {

namespace pf = platform;

// Drives a built editor view and checks what reaches the document, the text area and the saved
// settings. A step runs in two halves: a message or a view request changes the state, and the next
// build carries it out on the text area. Tests therefore build before they look at a caret, a
// selection or marks, and fetch the area again afterwards. Keys and clicks go the other way: the
// view turns them into messages, which the tests take from the rig and pass to update themselves.
struct Follow_Rig : testing::Editor_Rig {
    void select(Doc& d, veska::Pos anchor, veska::Pos caret) {
        // The whole request is replaced, so members not named here go back to their defaults and
        // nothing is left of an earlier request.
        d.view_request = View_Request{.pending = true, .anchor = anchor, .caret = caret};
        build();
    }
    void format(Doc& d, veska::Rich_Action a) {
        // The update alone does not finish the command; the build after it applies it to the text
        // area, which knows the selection.
        update(s, msg::Format{d.id, a});
        build();
    }
};

std::string text_of(const Doc& d) {
    return veska::document_text(d.document);
}

TEST(Editor_Format, CommandsReachTheText) {
    using A = veska::Rich_Action;
    Follow_Rig r;
    Doc& d = doc_add(r.s, "", "hello world", Mode::Markdown);
    r.build();
    // Anchor and caret are equal, so nothing is selected. Bold then takes the whole word around
    // the caret, "hello", and not the rest of the line.
    r.select(d, {0, 2}, {0, 2});
    r.format(d, A::Bold);
    EXPECT_EQ(text_of(d), "**hello** world");
    r.format(d, A::Bold);
    EXPECT_EQ(text_of(d), "hello world") << "the same command again takes the markers away";

    // A rule after the selection's last line, whichever end the caret is at; one undo.
    veska::document_replace(&d.document, {0, 0}, {0, 11}, "a\nb\nc", 77);
    r.build();
    // A backward selection: the anchor is on the last line and the caret on the first. The rule
    // must still go after "c", not after the caret's line.
    r.select(d, {2, 1}, {0, 0});
    r.format(d, A::Rule);
    EXPECT_EQ(text_of(d), "a\nb\nc\n\n---\n");
    veska::Text_Area_State* a = r.area(d);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->caret, (veska::Pos{5, 0}));
    r.format(d, A::Undo);
    EXPECT_EQ(text_of(d), "a\nb\nc");

    // A table with its first heading selected, so typing replaces it.
    r.select(d, {0, 1}, {0, 1});
    r.format(d, A::Table);
    // The table goes below the caret's line "a" with a blank line between, and "b" follows the
    // last row directly.
    EXPECT_EQ(text_of(d), "a\n\n| Column | Column |\n|---|---|\n|  |  |\nb\nc");
    a = r.area(d);
    ASSERT_NE(a, nullptr);
    // In "| Column | Column |" the first heading covers bytes 2 to 8, behind the bar and the
    // blank.
    EXPECT_EQ(a->anchor, (veska::Pos{2, 2}));
    EXPECT_EQ(a->caret, (veska::Pos{2, 8}));
    EXPECT_EQ(d.sel_from, (veska::Pos{2, 2})) << "the follower records the selection";

    // A heading of the same level again is a paragraph again.
    r.select(d, {0, 0}, {0, 0});
    r.format(d, A::H2);
    // Only the start is compared, because the table from the step before is still in the document.
    EXPECT_TRUE(text_of(d).starts_with("## a\n"));
    r.format(d, A::H2);
    EXPECT_TRUE(text_of(d).starts_with("a\n"));
}

TEST(Editor_Format, OnlyWritableMarkdownDocumentsAreFormatted) {
    using A = veska::Rich_Action;
    struct Case {
        const char* what;
        Mode mode;
        bool readonly;
    } cases[] = {{"text", Mode::Text, false}, {"code", Mode::Code, false}, {"read-only", Mode::Markdown, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Follow_Rig r;
        Doc& d = doc_add(r.s, "", "word", c.mode);
        d.readonly = c.readonly;
        r.build();
        r.select(d, {0, 1}, {0, 1});
        // One inline command and one that inserts lines, so both ways of changing the text are
        // covered.
        r.format(d, A::Bold);
        r.format(d, A::Rule);
        EXPECT_EQ(text_of(d), "word");
        // A request left pending would be carried out by a later build, for example once the
        // document can be written again.
        EXPECT_FALSE(d.pending_format_set);
    }
}

TEST(Editor_Format, MatchesAndTheFadeAreMarks) {
    Follow_Rig r;
    Doc& d = doc_add(r.s, "", "One cat. Two cats.\n\nThree.", Mode::Markdown);
    r.build();
    r.select(d, {0, 0}, {0, 0});
    // Drops the messages that building and selecting may have left, so that the count below sees
    // only the key press.
    r.taken();
    r.key(pf::Key::F, pf::Mods{pf::Mod::Ctrl});
    std::vector<Msg> got = r.taken();
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<msg::Find_Open>(got[0])) << msg_name(got[0]);
    update(r.s, got[0]);
    // The query is set directly and then announced, which stands in for typing it into the bar.
    veska::text_set(r.s.find_query, "cat");
    update(r.s, msg::Find_Changed{});
    r.build();
    r.build();
    EXPECT_TRUE(r.shows("1 of 2"));
    veska::Text_Area_State* a = r.area(d);
    ASSERT_NE(a, nullptr);
    // Captures the pointer a by reference, so after each build a new lookup is enough for the
    // lambda to count the marks of the current area.
    auto count = [&](veska::Mark_Kind k) {
        return std::ranges::count_if(a->marks, [&](const veska::Mark& m) { return m.kind == k; });
    };
    // The search also matches inside words: "cat" is found on its own and at the start of "cats".
    EXPECT_EQ(count(veska::Mark_Kind::Highlight), 2);
    EXPECT_EQ(a->anchor, (veska::Pos{0, 4})) << "the current match is selected";
    EXPECT_EQ(a->caret, (veska::Pos{0, 7}));

    // Escape closes the bar; its marks go.
    r.key(pf::Key::Escape);
    for (Msg& m : r.taken()) update(r.s, m);
    r.build();
    EXPECT_FALSE(r.s.find_open);
    a = r.area(d);
    ASSERT_NE(a, nullptr);
    // The pointer is looked up again and the marks are counted after a build, since closing the
    // bar changes only the state.
    EXPECT_EQ(count(veska::Mark_Kind::Highlight), 0);

    // Focus mode dims all but the caret's sentence.
    update(r.s, msg::Focus_Toggle{true});
    r.build();
    a = r.area(d);
    ASSERT_NE(a, nullptr);
    // The caret is still at the match in "One cat.", the document's first sentence. Nothing lies
    // before it, and the rest is one mark although it runs across line breaks.
    EXPECT_EQ(count(veska::Mark_Kind::Dim), 1) << "the first sentence is lit, the rest dimmed";
    // Focus mode stays on here; only the fade is switched off, and that alone must remove the dim
    // marks.
    update(r.s, msg::Fade_Set{Focus_Fade::Off});
    r.build();
    a = r.area(d);
    EXPECT_EQ(count(veska::Mark_Kind::Dim), 0);
}

// The base widths 560, 660 and 860 are multiplied by the text scale, which is held between 0.5 and
// 3: Narrow at 4 gives 560 * 3 = 1680, and Wide at 0.25 gives 860 * 0.5 = 430. A scale of zero or
// below counts as 1 instead of the lower limit. Full has no fixed width and gives 0.
TEST(Editor_Focus, PageWidthsAtTextScales) {
    struct Case {
        Focus_Width w;
        float scale, px;
    } cases[] = {
        {Focus_Width::Narrow, 1, 560}, {Focus_Width::Medium, 1, 660}, {Focus_Width::Wide, 1, 860},
        {Focus_Width::Narrow, 4, 1680}, {Focus_Width::Wide, 0.25f, 430}, {Focus_Width::Medium, 0, 660},
        {Focus_Width::Medium, -2, 660}, {Focus_Width::Wide, 1.5f, 1290}, {Focus_Width::Full, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(focus_page_width(c.w, c.scale), c.px) << WIDTH_NAMES[std::size_t(c.w)] << " at " << c.scale;
}

// The width button steps Narrow, Medium, Wide, Full and round again; each step lays the page
// out at its width and is saved.
TEST(Editor_Focus, WidthButtonStepsThePageAndSaves) {
    testkit::Temp_Dir dir;
    // Sends the saved settings into the temporary folder, so the test neither reads nor changes
    // the user's own. It is declared after the folder and so is undone before the folder goes.
    testkit::Env_Guard config("XDG_CONFIG_HOME", dir.path.string());
    std::filesystem::create_directories(dir.path / "tanvo");
    testing::Editor_Rig r;
    Doc& d = doc_add(r.s, "", "Some words here.", Mode::Markdown);
    // No count tick is sent in this test, so the count is filled in by hand; the "3 words" line
    // below depends on it.
    count_document(d.document, d.words, d.chars);
    r.s.settings.focus_width = Focus_Width::Narrow;
    update(r.s, msg::Focus_Toggle{true});
    r.build();
    // Finds the area by the document it shows and returns its laid-out width, or -1 when no area
    // shows the document. The check for more than 0 catches that case before the width is used as
    // a base.
    auto area_width = [&] {
        for (auto& [n, a] : veska::text_areas(r.t()).areas.items)
            if (a.doc == &d.document) return r.abs(n).w;
        return -1.0f;
    };
    const float narrow = area_width();
    ASSERT_GT(narrow, 0);
    EXPECT_TRUE(r.shows("3 words \u00b7 under a minute to read   \u00b7   Esc leaves focus"));
    EXPECT_FALSE(r.shows("Words this sitting")) << "no target, no bar";
    r.s.settings.session_target = 250;
    r.build();
    EXPECT_TRUE(r.shows("0 of 250"));
    EXPECT_TRUE(r.shows("Words this sitting"));
    const char* want_tip[] = {"Make the page medium", "Make the page wide", "Make the page full", "Make the page narrow"};
    // The steps follow from the base widths: 660 - 560 = 100 for Medium and 860 - 560 = 300 for
    // Wide, with 0 once the round is back at Narrow.
    const float extra[] = {100, 300, -1, 0};  // beyond Narrow's area; -1: the whole row
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string label = std::format("Width: {}", WIDTH_NAMES[i]);
        // The label names the present width and the description the one a click leads to: "Width:
        // Narrow" goes with "Make the page medium".
        const veska::Node b = veska_test::find_named(r.t(), label);
        ASSERT_NE(b, veska::Node{}) << label;
        EXPECT_NE(veska::node_get(r.t(), b)->access.describe.find(want_tip[i]), std::string::npos) << label;
        r.click(r.centre(b));
        std::vector<Msg> got = r.taken();
        ASSERT_EQ(got.size(), 1u) << label;
        update(r.s, got[0]);
        r.build();
        // The remainder closes the round: at i = 3 the page is Full, and (3 + 1) % 4 is 0, Narrow
        // again.
        const Focus_Width now = Focus_Width((i + 1) % 4);
        EXPECT_EQ(r.s.settings.focus_width, now);
        // Loads the settings afresh instead of reading the state, so a width that was changed but
        // not saved fails here.
        EXPECT_EQ(look_load().focus_width, now) << "saved";
        if (extra[i] >= 0)
            EXPECT_FLOAT_EQ(area_width(), narrow + extra[i]) << WIDTH_NAMES[std::size_t(now)];
        else
            EXPECT_GT(area_width(), narrow + 300) << "Full takes the row";
    }
}

// A Ctrl+click on a link to a sibling document opens it at the heading it names, as the
// context menu's "Open link" does; a plain click only places the caret.
TEST(Editor_Links_View, CtrlClickOpensASibling) {
    testkit::Temp_Dir dir;
    // The stream is a temporary, so it is closed and the text is on disk by the end of this
    // statement.
    std::ofstream(dir.path / "b.md") << "intro\n## Part two\ntext";
    testing::Editor_Rig r;
    // The text is given here and a.md is not written to disk. Its path still matters, because
    // "b.md" is looked up next to it.
    Doc& a = doc_add(r.s, (dir.path / "a.md").string(), "top\nsee [the second document](b.md#part-two) here",
                     Mode::Markdown);
    r.build();
    r.build();
    veska::Node n{};
    veska::Text_Area_State* st = nullptr;
    for (auto& [node, area] : veska::text_areas(r.t()).areas.items)
        if (area.doc == &a.document) n = node, st = &area;
    ASSERT_NE(st, nullptr);
    auto link_point = [&] {
        const veska::Node_Data& nd = *veska::node_get(r.t(), n);
        std::int64_t line = 0;
        veska::Block_Span span;
        const float x = veska::caret_line(r.t(), *st, 1, 8, line, span);
        // Padding is stored from the top clockwise, so 3 is the left side and 0 the top. The extra
        // pixel puts the point inside the next character instead of on the edge between two.
        return veska::Vec2{nd.abs.x + nd.layout.padding[3] + veska::area_text_x(r.t(), *st, 1) + x + 1,
                              nd.abs.y + nd.layout.padding[0] + veska::block_text_top(r.t(), *st, 1) +
                                  veska::area_line_h(r.t(), *st, 1) / 2};
    };
    auto click = [&](platform::Mods mods) {
        const veska::Vec2 p = link_point();
        using platform::Ev_Pointer_Button, platform::Mouse_Button, platform::Surface;
        // The pointer is moved to the place before the press, and press and release share the same
        // point and modifiers, so this is a click and not a drag.
        veska::dispatch_event(r.rt, platform::Ev_Pointer_Motion{Surface(1), {p.x, p.y}, 0, {}});
        veska::dispatch_event(r.rt, Ev_Pointer_Button{Surface(1), Mouse_Button::Left, true, {p.x, p.y}, mods, 1, 0});
        veska::dispatch_event(r.rt, Ev_Pointer_Button{Surface(1), Mouse_Button::Left, false, {p.x, p.y}, mods, 2, 0});
        r.turn();
        std::vector<Msg> got = r.taken();
        for (Msg& m : got) {
            // Opening a file is a command that has to run. The runtime works on the rig's own
            // state and settles each message's commands before the next one is sent.
            veska_test::Cmd_Runtime<State, Msg> rt(r.s, update);
            rt.send(std::move(m));
            EXPECT_TRUE(rt.settle());
        }
        r.build();
        return got.size();
    };
    click({});
    EXPECT_EQ(r.s.docs.size(), 1u) << "a plain click opens nothing";
    click(platform::Mods{platform::Mod::Ctrl});
    ASSERT_EQ(r.s.docs.size(), 2u) << "Ctrl+click opens the sibling";
    const Doc* b = doc_active(r.s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->path, (dir.path / "b.md").string());
    // Opening only leaves a request to show the heading. This build carries it out, and only then
    // is the selection recorded in sel_to.
    r.build();
    EXPECT_EQ(b->sel_to, (veska::Pos{1, 0})) << "at the heading";
}

}  // namespace
}  // namespace veska_editor::format_view_test
