// A tree built by hand for layout tests.
#pragma once

#include "veska/tree/measure.hpp"
#include "veska/testing/helpers.hpp"

#include <cstdlib>

namespace vt {

struct Layout_Fixture {
    Ui ui;
    Tree& t = ui.tree;

    Node add(Node parent, Kind_Tag k, Layout_Props lp = {}) {
        Node n = node_new(t, k, std::source_location::current());
        node_insert_before(t, parent, n, no_node);
        node_get(t, n)->layout = lp;
        return n;
    }
    Node box(Node parent, Layout_Props lp = {}) { return add(parent, Kind_Tag::Box, lp); }
    Node row(Node parent, Layout_Props lp = {}) {
        lp.axis = Axis::Row;
        return box(parent, lp);
    }
    // A leaf of a fixed natural size.
    Node fixed(Node parent, float w, float h, Layout_Props lp = {}) {
        Node n = add(parent, Kind_Tag::Custom, lp);
        custom_kind(n).size = {w, h};
        return n;
    }
    Node text(Node parent, std::string_view s, float size = 10, Layout_Props lp = {}) {
        Node n = add(parent, Kind_Tag::Text, lp);
        set_text(t, n, s);
        text_kind(n).size = size;
        return n;
    }
    Node_Data& d(Node n) {
        Node_Data* p = node_get(t, n);
        if (!p) std::abort();  // a fixture's node is never gone
        return *p;
    }
    // The kind records of a fixture's own text and leaf nodes.
    Text_Kind& text_kind(Node n) {
        Text_Kind* k = d(n).text();
        if (!k) std::abort();
        return *k;
    }
    Custom_Kind& custom_kind(Node n) {
        Custom_Kind* k = d(n).custom();
        if (!k) std::abort();
        return *k;
    }
    Rect rect(Node n) { return d(n).rect; }
    Rect abs(Node n) { return d(n).abs; }
    void run(Vec2 viewport = {200, 100}) { layout(ui, viewport); }
};

}  // namespace vt
