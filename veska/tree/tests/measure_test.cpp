// Content measurement: the fixed-pitch estimate, fitting with an ellipsis, minimum widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <functional>
#include <random>

#include "veska/testing/layout_helpers.hpp"

using namespace vt;

namespace {

// A proportional single-line measure: code point c is 3 + c % 7 wide, a line 10 high.
Vec2 proportional(Ui&, std::string_view s, Font_Weight, bool, Family_Id, bool, float, float) {
    float w = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_step(s.substr(i));
        unsigned cp = static_cast<unsigned char>(s[i]);
        for (std::size_t k = 1; k < n; ++k) cp = cp * 64 + (static_cast<unsigned char>(s[i + k]) & 0x3F);
        w += static_cast<float>(3 + cp % 7);
        i += n;
    }
    return {w, 10};
}

std::string display_of(Layout_Fixture& f, Node n) {
    const Text_Kind* tk = f.d(n).text();
    return std::string(tk->display.empty() ? tk->str : tk->display);
}

// A text node in a row of the given width, laid out.
Node fitted(Layout_Fixture& f, std::string_view s, float width, Ellipsis e) {
    Node box = f.row(f.t.root, {.width = width});
    Node n = f.text(box, s, 10, {.flex = 0});
    f.text_kind(n).ellipsis = e;
    f.d(n).layout.width = 0;
    f.box(box);  // keeps the row from stretching its text
    f.d(box).layout.max_w = width;
    // The text gets the row's room as its upper bound.
    f.run({400, 100});
    return n;
}

}  // namespace

TEST(Measure, FixedPitchEstimate) {
    Ui ui;
    struct Case {
        std::string_view s;
        float size, wrap;
        Vec2 want;
    };
    const Case cases[] = {
        {"abcdef", 10, 16, {15, 25}},  // 3 per line, 2 lines
        {"abcdef", 10, 0, {30, 12.5f}},
        {"abcdef", 10, 100, {30, 12.5f}},
        {"", 10, 5, {0, 12.5f}},
        {"abc", 10, 1, {5, 37.5f}},     // at least one per line
        {"\xC3\xA7\xFF", 10, 0, {10, 12.5f}},  // "ç" and an invalid byte: two
        {"abc", 0, 4, {0, 0}},
    };
    for (const Case& c : cases) {
        Vec2 m = measure_text_mono(ui, c.s, Font_Weight::Regular, false, 0, false, c.size, c.wrap);
        EXPECT_EQ(m, c.want) << c.s << " wrap " << c.wrap;
    }
}

TEST(Measure, FittingTextStaysWhole) {
    Layout_Fixture f;
    Node n = fitted(f, "hello", 100, Ellipsis::End);
    EXPECT_TRUE(f.text_kind(n).display.empty());
    EXPECT_EQ(f.rect(n).w, 25);
}

TEST(Measure, EndEllipsisClaimsTheWholeWidth) {
    Layout_Fixture f;
    Node n = fitted(f, "abcdefghij", 32, Ellipsis::End);
    // Six cells of 5: five code points and the ellipsis.
    EXPECT_EQ(display_of(f, n), "abcde\xE2\x80\xA6");
    EXPECT_EQ(f.rect(n).w, 32);
}

TEST(Measure, MiddleEllipsisKeepsTheLargerHalfInFront) {
    Layout_Fixture f;
    Node n = fitted(f, "abcdefghij", 30, Ellipsis::Middle);
    EXPECT_EQ(display_of(f, n), "abc\xE2\x80\xA6ij");
}

TEST(Measure, NothingFitsShowsTheEllipsisAlone) {
    Layout_Fixture f;
    Node n = fitted(f, "abcdefghij", 7, Ellipsis::End);
    EXPECT_EQ(display_of(f, n), "\xE2\x80\xA6");
    EXPECT_EQ(f.rect(n).w, 7);
}

