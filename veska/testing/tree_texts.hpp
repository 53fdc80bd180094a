// What a built tree shows, for view tests of programs: every text, and every accessible
// name with " (disabled)" after a disabled node's, depth first from the root (and the
// overlays, when asked).
#pragma once

#include <string>
#include <vector>

#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_test {

inline std::vector<std::string> tree_texts(const veska::Tree& t, bool overlays = false) {
    std::vector<std::string> out;
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; (d = veska::node_get(t, n)); n = d->next) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind)) out.emplace_back(k->str);
            if (!d->access.name.empty())
                out.push_back(std::string(d->access.name) +
                              (veska::has_state(*d, veska::A11y_State::Disabled) ? " (disabled)" : ""));
            self(self, d->first);
        }
    };
    walk(walk, t.root);
    if (overlays) walk(walk, t.overlay);
    return out;
}

// The first node, in the tree and then its overlays, whose accessible name is `name`; none
// when nothing is.
inline veska::Node find_named(const veska::Tree& t, std::string_view name) {
    veska::Node hit{};
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(t, n)); n = d->next) {
            if (d->access.name == name) hit = n;
            self(self, d->first);
        }
    };
    walk(walk, t.root);
    if (hit == veska::Node{}) walk(walk, t.overlay);
    return hit;
}

}  // namespace veska_test
