// A single-line field in a tree of its own, bound to a text, with a clipboard that
// remembers what it was given.
#pragma once

#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "veska/widgets/widget_text_input.hpp"

namespace vt {

using namespace veska;

// Backs the clipboard hooks below, which get it back through their untyped `user` pointer. The
// counters rise on each write, so setting the same text twice still shows as two.
struct Clip {
    std::string text;
    // When false, `clip_get` fails and leaves `out` untouched, even if `text` is filled.
    bool has = true;
    int sets = 0;
    std::vector<std::string> types;  // what else the clipboard offers
    std::string primary;
    int primary_sets = 0;
};
inline bool clip_types(void* u, std::vector<std::string>& out) {
    out = static_cast<Clip*>(u)->types;
    return true;
}
inline bool clip_primary(void* u, std::string_view s) {
    auto* c = static_cast<Clip*>(u);
    c->primary = s;
    ++c->primary_sets;
    return true;
}
inline bool clip_primary_get(void* u, std::string& out) {
    out = static_cast<Clip*>(u)->primary;
    return true;
}
inline bool clip_get(void* u, std::string& out) {
    auto* c = static_cast<Clip*>(u);
    if (!c->has) return false;
    out = c->text;
    return true;
}
inline bool clip_set(void* u, std::string_view s) {
    auto* c = static_cast<Clip*>(u);
    c->text = s;
    ++c->sets;
    return true;
}

// The options point at `value` and the tree's clipboard hooks at `clip`, both members, so a Field
// must stay where it was constructed.
struct Field {
    Ui ui;
    Text value;
    Node n{};
    Clip clip;
    Text_Input_Options opts;
    explicit Field(std::pmr::memory_resource* m = std::pmr::get_default_resource(), Text_Input_Options o = {})
        : ui(m), value(m), opts(o) {
        // Replaces any `value` the caller put in `o`, and has to come before `build`, which hands
        // `opts` to the field.
        opts.value = &value;
        build();
        // Needs the node that `build` has just stored in `n`.
        set_focus(ui.tree, n, false);
        Clipboard_Hooks& cb = ui.tree.clipboard;
        cb.user = &clip;
        cb.get = clip_get;
        cb.set = clip_set;
        cb.types = clip_types;
        cb.primary_set = clip_primary;
        cb.primary_get = clip_primary_get;
    }
    // Call again after changing `opts`; it refreshes `n` and lays the tree out in 400 by 100.
    void build() {
        build_begin(ui);
        n = text_input(ui, opts);
        build_finish(ui);
        layout(ui, {400, 100});
    }
    // Dereferenced unchecked, so `n` must still be a live text input.
    Text_Input_State& s() { return *text_input_state(ui.tree, n); }
    std::string text() { return std::string(text_view(value)); }
    bool key(Key k, Mods m = {}) { return text_input_key(ui, k, m); }
    void type(std::string_view t) { text_event(ui, t); }
};

}  // namespace vt