TEST(Measure, DisplayIsDroppedWhenTheTextFitsAgain) {
    Layout_Fixture f;
    Node n = fitted(f, "abcdefghij", 32, Ellipsis::End);
    ASSERT_FALSE(f.text_kind(n).display.empty());
    Node box = f.d(n).parent;
    f.d(box).layout.width = f.d(box).layout.max_w = 200;
    mark_layout_dirty(f.t, box);
    f.t.slot(node_slot(n)).clear(Node_Flag::Dirty_Paint);
    f.run({400, 100});
    EXPECT_TRUE(f.text_kind(n).display.empty());
    EXPECT_TRUE(f.d(n).has(Node_Flag::Dirty_Paint));
}

TEST(Measure, HeightLimitTurnsAParagraphIntoThreeLines) {
    Layout_Fixture f;
    // Line height 20 at size 16; 60 pixels high: three lines and an ellipsis on the last.
    Node box = f.box(f.t.root, {.width = 80, .height = 60});
    Node n = f.text(box, std::string(100, 'a'), 16);
    f.run({400, 400});
    const Text_Kind& tk = *f.d(n).text();
    EXPECT_EQ(tk.max_lines, 3);
    EXPECT_EQ(tk.ellipsis, Ellipsis::End);
    // Ten cells per line, thirty cells: 29 code points and the ellipsis.
    EXPECT_EQ(utf8_count(tk.display), 30);
    EXPECT_TRUE(tk.display.ends_with("\xE2\x80\xA6"));
    EXPECT_EQ(f.rect(n).h, 60);
}

// The cut belongs to the layout that made it: laid out again without the height, the
// paragraph is whole, as it was asked for.
TEST(Measure, AHeightCutIsUndoneWhenTheHeightIsGone) {
    Layout_Fixture f;
    Node box = f.box(f.t.root, {.width = 80, .height = 60});
    Node n = f.text(box, std::string(100, 'a'), 16);
    f.run({400, 400});
    ASSERT_EQ(f.d(n).text()->max_lines, 3);
    f.d(box).layout.height = 0;
    mark_layout_dirty(f.t, box);
    f.run({400, 400});
    const Text_Kind& tk = *f.d(n).text();
    EXPECT_EQ(tk.max_lines, 0);
    EXPECT_EQ(tk.ellipsis, Ellipsis::None);
    EXPECT_TRUE(tk.display.empty());
    EXPECT_EQ(f.rect(n).h, 200);  // ten lines of twenty
}

// A paragraph cut to its column's height leaves room for what follows it, directly or in
// a box of its own; a column of lines that cannot shrink still spills as before.
TEST(Measure, AParagraphCutToItsColumnLeavesRoomForTheLinesUnderIt) {
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested);
        Layout_Fixture f;
        Node col = f.box(f.t.root, {.width = 80, .height = 60});
        Node holder = nested ? f.box(col) : col;
        Node para = f.text(holder, std::string(100, 'a'), 16);
        Node under = f.text(col, "b", 16);
        f.run({400, 400});
        EXPECT_EQ(f.rect(para).h, 40);
        EXPECT_EQ(f.rect(nested ? holder : para).h, 40);
        EXPECT_EQ(f.rect(under).y, 40);
        EXPECT_EQ(f.rect(under).h, 20);
        EXPECT_TRUE(f.text_kind(para).display.ends_with("\xE2\x80\xA6"));
    }
    Layout_Fixture f;
    Node col = f.box(f.t.root, {.width = 80, .height = 30});
    Node one = f.text(col, "a", 16), two = f.text(col, "b", 16);
    f.run({400, 400});
    EXPECT_EQ(f.rect(one).h, 20);
    EXPECT_EQ(f.rect(two).y, 20);
}

