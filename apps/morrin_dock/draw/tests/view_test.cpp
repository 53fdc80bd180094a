// The view tree of a frame: what it holds for the shelf, badges, tooltips and popovers,
// and the letter tiles.
#include <gtest/gtest.h>

#include "apps/appdb/appdb.hpp"
#include "apps/morrin_dock/draw/draw.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "apps/morrin_dock/shelf/tests/fixture.hpp"

using namespace morrin_dock;
using morrin_dock::testing::g_fake_now;

namespace {

// Every text of the tree, overlays included, in drawing order.
void texts_of(const morrin::View& v, std::vector<std::string>& out) {
    // Only text, stack, overlay and flex nodes are followed; images and spacers add nothing to the
    // list.
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, morrin::View_Text>) out.push_back(r.str);
            if constexpr (std::is_same_v<T, morrin::View_Stack>)
                for (const morrin::View& c : r.children) texts_of(c, out);
            // An overlay or flex holds its single child by pointer, which may be null.
            if constexpr (std::is_same_v<T, morrin::View_Overlay> || std::is_same_v<T, morrin::View_Flex>)
                if (r.child) texts_of(*r.child, out);
        },
        v.v);
}
std::vector<std::string> texts(const morrin::View& v) {
    std::vector<std::string> out;
    texts_of(v, out);
    return out;
}
// The overlays of the root column.
std::vector<const morrin::View_Overlay*> overlays(const morrin::View& root) {
    // The pointers lead into root, so a test that reads them afterwards keeps its tree in a named
    // variable. A temporary tree will do only where the result is used up in the same expression,
    // as with empty().
    std::vector<const morrin::View_Overlay*> out;
    if (auto* s = std::get_if<morrin::View_Stack>(&root.v))
        for (const morrin::View& c : s->children)
            if (auto* o = std::get_if<morrin::View_Overlay>(&c.v)) out.push_back(o);
    return out;
}
// The shelf's stack: the second child of the row under the root column.
const morrin::View_Stack& shelf_of(const morrin::View& root) {
    // Child 0 of the column and of the row is the spacer that positions the shelf, hence index 1
    // twice. std::get throws if view() returned a bare spacer or the nesting changed. The
    // reference is valid as long as root lives.
    const auto& col = std::get<morrin::View_Stack>(root.v);
    const auto& row = std::get<morrin::View_Stack>(col.children[1].v);
    return std::get<morrin::View_Stack>(row.children[1].v);
}

// Two pinned apps with entries, of which mail has a window and web has none, plus a window of
// term, which has neither pin nor entry. The items come out as 0 mail, 1 web, 2 term, and the
// tests use these indexes.
struct View_Fixture {
    morrin_dock::testing::Shelf_Fixture f;
    morrin::Theme th;
    View_Fixture() {
        f.app("mail", "Mail");
        f.app("web", "Web");
        f.d.cfg.pins = {"mail", "web"};
        f.windows_json = R"([{"id":1,"app_id":"mail"},{"id":2,"app_id":"term","title":"shell"}])";
        // Pins and windows must be set before this call, which derives d.items from them; a test
        // that changes either calls it again.
        rebuild_items(f.d);
    }
};

}  // namespace

TEST(DockView, MonogramLetters) {
    // Leading spaces are skipped but a tab is not, nothing left gives "?", and a malformed byte
    // gives U+FFFD. The last name is split in two literals because "\xffa" would be read as one
    // longer hex escape.
    struct Case {
        const char* name;
        const char* letter;
    } cases[] = {{"  firefox", "F"}, {"", "?"}, {"   ", "?"}, {"éclair", "É"}, {"ßig", "ẞ"},
                 {"42", "4"},         {"\tx", "\t"}, {"\xff" "a", "\xEF\xBF\xBD"}};
    for (const Case& c : cases) EXPECT_EQ(appdb::name_initial(c.name), c.letter) << c.name;
    morrin::Theme th;
    auto tile = std::get<morrin::View_Stack>(monogram(th, "mail", 40).v);
    EXPECT_FLOAT_EQ(tile.width, 40);
    EXPECT_FLOAT_EQ(tile.radius, 0.28f * 40);
    EXPECT_FLOAT_EQ(std::get<morrin::View_Text>(tile.children[0].v).size, 18);
}

