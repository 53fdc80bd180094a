// Completion: when the popup opens, refreshes and closes while typing, its keys, ranking,
// acceptance and undo, answers to requests and their generations, the built-in word
// source, the switch that turns it on, and the popup's rows.
#include <gtest/gtest.h>

#include "veska/input/input.hpp"
#include "veska/testing/text_area_helpers.hpp"

using namespace vt;

namespace {

const Mods none{};
const Mods ctrl{Mod::Ctrl};

// Offers the fixed words that start with the prefix.
void fruit(const Document&, Pos, std::string_view prefix, const Language*, std::vector<Completion>& out) {
    // The order matters to the tests: "apple pie" comes last, and an empty prefix lets all four
    // words through.
    for (std::string_view w : {"apple", "apricot", "banana", "apple pie"})
        if (w.starts_with(prefix)) out.push_back({.label = std::string(w)});
}

// The list outlives a single test, so the Complete_Area constructor clears it.
std::vector<Complete_Ask>& asks() {
    static std::vector<Complete_Ask> list;
    return list;
}
struct Asked {};
// Records the request without answering it, so a test can send answers through editor_completions
// late, out of order or with a wrong generation.
Asked on_ask(const Ev<Complete_Ask>& e) {
    asks().push_back(e.value);
    return {};
}

// A focused area with completion set up, its caret at the end of the text. Tests type into it,
// then read the popup's state or build it and read its rows.
struct Complete_Area : Area_Fixture {
    explicit Complete_Area(std::string_view text, Completer c = fruit, char32_t trigger = 0,
                           std::string_view open_on = {}, bool ask = false)
        : Area_Fixture(text) {
        asks().clear();
        editor_complete(ui, n, c, trigger, ask ? handler_fn<Asked, Complete_Ask>(on_ask) : Handler<Complete_Ask>{},
                        open_on);
        focus();
        at(doc_end());
        // A fixed starting time, which type_keys moves on by 50 ms a key, keeps the clock
        // independent of the real one.
        ui.tree.now_ms = 1000;
    }
    Pos doc_end() {
        auto last = static_cast<std::int64_t>(doc.blocks.size()) - 1;
        return {last, static_cast<std::int64_t>(doc.blocks.back().text.size())};
    }
    // Setting both ends leaves no selection that the next typed text would replace.
    void at(Pos p) { s().caret = s().anchor = p; }
    // Sends one byte at a time, so it suits ASCII only. A character of several bytes has to go
    // through type() whole.
    void type_keys(std::string_view text) {
        for (char c : text) {
            type(std::string_view(&c, 1));
            ui.tree.now_ms += 50;
        }
    }
    Complete_State& c() { return s().complete; }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        // Goes through items, the filtered and ranked list, and not through answer, which holds
        // the candidates as taken.
        for (std::size_t i = 0; i < c().items.size(); ++i) out.push_back(complete_item(c(), i).label);
        return out;
    }
    // The popup's rows as built: their tags in order.
    std::vector<std::uint64_t> row_tags() {
        std::vector<std::uint64_t> out;
        std::vector<Node> stack{ui.tree.overlay};
        while (!stack.empty()) {
            Node x = stack.back();
            stack.pop_back();
            const Node_Data* d = node_get(ui.tree, x);
            // Rows on their way out may still hang in the tree after a rebuild, so their subtrees
            // are left out.
            if (!d || d->has(Node_Flag::Exiting)) continue;
            if (d->access.role == Role::List_Item) out.push_back(d->tag);
            // Children are pushed last to first, so the stack hands them back first to last and
            // the tags come in display order.
            for (Node k = d->last; const Node_Data* kd = node_get(ui.tree, k); k = kd->prev) stack.push_back(k);
        }
        return out;
    }
};

std::vector<Completion> words(std::initializer_list<const char*> labels) {
    std::vector<Completion> out;
    for (const char* l : labels) out.push_back({.label = l});
    return out;
}

