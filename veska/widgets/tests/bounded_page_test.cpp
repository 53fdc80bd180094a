// A settings-like page in a column of bounded height, built from the widgets and laid out
// with the text engine: what the page's texts need is shared so that the short ones stay
// whole and the long one gives the room, at several widths.
#include <gtest/gtest.h>

#include <format>
#include <string>
#include <vector>

#include "veska/testing/engine_suite.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

using namespace veska;

namespace {

struct Bounded_Page : vt::Engine_Suite {};

struct Page {
    Node column, description, buttons;
    std::vector<Node> short_texts;
};

// A headline, an introduction, six labels with a caption each beside a switch, a long
// description (none when `description` is empty) and a row of buttons.
Page build_page(Ui& ui, float height, const std::string& description) {
    Page p;
    build_begin(ui);
    p.column = column(
        ui, {.gap = Space_Token::sm, .padding = Space_Token::lg, .align = Align::Stretch, .max_height = height}, 1);
    p.short_texts.push_back(text(ui, "Power and the screen", {.role = Text_Role::Headline, .key = 1}));
    p.short_texts.push_back(text(ui, "How the machine behaves when you leave it alone for a while.", {.key = 2}));
    for (int i = 0; i < 6; ++i) {
        row(ui, {.gap = Space_Token::md, .align = Align::Center}, 10 + static_cast<std::uint64_t>(i));
        column(ui, {.flex = 1}, 1);
        p.short_texts.push_back(text(ui, std::format("Turn the screen off after a while {}", i), {.key = 1}));
        p.short_texts.push_back(text(ui, "The screen goes dark to save power; the mouse brings it back.",
                                     {.role = Text_Role::Caption, .key = 2}));
        end(ui);
        toggle(ui, i % 2 == 0, "", {}, {.key = 2});
        end(ui);
    }
    if (!description.empty()) p.description = text(ui, description, {.key = 3});
    p.buttons = row(ui, {.gap = Space_Token::sm, .justify = Justify::End}, 4);
    button(ui, "Cancel", {}, {.key = 1});
    button(ui, "Save", {}, {.key = 2});
    end(ui);
    end(ui);
    build_finish(ui);
    return p;
}

bool cut(Tree& t, Node n) {
    const Text_Kind* tk = node_get(t, n)->text();
    return tk && tk->display.ends_with("\xE2\x80\xA6");
}

}  // namespace

TEST_F(Bounded_Page, ShortTextsStayWholeAndTheLongOneGivesTheRoom) {
    std::string description;
    while (description.size() < 3000) description += "What the machine does while nobody is at it, and for how long. ";
    for (const float width : {360.0f, 480.0f, 640.0f}) {
        SCOPED_TRACE(width);
        // Room for every short text and a little of the description.
        Ui ui;
        text_engine_attach(ui.tree, *engine);
        Page whole = build_page(ui, 100000, "");
        layout(ui, {width, 100000});
        const float without = node_get(ui.tree, whole.column)->rect.h;
        const float height = without + 120;
        Ui page_ui;
        text_engine_attach(page_ui.tree, *engine);
        Page p = build_page(page_ui, height, description);
        layout(page_ui, {width, 2 * height});
        Tree& t = page_ui.tree;
        for (Node n : p.short_texts) EXPECT_FALSE(cut(t, n)) << node_get(t, n)->text()->str;
        EXPECT_TRUE(cut(t, p.description)) << "the long description gives the room";
        EXPECT_GE(node_get(t, p.description)->rect.h, 60) << "and keeps what is left";
        const Node_Data& col = *node_get(t, p.column);
        const Node_Data& buttons = *node_get(t, p.buttons);
        EXPECT_LE(col.rect.h, height + 0.01f);
        EXPECT_LE(buttons.abs.y + buttons.abs.h, col.abs.y + col.rect.h + 0.01f) << "the buttons inside the column";

        // A column too low for a line of each: nothing is cut, and the page runs on past it as
        // a column's children do.
        Ui low_ui;
        text_engine_attach(low_ui.tree, *engine);
        Page low = build_page(low_ui, without / 2, "");
        layout(low_ui, {width, 2 * height});
        for (Node n : low.short_texts) EXPECT_FALSE(cut(low_ui.tree, n)) << node_get(low_ui.tree, n)->text()->str;
    }
}
