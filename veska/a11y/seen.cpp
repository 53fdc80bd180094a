// Objects a reader has looked at: what was said of each is kept, and a bounded sweep in
// every turn compares a share of them with the trees, telling of changes and of objects
// that have gone.
#include "veska/a11y/seen.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "veska/a11y/events.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

namespace {

constexpr std::size_t max_seen = 4096;
constexpr std::size_t max_told = 1024;
constexpr int sweep_share = 128;

const A11y_Window* window_of(int w) {
    A11y_Books& books = a11y_books();
    if (w < 0 || std::size_t(w) >= books.windows.size() || !books.windows[std::size_t(w)].ui) return nullptr;
    return &books.windows[std::size_t(w)];
}

void forget_order_at(A11y_Books& books, std::size_t i) {
    books.seen_order[i] = books.seen_order.back();
    books.seen_order.pop_back();
}

// What an id names now, as a seen record; false when it has gone.
bool current(std::uint64_t id, A11y_Seen& out) {
    A11y_Target at = a11y_target(id);
    const A11y_Window* w = window_of(at.window);
    if (!w) return false;
    Tree& t = w->ui->tree;
    out = {};
    if (at.node == no_node) {
        using F = A11y_Flag;
        out.name = w->title;
        out.flags = flag_bit(F::Enabled) | flag_bit(F::Resizable) | flag_bit(F::Sensitive) | flag_bit(F::Showing) |
                    flag_bit(F::Visible) | (w->active ? flag_bit(F::Active) : 0);
    } else {
        if (!a11y_exposed(t, at.node)) return false;
        const Node_Data& d = *node_get(t, at.node);
        out.name = d.access.name;
        out.describe = d.access.describe;
        out.flags = a11y_flags(*w->ui, at.node, d);
        if (a11y_has_value(*w->ui, at.node, d)) {
            out.value = d.access.value;
            out.has_value = true;
        }
    }
    a11y_kid_ids(*w->ui, at.node, id, out.kids);
    return true;
}

// A kept object that has gone is told defunct and no longer showing, and forgotten: a reader
// counts a list's items by the showing states it holds of them, so one it still held as
// showing would be counted after it went.
void tell_gone(A11y_Books& books, std::unordered_map<std::uint64_t, A11y_Seen>::iterator it) {
    a11y_say(Said_Flag{it->first, A11y_Flag::Defunct, true});
    if (it->second.flags & flag_bit(A11y_Flag::Showing)) a11y_say(Said_Flag{it->first, A11y_Flag::Showing, false});
    a11y_told_parent(it->first, it->second.parent);
    books.seen.erase(it);
}

void compare(std::uint64_t id, A11y_Seen& was, A11y_Seen& now, bool name_untold = false) {
    A11y_Books& books = a11y_books();
    // The focus's own changes are told by the watch on it (events.cpp); here only its children.
    const bool watched = id == books.focus;
    if (now.name != was.name) {
        if (!watched && !name_untold) a11y_say(Said_Name{id, now.name});
        was.name = now.name;
    }
    if (now.describe != was.describe) {
        if (!watched) a11y_say(Said_Describe{id, now.describe});
        was.describe = now.describe;
    }
    if (std::uint32_t changed = (now.flags ^ was.flags) & a11y_reported_flags(); changed && !watched) {
        for (int i = 0; i < a11y_flag_count; ++i)
            if (changed & (std::uint32_t{1} << i)) a11y_say(Said_Flag{id, A11y_Flag(i), (now.flags >> i & 1) != 0});
    }
    was.flags = now.flags;
    if (now.has_value && (!was.has_value || now.value != was.value || std::isnan(now.value))) {
        if (!watched) a11y_say(Said_Value{id, now.value});
        was.value = now.value;
        was.has_value = true;
    }
    if (now.kids == was.kids) return;
    // A child that went is told gone right after its removal, before what follows in the
    // turn (the focus moving into the list it left); one that moved elsewhere lives on.
    for (std::size_t i = 0; i < was.kids.size(); ++i)
        if (std::ranges::find(now.kids, was.kids[i]) == now.kids.end()) {
            a11y_say(Said_Children{id, false, int(i), was.kids[i]});
            A11y_Seen kid;
            if (auto it = books.seen.find(was.kids[i]); it != books.seen.end() && !current(was.kids[i], kid))
                tell_gone(books, it);
        }
    for (std::size_t i = 0; i < now.kids.size(); ++i)
        if (std::ranges::find(was.kids, now.kids[i]) == was.kids.end())
            a11y_say(Said_Children{id, true, int(i), now.kids[i]});
    was.kids = std::move(now.kids);
}

}  // namespace

