// The keyboard shortcuts reach their messages through the toolkit's shortcut registry, and
// the main menu holds the items the state allows.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_editor/testing/view_rig.hpp"

namespace veska_editor::menu_test {
namespace {

namespace pf = platform;

using Menu_Rig = testing::Editor_Rig;

// The number a message carries that tells its rows apart: a step, an id, a flag.
std::int64_t field(const Msg& m) {
    if (auto* t = std::get_if<msg::Tab_Step>(&m)) return t->by;
    if (auto* t = std::get_if<msg::Save>(&m)) return t->id;
    if (auto* t = std::get_if<msg::Save_As>(&m)) return t->id;
    if (auto* t = std::get_if<msg::Tab_Close>(&m)) return t->id;
    if (auto* t = std::get_if<msg::More_Open>(&m)) return t->open;
    if (auto* t = std::get_if<msg::Text_Zoom>(&m)) return t->step;
    return 0;
}

TEST(Editor_Keys, EveryShortcutReachesItsMessage) {
    Menu_Rig r;
    doc_add(r.s, "/d/a.md", "text", Mode::Markdown);
    r.build();
    const std::int64_t id = r.s.docs[0]->id;
    using K = pf::Key;
    const pf::Mods ctrl{pf::Mod::Ctrl}, ctrl_shift{pf::Mod::Ctrl, pf::Mod::Shift};
    struct Case {
        const char* keys;
        K key;
        pf::Mods mods;
        const char* msg;
        std::int64_t value;
    } cases[] = {
        {"F10", K::F10, {}, "More_Open", 1},
        {"Ctrl+N", K::N, ctrl, "New_Doc", 0},
        {"Ctrl+O", K::O, ctrl, "Open_Ask", 0},
        {"Ctrl+Tab", K::Tab, ctrl, "Tab_Step", 1},
        {"Ctrl+Shift+Tab", K::Tab, ctrl_shift, "Tab_Step", -1},
        {"Ctrl+Page_Down", K::Page_Down, ctrl, "Tab_Step", 1},
        {"Ctrl+Page_Up", K::Page_Up, ctrl, "Tab_Step", -1},
        {"Ctrl+=", K::Equal, ctrl, "Text_Zoom", 1},
        {"Ctrl+-", K::Minus, ctrl, "Text_Zoom", -1},
        {"Ctrl+0", K::N0, ctrl, "Text_Zoom", 0},
        {"Ctrl+S", K::S, ctrl, "Save", id},
        {"Ctrl+Shift+S", K::S, ctrl_shift, "Save_As", id},
        {"Ctrl+W", K::W, ctrl, "Tab_Close", id},
        {"Ctrl+Q", K::Q, ctrl, "Close_Requested", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        r.taken();
        r.key(c.key, c.mods);
        std::vector<Msg> got = r.taken();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(msg_name(got[0]), c.msg);
        EXPECT_EQ(field(got[0]), c.value);
    }
    // Ctrl and the wheel over the text: its travel, negated, to zoom by.
    r.taken();
    r.move({400, 400});
    vr::dispatch_event(r.rt, pf::Ev_Scroll{pf::Surface(1), {0, -30}, {400, 400}, false, ctrl});
    r.turn();
    std::vector<Msg> wheel = r.taken();
    ASSERT_EQ(wheel.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<msg::Text_Wheel>(wheel[0])) << msg_name(wheel[0]);
    EXPECT_EQ(std::get<msg::Text_Wheel>(wheel[0]).travel, 30);

    // Without a document the document's keys are not taken.
    doc_close(r.s, id);
    r.build();
    r.taken();
    r.key(K::S, ctrl);
    EXPECT_TRUE(r.taken().empty());
}

TEST(Editor_Menu, ItemsFollowTheState) {
    struct Case {
        const char* what;
        std::string path;
        bool recent;
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"no document", "-", false, {"New", "Open\u2026"}, {"Save", "Close", "Open Recent", "Reload from disk"}},
        {"an untitled one", "", true, {"Save", "Save As\u2026", "Close", "Open Recent"}, {"Reload from disk"}},
        {"one with a file", "/d/a.md", false, {"Reload from disk", "Save automatically"}, {"Open Recent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Menu_Rig r;
        if (c.path != "-") doc_add(r.s, c.path, "x", Mode::Markdown);
        if (c.recent) r.s.recent = {"/d/r.md"};
        r.s.more_open = true;
        r.build();
        r.build();
        for (const std::string& t : c.shown) EXPECT_TRUE(r.shows(t)) << t;
        for (const std::string& t : c.hidden) EXPECT_FALSE(r.shows(t)) << t;
    }
}

}  // namespace
}  // namespace veska_editor::menu_test

namespace veska_editor::menu_test {
namespace {

// The look bar shows the look of the state; the picker lists the families and says when
// nothing matches; a family chosen sends its name.
TEST(Editor_Look, TheBarAndThePicker) {
    Menu_Rig r;
    doc_add(r.s, "/d/a.txt", "text", Mode::Text);
    r.s.settings.font = "Noto Serif";
    r.s.settings.spacing = 1.5f;
    r.build();
    EXPECT_TRUE(r.shows("Noto Serif"));
    EXPECT_TRUE(r.shows("Airy"));
    EXPECT_FALSE(r.shows("Search fonts"));

    r.s.look_open = true;
    r.s.font_list = {{"DejaVu Sans Mono", true}, {"Noto Serif", false}};
    r.s.font_list_built = true;
    r.build();
    r.build();
    EXPECT_TRUE(r.shows("The font documents are shown in"));
    EXPECT_TRUE(r.shows("Default font"));
    EXPECT_TRUE(r.shows("DejaVu Sans Mono"));
    EXPECT_TRUE(r.shows("fixed width"));
    EXPECT_FALSE(r.shows("Nothing matching."));
    veska::text_set(r.s.font_query, "nothing like it");
    r.build();
    EXPECT_TRUE(r.shows("Nothing matching."));
    EXPECT_FALSE(r.shows("DejaVu Sans Mono"));

    // The look reaches the page: the font and spacing in Text mode; a Code document keeps
    // the code font and its spacing but zooms with the rest.
    auto area_of = [&](const Doc& d) -> const veska::Text_Area_State* { return r.area(d); };
    r.s.look_open = false;
    r.s.settings.size = 24;
    r.build();
    const veska::Text_Area_State* text = area_of(*r.s.docs[0]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font, "Noto Serif");
    EXPECT_EQ(text->spacing, 1.5f);
    EXPECT_EQ(text->size_set, 24);
    Doc& code = doc_add(r.s, "/d/b.c", "int x;", Mode::Code);
    r.build();
    EXPECT_FALSE(r.shows("Space between lines")) << "code documents have no look bar";
    const veska::Text_Area_State* coded = area_of(code);
    ASSERT_NE(coded, nullptr);
    EXPECT_TRUE(coded->font.empty());
    EXPECT_EQ(coded->size_set, 24);
}

}  // namespace
}  // namespace veska_editor::menu_test
