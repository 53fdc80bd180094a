// For the views' tests: a window's state on a folder and the toolkit's build of its view,
// with the messages the view queued and the texts it shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/tree/tree.hpp"

namespace veska_files::testing {

struct View_Rig {
    State s;
    veska::Ui ui;
    veska::Vec2 size = {1180, 740};  // the window's
    explicit View_Rig(const std::string& dir) : s(state_for({dir})) {
        settle(s, load(s));
        ui.surface_tag = std::uint64_t(s.win->id);
    }
    void build() {
        veska::build_begin(ui);
        view(s, veska::Ui_Of<Msg>{&ui});
        veska::build_finish(ui);
        veska::layout(ui, size);
        // What the program would print: a scope left open, a key used twice, …
        for (const veska::Diag& d : ui.tree.diags)
            ADD_FAILURE() << "the view's build said: " << d.loc.file_name() << ":" << d.loc.line() << ": " << d.msg;
        ui.tree.diags.clear();
    }
    // The application's messages the view queued since the last call.
    std::vector<Msg> taken() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui.msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui.msgs.clear();
        return out;
    }
    std::int64_t nodes() const { return std::int64_t(ui.tree.node_count) - std::int64_t(ui.tree.free.size()) - 1; }
    // A node showing `text` in the window's tree, or in its overlays (dialogs, menus).
    veska::Node node_of(std::string_view text) const { return text_from(ui.tree.root, text); }
    veska::Node overlay_node_of(std::string_view text) const { return text_from(ui.tree.overlay, text); }
    bool shows(std::string_view text) const { return node_of(text) != veska::Node{}; }
    veska::Node text_from(veska::Node from, std::string_view text) const {
        veska::Node hit{};
        auto walk = [&](auto& self, veska::Node n) -> void {
            for (const veska::Node_Data* d; hit == veska::Node{} && (d = veska::node_get(ui.tree, n)); n = d->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == text) hit = n;
                self(self, d->first);
            }
        };
        walk(walk, from);
        return hit;
    }
    void fill(std::int64_t n) {
        Window& w = *s.win;
        w.entries.clear();
        for (std::int64_t i = 0; i < n; ++i) {
            File_Entry e;
            e.name = std::format("file {:05}.txt", i);
            e.name_lower = e.name;
            e.size = i;
            e.mtime = 1'700'000'000'000'000'000;
            w.entries.push_back(std::move(e));
        }
        rebuild_rows(s, {});
    }
};

// Whether any text of the built tree, its overlays included, reads `text`.
inline bool shows_anywhere(const View_Rig& r, std::string_view text) {
    const std::vector<std::string> all = veska_test::tree_texts(r.ui.tree, true);
    return std::find(all.begin(), all.end(), text) != all.end();
}

}  // namespace veska_files::testing