// What the first row of the popup starts with: a kind mark (a box) or its label (a text).
Kind_Tag first_mark(Area_Fixture& f) {
    Tree& t = f.ui.tree;
    // ctl_of maps the popup's nodes, the list as well as its rows, to their area, hence the check
    // of the role.
    for (auto& [row, area] : text_areas(t).ctl_of) {
        const Node_Data* d = node_get(t, row);
        // The first built row has tag 100 plus its index. With eight rows and the highlight at 11
        // that is 100 + 11 - 7 = 104; a highlight up to 7 gives 100.
        if (!d || d->access.role != Role::List_Item ||
            d->tag != 100 + static_cast<std::uint64_t>(std::max<std::int64_t>(f.s().complete.sel - 7, 0)))
            continue;
        const Node_Data* group = node_get(t, d->first);
        const Node_Data* first = group ? node_get(t, group->first) : nullptr;
        return first ? kind_tag(first->kind) : Kind_Tag::None;
    }
    return Kind_Tag::None;
}

}  // namespace

TEST(Complete, RankingByMatchClass) {
    Complete_Area f("");
    // The four matches stand in the reverse of the expected order, so the source order cannot pass
    // for a ranking.
    const auto list = words({"parity", "sprint", "Printf", "print", "abc", ""});
    complete_take(f.c(), list);
    EXPECT_EQ(f.c().answer.size(), 5u) << "a candidate without a label is dropped";
    complete_filter(f.ui, f.s(), "pri");
    // "print" starts with the query, "Printf" does so when case is ignored, "sprint" contains it,
    // and "parity" has p, r and i in order with gaps. "abc" does not match and drops out.
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"print", "Printf", "sprint", "parity"}));
    EXPECT_TRUE(f.c().open);
    complete_filter(f.ui, f.s(), "");
    EXPECT_EQ(f.labels().size(), 5u) << "an empty query shows everything in order";
    complete_filter(f.ui, f.s(), "zz");
    EXPECT_FALSE(f.c().open);
}

TEST(Complete, TypingOpensRefreshesAndCloses) {
    Complete_Area f("");
    f.type_keys("a");
    EXPECT_FALSE(f.c().open) << "one letter is not enough";
    f.type_keys("p");
    EXPECT_TRUE(f.c().open);
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"apple", "apricot", "apple pie"}));
    f.type_keys("p");
    // "apricot" no longer starts with "app", so the list shrinks while the popup stays open.
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"apple", "apple pie"}));
    f.type_keys("l");
    f.type_keys("e");
    EXPECT_TRUE(f.c().open) << "the word itself may be offered by the completer";
    f.type_keys(" ");
    EXPECT_FALSE(f.c().open) << "a space closes";

    Complete_Area g("");
    g.type_keys("ap");
    ASSERT_TRUE(g.c().open);
    g.type_keys(".");
    EXPECT_FALSE(g.c().open) << "punctuation closes";

    // A digit is a word byte: the popup stays while the completer has candidates.
    auto digits = [](const Document&, Pos, std::string_view prefix, const Language*, std::vector<Completion>& out) {
        out.push_back({.label = std::string(prefix) + "0"});
    };
    // The completer adds a 0 to whatever prefix it gets, so the label shows which prefix was
    // passed: "x12" comes back as "x120".
    Complete_Area h("", digits);
    h.type_keys("x1");
    EXPECT_TRUE(h.c().open);
    h.type_keys("2");
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"x120"}));

    // Typing in another block leaves the completed word: the popup closes.
    Complete_Area m("first\n");
    // The text ends in a line break, so the caret starts in an empty second block and the
    // completed word lies there.
    m.type_keys("ap");
    ASSERT_TRUE(m.c().open);
    m.at({0, 5});
    m.type_keys("x");
    EXPECT_FALSE(m.c().open);
}

