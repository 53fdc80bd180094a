// The input half of a Ui: its making, what disposal of a node ends in it, and the
// pointer registrations widgets make while they are built.
#include "veska/input/input.hpp"

#include <algorithm>
#include <utility>
#include <format>

#include "veska/tree/node_pool.hpp"
#include "veska/tree/scroll_key.hpp"

namespace veska {

namespace {

// Ends what a dying node holds in the input half, children before parents: hover is
// told false, an engaged track its last state, key holds their releases.
void input_forget(Ui& ui, Node n, void*) {
    // `input_of` makes the Input_State before it registers this hook, so the pointer is set
    // whenever this runs.
    Input_State& in = *ui.input;
    // Must stay ahead of the loop below: `modal` and `modal_return` still hold their values while
    // the focus is being restored.
    if (const Node_Data* d = node_get(ui.tree, n); d && d->parent == ui.tree.overlay) focus_overlay_dropped(ui, n);
    if (auto it = std::ranges::find(in.hovered, n); it != in.hovered.end()) {
        in.hovered.erase(it);
        // Sent only for a node that was in `hovered`, so a handler gets this false only after the
        // pointer was over its node.
        if (const Handler<bool>* h = in.hover_handlers.find(n)) handler_send(ui, *h, false, n);
    }
    if (Track* tr = in.tracks.find(n); tr && (tr->inside || tr->held)) {
        // A copy, since `tr` points into the entry erased below. Position and size stay as last
        // seen; only the flags and the buttons are reset.
        Pointer_At last = tr->last;
        last.inside = last.held = false;
        last.buttons = {};
        Handler<Pointer_At> h = tr->handler;
        // Erasing also drops a pending state, so `deliver_tracks_and_samples` cannot send an older
        // one after this final one.
        in.tracks.erase(n);
        handler_send(ui, h, last, n);
    }
    key_holds_forget(ui, n);
    // Each of these slots may name the dying node; one left behind would go on steering presses,
    // focus or tooltips toward a node that is gone.
    for (Node* p : {&in.hot, &in.pressed, &in.scrollbar_held, &in.slider_held, &in.middle_pressed, &in.area_pressed,
                    &in.pointer_scope, &in.tip_over, &in.modal, &in.keyboard_popup,
                    &in.focus_into, &in.focus_asked, &in.type_ahead_node})
        if (*p == n) *p = no_node;
    if (in.modal_return == n) in.modal_return = no_node;
    if (in.term_pending.node == n) in.term_pending = {};
    if (in.ime.node == n) ime_clear(ui);
}

bool has_handler(const Handler<Scroll>& h) { return !h.empty(); }

}  // namespace

Input_State::Input_State(Tree& t)
    : click_msgs(t, Map_Phase::Forget),
      context_msgs(t, Map_Phase::Forget),
      double_click_msgs(t, Map_Phase::Forget),
      middle_click_msgs(t, Map_Phase::Forget),
      click_pairs(t, Map_Phase::Forget),
      scroll_uses(t, Map_Phase::Forget),
      hover_handlers(t, Map_Phase::Forget),
      on_change_bool(t, Map_Phase::Forget),
      on_change_int(t, Map_Phase::Forget),
      on_change_f32(t, Map_Phase::Forget),
      zoom_handlers(t, Map_Phase::Forget),
      focus_tracks(t, Map_Phase::Forget),
      tracks(t, Map_Phase::Forget),
      pointer_areas(t, Map_Phase::Forget),
      sample_collectors(t, Map_Phase::Forget),
      key_holds(t, Map_Phase::Forget),
      key_handlers(t, Map_Phase::Forget),
      term_keys(t, Map_Phase::Forget),
      choice_of(t, Map_Phase::Forget),
      select_of(t, Map_Phase::Forget),
      close_owner_of(t, Map_Phase::Forget),
      choices(t, Map_Phase::Forget),
      opens(t, Map_Phase::Forget),
      click_parts(t, Map_Phase::Forget),
      dismiss_rules(t, Map_Phase::Forget),
      submenus(t, Map_Phase::Forget),
      drag(t),
      row_refs(t, Map_Phase::Forget),
      paste_other_handlers(t, Map_Phase::Forget),
      lead_rows(tree_allocator(t)),
      menu_leads(t, Map_Phase::Forget),
      menu_buttons(t, Map_Phase::Forget),
      hovered(tree_allocator(t)),
      shortcuts(tree_allocator(t)),
      tab_after(tree_allocator(t)),
      ime(tree_allocator(t)) {
    node_map_churns(row_refs);
}

// Defined where Input_State is a complete type, which delete needs in order to run its destructor.
void Input_Free::operator()(Input_State* p) const { delete p; }

Input_State& input_of(Ui& ui) {
    if (!ui.input) {
        // The state has to exist before the hook is pushed, because `input_forget` dereferences it
        // unchecked. Both happen once, on the first call.
        ui.input.reset(new Input_State(ui.tree));
        ui.input->hooks.scroll_key = scroll_key;
        ui.forget_hooks.push_back({input_forget, nullptr});
    }
    return *ui.input;
}

// Never creates the state: null means nothing has asked for the input half yet.
const Input_State* input_find(const Ui& ui) { return ui.input.get(); }

void view_dirty(Ui& ui, std::source_location at) {
    Input_State& in = input_of(ui);
    if (in.view_dirty) return;
    in.view_dirty = true;
    in.view_dirty_at = at;
}

void queue_msg(Ui& ui, const Msg_Box& m) {
    if (m.empty()) return;
    try {
        ui.msgs.push_back(m);
    } catch (const std::bad_alloc&) {
        // dropped: the queue could not grow
    }
}

// ---- registrations ----

void clickable(Ui& ui, Node n, const Clickable_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Node_Data* d = node_get(t, n);
    if (!d) return;
    // Every build calls this again, so each option below is either stored or erased. An answer
    // given in the last build and left out of this one does not linger.
    Input_State& in = input_of(ui);
    // Set ahead of the test for an empty on_click, so the flag follows the option even on a node
    // that stops being clickable.
    d->put(Node_Flag::Keys_Only_Focus, !o.focus_on_click);
    if (o.on_click.empty()) {
        std::string given;
        int count = 0;
        auto name = [&](bool on, std::string_view what) {
            if (!on) return;
            // Tests the count before raising it, so the first name gets no joiner: on_double_click
            // with on_scroll gives "on_double_click and on_scroll" and a count of 2, which picks
            // "they were".
            if (count++) given += " and ";
            given += what;
        };
        name(!o.on_double_click.empty(), "on_double_click");
        name(!o.on_context.empty(), "on_context");
        name(has_handler(o.on_scroll), "on_scroll");
        if (count)
            diag(t, loc,
                 std::format("clickable was given {} but no on_click, so {} dropped: a clickable's other answers hang "
                             "off its click. Pass an on_click (a message the app ignores will do), or put them on a "
                             "pointer_area.",
                             given, count == 1 ? "it was" : "they were"));
        // The erase succeeds only for a node that was clickable until now. The undo therefore runs
        // once, and a plain node keeps what `context_area` or `pointer_area` stored for it in the
        // same maps.
        if (in.click_msgs.erase(n)) {
            in.context_msgs.erase(n);
            in.scroll_uses.erase(n);
            in.double_click_msgs.erase(n);
            in.click_pairs.erase(n);
            d->clear(Node_Flag::Focusable);
            // Only the role this function hands out is taken back; a custom node's own role, a
            // toggle button's or a radio button's stays.
            if (d->access.role == Role::Button) d->access.role = Role::None;
            mark_paint_dirty(t, n);
            mark_layout_dirty(t, n);
        }
        return;
    }
    // A tag of 0 means none was given and leaves the node's present tag alone.
    if (o.tag != 0) d->tag = o.tag;
    in.click_msgs[n] = o.on_click;
    if (o.on_context.empty())
        in.context_msgs.erase(n);
    else
        in.context_msgs[n] = o.on_context;
    // The remembered first click goes with the message, so it cannot pair with a click made after
    // a later build brings the message back.
    if (o.on_double_click.empty()) {
        in.double_click_msgs.erase(n);
        in.click_pairs.erase(n);
    } else {
        in.double_click_msgs[n] = o.on_double_click;
    }
    // Only `handler` is replaced: `carry` keeps the wheel travel short of a whole step from one
    // build to the next. Without a handler the whole entry goes, including one a `pointer_area` on
    // this node put there.
    if (has_handler(o.on_scroll))
        in.scroll_uses[n].handler = o.on_scroll;
    else
        in.scroll_uses.erase(n);
    // A custom node's own role stays, and so does a toggle button's or a radio button's: each
    // is a button too.
    bool keeps_role = (d->custom() && d->access.role != Role::None && d->access.role != Role::Group) ||
                      d->access.role == Role::Toggle_Button || d->access.role == Role::Radio;
    // False for a node already set up by an earlier build, so building an unchanged button again
    // costs no repaint and no new layout.
    if (!(d->has(Node_Flag::Focusable) && (keeps_role || d->access.role == Role::Button))) {
        d->set(Node_Flag::Focusable);
        if (!keeps_role) d->access.role = Role::Button;
        mark_paint_dirty(t, n);
        mark_layout_dirty(t, n);
    }
    if (!o.label.empty()) set_name(t, n, o.label);
}

namespace {

// Stores a handler or message, or forgets the entry when it is empty.
template <class V>
void store_or_erase(Ui& ui, Node n, Node_Map<V>& map, const V& h) {
    if (!node_live(ui.tree, n)) return;
    if (h.empty())
        map.erase(n);
    else
        map[n] = h;
}

}  // namespace

void hoverable(Ui& ui, Node n, const Handler<bool>& h) { store_or_erase(ui, n, input_of(ui).hover_handlers, h); }
void zoom_register(Ui& ui, Node n, const Handler<float>& h) { store_or_erase(ui, n, input_of(ui).zoom_handlers, h); }
void focus_track(Ui& ui, Node n, const Handler<Focus_At>& h) { store_or_erase(ui, n, input_of(ui).focus_tracks, h); }
void change_bool(Ui& ui, Node n, const Handler<bool>& h) { store_or_erase(ui, n, input_of(ui).on_change_bool, h); }
void change_int(Ui& ui, Node n, const Handler<std::int64_t>& h) {
    store_or_erase(ui, n, input_of(ui).on_change_int, h);
}
void change_f32(Ui& ui, Node n, const Handler<float>& h) { store_or_erase(ui, n, input_of(ui).on_change_f32, h); }

void capture_chords(Ui& ui, const Handler<Chord>& on_chord) {
    Input_State& in = input_of(ui);
    // Both flags follow the handler: an empty one ends the capture and lets the desktop have its
    // shortcuts back.
    in.chord_capture = !on_chord.empty();
    in.inhibit_shortcuts = in.chord_capture;
    in.on_chord = on_chord;
}

void keep_awake(Ui& ui) { input_of(ui).keep_awake = true; }

void term_keys(Ui& ui, Node n, const Handler<Term_Key>& on_key) {
    store_or_erase(ui, n, input_of(ui).term_keys, on_key);
}

// Shares its map with the on_context of `clickable`, which erases the entry when it has none. On a
// node given both, the later call of the build decides.
void context_area(Ui& ui, Node n, const Msg_Box& m) { store_or_erase(ui, n, input_of(ui).context_msgs, m); }
void middle_click(Ui& ui, Node n, const Msg_Box& m) { store_or_erase(ui, n, input_of(ui).middle_click_msgs, m); }

void menu_leads_settle(Ui& ui) {
    // Reads `ui.input` directly, so a Ui that never used input does not get an input half just for
    // this.
    if (!ui.input || ui.input->lead_rows.empty()) return;
    Input_State& in = *ui.input;
    Tree& t = ui.tree;
    // Whether a row of each menu shows a lead now; menus are few, a list serves.
    std::vector<std::pair<Node, bool>> now;
    // The reference points into `now` and a later call may grow that vector, so use it before
    // asking for another menu.
    auto now_of = [&](Node menu) -> bool& {
        for (auto& [m, v] : now)
            if (m == menu) return v;
        return now.emplace_back(menu, false).second;
    };
    // All rows are read before any slot changes, since a lead in a menu's last row also moves the
    // labels of its first.
    for (const Lead_Row& r : in.lead_rows) {
        bool& v = now_of(r.menu);
        v = v || r.shows;
    }
    for (const Lead_Row& r : in.lead_rows) {
        if (r.shows) continue;
        bool leads = now_of(r.menu);
        const bool* before = in.menu_leads.find(r.menu);
        Node_Data* d = node_get(t, r.slot);
        // A menu with no entry counts as having had no lead. Example: three new rows, only the
        // second with a lead of width 20: the first and third get left padding 20. If the next
        // build is alike, before and now are both true and nothing is touched; if the lead goes,
        // all three get 0.
        if (leads == (before && *before) || !d) continue;
        Layout_Props l = d->layout;
        l.padding[3] = leads ? r.width : 0;
        set_layout(t, r.slot, l);
    }
    // Stored only after the loop above, so that every row of a menu is compared with the same
    // earlier value.
    for (auto& [m, v] : now) in.menu_leads[m] = v;
    in.lead_rows.clear();
}

void pointer_track(Ui& ui, Node n, const Handler<Pointer_At>& h, Buttons buttons) {
    if (!node_live(ui.tree, n)) return;
    Input_State& in = input_of(ui);
    if (h.empty()) {
        in.tracks.erase(n);
        return;
    }
    // An existing entry keeps `inside`, `held`, `pending` and `last`, so a drag goes on unbroken
    // when its node is built again under it.
    Track& tr = in.tracks[n];
    tr.handler = h;
    tr.buttons = buttons;
}

void pointer_area(Ui& ui, Node n, const Pointer_Area_Options& o) {
    if (!node_live(ui.tree, n)) return;
    Input_State& in = input_of(ui);
    Pointer_Area rec;
    if (const Pointer_Area* old = in.pointer_areas.find(n)) {
        // The record is made anew, but the last press is carried over: a build between the two
        // presses of a double click must not part them.
        rec.last_press_ms = old->last_press_ms;
        rec.last_press_pos = old->last_press_pos;
        // Removes the scroll handler only if an area stored it; one that came from `clickable`
        // stays.
        if (!has_handler(o.on_scroll) && old->owns_scroll) in.scroll_uses.erase(n);
    }
    if (has_handler(o.on_scroll)) {
        in.scroll_uses[n].handler = o.on_scroll;
        rec.owns_scroll = true;
    }
    // An area with none of these has nothing to answer and is dropped. One that only scrolls is
    // kept, because `owns_scroll` has to be known at the next build.
    if (o.cursor_image || o.cursor != Cursor::Default || !o.on_double_click.empty() || has_handler(o.on_scroll)) {
        rec.on_double_click = o.on_double_click;
        rec.cursor = o.cursor_image ? Cursor::Picture : o.cursor;
        // Kept as a bare pointer, so the image must outlive this registration.
        rec.cursor_image = o.cursor_image;
        rec.hotspot = o.hotspot;
        in.pointer_areas[n] = std::move(rec);
    } else {
        in.pointer_areas.erase(n);
        if (in.area_pressed == n) in.area_pressed = no_node;
    }
}

void pointer_area_press(Ui& ui, Vec2 pos) {
    Input_State& in = input_of(ui);
    if (in.pointer_areas.empty()) return;
    Tree& t = ui.tree;
    Node area{};
    // Climbs from the node under the pointer to the nearest area. If it passes the root, `area`
    // stays empty and the lookup below finds nothing.
    for (Node up = hit_test(ui, pos); const Node_Data* d = node_get(t, up); up = d->parent) {
        if (up == in.hot) return;  // an interactive node above takes the press
        if (in.pointer_areas.contains(up)) {
            area = up;
            break;
        }
    }
    Pointer_Area* rec = in.pointer_areas.find(area);
    if (!rec || node_has(t, area, Node_Flag::Disabled)) return;
    in.area_pressed = area;
    double at = in.event_ms;
    // A `last_press_ms` of 0 means no first press is waiting. Example: presses at 1000 and 1300 ms
    // in one spot send the message and reset it to 0; one at 1500 then counts as a first press,
    // and one at 1700 completes a new pair. A gap of exactly 400 ms still counts.
    if (!rec->on_double_click.empty() && rec->last_press_ms > 0 && at >= rec->last_press_ms &&
        at - rec->last_press_ms <= 400 && std::abs(pos.x - rec->last_press_pos.x) <= 4 &&
        std::abs(pos.y - rec->last_press_pos.y) <= 4) {
        queue_msg(ui, rec->on_double_click);
        rec->last_press_ms = 0;  // a third press starts a new pair
    } else {
        rec->last_press_ms = at;
        rec->last_press_pos = pos;
    }
}

Node pointer_area_shaping(Ui& ui) {
    Input_State& in = input_of(ui);
    if (in.pointer_areas.empty()) return no_node;
    // The pressed area keeps its cursor even when the pointer has moved off it.
    if (const Pointer_Area* p = in.pointer_areas.find(in.area_pressed); p && p->cursor != Cursor::Default)
        return in.area_pressed;
    // Unlike `pointer_area_press`, this climbs past an area with the default cursor, so one
    // further out can still shape the pointer. It stops at the hot node, whose own cursor then
    // holds.
    for (Node up = hit_test(ui, in.pointer_pos); const Node_Data* d = node_get(ui.tree, up); up = d->parent) {
        if (up == in.hot) break;
        if (const Pointer_Area* p = in.pointer_areas.find(up); p && p->cursor != Cursor::Default) return up;
    }
    return no_node;
}

Cursor_Choice pointer_area_cursor(Ui& ui) {
    Node n = pointer_area_shaping(ui);
    const Pointer_Area* p = input_of(ui).pointer_areas.find(n);
    if (!p) return {};
    return {p->cursor, true};
}

void pointer_samples(Ui& ui, Node n, const Handler<Pointer_Samples>& h, bool hover) {
    if (!node_live(ui.tree, n)) return;
    Input_State& in = input_of(ui);
    if (h.empty()) {
        samples_forget(ui, n);
        return;
    }
    // A collector can only be made with an allocator, hence try_emplace. One that exists keeps its
    // `held` and the samples not yet delivered.
    auto [it, made] = in.sample_collectors.items.try_emplace(n, tree_allocator(ui.tree));
    it->second.handler = h;
    it->second.hover = hover;
}

void pointer_sample(Ui& ui, const Pointer_Sample& s, Vec2 pos) {
    Input_State& in = input_of(ui);
    if (in.sample_collectors.empty()) return;
    Tree& t = ui.tree;
    Node h = hit_test(ui, pos);
    for (auto& [n, c] : in.sample_collectors) {
        const Node_Data* d = node_get(t, n);
        if (!d) continue;
        bool over = false;
        // The pointer is over n when the node hit is n itself or lies anywhere inside it.
        for (Node up = h; const Node_Data* u = node_get(t, up); up = u->parent)
            if (up == n) {
                over = true;
                break;
            }
        bool record = false;
        if (over && s.kind == Sample_Kind::Press) {
            c.held = true;
            record = true;
        } else {
            // A held collector records everything, even outside its node. Otherwise only a hover
            // collector under the pointer does, and with a button down just Enter and Leave, so a
            // drag begun elsewhere leaves no moves in it.
            record = c.held || (c.hover && over &&
                                (s.buttons.empty() || s.kind == Sample_Kind::Enter || s.kind == Sample_Kind::Leave));
        }
        if (record) {
            Pointer_Sample r = s;
            // Relative to the node's corner: a pointer at (130, 80) over a node at (100, 50) is
            // recorded as (30, 30).
            r.pos = {pos.x - d->abs.x, pos.y - d->abs.y};
            c.collecting.push_back(r);
        }
        // Comes after the recording so that the release itself is included. With two buttons down,
        // letting one go keeps the collector held until the other is up.
        if (s.kind == Sample_Kind::Release && s.buttons.empty()) c.held = false;
    }
}

void samples_forget(Ui& ui, Node n) { input_of(ui).sample_collectors.erase(n); }

void key_hold(Ui& ui, Node n, std::span<const Key> keys, const Handler<Key_Hold>& h) {
    if (!node_live(ui.tree, n)) return;
    Input_State& in = input_of(ui);
    if (h.empty() || keys.empty()) {
        // Goes through the function that sends releases, so withdrawing the registration also ends
        // the keys still down.
        key_holds_forget(ui, n);
        return;
    }
    // An existing watch keeps its `down` list, so a key held across a build still gets its
    // release.
    auto [it, made] = in.key_holds.items.try_emplace(n, tree_allocator(ui.tree));
    it->second.keys.assign(keys.begin(), keys.end());
    it->second.handler = h;
}

void key_holds_forget(Ui& ui, Node n) {
    Input_State& in = input_of(ui);
    Key_Hold_Watch* w = in.key_holds.find(n);
    if (!w) return;
    // Keys and handler are taken out first because the erase destroys what `w` points at; the
    // releases then go to the old handler.
    std::pmr::vector<Key> down = std::move(w->down);
    Handler<Key_Hold> h = w->handler;
    in.key_holds.erase(n);
    for (Key k : down) handler_send(ui, h, Key_Hold{k, false}, n);
}

void key_handler(Ui& ui, Node n, std::span<const Key> keys, const Handler<Chord>& h) {
    if (!node_live(ui.tree, n)) return;
    Input_State& in = input_of(ui);
    if (h.empty() || keys.empty()) {
        in.key_handlers.erase(n);
        return;
    }
    auto [it, made] = in.key_handlers.items.try_emplace(n, tree_allocator(ui.tree));
    it->second.keys.assign(keys.begin(), keys.end());
    it->second.handler = h;
}

void deliver_tracks_and_samples(Ui& ui) {
    Input_State& in = input_of(ui);
    Tree& t = ui.tree;
    for (auto& [n, c] : in.sample_collectors) {
        if (c.collecting.empty()) continue;
        // The handler's value is a span over `delivered`, which holds only until this collector's
        // next delivery. The swap leaves `collecting` the older buffer, whose capacity is used
        // again.
        std::swap(c.collecting, c.delivered);
        c.collecting.clear();
        const Node_Data* d = node_get(t, n);
        Vec2 size = d ? Vec2{d->abs.w, d->abs.h} : Vec2{};
        handler_send(ui, c.handler, Pointer_Samples{c.delivered, size}, n);
    }
    for (auto& [n, tr] : in.tracks) {
        if (!tr.pending) continue;
        // Only `last` is sent, so several moves within one batch of events reach the handler as
        // one.
        tr.pending = false;
        handler_send(ui, tr.handler, tr.last, n);
    }
    // The node the focus left and the one it came to, once for each move.
    if (t.focus != in.focus_told) {
        // Only the two ends of a batch count: focus going from A through B to C tells A and C but
        // not B, and going back to A tells no one.
        const Node was = std::exchange(in.focus_told, t.focus);
        if (const Handler<Focus_At>* h = in.focus_tracks.find(was)) handler_send(ui, *h, Focus_At{false, false}, was);
        if (const Handler<Focus_At>* h = in.focus_tracks.find(t.focus))
            handler_send(ui, *h, Focus_At{true, t.focus_visible}, t.focus);
    }
}

}  // namespace veska