// A card as the desktop's questions are built: a row holding an icon and a column of a
// one-line title, the body and a name, then a row of buttons, in a column of bounded height.
// A body whose whole fits that height but leaves no room for the buttons (cut or not before)
// is cut to the room they leave: the buttons end inside the column, nothing below it.
TEST(Measure, ABodyThatFitsAloneLeavesRoomForTheButtonsUnderIt) {
    for (const std::int64_t letters : {40, 50, 60, 70, 100, 400, 1000}) {
        SCOPED_TRACE(letters);
        Layout_Fixture f;
        Node card = f.box(f.t.root, {.width = 130, .max_h = 200, .padding = {10, 10, 10, 10}, .gap = 6});
        Node row = f.row(card, {.gap = 10});
        f.fixed(row, 20, 20);
        Node texts = f.box(row, {.flex = 1, .gap = 2});
        Node title = f.text(texts, "Title", 16);
        f.text_kind(title).nowrap = true;
        Node body = f.text(texts, std::string(static_cast<std::size_t>(letters), 'a'), 16);
        Node name = f.text(texts, "Name", 16);
        Node buttons = f.row(card, {.gap = 6});
        f.fixed(buttons, 40, 28);
        f.fixed(buttons, 40, 28);
        f.run({400, 400});
        const float whole = 20.0f * static_cast<float>((letters + 9) / 10);  // ten letters a line
        EXPECT_LE(f.rect(buttons).y + f.rect(buttons).h, f.rect(card).h - 10);
        EXPECT_LE(f.rect(card).h, 200);
        EXPECT_LE(f.rect(name).y + f.rect(name).h, f.rect(texts).h);
        EXPECT_LE(f.rect(texts).h, f.rect(row).h);
        if (whole <= 102) {  // what the column leaves the body: 180 less 34 for the buttons, 44 for the lines
            EXPECT_EQ(f.rect(body).h, whole);  // whole, as asked
            EXPECT_TRUE(f.text_kind(body).display.empty());
        } else {
            EXPECT_EQ(f.rect(body).h, 100);  // cut to the five lines left
            EXPECT_TRUE(f.text_kind(body).display.ends_with("\xE2\x80\xA6"));
        }
    }
}

