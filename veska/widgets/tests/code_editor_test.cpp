// The code editor: its frame, area settings and bar (counts, go-to line, names, language
// changes, word clicks), and code-mode painting: the gutter, the caret line, syntax
// colours kept incrementally, cap notices, blank markers and matching brackets.
#include <gtest/gtest.h>

#include <string>

#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/paint.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/code_editor.hpp"
#include "veska/widgets/editor_actions.hpp"

using namespace veska;

namespace {

std::string lines(int n, std::string_view each) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? "\n" : "") + std::string(each);
    return out;
}

struct Word_Msg {
    Pos p;
};
Word_Msg word_msg(const Ev<Pos>& e) {
    return {e.value};
}

struct Editor_Fixture {
    Ui ui;
    Document doc;
    const Language* lang = &LANG_C;
    Code_Editor_Options opt;
    Node frame{}, area{};
    explicit Editor_Fixture(std::string_view text) : doc(document_make(text)) {
        // Code colours apart from each other and from everything else drawn.
        Code_Colors& cc = ui.tree.theme.color.code;
        Color* each[] = {&cc.keyword,   &cc.type,           &cc.string,   &cc.number,    &cc.comment,
                         &cc.operator_, &cc.punct,          &cc.constant, &cc.attribute, &cc.current_line,
                         &cc.gutter,    &cc.gutter_current, &cc.match};
        for (std::size_t i = 0; i < std::size(each); ++i) *each[i] = {0.05f * float(i + 1), 0.3f, 0.7f, 1};
        build();
        build();
    }
    void build() {
        build_begin(ui);
        container(ui, {.axis = Axis::Column, .width = 600, .height = 400}, 1);
        frame = code_editor(ui, &doc, lang, opt);
        end(ui);
        build_finish(ui);
        layout(ui, {600, 400});
        area = editor_area(ui.tree, frame).n;
    }
    Text_Area_State& s() { return *area_state(ui.tree, area); }
    Layer paint() {
        Layer out;
        paint_text_area(ui.tree, area, *node_get(ui.tree, area), out);
        return out;
    }
    Layer last;  // what the texts' strings point into
    std::vector<Draw_Text> texts() {
        std::vector<Draw_Text> out;
        last = paint();
        for (const Draw_Cmd& c : last.cmds)
            if (auto* d = std::get_if<Draw_Text>(&c)) out.push_back(*d);
        return out;
    }
    // The node named `name` under n, or none.
    Node named(Node n, std::string_view name) {
        for (Node c = node_get(ui.tree, n)->first; const Node_Data* d = node_get(ui.tree, c); c = d->next) {
            if (d->access.name == name) return c;
            if (Node f = named(c, name); f != no_node) return f;
        }
        return no_node;
    }
};

std::vector<Draw_Text> with_str(const std::vector<Draw_Text>& all, std::string_view s) {
    std::vector<Draw_Text> out;
    for (const Draw_Text& d : all)
        if (d.str == s) out.push_back(d);
    return out;
}

}  // namespace

TEST(Code_Editor, NewEditorSettings) {
    Editor_Fixture f("int a;\nint b;");
    Text_Area_State& s = f.s();
    EXPECT_TRUE(s.code.on);
    EXPECT_TRUE(s.code.gutter);
    EXPECT_EQ(s.code.tab_width, 4);
    EXPECT_EQ(s.tab, 4);
    EXPECT_EQ(s.code.current, -1);
    EXPECT_TRUE(s.mono);
    EXPECT_FALSE(s.wrap);
    EXPECT_EQ(s.min_lines, 10);
    EXPECT_EQ(s.code.frame, f.frame);
    EXPECT_EQ(s.code.lang, &LANG_C);
    EXPECT_GT(s.code.gutter_w, 0);
    // Operations on the frame reach the area.
    EXPECT_EQ(editor_bar_shown(f.ui, f.frame), Code_Bar::None);
    EXPECT_TRUE(editor_action(f.ui, f.frame, Editor_Action::Select_All));
    EXPECT_EQ(editor_selection(f.ui, f.frame).end, (Pos{1, 6}));
}

