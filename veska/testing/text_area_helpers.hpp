// A text area in a tree of its own, built and laid out like a view pass would.
#pragma once

#include <string>
#include <string_view>

#include "veska/edit/text_area.hpp"

namespace vt {

using namespace veska;

// `count` lines of the same text.
inline std::string lines_of(int count, std::string_view each) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += '\n';
        out += each;
    }
    return out;
}

struct Area_Fixture {
    Ui ui;
    Document doc;
    Node n{};
    Area_Options opt;
    bool code = false;
    Document* bound = nullptr;  // another document to bind instead of `doc`
    bool no_doc = false;
    Vec2 size{400, 200};

    explicit Area_Fixture(std::string_view text, bool mono = false) : doc(document_make(text)) {
        opt.mono = mono;
        opt.def_wrap = !mono;
        opt.size = 16;  // 8 px per character and 20 px lines without a text engine
        build();
        lay();
    }
    Text_Area_State& s() { return *area_state(ui.tree, n); }
    void build() {
        build_begin(ui);
        n = area_build(ui, no_doc ? nullptr : bound ? bound : &doc, opt);
        if (code) code_find_update(ui.tree, n, s());
        build_finish(ui);
    }
    void lay() { layout(ui, size); }
    void focus() { set_focus(ui.tree, n, false); }
    // Code mode as the code editor sets it up.
    void code_mode(bool spaces = true) {
        code = true;
        s().code.on = true;
        s().code.gutter = false;
        s().code.tab_width = 4;
        s().tab = 4;
        s().code.spaces = spaces;
        s().wrap = false;
        build();
        lay();
    }
    // A control of the area's code bar, as the code editor's builder makes it.
    Node control() {
        Node c = node_new(ui.tree, Kind_Tag::Box, std::source_location::current());
        node_insert_before(ui.tree, ui.tree.root, c, no_node);
        text_areas(ui.tree).ctl_of[c] = n;
        return c;
    }
    bool key(Key k, Mods m = {}) { return text_area_key(ui, k, m); }
    void type(std::string_view text) { text_area_type(ui, text); }
    std::string text() const { return document_text(doc); }
    Scroll_State& scroll() { return ui.tree.scrolls[n]; }
};

}  // namespace vt
