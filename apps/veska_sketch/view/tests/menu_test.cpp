// The menu bar on the run loop's view pass: a click opens a menu, whose items disable as
// the state says.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_sketch/core/state.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/tree/tree.hpp"

using namespace veska_sketch;

namespace {

// The window on the run loop's view pass, for clicks into the menu bar.
struct Menu_Rig : vr::Event_Rig {
    State s;
    Menu_Rig() : Event_Rig({1280, 800}) {
        adopt(s, doc_new(), default_brush(), "/tmp/none.tsketch");
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_sketch::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    veska::Node find(std::string_view text) {
        veska::Node hit{};
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(t(), n)); n = d->next) {
                if (d->access.name == text) hit = n;
                self(self, d->first);
            }
        };
        walk(walk, t().root);
        EXPECT_NE(hit, veska::Node{}) << text;
        return hit;
    }
    // Whether the row named `text` is shown disabled; a failure when it is not shown at all.
    bool disabled(std::string_view text) {
        const auto all = veska_test::tree_texts(t(), true);
        if (std::ranges::find(all, std::string(text) + " (disabled)") != all.end()) return true;
        EXPECT_NE(std::ranges::find(all, text), all.end()) << text;
        return false;
    }
    void open(std::string_view menu) {
        build();
        build();  // the second pass lays out at the window's size
        click(centre(find(menu)));
        build();
    }
};

}  // namespace

TEST(Sketch_View, MenuItemsDisableAsTheStateSays) {
    {
        Menu_Rig r;
        r.open("File");
        EXPECT_TRUE(r.disabled("Export as PNG…")) << "nothing drawn, no GPU";
        EXPECT_TRUE(r.disabled("Open Recent"));
        EXPECT_FALSE(r.disabled("New"));
        EXPECT_FALSE(r.disabled("Quit"));
    }
    {
        Menu_Rig r;
        r.s.doc.layers[0].strokes.push_back({.width = 4, .samples = {{{1, 1}, 0.5f}}});
        r.s.doc.layers[0].visible = false;  // hidden strokes count
        r.s.settings.recent_files = {"/a/b/Notes.tsketch"};
        r.open("File");
        EXPECT_TRUE(r.disabled("Export as PNG…")) << "strokes, but no GPU yet";
        EXPECT_FALSE(r.disabled("Open Recent"));
        r.s.gpu_ready = true;
        r.build();
        EXPECT_FALSE(r.disabled("Export as PNG…"));
    }
    {
        Menu_Rig r;
        r.open("Layer");
        EXPECT_TRUE(r.disabled("Delete…"));
        EXPECT_TRUE(r.disabled("Move Up"));
        EXPECT_TRUE(r.disabled("Move Down"));
        EXPECT_FALSE(r.disabled("Hide"));
    }
    {
        Menu_Rig r;
        update(r.s, msg::Layer_Add{});
        r.s.doc.active = 0;
        r.open("Layer");
        EXPECT_FALSE(r.disabled("Delete…"));
        EXPECT_FALSE(r.disabled("Move Up"));
        EXPECT_TRUE(r.disabled("Move Down"));
    }
    {
        Menu_Rig r;
        r.open("Edit");
        EXPECT_TRUE(r.disabled("Undo"));
        EXPECT_TRUE(r.disabled("Clear the Selection"));
        r.s.undo = {1};
        r.s.has_selection = true;
        r.build();
        EXPECT_FALSE(r.disabled("Undo"));
        EXPECT_FALSE(r.disabled("Clear the Selection"));
    }
}