TEST(Code_Editor, FindBarCountsMatches) {
    Editor_Fixture f("foo x foo\nbar\nfoo");
    code_bar_open(f.ui, f.area, f.s(), Code_Bar::Find);
    f.build();
    EXPECT_EQ(editor_bar_shown(f.ui, f.frame), Code_Bar::Find);
    EXPECT_EQ(editor_bar_shown(f.ui, f.area), Code_Bar::Find);
    Node bar = node_get(f.ui.tree, f.frame)->first;
    EXPECT_EQ(node_get(f.ui.tree, bar)->access.name, "Find");
    EXPECT_EQ(node_get(f.ui.tree, bar)->access.describe, "");  // an empty find field
    struct Case {
        const char* query;
        std::int64_t current;
        const char* count;
    };
    for (Case c : {Case{"foo", 1, "2 of 3"}, Case{"zzz", -1, "No matches"}, Case{"", -1, ""}}) {
        text_set(f.s().code.query, c.query);
        f.build();
        if (c.current >= 0) {
            f.s().code.current = c.current;
            f.build();
        }
        EXPECT_EQ(node_get(f.ui.tree, bar)->access.describe, c.count) << c.query;
    }
    EXPECT_NE(f.named(bar, "Previous match"), no_node);
    EXPECT_NE(f.named(bar, "Close find"), no_node);
    // Replace adds its row; "All" is announced as "Replace all".
    code_bar_open(f.ui, f.area, f.s(), Code_Bar::Replace);
    f.build();
    EXPECT_NE(f.s().code.field2, no_node);
    Node all = f.named(node_get(f.ui.tree, f.frame)->first, "Replace all");
    ASSERT_NE(all, no_node);
    EXPECT_EQ(node_get(f.ui.tree, all)->tag, 5u);
    // Closing takes the bar away.
    code_bar_close(f.ui, f.area, f.s());
    f.build();
    EXPECT_EQ(editor_bar_shown(f.ui, f.frame), Code_Bar::None);
}

// A find in a 20 MB document looks through a bounded share of it per pass and shows what it
// has found so far; the next key typed restarts it at once, and Replace all still takes
// every match.
TEST(Code_Editor, FindInALargeDocumentIsBoundedPerPass) {
    constexpr int line_count = 25'000, every = 100, line_size = 800;
    std::string big;
    big.reserve(std::size_t(line_count) * (line_size + 1));
    for (int i = 0; i < line_count; ++i) {
        if (i) big += '\n';
        big += i % every == 0 ? "needle " : "hay    ";
        big.append(line_size - 7, 'x');
    }
    ASSERT_GT(big.size(), std::size_t(20'000'000));
    Editor_Fixture f(big);
    big.clear();
    code_bar_open(f.ui, f.area, f.s(), Code_Bar::Find);
    f.build();
    Node bar = node_get(f.ui.tree, f.frame)->first;
    const Code_State& c = f.s().code;
    // Two looks a pass at most (the bar's and the area's), each one budget and a line over.
    const std::uint64_t per_pass = 2 * (code_find_budget + line_size + 1);
    auto pass = [&] {
        const std::uint64_t before = c.scanned;
        f.build();
        EXPECT_LE(c.scanned - before, per_pass);
    };
    text_set(f.s().code.query, "needle");
    pass();
    EXPECT_FALSE(c.scan_done);
    EXPECT_TRUE(text_areas(f.ui.tree).view_wanted) << "the rest is asked for";
    EXPECT_LT(c.matches.size(), std::size_t(line_count / every));
    EXPECT_EQ(c.current, 0);
    EXPECT_EQ(f.s().caret, (Pos{0, 6})) << "the first match is selected as soon as it is found";

    // A key typed: the search of the last query is dropped, the new one starts from the top.
    text_set(f.s().code.query, "needle x");
    pass();
    EXPECT_FALSE(c.scan_done);
    EXPECT_LT(c.scan_next, line_count / 4);
    f.build();
    f.build();  // the bar shows the count of the pass before
    EXPECT_NE(node_get(f.ui.tree, bar)->access.describe.find("\u2026"), std::string::npos) << "still searching";
    int passes = 0;
    while (!c.scan_done && passes < 1000) {
        pass();
        ++passes;
    }
    EXPECT_GE(passes, 5);
    EXPECT_EQ(c.matches.size(), std::size_t(line_count / every));
    f.build();
    EXPECT_EQ(node_get(f.ui.tree, bar)->access.describe, "1 of 250");

    code_bar_open(f.ui, f.area, f.s(), Code_Bar::Replace);
    text_set(f.s().code.query, "needle");
    text_set(f.s().code.replace_text, "pin");
    f.build();
    ASSERT_FALSE(c.scan_done);
    code_replace_all(f.ui, f.area, f.s());
    const std::string after = document_text(f.doc);
    EXPECT_EQ(after.find("needle"), std::string::npos);
    EXPECT_EQ(after.substr(0, 4), "pin ");
}