// A column of bounded height holding texts and, last, a row of buttons: what gives the room the
// buttons need is the text that wraps without a cap on its lines, wherever it stands and however
// many nodes come before it, and two such texts share what the rest leave. Capped texts keep
// their lines.
TEST(Measure, TheTextsThatCanGiveRoomAreCutSoTheButtonsStayInTheColumn) {
    const std::string longer(600, 'a'), body(200, 'b'), other(400, 'c'), little(15, 'd');
    auto capped = [](Layout_Fixture& f, Node parent, const std::string& s, std::int64_t lines) {
        Node n = f.text(parent, s, 16);
        f.text_kind(n).max_lines = lines;
        f.text_kind(n).ellipsis = Ellipsis::End;
    };
    struct Case {
        const char* name;
        std::function<void(Layout_Fixture&, Node)> build;
        // Each text in the order built: 'c' cut to the room left, 'w' whole, '2' or '3' its
        // capped lines (20 high each).
        std::string_view want;
    };
    const Case cases[] = {
        {"a capped two-line title with more text than the body",
         [&](Layout_Fixture& f, Node col) {
             capped(f, col, longer, 2);
             f.text(col, body, 16);
         },
         "2c"},
        {"a three-line ellipsized summary with more text than the body",
         [&](Layout_Fixture& f, Node col) {
             capped(f, f.box(col), longer, 3);
             f.text(col, body, 16);
         },
         "3c"},
        {"a first child of more nodes than a walk reads",
         [&](Layout_Fixture& f, Node col) {
             Node strip = f.row(col);
             for (int i = 0; i < 300; ++i) f.fixed(strip, 0.1f, 10);
             f.text(col, body, 16);
         },
         "c"},
        {"two long paragraphs",
         [&](Layout_Fixture& f, Node col) {
             f.text(col, other, 16);
             f.text(col, body, 16);
         },
         "cc"},
        {"a narrow tall paragraph beside a wide one",
         [&](Layout_Fixture& f, Node col) {
             f.text(f.row(col, {.width = 30}), body, 16);
             f.text(col, other, 16);
         },
         "cc"},
        {"a box that scrolls and a paragraph that fits: the box gives the room",
         [&](Layout_Fixture& f, Node col) {
             Node list = f.box(col);
             f.d(list).set(Node_Flag::Scroll_V);
             for (int i = 0; i < 20; ++i) f.fixed(list, 100, 20);
             f.text(col, other.substr(0, 60), 16);
         },
         "w"},
        {"a long paragraph and a short one: the short one whole",
         [&](Layout_Fixture& f, Node col) {
             f.text(col, other, 16);
             f.text(col, little, 16);
         },
         "cw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout_Fixture f;
        Node col = f.box(f.t.root, {.width = 130, .max_h = 200, .padding = {10, 10, 10, 10}, .gap = 6});
        c.build(f, col);
        Node buttons = f.row(col, {.gap = 6});
        f.fixed(buttons, 40, 28);
        f.run({400, 400});
        EXPECT_LE(f.rect(col).h, 200);
        EXPECT_LE(f.rect(buttons).y + f.rect(buttons).h, f.rect(col).h - 10 + 0.01f);
        std::vector<Node> texts;
        std::function<void(Node)> walk = [&](Node n) {
            for (Node k = f.d(n).first; node_get(f.t, k); k = f.d(k).next) {
                if (f.d(k).text()) texts.push_back(k);
                walk(k);
            }
        };
        walk(col);
        ASSERT_EQ(texts.size(), c.want.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(i);
            const Text_Kind& tk = f.text_kind(texts[i]);
            const float h = f.rect(texts[i]).h;
            switch (c.want[i]) {
                case 'c':
                    EXPECT_TRUE(tk.display.ends_with("\xE2\x80\xA6")) << "cut to the room left";
                    EXPECT_GE(h, 20);
                    break;
                case 'w':
                    EXPECT_TRUE(tk.display.empty()) << "whole";
                    break;
                default:
                    EXPECT_EQ(h, 20.0f * static_cast<float>(c.want[i] - '0'));
                    break;
            }
        }
    }
}

// A column of bounded height shares what its fixed children leave among those that can give
// room, each taking what it needs as long as the others can still have theirs: what one doesn't
// use goes to the others, whatever text each holds, and a list that scrolls keeps room for its
// rows beside a paragraph cut to the rest. Where even a line of each doesn't fit, none is cut.
TEST(Measure, TheColumnGivesWhatOneChildDoesNotUseToTheOthers) {
    struct Want {
        Node node;
        float height;  // 0: any
        bool cut;
    };
    struct Case {
        const char* name;
        float max_h;
        std::function<std::vector<Want>(Layout_Fixture&, Node)> build;
    };
    auto paragraph = [](Layout_Fixture& f, Node parent, std::size_t letters, char c = 'p') {
        return f.text(parent, std::string(letters, c), 16);  // 38 letters a line of 20
    };
    const Case cases[] = {
        {"a narrow text and a paragraph, room for both", 600,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             Node narrow = f.text(f.row(col, {.width = 40}), std::string(100, 'n'), 16);  // 20 lines
             return {{narrow, 400, false}, {paragraph(f, col, 200), 120, false}};
         }},
        {"thirty short lines and a paragraph, room for both", 820,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             std::string lines;
             for (int i = 0; i < 30; ++i) lines += std::format("{}line {:02}", i > 0 ? "\n" : "", i);
             return {{f.text(col, lines, 16), 600, false}, {paragraph(f, col, 260), 140, false}};
         }},
        {"a box of thirty short lines and a paragraph, room for both", 820,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             Node list = f.box(col);
             std::vector<Want> want;
             for (int i = 0; i < 30; ++i) want.push_back({f.text(list, std::format("line {:02}", i), 16), 20, false});
             want.push_back({list, 600, false});
             want.push_back({paragraph(f, col, 260), 140, false});
             return want;
         }},
        {"a list that scrolls beside a long paragraph", 400,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             Node list = f.box(col);
             f.d(list).set(Node_Flag::Scroll_V);
             for (int i = 0; i < 5; ++i) f.fixed(list, 100, 20);
             return {{list, 100, false}, {paragraph(f, col, 2000), 240, true}};
         }},
        {"a long paragraph above a list that scrolls", 400,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             Node para = paragraph(f, col, 2000);
             Node list = f.box(col);
             f.d(list).set(Node_Flag::Scroll_V);
             for (int i = 0; i < 5; ++i) f.fixed(list, 100, 20);
             return {{para, 240, true}, {list, 100, false}};
         }},
        {"two long paragraphs share evenly, the longer cut first", 400,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             return {{paragraph(f, col, 700, 'a'), 180, true}, {paragraph(f, col, 2000, 'b'), 160, true}};
         }},
        {"a page of a headline, labels beside switches and a long description", 400,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             std::vector<Want> want{{paragraph(f, col, 60, 'h'), 40, false}};
             for (int i = 0; i < 6; ++i) {
                 Node row = f.row(col, {.gap = 6});
                 want.push_back({f.text(row, std::string(50, 'l'), 16, {.flex = 1}), 40, false});  // 33 a line
                 f.fixed(row, 40, 24);
             }
             want.push_back({paragraph(f, col, 2000, 'd'), 0, true});
             return want;
         }},
        {"a page too low for a line of each: nothing cut", 200,
         [&](Layout_Fixture& f, Node col) -> std::vector<Want> {
             std::vector<Want> want{{paragraph(f, col, 60, 'h'), 40, false}};
             for (int i = 0; i < 8; ++i) want.push_back({paragraph(f, col, 50, 'l'), 40, false});
             want.push_back({paragraph(f, col, 300, 'd'), 160, false});
             return want;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout_Fixture f;
        // Lines broken where the text breaks them, as the text engine's are.
        f.t.measure_text = [](Ui& ui, std::string_view s, Font_Weight w, bool m, Family_Id fam, bool tab, float size,
                              float wrap) {
            Vec2 all{};
            for (std::size_t at = 0; at <= s.size();) {
                const std::size_t end = std::min(s.find('\n', at), s.size());
                const Vec2 one = measure_text_mono(ui, s.substr(at, end - at), w, m, fam, tab, size, wrap);
                all = {std::max(all.x, one.x), all.y + one.y};
                at = end + 1;
            }
            return all;
        };
        Node col = f.box(f.t.root, {.width = 330, .max_h = c.max_h, .padding = {10, 10, 10, 10}, .gap = 6});
        const std::vector<Want> want = c.build(f, col);
        Node buttons = f.row(col, {.gap = 6});
        f.fixed(buttons, 40, 28);
        f.run({400, 1000});
        EXPECT_LE(f.rect(col).h, c.max_h);
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            if (want[i].height > 0) EXPECT_EQ(f.rect(want[i].node).h, want[i].height);
            if (const Text_Kind* tk = f.d(want[i].node).text())
                EXPECT_EQ(tk->display.ends_with("\xE2\x80\xA6"), want[i].cut) << tk->display;
        }
        // The rest of the column holds the buttons, and is left empty only where all is whole.
        const Rect b = f.rect(buttons);
        if (c.max_h > 200) EXPECT_LE(b.y + b.h, c.max_h - 10 + 0.01f);
        if (std::ranges::any_of(want, [](const Want& w) { return w.cut; })) EXPECT_GE(b.y + b.h, c.max_h - 10 - 20);
    }
}

