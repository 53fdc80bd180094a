// A code editor window's view in a run loop rig on a fake backend, for view tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "apps/veska_code/state.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"

namespace veska_code {

struct Code_Rig : vr::Event_Rig {
    State s;
    explicit Code_Rig(platform::Vec2 size = {1100, 700}) : Event_Rig(size) {
        app.msg_ops = &veska::msg_ops_of<Msg>;
        win_new(s);
        ui().surface_tag = std::uint64_t(w().id);
        view = [this](veska::Ui& ui) { veska_code::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    Win& w() { return *s.windows[0]; }
    // A document of the window as if loaded with `text`.
    Doc& loaded(std::string_view path, std::string_view text = "") {
        Doc& d = doc_add(s, w(), path, false);
        doc_set_text(d, text);
        d.loading = false;
        if (w().active < 0) w().active = 0;
        return d;
    }
    void show() {
        build();
        build();
    }
    std::vector<std::string> texts() { return veska_test::tree_texts(t(), true); }
    bool shows(std::string_view text) {
        const std::vector<std::string> all = texts();
        return std::ranges::find(all, text) != all.end();
    }
    // The first node, in the overlays or else in the window, whose accessible name is `name`.
    veska::Node named(std::string_view name) {
        auto walk = [&](auto& self, veska::Node n) -> veska::Node {
            for (const veska::Node_Data* d; (d = veska::node_get(t(), n)); n = d->next) {
                if (veska::node_has(t(), n, veska::Node_Flag::Exiting)) continue;  // on its way out
                if (d->access.name == name) return n;
                if (veska::Node f = self(self, d->first); f != veska::no_node) return f;
            }
            return veska::no_node;
        };
        const veska::Node over = walk(walk, t().overlay);
        return over != veska::no_node ? over : walk(walk, t().root);
    }
    // A click on the button named `name`, or Escape for an empty name; false when there is no such button.
    bool press(std::string_view name) {
        if (name.empty()) {
            key(platform::Key::Escape);
            return true;
        }
        const veska::Node b = named(name);
        if (b == veska::no_node) return false;
        click(centre(b));
        return true;
    }
    std::vector<Msg> taken() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui().msgs.clear();
        return out;
    }
};

}  // namespace veska_code