TEST(DockView, BadgeCountsTitlesAndProgress) {
    EXPECT_EQ(badge_text(99), "99");
    EXPECT_EQ(badge_text(100), "99+");
    EXPECT_EQ(tile_title(""), "Untitled");
    // The cut counts code points and not bytes, so no two-byte é is split; exactly twenty
    // characters stay whole.
    EXPECT_EQ(tile_title("ééééééééééééééééééééé"), "éééééééééééééééééééé…");
    EXPECT_EQ(tile_title("12345678901234567890"), "12345678901234567890");
    View_Fixture v;
    v.f.d.badge_map["mail"] = Badge{.count = 120, .count_visible = true, .progress = 1.7, .progress_visible = true};
    // The key org.x.Web still reaches the item web, because ids are compared with appdb::ids_match
    // and not for equality. Its count of 0 gives no pill although it is marked visible, while its
    // progress still gives a track.
    v.f.d.badge_map["org.x.Web"] = Badge{.count = 0, .count_visible = true, .progress = -0.2, .progress_visible = true};
    morrin::View root = view(v.f.d, v.th, nullptr);
    auto o = overlays(root);
    ASSERT_EQ(o.size(), 3u);  // mail's count and progress, web's progress
    EXPECT_EQ(texts(*o[0]->child), (std::vector<std::string>{"99+"}));
    const Corners mail = cell_rect(v.f.d, 0);
    EXPECT_FLOAT_EQ(o[0]->anchor.x, mail.x1 - 26);
    EXPECT_FLOAT_EQ(o[0]->anchor.y, mail.y0 + 19);
    auto track = std::get<morrin::View_Stack>(o[1]->child->v);
    ASSERT_EQ(track.children.size(), 1u);
    EXPECT_FLOAT_EQ(std::get<morrin::View_Stack>(track.children[0].v).width, track.width);  // clamped to full
    auto empty = std::get<morrin::View_Stack>(o[2]->child->v);
    EXPECT_TRUE(empty.children.empty());  // below zero fills nothing
    v.f.d.cfg.badges = false;
    EXPECT_TRUE(overlays(view(v.f.d, v.th, nullptr)).empty());
}

TEST(DockView, ARevealOfAThousandthDrawsNothing) {
    View_Fixture v;
    // The limit itself counts as hidden: view() returns a bare spacer up to and including 0.001.
    v.f.d.reveal = 0.001f;
    EXPECT_TRUE(std::holds_alternative<morrin::View_Spacer>(view(v.f.d, v.th, nullptr).v));
    v.f.d.reveal = 0.0011f;
    EXPECT_TRUE(std::holds_alternative<morrin::View_Stack>(view(v.f.d, v.th, nullptr).v));
}

TEST(DockView, TheSeparatorStandsBeforeTheFirstRunningOnlyItem) {
    View_Fixture v;
    const morrin::View root = view(v.f.d, v.th, nullptr);
    const auto& shelf = shelf_of(root);
    ASSERT_EQ(shelf.children.size(), 4u);  // mail, web, separator, term
    EXPECT_FLOAT_EQ(std::get<morrin::View_Stack>(shelf.children[2].v).width, 13);
    // term has no entry: its window's title ("shell") names it, as on the panel's taskbar.
    EXPECT_EQ(texts(shelf.children[3]), (std::vector<std::string>{"S"}));
    // A drag removes the separator, which leaves the three cells of mail, web and term.
    v.f.d.drag_active = true;
    v.f.d.drag_idx = 0;
    EXPECT_EQ(shelf_of(view(v.f.d, v.th, nullptr)).children.size(), 3u);
}