// Bounded columns nested deep, each holding the next and a line under it, with a paragraph at
// the bottom: every node is laid out once, however deep, and once more when the paragraph
// changes; the room, run out on the way down, leaves the deeper columns as they would spill.
TEST(Measure, NestedBoundedColumnsAreLaidOutOnceEach) {
    for (const int depth : {12, 20}) {
        SCOPED_TRACE(depth);
        Layout_Fixture f;
        Node col = f.box(f.t.root, {.width = 100, .height = 120});
        std::int64_t nodes = 2;
        for (int i = 0; i < depth; ++i) {
            Node inner = f.box(col);
            f.text(col, "line", 8);
            col = inner;
            nodes += 2;
        }
        Node para = f.text(col, std::string(2000, 'a'), 8);
        f.text(col, "end", 8);
        nodes += 2;
        const std::int64_t before = f.t.stats.layout_nodes;
        f.run({400, 400});
        EXPECT_LE(f.t.stats.layout_nodes - before, nodes + 1);
        set_text(f.t, para, std::string(3000, 'b'));
        const std::int64_t again = f.t.stats.layout_nodes;
        f.run({400, 400});
        EXPECT_LE(f.t.stats.layout_nodes - again, nodes + 1);
    }
}

TEST(Measure, WordThatJustFitsIsRemeasuredOnOneLine) {
    Layout_Fixture f;
    f.t.measure_text = [](Ui& ui, std::string_view s, Font_Weight w, bool m, Family_Id fam, bool tab, float size,
                          float wrap) {
        // Wraps one cell early, as a measure with rounding might.
        Vec2 one = measure_text_mono(ui, s, w, m, fam, tab, size, 0);
        if (wrap > 0 && wrap < one.x + 0.01f) return Vec2{one.x / 2, one.y * 2};
        return one;
    };
    Node box = f.row(f.t.root, {.width = 49.995f});
    f.d(box).layout.align = Align::Start;
    Node n = f.text(box, "abcdefghij");  // 50 wide
    f.run({400, 100});
    EXPECT_EQ(f.text_kind(n).wrap_w, 0);
    EXPECT_EQ(f.text_kind(n).drawn_h, 12.5f);
}