TEST(Code_Editor, GoToLineShowsTheLineCount) {
    Editor_Fixture f(lines(120, "x"));
    code_bar_open(f.ui, f.area, f.s(), Code_Bar::Goto);
    f.build();
    Node bar = node_get(f.ui.tree, f.frame)->first;
    EXPECT_EQ(node_get(f.ui.tree, bar)->access.name, "Go to line");
    bool found = false;
    for (Node r = node_get(f.ui.tree, bar)->first; const Node_Data* rd = node_get(f.ui.tree, r); r = rd->next)
        for (Node c = rd->first; const Node_Data* cd = node_get(f.ui.tree, c); c = cd->next)
            if (const auto* tk = std::get_if<Text_Kind>(&cd->kind); tk && tk->str == "of 120") found = true;
    EXPECT_TRUE(found);
    EXPECT_NE(f.named(bar, "Close go to line"), no_node);
}

TEST(Code_Editor, LanguageChangeRecoloursAndWordClicks) {
    Editor_Fixture f("int a;");
    f.paint();
    ASSERT_TRUE(f.s().code.states_valid);
    f.build();  // the same language: the states stay
    EXPECT_TRUE(f.s().code.states_valid);
    f.lang = &LANG_JSON;
    f.build();
    EXPECT_FALSE(f.s().code.states_valid);
    EXPECT_EQ(f.s().code.lang, &LANG_JSON);
    // Without a word-click handler no word is underlined.
    EXPECT_FALSE(text_areas(f.ui.tree).on_word.contains(f.area));
    f.opt.on_word_click = handler_fn(word_msg);
    f.build();
    EXPECT_TRUE(text_areas(f.ui.tree).on_word.contains(f.area));
    f.s().word_hl = {.on = true, .block = 0, .lo = 0, .hi = 3};
    f.opt.on_word_click = {};
    f.build();
    EXPECT_FALSE(f.s().word_hl.on);
    EXPECT_FALSE(text_areas(f.ui.tree).on_word.contains(f.area));
}

TEST(Code_Editor, ACaretMovedByKeysIsShownToTheViewOfAnEditorWithWordLinks) {
    Editor_Fixture f("int a;\nint b;\n");
    set_focus(f.ui.tree, f.area, false);
    for (bool links : {false, true}) {
        f.opt.on_word_click = links ? handler_fn(word_msg) : Handler<Pos>{};
        f.build();
        Input_State& in = input_of(f.ui);
        in.view_dirty = false;
        ASSERT_TRUE(text_area_key(f.ui, Key::Down, {}));
        EXPECT_EQ(in.view_dirty, links) << "a command at the caret needs the view to know it";
        in.view_dirty = false;
        f.s().caret = f.s().anchor = Pos{};
        EXPECT_FALSE(text_area_key(f.ui, Key::F12, {}));
        EXPECT_FALSE(in.view_dirty) << "a key that moves nothing asks for nothing";
    }
}

TEST(Code_Editor, ABarOpenedByTheEditorsOwnKeyIsBuiltInTheSameTurn) {
    for (auto [key, bar] : {std::pair{platform::Key::F, Code_Bar::Find}, std::pair{platform::Key::G, Code_Bar::Goto},
                            std::pair{platform::Key::H, Code_Bar::Replace}}) {
        vr::Event_Rig r;
        Document doc = document_make("int a;\n");
        Node frame{};
        r.view = [&](Ui& ui) { frame = code_editor(ui, &doc, &LANG_C, {.flex = 1}); };
        r.build();
        r.turn();  // the second pass a new editor asks for
        set_focus(r.t(), editor_area(r.t(), frame).n, false);
        r.turn();
        ASSERT_EQ(vt::children(r.ui(), frame).size(), 1u) << "the area alone";
        const int builds = r.builds;
        r.key(key, {platform::Mod::Ctrl});
        EXPECT_EQ(r.builds, builds + 1) << "no message came, yet the view builds the bar";
        EXPECT_EQ(editor_bar_shown(r.ui(), frame), bar);
        EXPECT_EQ(vt::children(r.ui(), frame).size(), 2u) << "the bar above the area";
        r.turn();
        EXPECT_EQ(r.builds, builds + 1) << "a request is served once";
    }
}

