// A pane built as the settings window builds it, laid out at the window's width, and
// looked through: its rows by number, its texts, its controls by accessible name, and the
// message a click on one sends.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/testing/kit.hpp"
#include "veska/input/input.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"

namespace settings_test {

struct Pane_Tree {
    using Node = veska::Node;
    using Node_Data = veska::Node_Data;
    std::function<void(State&, veska::Ui&)> view_fn;
    veska::Ui ui;
    explicit Pane_Tree(std::function<void(State&, veska::Ui&)> v) : view_fn(std::move(v)) {}
    void build(State& s) {
        release_view_carried();  // as the window does before each pass
        veska::input_view_begin(ui);
        veska::build_begin(ui);
        veska::column(ui, {.align = veska::Align::Stretch, .flex = 1}, 1);
        view_fn(s, ui);
        veska::end(ui);
        veska::build_finish(ui);
        veska::layout(ui, {980, 6000});
    }
    Node_Data& at(Node n) { return *veska::node_get(ui.tree, n); }
    template <class Keep>
    void find(Node n, Keep keep, std::vector<Node>& out) {
        for (Node c = at(n).first; Node_Data* d = veska::node_get(ui.tree, c); c = d->next) {
            if (keep(*d)) out.push_back(c);
            find(c, keep, out);
        }
    }
    // Every node under `under` that `keep` takes; without `under`, the pane and its dialogs.
    template <class Keep>
    std::vector<Node> all(Keep keep, Node under = {}) {
        std::vector<Node> out;
        if (under != Node{}) {
            find(under, keep, out);
            return out;
        }
        find(ui.tree.root, keep, out);
        if (veska::node_get(ui.tree, ui.tree.overlay)) find(ui.tree.overlay, keep, out);
        return out;
    }
    std::vector<Node> keyed(std::uint64_t key) {
        return all([&](const Node_Data& d) { return d.builder == "container" && d.key == key; });
    }
    std::vector<std::string> texts(Node under = {}) {
        std::vector<std::string> out;
        for (Node n : all([](const Node_Data& d) { return std::holds_alternative<veska::Text_Kind>(d.kind); }, under))
            out.emplace_back(std::get<veska::Text_Kind>(at(n).kind).str);
        return out;
    }
    Node named(std::string_view name, Node under = {}) {
        auto found = all([&](const Node_Data& d) { return d.access.name == name; }, under);
        return found.size() == 1 ? found[0] : Node{};
    }
    Node with_role(std::string_view name, veska::Role role, Node under = {}) {
        auto found = all([&](const Node_Data& d) { return d.access.name == name && d.access.role == role; }, under);
        return found.size() == 1 ? found[0] : Node{};
    }
    Node select_named(std::string_view name) { return with_role(name, veska::Role::Combo_Box); }
    Node button(std::string_view name, Node under = {}) { return with_role(name, veska::Role::Button, under); }
    const Msg* click(Node n) {
        const veska::Msg_Box* b = veska::input_of(ui).click_msgs.find(n);
        return b ? veska::msg_get<Msg>(*b) : nullptr;
    }
    // The message of the one clickable node with this accessible name; null when none.
    const Msg* click_named(std::string_view name) {
        for (Node n : all([&](const Node_Data& d) { return d.access.name == name; }))
            if (const Msg* m = click(n)) return m;
        return nullptr;
    }
    // The chosen segment of the one choice in the row keyed `row`; negative when the row or
    // its choice is not there.
    std::int64_t chosen(std::uint64_t row) {
        auto r = keyed(row);
        if (r.size() != 1) return -99;
        auto groups = all([](const Node_Data& d) { return d.access.role == veska::Role::Radio_Group; }, r[0]);
        if (groups.size() != 1) return -98;
        veska::Choice_State* c = veska::choice_state(ui.tree, groups[0]);
        return c ? c->selected : -97;
    }
    bool disabled(Node n) { return n != Node{} && at(n).has(veska::Node_Flag::Disabled); }
    bool shows(std::string_view text, Node under = {}) {
        std::vector<std::string> all_texts = texts(under);
        return std::ranges::find(all_texts, text) != all_texts.end();
    }
};

}  // namespace settings_test