namespace {

struct Fake_Engine_State {
    int lines_calls = 0;
};

const Text_Engine_Ops fake_ops = {
    .ready = [](const Text_Engine*) { return true; },
    .measure = [](Text_Engine*, std::string_view s, Font_Weight, bool, Family_Id, bool, float size,
                  float) { return Vec2{static_cast<float>(s.size()) * size, size}; },
    .line_height = [](Text_Engine*, bool, Family_Id, float size) { return size * 2; },
    .lines = [](Text_Engine* e, std::string_view s, Font_Weight, bool, bool italic, Family_Id, bool, float size,
                float) {
        reinterpret_cast<Fake_Engine_State*>(e)->lines_calls += italic;
        return Text_Lines_Summary{2, static_cast<float>(s.size()) * size / 2};
    },
};

}  // namespace

TEST(Measure, ItalicTextIsBrokenByTheEngine) {
    Ui ui;
    Fake_Engine_State engine;
    ui.tree.measure_text = text_measure;
    Text_Kind tk(ui.tree.allocator);
    tk.size = 10;
    tk.italic = true;
    // Without an engine: the fixed-pitch estimate.
    EXPECT_EQ(text_kind_measure(ui, tk, "abcd", 0), (Vec2{20, 12.5f}));
    ui.tree.text = reinterpret_cast<Text_Engine*>(&engine);
    ui.tree.text_ops = &fake_ops;
    EXPECT_EQ(text_kind_measure(ui, tk, "abcd", 0), (Vec2{20, 40}));  // widest line, 2 × line height
    EXPECT_EQ(engine.lines_calls, 1);
    EXPECT_EQ(text_kind_measure(ui, tk, "", 0), (Vec2{0, 20}));
    tk.size = 5000;
    EXPECT_EQ(text_kind_measure(ui, tk, "abcd", 0), (Vec2{0, 0}));
    tk.size = 10;
    tk.italic = false;
    EXPECT_EQ(text_kind_measure(ui, tk, "abcd", 0), (Vec2{40, 10}));  // the engine's own measure
}

TEST(Measure, MinimumContentWidths) {
    Layout_Fixture f;
    Node row = f.row(f.t.root, {.padding = {0, 3, 0, 2}, .gap = 4});
    Node words = f.text(row, "aa bbbb\tccc");
    Node one_line = f.text(row, "aa bb");
    f.text_kind(one_line).nowrap = true;
    Node shortened = f.text(row, "whatever");
    f.text_kind(shortened).ellipsis = Ellipsis::End;
    Node scroller = f.box(row, {.padding = {0, 7, 0, 1}});
    f.d(scroller).set(Node_Flag::Scroll_H);
    f.text(scroller, "a very long line of text");
    Node hidden = f.text(row, "hidden");
    set_hidden(f.t, hidden, true);
    EXPECT_EQ(min_content_width(f.ui, words), 20);
    EXPECT_EQ(min_content_width(f.ui, one_line), 25);
    EXPECT_EQ(min_content_width(f.ui, shortened), 5);
    EXPECT_EQ(min_content_width(f.ui, scroller), 8);  // only its padding
    EXPECT_EQ(min_content_width(f.ui, hidden), 0);
    // The row: padding, the four visible children and three gaps (the hidden one takes none).
    EXPECT_EQ(box_min_content_width(f.ui, row), 5 + 20 + 25 + 5 + 8 + 4 * 3);
    f.d(words).layout.min_w = 33;
    EXPECT_EQ(min_content_width(f.ui, words), 33);
}

