// For the views' tests: the editor's window built and laid out at a size, and what its
// nodes show and send.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "apps/veska_clips/view/view.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/view_maps.hpp"

namespace veska_clips::testing {

// The editor's window built and laid out at a size (twice: the view reads the size the
// layout gives it).
struct Window {
    veska::Ui ui;
    veska::Vec2 size;
    explicit Window(veska::Vec2 sz = {1360, 860}) : size(sz) { ui.surface_tag = main_tag; }
    void build(State& s) {
        for (int i = 0; i < 2; ++i) {
            veska::input_view_begin(ui);
            veska::build_begin(ui);
            view(s, veska::Ui_Of<Msg>{&ui});
            veska::build_finish(ui);
            veska::layout(ui, size);
        }
    }
    // Every node of the window and its overlays (dialogs and menus), in tree order.
    template <class F>
    void each_node(F&& f) const {
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
                f(n, *d);
                self(self, d->first);
            }
        };
        walk(walk, ui.tree.root);
        walk(walk, ui.tree.overlay);
    }
    template <class F>
    void each(F&& f) const {
        each_node([&](veska::Node, const veska::Node_Data& d) { f(d); });
    }
    // The first node whose accessible name this is.
    std::optional<veska::Node> node_named(std::string_view name) const {
        std::optional<veska::Node> r;
        each_node([&](veska::Node n, const veska::Node_Data& d) {
            if (!r && std::string_view(d.access.name) == name) r = n;
        });
        return r;
    }
    // The first button of that name.
    std::optional<veska::Node> button(std::string_view name) const {
        std::optional<veska::Node> r;
        each_node([&](veska::Node n, const veska::Node_Data& d) {
            if (!r && d.access.role == veska::Role::Button && std::string_view(d.access.name) == name) r = n;
        });
        return r;
    }
    bool disabled(veska::Node n) const { return veska::node_get(ui.tree, n)->has(veska::Node_Flag::Disabled); }
    std::optional<veska::Rect> named(std::string_view name) const {
        const auto n = node_named(name);
        if (!n) return std::nullopt;
        return veska::node_get(ui.tree, *n)->abs;
    }
    // The filled boxes of one colour.
    std::vector<veska::Rect> filled(veska::Color c) const {
        std::vector<veska::Rect> out;
        each([&](const veska::Node_Data& d) {
            if (d.style.bg == c) out.push_back(d.abs);
        });
        return out;
    }
    // The line drawings of one colour, with their points.
    struct Drawn_Lines {
        veska::Rect at;
        const veska::Lines_Kept* kept = nullptr;
    };
    std::vector<Drawn_Lines> lines(veska::Color c) const {
        std::vector<Drawn_Lines> out;
        const veska::View_Maps* maps = veska::view_maps_find(ui.tree);
        if (!maps) return out;
        each_node([&](veska::Node n, const veska::Node_Data& d) {
            if (const veska::Lines_Kept* k = maps->lines.find(n); k && k->color == c) out.push_back({d.abs, k});
        });
        return out;
    }
    // The pictures drawn, with the part of their image each shows.
    struct Drawn_Picture {
        veska::Rect at, source;
    };
    std::vector<Drawn_Picture> pictures() const {
        std::vector<Drawn_Picture> out;
        each_node([&](veska::Node n, const veska::Node_Data& d) {
            if (const veska::Picture* p = ui.tree.picture_slots.find(n)) out.push_back({d.abs, p->source});
        });
        return out;
    }
    bool shows(std::string_view text) const {
        bool hit = false;
        each([&](const veska::Node_Data& d) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d.kind); k && k->str == text) hit = true;
        });
        return hit;
    }
    // The box that holds the text (its parent's place), when the text shows.
    std::optional<veska::Rect> box_of_text(std::string_view text) const {
        std::optional<veska::Rect> r;
        each([&](const veska::Node_Data& d) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d.kind); !r && k && k->str == text)
                if (const veska::Node_Data* p = veska::node_get(ui.tree, d.parent)) r = p->abs;
        });
        return r;
    }
    // The colour of the text, when it shows.
    std::optional<veska::Color> ink_of(std::string_view text) const {
        std::optional<veska::Color> r;
        each([&](const veska::Node_Data& d) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d.kind); !r && k && k->str == text) r = d.style.fg;
        });
        return r;
    }
    // The message a click (or a right-click, a double click) on the node sends.
    const Msg* click(veska::Node n) { return sent(veska::input_of(ui).click_msgs, n); }
    const Msg* context(veska::Node n) { return sent(veska::input_of(ui).context_msgs, n); }
    const Msg* double_click(veska::Node n) { return sent(veska::input_of(ui).double_click_msgs, n); }

private:
    static const Msg* sent(const veska::Node_Map<veska::Msg_Box>& map, veska::Node n) {
        const veska::Msg_Box* b = map.find(n);
        return b ? veska::msg_get<Msg>(*b) : nullptr;
    }
};

}  // namespace veska_clips::testing