TEST(Complete, TriggerAndOpeningCharacters) {
    auto all = [](const Document&, Pos, std::string_view, const Language*, std::vector<Completion>& out) {
        out = words({"x", "yy"});
    };
    // This completer ignores the prefix and offers two candidates each time, so opening and
    // closing depend on the characters typed.
    Complete_Area f("", all, U'@');
    f.type_keys("x@");
    EXPECT_FALSE(f.c().open) << "a trigger right after a letter";
    f.type_keys(" @");
    EXPECT_TRUE(f.c().open) << "after a space it opens, with an empty query";
    // The text is "x@ @" and offset 3 is the second @ itself: with a trigger, from points at the
    // trigger and not behind it.
    EXPECT_EQ(f.c().from, (Pos{0, 3}));
    f.type_keys("-");
    EXPECT_TRUE(f.c().open) << "punctuation after a trigger refreshes";
    f.type_keys(" ");
    EXPECT_FALSE(f.c().open) << "white space closes";

    Complete_Area g("", fruit, U'@');
    g.type_keys("@ba");
    EXPECT_EQ(g.labels(), (std::vector<std::string>{"banana"})) << "the query is the text after the trigger";

    Complete_Area h("", fruit, U'→');
    // The arrow takes three bytes in UTF-8 and must arrive in one piece, so type() is used and not
    // type_keys.
    h.type("→");
    EXPECT_TRUE(h.c().open) << "a trigger of several bytes at the block's start";
    h.type("ap");
    EXPECT_EQ(h.labels().size(), 3u);

    // An opening character opens at once and stays open while the query is short.
    Complete_Area k("", all, 0, ".:");
    k.type_keys("a.");
    EXPECT_TRUE(k.c().open);
    EXPECT_TRUE(k.c().forced);
    // Unlike a trigger, an opening character is not part of the completed range: in "a." the range
    // starts at 2, behind the dot.
    EXPECT_EQ(k.c().from, (Pos{0, 2}));
    k.type_keys("b");
    EXPECT_TRUE(k.c().open) << "forced: a one-byte query stays open";
}

TEST(Complete, KeysMoveAcceptAndClose) {
    Complete_Area f("");
    f.type_keys("ap");
    ASSERT_EQ(f.c().items.size(), 3u);
    EXPECT_TRUE(f.key(Key::Up));
    EXPECT_EQ(f.c().sel, 2) << "Up on the first row highlights the last";
    EXPECT_TRUE(f.key(Key::Down));
    EXPECT_EQ(f.c().sel, 0) << "Down on the last highlights the first";
    // From row 0 this highlights row 1, "apricot", so Tab has to follow the highlight and not take
    // the first row.
    f.key(Key::Down);
    EXPECT_TRUE(f.key(Key::Tab));
    EXPECT_EQ(f.text(), "apricot");
    EXPECT_FALSE(f.c().open);
    EXPECT_EQ(f.s().caret, (Pos{0, 7}));
    f.key(Key::Z, ctrl);
    EXPECT_EQ(f.text(), "ap") << "undo takes the whole insertion back at once";

    // The caret is set by hand so that the next letter continues "ap", whatever place the undo
    // left it at.
    f.at({0, 2});
    f.type_keys("p");
    ASSERT_TRUE(f.c().open);
    EXPECT_TRUE(f.key(Key::Escape));
    EXPECT_FALSE(f.c().open);
    EXPECT_EQ(f.text(), "app");

    f.type_keys("l");
    ASSERT_TRUE(f.c().open);
    EXPECT_TRUE(f.key(Key::Left));
    EXPECT_FALSE(f.c().open);
    // The caret stood at 4, behind "appl": one press both closes the popup and moves it.
    EXPECT_EQ(f.s().caret, (Pos{0, 3})) << "the caret key still moves";

    // Ctrl+Enter is not the popup's: it goes on as the area's key.
    f.at({0, 4});
    f.type_keys("e");
    ASSERT_TRUE(f.c().open);
    // The highlight goes to "apple pie", so a Ctrl+Enter that accepted the row would change the
    // text and fail the check below.
    f.key(Key::Down);
    f.key(Key::Enter, ctrl);
    EXPECT_EQ(f.text(), "apple");
}

TEST(Complete, AcceptInsertsInsertTextOrLabelAndClicksChooseRows) {
    auto with_insert = [](const Document&, Pos, std::string_view, const Language*, std::vector<Completion>& out) {
        out = {{.label = "print", .insert = "print()"}, {.label = "printf"}};
    };
    Complete_Area f("x ", with_insert);
    f.type_keys("pr");
    // The accepted text replaces the typed "pr" from offset 2, and insert is used in place of the
    // label where there is one.
    complete_accept(f.ui, f.n, f.s(), 0);
    EXPECT_EQ(f.text(), "x print()");
    f.type_keys(" pr");
    complete_accept(f.ui, f.n, f.s(), 9);
    EXPECT_TRUE(f.c().open) << "an index out of range does nothing";
    f.build();
    // A row's tag is 100 plus its index, which is how a click is traced back to a candidate.
    std::vector<std::uint64_t> tags = f.row_tags();
    ASSERT_EQ(tags, (std::vector<std::uint64_t>{100, 101}));
    Node second{};
    for (auto& [row, area] : text_areas(f.ui.tree).ctl_of)
        if (node_get(f.ui.tree, row)->tag == 101 && node_get(f.ui.tree, row)->access.role == Role::List_Item)
            second = row;
    ASSERT_TRUE(complete_click(f.ui, second));
    // "printf" has no insert text, so its label goes in.
    EXPECT_EQ(f.text(), "x print() printf");
    EXPECT_FALSE(complete_click(f.ui, f.n)) << "the area itself is no row";
}