TEST(Measure, TextInputNaturalSize) {
    Layout_Fixture f;
    Node r = f.row(f.t.root);
    Node in = f.add(r, Kind_Tag::Text_Input, {.padding = {6, 0, 4, 0}});
    f.run({400, 100});
    EXPECT_EQ(f.rect(in).w, 240);
    EXPECT_EQ(f.rect(in).h, 10 + 1.25f * f.t.theme.field_text_size);
    f.t.inputs[in].size = 20;
    mark_layout_dirty(f.t, in);
    f.run({400, 100});
    EXPECT_EQ(f.rect(in).h, 10 + 25);
}

TEST(Measure, DocumentRuneCount) {
    struct Block_Like {
        std::string text;
    };
    struct Doc_Like {
        std::vector<Block_Like> blocks;
    };
    EXPECT_EQ(document_rune_count(Doc_Like{{{"ab"}, {""}, {"\xC3\xA7"}}}), 5);
    EXPECT_EQ(document_rune_count(Doc_Like{}), 0);
    EXPECT_EQ(document_rune_count(Doc_Like{{{"\xE2\x82"}}}), 2);  // a cut sequence: two bytes, two counts
}

TEST(Measure, EllipsisFitMatchesBruteForce) {
    std::mt19937 rng(7);
    const char* pieces[] = {"a", "i", "W", "m", " ", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x99\x82", "\xFF"};
    for (int round = 0; round < 300; ++round) {
        std::string s;
        int len = std::uniform_int_distribution<int>(1, 24)(rng);
        for (int i = 0; i < len; ++i) s += pieces[std::uniform_int_distribution<int>(0, 8)(rng)];
        Ellipsis e = round % 2 ? Ellipsis::Middle : Ellipsis::End;
        Ui ui;
        ui.tree.measure_text = proportional;
        Text_Kind tk(ui.tree.allocator);
        tk.str = s;
        tk.ellipsis = e;
        float avail = std::uniform_real_distribution<float>(0, 120)(rng);
        bool changed = false;
        Vec2 m = proportional(ui, s, {}, false, 0, false, 10, 0);
        Vec2 got = text_fit(ui, tk, avail, m, changed);

        // Brute force: the largest k whose candidate fits.
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < s.size(); i += utf8_step(std::string_view(s).substr(i))) at.push_back(i);
        std::int64_t n = static_cast<std::int64_t>(at.size());
        at.push_back(s.size());
        std::string want;
        if (m.x <= avail + 0.01f) {
            want = "";
        } else {
            want = "\xE2\x80\xA6";
            for (std::int64_t k = n; k >= 1; --k) {
                std::string c;
                if (e == Ellipsis::Middle) {
                    std::int64_t front = (k + 1) / 2;
                    c = s.substr(0, at[front]) + "\xE2\x80\xA6" + s.substr(at[n - (k - front)]);
                } else {
                    c = s.substr(0, at[k]) + "\xE2\x80\xA6";
                }
                if (proportional(ui, c, {}, false, 0, false, 10, 0).x <= avail + 0.01f) {
                    want = c;
                    break;
                }
            }
        }
        ASSERT_EQ(std::string(tk.display), want) << "round " << round << " avail " << avail;
        if (!want.empty()) {
            EXPECT_EQ(got.x, std::max(avail, proportional(ui, want, {}, false, 0, false, 10, 0).x));
        }
    }
}

TEST(Measure, AppletSlotsTakeTheirLengthAndThePanelsThickness) {
    Ui ui;
    build_begin(ui);
    Node n = reconcile_child(ui, Kind_Tag::Custom, 1, std::source_location::current(), "slot").n;
    build_close(ui);
    node_get(ui.tree, n)->layout.width = 120;
    EXPECT_EQ(slot_measure(ui, n, {{0, 0}, {500, 32}}), (Vec2{120, 32}));
    EXPECT_EQ(slot_measure(ui, n, {{0, 20}, {500, unbounded}}), (Vec2{120, 20}));  // unbounded: the minimum
    EXPECT_EQ(slot_measure(ui, n, {{0, 0}, {100, 32}}), (Vec2{100, 32}));          // no more than the room
    node_get(ui.tree, n)->layout.width = 0;
    EXPECT_EQ(slot_measure(ui, n, {{24, 0}, {500, 32}}).x, 500);  // no length of its own: all the room
}