TEST(Code_Paint, GutterNumbersAndTheCaretLine) {
    Editor_Fixture nine(lines(9, "x")), ten(lines(10, "x"));
    EXPECT_FLOAT_EQ(nine.s().code.gutter_w, ten.s().code.gutter_w);  // two digits at least
    Editor_Fixture f(lines(12, "int x;"));
    const Theme& th = f.ui.tree.theme;
    const Node_Data& d = *node_get(f.ui.tree, f.area);
    float G = f.s().code.gutter_w;
    std::vector<Draw_Text> all = f.texts();
    std::vector<Draw_Text> one = with_str(all, "1"), twelve = with_str(all, "12");
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(twelve.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].pos.x, d.abs.x + d.layout.padding[3] + 10);
    EXPECT_EQ(one[0].align, Text_Align::End);
    EXPECT_FLOAT_EQ(one[0].box_w, G - 20);
    EXPECT_EQ(one[0].color, th.color.code.gutter);  // not active: no current number
    // Focused, the caret's number and band take the current colours.
    f.s().caret = f.s().anchor = Pos{2, 1};
    set_focus(f.ui.tree, f.area, false);
    Layer l = f.paint();
    bool band = false;
    for (const Draw_Cmd& c : l.cmds) {
        if (auto* r = std::get_if<Draw_Rect>(&c); r && r->color == th.color.code.current_line) band = true;
        if (auto* t = std::get_if<Draw_Text>(&c); t && t->str == "3") {
            EXPECT_EQ(t->color, th.color.code.gutter_current);
        }
        if (auto* t = std::get_if<Draw_Text>(&c); t && t->str == "2") {
            EXPECT_EQ(t->color, th.color.code.gutter);
        }
    }
    EXPECT_TRUE(band);
    // Clips stay paired.
    int depth = 0;
    for (const Draw_Cmd& c : l.cmds) {
        if (std::holds_alternative<Draw_Clip_Push>(c)) ++depth;
        if (std::holds_alternative<Draw_Clip_Pop>(c)) --depth;
        EXPECT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

TEST(Code_Paint, TokensInTheirColoursAndNoBlankGaps) {
    Editor_Fixture f("int    x = 42; // note");
    const Theme& th = f.ui.tree.theme;
    std::vector<Draw_Text> all = f.texts();
    ASSERT_EQ(with_str(all, "int").size(), 1u);
    EXPECT_EQ(with_str(all, "int")[0].color, token_color(th, Token_Kind::Type));
    EXPECT_EQ(with_str(all, "42")[0].color, token_color(th, Token_Kind::Number));
    EXPECT_EQ(with_str(all, "// note")[0].color, token_color(th, Token_Kind::Comment));
    EXPECT_TRUE(with_str(all, "int").front().mono);
    for (const Draw_Text& d : all)
        EXPECT_FALSE(!d.str.empty() && d.str.find_first_not_of(" \t") == std::string_view::npos) << "blank gap drawn";
}

TEST(Code_Paint, StatesRepairOnlyWhatChanged) {
    Editor_Fixture f(lines(10000, "int x = 1;"));
    Text_Area_State& s = f.s();
    code_states_repair(s);
    EXPECT_EQ(s.code.tokenized, 10000u);
    auto full = s.code.states;
    // A new line in the middle: the line itself and the one where the states meet again.
    ++s.group;
    document_replace(&f.doc, Pos{5000, 10}, Pos{5000, 10}, "\nint y;", s.group);
    std::uint64_t before = s.code.tokenized;
    code_states_repair(s);
    EXPECT_LE(s.code.tokenized - before, 3u);
    EXPECT_EQ(s.code.states.size(), 10002u);
    // Opening a block comment re-tokenizes up to where it closes, and matches a full pass.
    document_replace(&f.doc, Pos{100, 0}, Pos{100, 0}, "/*", ++s.group);
    document_replace(&f.doc, Pos{200, 0}, Pos{200, 0}, "*/", ++s.group);
    before = s.code.tokenized;
    code_states_repair(s);
    std::uint64_t redone = s.code.tokenized - before;
    EXPECT_GE(redone, 100u);
    EXPECT_LE(redone, 105u);
    auto repaired = s.code.states;
    s.code.states_valid = false;
    code_states_repair(s);
    EXPECT_EQ(repaired, s.code.states);
    EXPECT_NE(s.code.states[150], 0u);
    EXPECT_EQ(s.code.states[250], 0u);
}

// Plain text carries no state from line to line: its states are all 0 without a walk, and
// a language with block comments walks again.
TEST(Code_Paint, PlainTextNeedsNoWalkOfItsLines) {
    Editor_Fixture f(lines(10000, "a /* b c"));
    Text_Area_State& s = f.s();
    s.code.lang = &LANG_PLAIN;
    s.code.states_valid = false;
    code_states_repair(s);
    EXPECT_EQ(s.code.tokenized, 0u);
    ASSERT_EQ(s.code.states.size(), 10001u);
    EXPECT_TRUE(std::ranges::all_of(s.code.states, [](std::uint32_t st) { return st == 0; }));
    document_replace(&f.doc, Pos{10, 0}, Pos{10, 0}, "x\n", ++s.group);
    code_states_repair(s);
    EXPECT_EQ(s.code.states.size(), 10002u);
    EXPECT_EQ(s.code.tokenized, 0u);
    s.code.lang = &LANG_C;
    s.code.states_valid = false;
    code_states_repair(s);
    EXPECT_EQ(s.code.tokenized, 10001u);
    EXPECT_NE(s.code.states[5000], 0u) << "inside the comment the first line opened";
}

TEST(Code_Paint, RandomEditsKeepStatesEqualToAFullPass) {
    Editor_Fixture f(lines(60, "a /* b */ c"));
    Text_Area_State& s = f.s();
    std::uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    const char* bits[] = {"/*", "*/", "\n", "x", "\"", "//", ""};
    for (int i = 0; i < 300; ++i) {
        auto nb = static_cast<std::int64_t>(f.doc.blocks.size());
        std::int64_t b = next() % nb;
        auto len = static_cast<std::int64_t>(f.doc.blocks[std::size_t(b)].text.size());
        std::int64_t at = len ? next() % (len + 1) : 0;
        std::int64_t to = std::min<std::int64_t>(len, at + next() % 3);
        document_replace(&f.doc, Pos{b, at}, Pos{b, to}, bits[next() % std::size(bits)], ++s.group);
        if (i % 3 == 0) code_states_repair(s);
    }
    code_states_repair(s);
    auto incremental = s.code.states;
    s.code.states_valid = false;
    code_states_repair(s);
    EXPECT_EQ(incremental, s.code.states);
}

// The states a walk of every line from the first gives: what the kept states must equal.
std::vector<std::uint32_t> walked_states(const Document& doc, const Language* lang) {
    std::vector<std::uint32_t> out{0};
    std::vector<Token> scratch;
    for (const Block& b : doc.blocks) {
        scratch.clear();
        out.push_back(tokenize_line(lang, b.text, out.back(), scratch));
    }
    return out;
}

// A big file's first frame walks the lines it shows, not the file; the lines after are
// walked when they are asked for, and edits made before and after that, with walks of
// any length between them, keep the states known equal to a walk of every line.
TEST(Code_Paint, StatesWalkOnlyAsFarAsAsked) {
    Editor_Fixture f(lines(50000, "int x = 1; // a"));
    Text_Area_State& s = f.s();
    f.paint();
    EXPECT_GT(s.code.tokenized, 0u);
    EXPECT_LT(s.code.tokenized, 200u) << "the first frame walked lines it does not show";
    // A comment opened on the first line and never closed reaches the last one.
    document_replace(&f.doc, Pos{0, 0}, Pos{0, 0}, "/*", ++s.group);
    const std::uint64_t before = s.code.tokenized;
    f.paint();
    EXPECT_LT(s.code.tokenized - before, 200u);
    code_states_repair(s, 40000);
    EXPECT_EQ(s.code.states_known, 40000);
    EXPECT_NE(s.code.states[40000], 0u) << "inside the comment the first line opened";
    code_states_repair(s);
    EXPECT_EQ(s.code.states, walked_states(f.doc, &LANG_C));

    Editor_Fixture g(lines(300, "a /* b */ c"));
    Text_Area_State& t = g.s();
    std::uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };
    const char* bits[] = {"/*", "*/", "\n", "x", "\"", "//", "", "\n\n\n"};
    for (int i = 0; i < 400; ++i) {
        auto nb = static_cast<std::int64_t>(g.doc.blocks.size());
        std::int64_t b = next() % nb;
        auto len = static_cast<std::int64_t>(g.doc.blocks[std::size_t(b)].text.size());
        std::int64_t at = len ? next() % (len + 1) : 0;
        std::int64_t to = next() % 4 == 0 ? std::min<std::int64_t>(nb - 1, b + next() % 3) : b;
        std::int64_t to_off =
            std::min<std::int64_t>(static_cast<std::int64_t>(g.doc.blocks[std::size_t(to)].text.size()),
                                   to == b ? at + next() % 3 : next() % 5);
        document_replace(&g.doc, Pos{b, at}, Pos{to, to_off}, bits[next() % std::size(bits)], ++t.group);
        if (i % 2 == 0) {
            const std::int64_t upto = next() % (static_cast<std::int64_t>(g.doc.blocks.size()) + 1);
            code_states_repair(t, upto);
            ASSERT_GE(t.code.states_known, upto);
            const std::vector<std::uint32_t> full = walked_states(g.doc, &LANG_C);
            for (std::int64_t k = 0; k <= t.code.states_known; ++k)
                ASSERT_EQ(t.code.states[std::size_t(k)], full[std::size_t(k)]) << "edit " << i << ", block " << k;
        }
    }
    code_states_repair(t);
    EXPECT_EQ(t.code.states, walked_states(g.doc, &LANG_C));
}