TEST(DockView, TheTooltipShowsAfterTheRestAndGoesWithThePointer) {
    View_Fixture v;
    Dock& d = v.f.d;
    const Corners web = cell_rect(d, 1);
    d.ptr_in = true;
    d.px = web.x0 + 5, d.py = web.y0 + 5;
    // The first frame over web draws no tooltip, but it notes the app and the time in the Dock.
    // The calls to view() are therefore steps of this test and not mere reads.
    EXPECT_TRUE(overlays(view(d, v.th, nullptr)).empty());
    EXPECT_EQ(d.tip_app, "web");
    EXPECT_EQ(d.tip_t0, g_fake_now);
    // 349 ms is still too early; the one added below reaches the 350 ms at which the tooltip
    // appears.
    g_fake_now += 349;
    EXPECT_TRUE(overlays(view(d, v.th, nullptr)).empty());
    g_fake_now += 1;
    const morrin::View root1 = view(d, v.th, nullptr);
    auto o = overlays(root1);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(texts(*o[0]->child), (std::vector<std::string>{"Web"}));
    // Three letters at 7 each plus 20 make an anchor 41 wide.
    EXPECT_FLOAT_EQ(o[0]->anchor.w, 7 * 3 + 20);
    EXPECT_FLOAT_EQ(o[0]->anchor.y, web.y0 - 6);
    // ptr_in stays true; it is enough that the point lies on no item. With tip_app cleared, coming
    // back to web starts the wait again.
    d.px = 0, d.py = 0;
    view(d, v.th, nullptr);
    EXPECT_TRUE(d.tip_app.empty());
}

TEST(DockView, MenuAndPreviewFollowTheirAppAndCloseWhenItGoes) {
    View_Fixture v;
    Dock& d = v.f.d;
    v.f.windows_json = R"([{"id":1,"app_id":"mail"},{"id":3,"app_id":"mail","title":""},{"id":2,"app_id":"term"}])";
    rebuild_items(d);
    menu_open(d, 2, false);  // term's context menu
    const morrin::View root2 = view(d, v.th, nullptr);
    auto o = overlays(root2);
    ASSERT_EQ(o.size(), 1u);
    EXPECT_EQ(texts(*o[0]->child), (std::vector<std::string>{"Close all"}));
    EXPECT_TRUE(d.popover_shown);
    // The pins change order: the menu follows term.
    d.cfg.pins = {"web"};
    rebuild_items(d);
    view(d, v.th, nullptr);
    EXPECT_EQ(d.menu_item, 2);
    EXPECT_EQ(d.items[2].id, "term");
    // Nothing pins term, so without its window the item vanishes and the next view() closes the
    // menu.
    v.f.windows_json = "[]";
    rebuild_items(d);
    view(d, v.th, nullptr);
    EXPECT_EQ(d.menu_item, -1);
    EXPECT_TRUE(d.menu_redraw);
    // The preview: tiles with titles ("Untitled" for none).
    d.cfg.pins = {"mail"};
    v.f.windows_json = R"([{"id":1,"app_id":"mail","title":"Inbox"},{"id":3,"app_id":"mail","title":""}])";
    rebuild_items(d);
    menu_open(d, 0, true);
    const morrin::View root3 = view(d, v.th, nullptr);
    o = overlays(root3);
    ASSERT_EQ(o.size(), 1u);
    // Each tile gives three texts: the letter in its header, the title, and the letter standing in
    // for a picture, as there is neither icon nor sink. The window with the empty title shows
    // "Mail", so the item already carried that name and tile_title had no empty string to replace.
    EXPECT_EQ(texts(*o[0]->child), (std::vector<std::string>{"M", "Inbox", "M", "M", "Mail", "M"}));
    v.f.windows_json = "[]";
    rebuild_items(d);
    // mail is pinned and keeps its item, so the lookup by app still succeeds; it is the empty
    // window list that closes the preview.
    d.items[0].windows.clear();
    view(d, v.th, nullptr);
    EXPECT_EQ(d.menu_item, -1);
}