TEST(Complete, AnswersFollowTheirGenerations) {
    // There is no local completer, so whatever the popup shows must come from an answer to a
    // request.
    Complete_Area f("", nullptr, 0, {}, true);
    f.type_keys("ap");
    // The single "a" was too short to ask for, so two keys made one request.
    ASSERT_EQ(asks().size(), 1u);
    EXPECT_EQ(asks()[0].prefix, "ap");
    EXPECT_EQ(asks()[0].gen, 1);
    EXPECT_TRUE(f.c().waiting);
    EXPECT_FALSE(f.c().open) << "nothing to show before the first answer";
    f.type_keys("r");  // request 2
    f.type_keys("i");  // request 3
    ASSERT_EQ(asks().size(), 3u);

    // The answer to request 2 comes while 3 is out: ranked against the query "apri".
    const auto late = words({"sapri", "apricot", "Apricot"});
    // Generation 2 is newer than any answer taken and belongs to the current word, so it is used.
    // As the query has moved on, the list is ranked anew: "apricot", then "Apricot" by folded
    // case, then "sapri", which only contains the query.
    editor_completions(f.ui, f.n, late, 2);
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"apricot", "Apricot", "sapri"}));
    EXPECT_TRUE(f.c().waiting);
    const auto stale = words({"stale"});
    editor_completions(f.ui, f.n, stale, 1);
    EXPECT_EQ(f.labels().size(), 3u) << "not newer than the answer taken";
    // Generation 9 lies above the last request, 3, and is refused from that side as 1 was from the
    // other.
    editor_completions(f.ui, f.n, stale, 9);
    EXPECT_EQ(f.labels().size(), 3u) << "never asked";

    // The latest answer is shown as received and ends the waiting.
    const auto latest = words({"zzz apri", "apricot"});
    editor_completions(f.ui, f.n, latest, 3);
    // Ranking would put "apricot" first, so this order shows that the latest answer is not sorted
    // again.
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"zzz apri", "apricot"}));
    EXPECT_FALSE(f.c().waiting);

    // A new word: answers to requests of the old one are ignored.
    f.type_keys(" ba");  // closes, then request 4 for "ba"
    ASSERT_EQ(asks().back().gen, 4);
    // from_gen is the first request made for the current word, the lower bound for answers that
    // still fit it.
    EXPECT_EQ(f.c().from_gen, 4);
    f.type_keys(" ch");  // request 5, for another word
    EXPECT_EQ(f.c().from_gen, 5);
    // Generation 4 was for "ba" and lies below from_gen 5, so it is dropped and the wait for 5
    // goes on.
    editor_completions(f.ui, f.n, latest, 4);
    EXPECT_TRUE(f.labels().empty()) << "below the word's first request";
    EXPECT_TRUE(f.c().waiting);

    // Keys that end the wait drop a late answer.
    f.key(Key::Escape);
    EXPECT_FALSE(f.c().waiting);
    // Generation 5 is the one last asked for and would be taken if Escape had not ended the wait.
    editor_completions(f.ui, f.n, latest, 5);
    EXPECT_FALSE(f.c().open);
}