TEST(Code_Paint, CapNoticeBlankMarkersAndBrackets) {
    Editor_Fixture f("\tint a;  b\n" + std::string(60, 'y'));
    const Theme& th = f.ui.tree.theme;
    f.s().line_limit = 20;
    f.s().code.show_ws = true;
    f.build();
    std::vector<Draw_Text> all = f.texts();
    std::vector<Draw_Text> tabs = with_str(all, "→"), dots = with_str(all, "·");
    EXPECT_EQ(tabs.size(), 1u);
    EXPECT_EQ(dots.size(), 3u);
    ASSERT_FALSE(tabs.empty());
    EXPECT_FLOAT_EQ(tabs[0].color[3], th.color.on_surface_muted[3] * 0.55f);
    // The capped line's notice is coloured like a comment, and shows no markers past the cut.
    bool notice = false;
    for (const Draw_Text& d : all)
        if (d.color == token_color(th, Token_Kind::Comment) && d.pos.y > tabs[0].pos.y) notice = true;
    EXPECT_TRUE(notice);
    // Brackets: after ")" of "(a)" and before "(", both ends are boxed.
    Editor_Fixture g("f(a);");
    set_focus(g.ui.tree, g.area, false);
    for (std::int64_t at : {std::int64_t(4), std::int64_t(1)}) {
        g.s().caret = g.s().anchor = Pos{0, at};
        Bracket_Match m = code_bracket_match(g.s());
        ASSERT_TRUE(m.found) << at;
        EXPECT_EQ(std::min(m.at, m.match), (Pos{0, 1}));
        EXPECT_EQ(std::max(m.at, m.match), (Pos{0, 3}));
        int boxes = 0;
        Layer l = g.paint();
        for (const Draw_Cmd& c : l.cmds)
            if (auto* r = std::get_if<Draw_Rect>(&c); r && r->color == g.ui.tree.theme.color.code.match) {
                ++boxes;
                EXPECT_GE(r->rect.w, g.s().code.adv);
            }
        EXPECT_EQ(boxes, 2) << at;
    }
    g.s().anchor = Pos{0, 0};  // a selection: no matching
    EXPECT_TRUE(code_bracket_match(g.s()).found);
    // A partner more than 2000 blocks away is not matched.
    Editor_Fixture far("{\n" + lines(2000, "x") + "\n}");
    far.s().caret = far.s().anchor = Pos{0, 0};
    EXPECT_FALSE(code_bracket_match(far.s()).found);
    Editor_Fixture near("{\n" + lines(1998, "x") + "\n}");
    near.s().caret = near.s().anchor = Pos{0, 0};
    EXPECT_TRUE(code_bracket_match(near.s()).found);
}
