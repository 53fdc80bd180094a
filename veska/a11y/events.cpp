#include "veska/a11y/events.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <tuple>

#include "sys/atspi/atspi.hpp"
#include "veska/a11y/seen.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/drag.hpp"
#include "veska/tree/view_states.hpp"
#include "veska/views/selection.hpp"

namespace veska {

namespace {

thread_local std::vector<A11y_Said>* said_log = nullptr;

constexpr std::size_t max_live_regions = 4096;  // followed in one turn
// How long after its focus's text changed a window's new name is taken for that typing's: a
// program retitles its window a turn or so after the edit.
constexpr double typing_retitles_ms = 1000;
constexpr std::string_view object_events = "org.a11y.atspi.Event.Object";

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

struct Focus_Seen {
    std::uint64_t id = 0;
    Ui* ui = nullptr;
    Node node{};
    int window = -1;
};

// The focused widget's active item, when it is an object of its own.
std::uint64_t active_item_of(const Tree& t, int window, const Node_Data& d) {
    Node item = a11y_active_item(t, d);
    if (item == no_node || !a11y_exposed(t, item)) return 0;
    return a11y_node_id(window, item);
}

// An object told of as the focus or the active item has its parent noted: a reader slow to
// take the news may ask of it after it has gone (a result row replaced as the next letter is
// typed), and it then answers where it stood.
void keep_told(std::uint64_t id) {
    A11y_Target at = a11y_target(id);
    const A11y_Books& books = a11y_books();
    if (at.node == no_node || at.window < 0 || std::size_t(at.window) >= books.windows.size() ||
        !books.windows[std::size_t(at.window)].ui)
        return;
    const Node p = a11y_parent_of(books.windows[std::size_t(at.window)].ui->tree, at.node);
    a11y_told_parent(id, p == no_node ? a11y_window_id(at.window) : a11y_node_id(at.window, p));
}

// Compares the kept records of a focus and of the objects above it in its window, outermost
// first.
void check_line(const Focus_Seen& f) {
    std::vector<std::uint64_t> line = {f.id};
    const Tree& t = f.ui->tree;
    for (Node up = a11y_parent_of(t, f.node); up != no_node; up = a11y_parent_of(t, up))
        if (std::uint64_t id = a11y_node_id(f.window, up)) line.push_back(id);
    for (auto it = line.rbegin(); it != line.rend(); ++it) a11y_seen_check(*it);
}

void say_active_item(std::uint64_t id, const Tree& t, std::uint64_t item) {
    Node n = a11y_target(item).node;
    keep_told(item);
    a11y_say(Said_Active_Item{id, item, a11y_index(t, n)});
}

// Caret and selection ends of a text in characters.
void text_marks(const atspi::Text_Info& ti, A11y_Watch& w) {
    w.caret = a11y_chars_before(ti.text, ti.caret);
    w.sel_start = a11y_chars_before(ti.text, ti.sel_start);
    w.sel_end = a11y_chars_before(ti.text, ti.sel_end);
}

void watch_take(const Focus_Seen& f) {
    A11y_Watch& w = a11y_books().watch;
    Tree& t = f.ui->tree;
    const Node_Data& d = *node_get(t, f.node);
    w.flags = a11y_flags(*f.ui, f.node, d);
    w.active_item = active_item_of(t, f.window, d);
    std::tie(w.has_sel_version, w.sel_version) = a11y_selection_version(*f.ui, f.node);
    w.name = d.access.name;
    w.describe = d.access.describe;
    if (a11y_has_value(*f.ui, f.node, d)) {
        w.value = d.access.value;
        w.has_value = true;
    }
    atspi::Text_Info ti;
    if (a11y_obj_text(f.id, ti)) {
        w.text = std::move(ti.text);
        ti.text = w.text;
        w.text_version = a11y_text_version(*f.ui, f.node);
        text_marks(ti, w);
    }
}

// Says the edit that turns `old` into `now`: what was removed, then what was inserted,
// never cutting a character.
void say_edit(std::uint64_t id, std::string_view old, std::string_view now) {
    std::size_t shorter = std::min(old.size(), now.size());
    std::size_t p = 0;
    while (p < shorter && old[p] == now[p]) ++p;
    while (p > 0 && p < old.size() && continuation(old[p])) --p;
    std::size_t s = 0;
    while (s < shorter - p && old[old.size() - 1 - s] == now[now.size() - 1 - s]) ++s;
    while (s > 0 && continuation(old[old.size() - s])) --s;
    int at = a11y_chars_before(old, std::int64_t(p));
    std::size_t old_end = old.size() - s, now_end = now.size() - s;
    int removed = a11y_chars_before(old, std::int64_t(old_end)) - at;
    int inserted = a11y_chars_before(now, std::int64_t(now_end)) - at;
    if (removed >= 1) a11y_say(Said_Text_Edit{id, false, at, removed, std::string(old.substr(p, old_end - p))});
    if (inserted >= 1) a11y_say(Said_Text_Edit{id, true, at, inserted, std::string(now.substr(p, now_end - p))});
}

// Whether the text of the focus, watched since an earlier turn, has changed in this one.
bool focus_text_changed(const Focus_Seen& f) {
    const A11y_Books& books = a11y_books();
    if (std::uint64_t version = a11y_text_version(*f.ui, f.node)) return version != books.watch.text_version;
    atspi::Text_Info ti;
    return a11y_obj_text(f.id, ti) && ti.text != books.watch.text;
}

void watch_diff(const Focus_Seen& f, double now_ms) {
    A11y_Books& books = a11y_books();
    A11y_Watch& w = books.watch;
    Tree& t = f.ui->tree;
    const Node_Data& d = *node_get(t, f.node);
    std::uint32_t flags = a11y_flags(*f.ui, f.node, d);
    if (flags != w.flags) {
        std::uint32_t changed = (flags ^ w.flags) & a11y_reported_flags();
        for (int i = 0; i < a11y_flag_count; ++i)
            if (changed & (std::uint32_t{1} << i)) a11y_say(Said_Flag{f.id, A11y_Flag(i), (flags >> i & 1) != 0});
        w.flags = flags;
    }
    std::uint64_t item = active_item_of(t, f.window, d);
    if (item != w.active_item && item != 0) say_active_item(f.id, t, item);
    w.active_item = item;
    auto [has_sel, sel_version] = a11y_selection_version(*f.ui, f.node);
    if (has_sel != w.has_sel_version || sel_version != w.sel_version) {
        if (has_sel && w.has_sel_version) a11y_say(Said_Selection{f.id});
        w.has_sel_version = has_sel;
        w.sel_version = sel_version;
    }
    // Figures that refresh by themselves change silently while they hold the focus.
    const bool figures = d.has(Node_Flag::Figures);
    if (std::string_view(d.access.name) != w.name) {
        w.name = d.access.name;
        if (!figures) a11y_say(Said_Name{f.id, w.name});
    }
    if (std::string_view(d.access.describe) != w.describe) {
        w.describe = d.access.describe;
        if (!figures) a11y_say(Said_Describe{f.id, w.describe});
    }
    if (a11y_has_value(*f.ui, f.node, d)) {
        double v = d.access.value;
        if (!w.has_value || v != w.value || std::isnan(v)) a11y_say(Said_Value{f.id, v});
        w.value = v;
        w.has_value = true;
    }
    atspi::Text_Info ti;
    if (!a11y_obj_text(f.id, ti)) return;  // the stored text waits for text to come back
    std::uint64_t version = a11y_text_version(*f.ui, f.node);
    bool changed = version != 0 ? version != w.text_version : ti.text != w.text;
    if (changed) {
        say_edit(f.id, w.text, ti.text);
        w.text = ti.text;
        w.text_version = version;
        w.typed_ms = now_ms;
    }
    A11y_Watch now;
    text_marks(ti, now);
    if (now.caret != w.caret) {
        w.caret = now.caret;
        a11y_say(Said_Caret{f.id, w.caret});
    }
    // A collapsed selection that only follows the caret is no change of the selection.
    bool moved = now.sel_start != w.sel_start || now.sel_end != w.sel_end;
    if (moved && (now.sel_start != now.sel_end || w.sel_start != w.sel_end)) a11y_say(Said_Text_Selection{f.id});
    if (moved) {
        w.sel_start = now.sel_start;
        w.sel_end = now.sel_end;
    }
}

// An announcement joins the wait behind the others; one still waiting from the same region
// with the same urgency is what the region showed before, and the newer text takes its place
// (a reader would say the newer one over it), so a region that changes fast keeps one there.
// Past as many as there can be regions, regions made and gone again faster than they are
// said, the oldest waiting goes.
void announce_later(A11y_Books& books, Said_Announce a) {
    std::erase_if(books.live_waiting,
                  [&](const Said_Announce& w) { return w.id == a.id && w.assertive == a.assertive; });
    if (books.live_waiting.size() >= max_live_regions) books.live_waiting.erase(books.live_waiting.begin());
    books.live_waiting.push_back(std::move(a));
}

// The first waiting announcement goes out once the spacing since the last one has passed;
// one whose region is no longer among the turn's regions (sorted) is said by the
// application, which is always there.
void announce_due(A11y_Books& books, std::span<const std::uint64_t> regions, double now_ms) {
    if (books.live_waiting.empty() || now_ms - books.announced_at < a11y_announce_spacing_ms) return;
    Said_Announce a = std::move(books.live_waiting.front());
    books.live_waiting.erase(books.live_waiting.begin());
    if (!std::ranges::binary_search(regions, a.id)) a.id = 0;
    a11y_say(a);
    books.announced_at = now_ms;
}

// Live regions, the nodes whose accessibility record asks for their changes to be heard:
// a region's label is announced when it is new or has changed. What was said is kept as
// a hash of the text for each region present; regions that have gone are dropped in every
// turn, so the books hold no more than the trees' regions and no region is announced twice
// for one text.
void live_pass(double now_ms) {
    A11y_Books& books = a11y_books();
    std::vector<std::uint64_t> present;
    for (std::size_t w = 0; w < books.windows.size(); ++w) {
        Ui* ui = books.windows[w].ui;
        if (!ui) continue;
        Tree& t = ui->tree;
        for (std::uint32_t slot = 1; slot < t.node_count; ++slot) {
            const Node_Data* d = &t.slot(slot);
            if (!d->has(Node_Flag::Alive) || d->access.live == Live::Off) continue;
            if (d->has(Node_Flag::Inert) || d->has(Node_Flag::Hidden)) continue;
            Node n = make_node(slot, d->gen);
            std::uint64_t id = a11y_node_id(int(w), n);
            if (!id || present.size() >= max_live_regions) continue;
            present.push_back(id);
            std::string text = node_label(*ui, n);
            std::uint64_t hash = std::hash<std::string_view>{}(text);
            auto it = books.live_said.find(id);
            if (it != books.live_said.end() && it->second == hash) continue;
            // A region that shows only blanks (a placeholder keeping its line) says nothing.
            if (text.find_first_not_of(" \t\n") != std::string::npos)
                announce_later(books, Said_Announce{id, std::move(text), d->access.live == Live::Assertive});
            books.live_said[id] = hash;
        }
    }
    std::ranges::sort(present);
    std::erase_if(books.live_said, [&](const auto& e) { return !std::ranges::binary_search(present, e.first); });
    announce_due(books, present, now_ms);
}

}  // namespace

std::uint32_t a11y_reported_flags() {
    using F = A11y_Flag;
    return flag_bit(F::Busy) | flag_bit(F::Checked) | flag_bit(F::Collapsed) | flag_bit(F::Enabled) |
           flag_bit(F::Expanded) | flag_bit(F::Indeterminate) | flag_bit(F::Invalid_Entry) | flag_bit(F::Pressed) |
           flag_bit(F::Read_Only) | flag_bit(F::Required) | flag_bit(F::Selected) | flag_bit(F::Sensitive);
}

void a11y_listen(std::vector<A11y_Said>* log) {
    said_log = log;
}

int a11y_chars_before(std::string_view text, std::int64_t off) {
    if (off < 0) return -1;
    std::size_t end = std::min<std::size_t>(std::size_t(off), text.size());
    int n = 0;
    for (std::size_t i = 0; i < end; ++i) n += !continuation(text[i]);
    return n;
}

std::uint64_t a11y_text_version(Ui& ui, Node n) {
    if (const Text_Area_State* a = area_state(ui.tree, n); a && a->doc) return a->doc->version + 1;
    return 0;
}

std::pair<bool, std::uint64_t> a11y_selection_version(Ui& ui, Node n) {
    if (const Icon_View_State* v = ui.tree.icon_views.find(n); v && v->sel) return {true, v->sel->version};
    if (const Table_State* v = ui.tree.tables.find(n); v && v->sel) return {true, v->sel->version};
    return {false, 0};
}

void a11y_say(const A11y_Said& said) {
    if (said_log) said_log->push_back(said);
    const atspi::Bridge* b = a11y_books().bridge;
    if (!b) return;
    std::string unique = b->conn ? b->conn->unique_name : std::string();
    auto ref = [&](std::uint64_t child) {
        return dbus::Value(dbus::Struct{{dbus::Value(unique), dbus::object_path(atspi::path_of(child))}});
    };
    const dbus::Value zero = std::int32_t{0};
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, Said_Focus>) {
                atspi::event(*b, s.id, object_events, "StateChanged", "focused", 1, 0, zero);
                atspi::event(*b, s.id, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, zero);
            } else if constexpr (std::is_same_v<T, Said_Flag>) {
                atspi::event(*b, s.id, object_events, "StateChanged", a11y_flag_name(s.flag), s.on ? 1 : 0, 0, zero);
            } else if constexpr (std::is_same_v<T, Said_Window>) {
                atspi::event(*b, s.id, "org.a11y.atspi.Event.Window", s.active ? "Activate" : "Deactivate", "", 0, 0,
                             dbus::Value(s.title));
            } else if constexpr (std::is_same_v<T, Said_Name>) {
                atspi::event(*b, s.id, object_events, "PropertyChange", "accessible-name", 0, 0, dbus::Value(s.name));
            } else if constexpr (std::is_same_v<T, Said_Describe>) {
                atspi::event(*b, s.id, object_events, "PropertyChange", "accessible-description", 0, 0,
                             dbus::Value(s.describe));
            } else if constexpr (std::is_same_v<T, Said_Value>) {
                atspi::event(*b, s.id, object_events, "PropertyChange", "accessible-value", 0, 0, dbus::Value(s.value));
            } else if constexpr (std::is_same_v<T, Said_Caret>) {
                atspi::event(*b, s.id, object_events, "TextCaretMoved", "", s.at, 0, zero);
            } else if constexpr (std::is_same_v<T, Said_Text_Edit>) {
                atspi::event(*b, s.id, object_events, "TextChanged", s.inserted ? "insert" : "delete", s.at, s.count,
                             dbus::Value(s.text));
            } else if constexpr (std::is_same_v<T, Said_Text_Selection>) {
                atspi::event(*b, s.id, object_events, "TextSelectionChanged", "", 0, 0, zero);
            } else if constexpr (std::is_same_v<T, Said_Active_Item>) {
                atspi::event(*b, s.id, object_events, "ActiveDescendantChanged", "", s.index, 0, ref(s.child));
            } else if constexpr (std::is_same_v<T, Said_Selection>) {
                atspi::event(*b, s.id, object_events, "SelectionChanged", "", 0, 0, zero);
            } else if constexpr (std::is_same_v<T, Said_Children>) {
                atspi::event(*b, s.id, object_events, "ChildrenChanged", s.added ? "add" : "remove", s.index, 0,
                             ref(s.child));
            } else if constexpr (std::is_same_v<T, Said_Announce>) {
                atspi::event(*b, s.id, object_events, "Announcement", "", s.assertive ? 2 : 1, 0, dbus::Value(s.text));
            }
        },
        said);
}

