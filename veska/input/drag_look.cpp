// What a dragged node looks like: its label, built-in icon, theme icon or picture, found
// on the node or else first in its subtree. The drag copies them when it begins; the
// floating preview and the platform's drag picture show them.
#include <algorithm>
#include <cmath>

#include "veska/input/drag.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/picture.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Visits n and its subtree in order (a node before its children) until `found` says so.
template <class Found>
void subtree_first(const Tree& t, Node n, Found&& found) {
    const Node_Data* d = node_get(t, n);
    if (!d) return;
    Node c = n;
    while (true) {
        if (found(c, *d)) return;
        if (node_get(t, d->first)) {
            c = d->first;
        } else {
            // The next node in order: a later sibling of c or of one of its ancestors below n.
            while (c != n && !node_get(t, d->next)) {
                c = d->parent;
                d = node_get(t, c);
                if (!d) return;
            }
            if (c == n) return;
            c = d->next;
        }
        d = node_get(t, c);
        if (!d) return;
    }
}

}  // namespace

std::string node_label(Ui& ui, Node n) {
    std::string out;
    subtree_first(ui.tree, n, [&](Node, const Node_Data& d) {
        if (!d.access.name.empty()) {
            out = d.access.name;
        } else if (const Text_Kind* tk = std::get_if<Text_Kind>(&d.kind); tk && !tk->str.empty()) {
            out = tk->str;
        }
        return !out.empty();
    });
    return out;
}

Icon node_icon(Ui& ui, Node n) {
    Icon out = Icon::None;
    subtree_first(ui.tree, n, [&](Node, const Node_Data& d) {
        const Custom_Kind* ck = std::get_if<Custom_Kind>(&d.kind);
        if (ck && ck->paint == paint_icon) out = static_cast<Icon>(d.tag);
        return out != Icon::None;
    });
    return out;
}

std::optional<Theme_Icon_Use> node_theme_icon(Ui& ui, Node n) {
    std::optional<Theme_Icon_Use> out;
    subtree_first(ui.tree, n, [&](Node c, const Node_Data&) {
        const Theme_Icon_Use* use = ui.tree.theme_icon_uses.find(c);
        if (use && !use->name.empty()) out = *use;
        return out.has_value();
    });
    return out;
}

Node_Picture node_picture(Ui& ui, Node n) {
    Node_Picture out;
    subtree_first(ui.tree, n, [&](Node, const Node_Data& d) {
        const Custom_Kind* ck = std::get_if<Custom_Kind>(&d.kind);
        if (!ck || ck->paint != paint_image || !ck->user) return false;
        const auto* img = static_cast<const Image*>(ck->user);
        // Sides and buffer checked in 64 bits: a picture too large for its pixels is none.
        if (!image_drawable(*img)) return false;
        out = {img, std::isnan(d.abs.w) ? d.abs.h : std::min(d.abs.w, d.abs.h)};
        return true;
    });
    return out;
}

}  // namespace veska