TEST(Complete, DefaultCompleterWordsAndLanguage) {
    // "return" stands in both lists to test for duplicates, and "r" is a word of one byte.
    static constexpr std::string_view kw[] = {"return", "repeat", "r"};
    static constexpr std::string_view ty[] = {"real", "return"};
    Language lang{.keywords = kw, .types = ty};
    // Block 0 holds the test words, 3001 filler lines follow, and "remote" is block 3002, too far
    // from block 0 to be seen from there.
    std::string text = "re rest rest 9rex _req re\n" + lines_of(3001, "x") + "\nremote";
    Document doc = document_make(text);
    std::vector<Completion> out;
    default_completer(doc, {0, 2}, "re", &lang, out);
    std::vector<std::string> got;
    for (const Completion& c : out) got.push_back(c.label + "/" + c.detail);
    // Keywords come first, then types, then words of the document without a detail. "return" keeps
    // its first entry, as a keyword, and "_req" fails the prefix because of its underscore.
    EXPECT_EQ(got, (std::vector<std::string>{"return/keyword", "repeat/keyword", "real/type", "rest/"}))
        << "no one-byte words, no duplicates, not the typed word, not a word begun by a digit, not 3000 blocks away";
    EXPECT_EQ(out[0].kind, Token_Kind::Keyword);
    EXPECT_EQ(out.back().kind, Token_Kind::Ident);
    out.clear();
    // The caret stands inside "remote", behind "re", so the word does not end there and may be
    // offered.
    default_completer(doc, {3002, 2}, "re", nullptr, out);
    ASSERT_EQ(out.size(), 1u) << "blocks 3000 before the caret's are out of reach";
    EXPECT_EQ(out[0].label, "remote");
    out.clear();
    default_completer(doc, {3002, 6}, "rem", nullptr, out);
    EXPECT_TRUE(out.empty()) << "the word ending at the caret is the one being typed";
    // The document was made by hand and no fixture owns it, so the test has to destroy it.
    document_destroy(&doc);
}

TEST(Complete, CodeModeCtrlSpaceAndTheDefaultCompleter) {
    Area_Fixture f("counter = 0\ncou", true);
    f.code_mode();
    f.focus();
    // Placing the caret types nothing, so it is Ctrl+Space that opens the popup.
    f.s().caret = f.s().anchor = {1, 3};
    EXPECT_TRUE(f.key(Key::Space, ctrl));
    ASSERT_TRUE(f.s().complete.open);
    EXPECT_EQ(f.s().complete.from, (Pos{1, 0}));
    // No completer was set, so "counter" comes from the default one, which read it in the block
    // above.
    EXPECT_EQ(complete_item(f.s().complete, 0).label, "counter");
    // Key handling changes the state only; the rows that first_mark looks at exist after a build.
    f.build();
    EXPECT_EQ(first_mark(f), Kind_Tag::Box) << "code editors mark each row's kind";
}

TEST(Complete, EditorCompleteKeepsOrClosesThePopup) {
    Complete_Area f("");
    f.type_keys("ap");
    ASSERT_TRUE(f.c().open);
    // Settings may be declared again while the popup is open, and equal ones must not close it.
    editor_complete(f.ui, f.n, fruit, 0, {}, {});
    EXPECT_TRUE(f.c().open) << "the same settings again";
    editor_complete(f.ui, f.n, fruit, U'#', {}, {});
    EXPECT_FALSE(f.c().open) << "another trigger";
    f.type_keys("x");
    // Here only the opening characters differ, and the new ones must be stored though the trigger
    // is the same.
    editor_complete(f.ui, f.n, fruit, U'#', {}, ".");
    EXPECT_EQ(f.c().open_on, ".");
}