double a11y_announce_due() {
    const A11y_Books& books = a11y_books();
    if (!books.live || books.live_waiting.empty()) return -1;
    return std::max(books.announced_at + a11y_announce_spacing_ms, 0.0);
}

void a11y_events(double now_ms) {
    A11y_Books& books = a11y_books();
    if (!books.live) return;
    std::uint64_t active = 0;
    Focus_Seen f;
    for (std::size_t i = 0; i < books.windows.size(); ++i) {
        const A11y_Window& w = books.windows[i];
        if (!w.ui || !w.active || i >= 255) continue;
        active = a11y_window_id(int(i));
        Tree& t = w.ui->tree;
        Node held = a11y_focus_of(t);
        if (held == no_node || !a11y_exposed(t, held)) continue;
        if (std::uint64_t id = a11y_node_id(int(i), held)) f = {id, w.ui, held, int(i)};
    }
    if (books.bridge)
        atspi::debugf(*books.bridge, "look: windows={} active={} focus={} (node {} in window {})", books.windows.size(),
                      active, f.id, std::uint64_t(f.node), f.window);
    const A11y_Window* shown = active ? &books.windows[std::size_t(a11y_target(active).window)] : nullptr;
    bool told_anew = false;  // the active window was told as one come up: its focus is told after it
    if (active != books.active_window) {
        if (books.active_window) a11y_say(Said_Window{books.active_window, false, {}});
        if (active) a11y_say(Said_Window{active, true, shown->title});
        books.active_window = active;
    } else if (active && shown->place != books.active_place) {
        // The active window shows another place (a folder opened in a file manager's window):
        // it is told anew, as a window that has just come up. A reader says a window's new
        // name only when nothing moved its focus first (Orca takes a focus before a name
        // change it already holds, and then has the name as it stands), and the focus often
        // moves as the place fills in; a window coming up it says before any focus.
        a11y_say(Said_Flag{active, A11y_Flag::Active, false});
        a11y_say(Said_Window{active, true, shown->title});
        told_anew = true;
    }
    books.active_place = shown ? shown->place : std::string();
    // The active window's name (which can say the folder or document shown) is told before
    // the focus that moved with it: a reader takes the window's name as it is at the focus.
    // One that changes as the focus's text is typed into (a document's mark of changes, a
    // count) is the typing's own news: a reader would say the title between the letters (Orca
    // says an active window's new name unless it still holds the old one). A reader asking
    // reads the new name.
    if (active) {
        const auto kept = books.seen.find(active);
        const bool renamed = kept != books.seen.end() && kept->second.name != shown->title;
        const bool typing = f.id && f.id == books.focus &&
                            ((books.watch.typed_ms >= 0 && now_ms - books.watch.typed_ms <= typing_retitles_ms) ||
                             (renamed && focus_text_changed(f)));
        a11y_seen_check(active, !told_anew && typing);
    }
    // In a window told anew the focus is told again even on the object that held it (the first
    // row of a folder opened where the folder's row was): a reader takes it as the new place's.
    if (f.id != books.focus || (told_anew && f.id)) {
        // What changed of the new focus and of the objects it stands in (a list whose rows were
        // rebuilt under it) is told first: a reader reads them at the focus, from what it holds.
        if (f.id) check_line(f);
        if (books.focus && books.focus != f.id) a11y_say(Said_Flag{books.focus, A11y_Flag::Focused, false});
        books.watch = {};
        books.focus = f.id;
        if (f.id) {
            keep_told(f.id);
            a11y_say(Said_Focus{f.id});
            watch_take(f);
            if (books.watch.active_item) say_active_item(f.id, f.ui->tree, books.watch.active_item);
        }
    } else if (f.id) {
        a11y_seen_check(f.id);  // its children; the watch tells the rest, and the sweep passes it by
        watch_diff(f, now_ms);
    }
    live_pass(now_ms);
    a11y_sweep();
}

}  // namespace veska