void a11y_kid_ids(Ui& ui, Node n, std::uint64_t id, std::vector<std::uint64_t>& out) {
    A11y_Target at = a11y_target(id);
    if (at.window < 0 || std::size_t(at.window) >= a11y_books().windows.size() || !a11y_window_id(at.window)) return;
    std::vector<Node> kids;
    if (n == no_node)
        a11y_window_kids(ui.tree, kids);
    else
        a11y_kids(ui.tree, n, kids);
    for (Node k : kids)
        if (std::uint64_t kid = a11y_node_id(at.window, k)) out.push_back(kid);
}

void a11y_seen_record(std::uint64_t id, Ui& ui, Node n, const A11y_Seen& said) {
    A11y_Books& books = a11y_books();
    if (books.sweeping || books.seen.size() >= max_seen || books.seen.contains(id)) return;
    A11y_Seen& rec = books.seen[id];
    rec.name = said.name;
    rec.describe = said.describe;
    rec.flags = said.flags;
    rec.value = said.value;
    rec.has_value = said.has_value;
    rec.parent = said.parent;
    a11y_kid_ids(ui, n, id, rec.kids);
    books.seen_order.push_back(id);
}

void a11y_seen_check(std::uint64_t id, bool name_untold) {
    A11y_Books& books = a11y_books();
    auto it = books.seen.find(id);
    A11y_Seen now;
    if (it != books.seen.end() && current(id, now)) compare(id, it->second, now, name_untold);
}

void a11y_told_parent(std::uint64_t id, std::uint64_t parent) {
    A11y_Books& books = a11y_books();
    if (books.told_parent.insert_or_assign(id, parent).second) books.told_order.push_back(id);
    if (books.told_order.size() <= max_told) return;
    books.told_parent.erase(books.told_order.front());
    books.told_order.erase(books.told_order.begin());
}

std::optional<std::uint64_t> a11y_gone_parent(std::uint64_t id) {
    const A11y_Books& books = a11y_books();
    if (auto it = books.seen.find(id); it != books.seen.end()) return it->second.parent;
    if (auto it = books.told_parent.find(id); it != books.told_parent.end()) return it->second;
    return std::nullopt;
}

void a11y_sweep() {
    A11y_Books& books = a11y_books();
    if (books.seen_order.empty()) return;
    books.sweeping = true;
    for (int handled = 0; handled < sweep_share && !books.seen_order.empty();) {
        if (books.sweep_at >= books.seen_order.size()) books.sweep_at = 0;
        std::uint64_t id = books.seen_order[books.sweep_at];
        auto it = books.seen.find(id);
        if (it == books.seen.end()) {
            forget_order_at(books, books.sweep_at);
            continue;
        }
        ++handled;
        if (id == books.focus) {  // the focus is compared in full every turn
            books.sweep_at++;
            continue;
        }
        A11y_Seen now;
        if (!current(id, now)) {
            tell_gone(books, it);
            forget_order_at(books, books.sweep_at);  // the id moved here is looked at next
            continue;
        }
        compare(id, it->second, now);
        books.sweep_at++;
    }
    books.sweeping = false;
}

}  // namespace veska