TEST(Complete, PopupShowsEightRowsAroundTheHighlight) {
    Complete_Area f("");
    std::vector<Completion> many;
    for (int i = 0; i < 20; ++i) many.push_back({.label = "w" + std::to_string(i)});
    complete_take(f.c(), many);
    complete_filter(f.ui, f.s(), "");
    // The list was filled without typing, so the start of the completed range is set by hand to
    // place the popup.
    f.c().from = f.s().caret;
    f.c().sel = 11;
    f.build();
    std::vector<std::uint64_t> want;
    // Eight rows that end at the highlight: 11 - 7 = 4, so rows 4 to 11 are built, with tags 104
    // to 111.
    for (std::uint64_t i = 4; i <= 11; ++i) want.push_back(100 + i);
    EXPECT_EQ(f.row_tags(), want);
    f.c().sel = 2;
    f.build();
    want.clear();
    // A highlight at 2 would put the start below zero, so the window stays at the first row.
    for (std::uint64_t i = 0; i < 8; ++i) want.push_back(100 + i);
    EXPECT_EQ(f.row_tags(), want);

    EXPECT_EQ(first_mark(f), Kind_Tag::Text) << "a plain area's rows start with their label";

    // The popup hangs under the caret's line.
    const Node_Data* a = node_get(f.ui.tree, f.n);
    const Overlay_Rule* rule = nullptr;
    for (auto& [popup, area] : text_areas(f.ui.tree).ctl_of)
        if (area == f.n && node_get(f.ui.tree, popup)->access.role == Role::List)
            rule = f.ui.tree.overlay_rules.find(popup);
    ASSERT_TRUE(rule);
    EXPECT_TRUE(rule->fixed);
    // The caret is on the first line, so the popup must start below that line, with a gap of less
    // than one more line height.
    EXPECT_GT(rule->at.y, a->abs.y + a->layout.padding[0] + f.s().line_h);
    EXPECT_LT(rule->at.y, a->abs.y + a->layout.padding[0] + 2 * f.s().line_h);

    // An area that lost the focus closes its popup.
    complete_after_events(f.ui);
    EXPECT_TRUE(f.c().open);
    set_focus(f.ui.tree, no_node, false);
    complete_after_events(f.ui);
    EXPECT_FALSE(f.c().open);
}

TEST(Complete, ContextKeyClosesThePopupFirst) {
    Complete_Area f("");
    // The unary plus turns the lambda into a plain function pointer for handler_fn.
    f.opt.on_context = handler_fn<Asked, Editor_Context>(+[](const Ev<Editor_Context>&) { return Asked{}; });
    f.build();
    f.type_keys("ap");
    ASSERT_TRUE(f.c().open);
    EXPECT_TRUE(f.key(Key::Menu));
    EXPECT_FALSE(f.c().open);
}

// A press and release on a row, through the pointer routing: the area keeps the focus
// and the row's candidate goes in.
TEST(Complete, PointerClicksOnRowsAccept) {
    Complete_Area f("");
    f.type_keys("ap");
    f.build();
    // Rows get their rectangles from the layout, and the pointer is aimed at those.
    f.lay();
    Node row{};
    for (auto& [n, area] : text_areas(f.ui.tree).ctl_of) {
        const Node_Data* d = node_get(f.ui.tree, n);
        // Tag 101 is the second row, not the highlighted one, so the pointer must choose the
        // candidate and not the highlight.
        if (d && d->access.role == Role::List_Item && d->tag == 101) row = n;
    }
    ASSERT_NE(row, no_node);
    const Rect& r = node_get(f.ui.tree, row)->abs;
    ASSERT_GT(r.w, 0);
    Vec2 at{r.x + r.w / 2, r.y + r.h / 2};
    pointer_move(f.ui, at, true);
    EXPECT_EQ(input_of(f.ui).hot, row) << static_cast<std::uint64_t>(hit_test(f.ui, at)) << " " << static_cast<std::uint64_t>(row);
    pointer_button(f.ui, Mouse_Button::Left, true, at);
    EXPECT_EQ(input_of(f.ui).pressed, row);
    EXPECT_EQ(f.ui.tree.focus, f.n) << "the press leaves the focus with the area";
    // Runs between press and release, as the end of a round of events would. The popup has to
    // survive it, or the release would find no row.
    complete_after_events(f.ui);
    ASSERT_TRUE(f.c().open);
    pointer_button(f.ui, Mouse_Button::Left, false, at);
    EXPECT_EQ(f.text(), "apricot");
    EXPECT_FALSE(f.c().open);
}

TEST(Complete, APressInTheAreaClosesThePopup) {
    Complete_Area f("some words here\n");
    f.type_keys("ap");
    ASSERT_TRUE(f.c().open);
    const Node_Data& d = *node_get(f.ui.tree, f.n);
    // A point four units inside the padding, on the first line, while the word being completed is
    // in the second block.
    Vec2 at{d.abs.x + d.layout.padding[3] + 4, d.abs.y + d.layout.padding[0] + 4};
    EXPECT_TRUE(text_area_pointer_button(f.ui, true, at, none));
    EXPECT_FALSE(f.c().open);
}
