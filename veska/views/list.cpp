#include "veska/views/list.hpp"

#include <algorithm>
#include <cmath>

#include "veska/tree/containers.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/scroll.hpp"

namespace veska {

namespace {

std::int64_t rows_of(const List_State& s) {
    return std::max<std::int64_t>(s.count, 0);
}

float finite_or_zero(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

float offset_y(const Tree& t, Node n) {
    const Scroll_State* ss = t.scrolls.find(n);
    return ss ? finite_or_zero(ss->offset.y) : 0.0f;
}

// The laid-out height of the list's viewport, or the surface's before the first layout.
float viewport_h(const Tree& t, Node n) {
    float h = 0;
    if (const Node_Data* d = node_get(t, n)) h = d->rect.h - d->layout.padding[0] - d->layout.padding[2];
    if (!(h > 0)) h = t.viewport.y;
    return std::max(h, 1.0f);
}

// The first row whose key is `key`, or -1.
std::int64_t row_of_key(const List_State& s, std::uint64_t key) {
    if (key == 0) return -1;
    std::int64_t count = rows_of(s);
    if (!s.key_of) return key <= static_cast<std::uint64_t>(count) ? static_cast<std::int64_t>(key - 1) : -1;
    for (std::int64_t i = 0; i < count; ++i)
        if (s.key_of(s.key_user, i) == key) return i;
    return -1;
}

// The spacer above or below the rows: a box of that height, hidden when it is empty.
void spacer(Ui& ui, std::uint64_t key, float h, std::source_location loc) {
    Tree& t = ui.tree;
    Node n = reconcile_child(ui, Kind_Tag::Box, key, loc, key == list_head_key ? "list_head" : "list_tail").n;
    const Node_Data* d = node_get(t, n);
    if (!d) return;
    Layout_Props lp = d->layout;
    lp.height = std::max(h, 0.0f);
    set_layout(t, n, lp);
    set_hidden(t, n, !(h > 0));
}

// A pending reveal: scroll towards its row, count the try, drop it when done or overridden.
void list_reveal_step(Ui& ui, Node n, List_State& s, bool fresh) {
    Tree& t = ui.tree;
    if (s.reveal_key == 0) return;
    Scroll_State* ss = t.scrolls.find(n);
    if (!fresh && ss && std::abs(finite_or_zero(ss->offset.y) - s.scrolled_to) > 0.01f) {
        s.reveal_key = 0;  // the user scrolled
        return;
    }
    std::int64_t count = rows_of(s);
    if (count > 0 && s.reveal_key == list_key(s, count - 1)) {
        s.was_at_end = s.at_end = true;
        list_keep_place(ui, n, s, true);
    } else if (std::int64_t row = row_of_key(s, s.reveal_key); row >= 0 && ss && ss->viewport.y > 0) {
        float f = fresh ? std::clamp(s.reveal_place, 0.0f, 1.0f) : 0.33f;
        ss->content.y = std::max(ss->content.y, list_total(s));
        float y = std::max(list_top(s, row) - f * ss->viewport.y, 0.0f);
        scroll_to(ui, n, {ss->offset.x, y});
        s.scrolled_to = finite_or_zero(ss->offset.y);
        s.at_end = false;
    }
    if (++s.reveal_tries >= 12) s.reveal_key = 0;
}

// Takes the first reveal request meant for a row of this list.
void list_take_reveal(Ui& ui, Node n, List_State& s) {
    bool grid = ui.grid_depth > 0;
    for (const Reveal_Ask& a : ui.reveal_asks) {
        if (a.by_index || a.for_grid != grid || row_of_key(s, a.key) < 0) continue;
        Reveal_Taken r = reveal_taken(ui, a.key, false);
        if (!r.taken) return;
        s.reveal_key = r.ask.key;
        s.reveal_place = r.ask.at == Reveal_At::Top ? 0.0f : r.ask.at == Reveal_At::Center ? 0.5f : 0.33f;
        s.reveal_tries = 0;
        list_reveal_step(ui, n, s, true);
        return;
    }
    list_reveal_step(ui, n, s, false);
}

}  // namespace

bool list_variable(const List_State& s) {
    return s.estimated > 0 || s.height_of != nullptr;
}

std::uint64_t list_key(const List_State& s, std::int64_t index) {
    return s.key_of ? s.key_of(s.key_user, index) : static_cast<std::uint64_t>(index + 1);
}

float list_row_height(const List_State& s, std::int64_t index) {
    if (s.height_of) {
        float h = s.height_of(s.key_user, index);
        return h > 0 && std::isfinite(h) ? h : 0.0f;
    }
    if (!list_variable(s)) return std::max(s.row_height, 1.0f);
    if (auto it = s.measured.find(list_key(s, index)); it != s.measured.end()) return it->second;
    return s.estimated;
}

void list_tops(List_State& s) {
    std::int64_t count = rows_of(s);
    if (s.tops_ok && s.tops.size() == static_cast<std::size_t>(count) + 1) return;
    s.tops.assign(static_cast<std::size_t>(count) + 1, 0.0f);
    double y = 0;  // summed wide so that long lists do not drift
    for (std::int64_t i = 0; i < count; ++i) {
        s.tops[static_cast<std::size_t>(i)] = static_cast<float>(y);
        y += list_row_height(s, i);
        if (i + 1 < count) y += s.gap;
    }
    s.tops[static_cast<std::size_t>(count)] = static_cast<float>(std::max(y, 0.0));
    s.tops_ok = true;
}

std::int64_t list_row_at(const List_State& s, float y) {
    std::int64_t count = rows_of(s);
    if (std::isnan(y)) y = 0;
    std::int64_t r;
    if (list_variable(s)) {
        if (s.tops.size() != static_cast<std::size_t>(count) + 1)
            r = y >= 0 ? count : 0;
        else
            r = std::upper_bound(s.tops.begin() + 1, s.tops.end(), y) - (s.tops.begin() + 1);
    } else {
        double q = std::trunc(static_cast<double>(y) / std::max(s.pitch, 1.0f));
        r = q <= 0 ? 0 : q >= static_cast<double>(count) ? count : static_cast<std::int64_t>(q);
    }
    return std::clamp<std::int64_t>(r, 0, count);
}

float list_top(const List_State& s, std::int64_t index) {
    if (!list_variable(s)) return s.pitch * static_cast<float>(index);
    if (s.tops.empty()) return 0;
    return s.tops[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::ssize(s.tops) - 1))];
}

float list_total(const List_State& s) {
    std::int64_t count = rows_of(s);
    if (!list_variable(s)) return std::max(s.pitch * static_cast<float>(count) - (count >= 1 ? s.gap : 0.0f), 0.0f);
    return s.tops.size() == static_cast<std::size_t>(count) + 1 ? s.tops.back() : 0.0f;
}

List_Range list_range(Ui& ui, Node n, const List_State& s) {
    std::int64_t count = rows_of(s);
    float y = offset_y(ui.tree, n);
    std::int64_t top = list_row_at(s, y);
    std::int64_t bottom = list_row_at(s, y + viewport_h(ui.tree, n));
    std::int64_t first = std::min(std::max<std::int64_t>(top - list_rows_above, 0), count);
    std::int64_t last = std::min(std::max(first, bottom + list_rows_below), count);
    return {first, last};
}

void list_measure_rows(Ui& ui, Node n, List_State& s) {
    if (s.height_of) return;
    Tree& t = ui.tree;
    const Node_Data* list = node_get(t, n);
    if (!list) return;
    for (Node c = list->first; const Node_Data* d = node_get(t, c); c = d->next) {
        if (d->key == list_head_key || d->key == list_tail_key || !(d->rect.h > 0)) continue;
        auto it = s.measured.find(d->key);
        if (it == s.measured.end() || std::abs(it->second - d->rect.h) > 0.01f) {
            s.measured[d->key] = d->rect.h;
            s.tops_ok = false;
        }
    }
}

void list_note_place(Ui& ui, Node n, List_State& s) {
    float y = offset_y(ui.tree, n);
    std::int64_t count = rows_of(s);
    if (count == 0) {
        s.anchor_key = 0;
        s.anchor_off = 0;
        s.seen_y = y;
        return;
    }
    std::int64_t r = list_row_at(s, y);
    if (r >= count) return;
    std::uint64_t key;
    if (s.key_of) {
        if (r < s.first || r >= s.last || r - s.first >= std::ssize(s.keys)) return;
        key = s.keys[static_cast<std::size_t>(r - s.first)];
    } else {
        key = static_cast<std::uint64_t>(r + 1);
    }
    s.anchor_key = key;
    s.anchor_off = y - list_top(s, r);
    s.seen_y = y;
}

void list_scroll_to(Ui& ui, Node n, List_State& s, Vec2 point) {
    scroll_to(ui, n, point);
    s.scrolled_to = offset_y(ui.tree, n);
}

void list_row_measured(List_State& s, std::uint64_t key, float height) {
    if (!std::isfinite(height) || height < 0) return;
    auto [it, made] = s.measured.try_emplace(key, height);
    if (!made && std::abs(it->second - height) <= 0.01f) return;
    it->second = height;
    s.tops_ok = false;
    list_tops(s);
}

void list_keep_place(Ui& ui, Node n, List_State& s, bool to_end) {
    Scroll_State* ss = ui.tree.scrolls.find(n);
    if (!ss) return;
    if (to_end && s.was_at_end) {
        ss->content.y = std::max(ss->content.y, list_total(s));
        list_scroll_to(ui, n, s, {ss->offset.x, std::max(ss->content.y - ss->viewport.y, 0.0f)});
        return;
    }
    if (s.anchor_key == 0 || rows_of(s) == 0) return;
    std::int64_t row = row_of_key(s, s.anchor_key);
    if (row < 0) return;
    // Layout has not seen the new rows yet: make room for the place before going there.
    ss->content.y = std::max(ss->content.y, list_total(s));
    list_scroll_to(ui, n, s, {ss->offset.x, std::max(list_top(s, row) + s.anchor_off, 0.0f)});
}

bool list_rides_end(Ui& ui, Node n) {
    const Scroll_State* ss = ui.tree.scrolls.find(n);
    if (!ss) return false;
    if (ss->at_end) return true;
    if (!(ss->viewport.y > 0)) return false;
    return ss->offset.y >= std::max(ss->content.y - ss->viewport.y, 0.0f) - 2;
}

List_Range list(Ui& ui, const List_Opts& o, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Node n = scroll(ui,
                    {.gap = o.gap,
                     .padding = o.padding,
                     .height = o.height,
                     .flex = o.flex,
                     .follow_end = o.follow_end,
                     .gutter = o.gutter,
                     .content_width = o.content_width},
                    key, loc);
    Node_Data* d = node_get(t, n);
    if (!d) return {};
    d->access.role = Role::List;
    set_name(t, n, o.label);
    if (!ui.scopes.empty() && ui.scopes.back().node == n) ui.scopes.back().list = true;

    auto [it, made] = ui.lists.items.try_emplace(n, List_State(t.allocator));
    List_State& s = it->second;
    std::int64_t count = std::max<std::int64_t>(o.count, 0);
    float estimated = std::isfinite(o.estimated_height) ? std::max(o.estimated_height, 0.0f) : 0.0f;
    if (count != s.count || estimated != s.estimated) s.tops_ok = false;
    // Another sizing procedure, key procedure or user datum gives other heights.
    if (o.height_of != s.height_of || o.key_of != s.key_of || o.key_user != s.key_user) s.tops_ok = false;
    s.count = count;
    s.estimated = estimated;
    s.height_of = o.height_of;
    s.key_of = o.key_of;
    s.key_user = o.key_user;
    s.row_height = std::isfinite(o.row_height) ? std::max(o.row_height, 1.0f) : 1.0f;
    s.tail_pad = std::isfinite(o.tail_pad) ? std::max(o.tail_pad, 0.0f) : 0.0f;
    float gap = space_size(t.theme.space, o.gap);
    s.gap = std::isfinite(gap) ? gap : 0.0f;

    if (list_variable(s)) {
        list_tops(s);
        s.was_at_end = s.at_end = s.seen && list_rides_end(ui, n);
        if (count != s.count_seen || std::abs(list_total(s) - s.total_seen) > 0.01f) list_keep_place(ui, n, s, false);
        s.count_seen = count;
        s.seen = true;
        list_take_reveal(ui, n, s);
    } else {
        float pitch = s.row_height + s.gap;
        Scroll_State* ss = t.scrolls.find(n);
        if (s.pitch > 0 && pitch != s.pitch && ss && ss->offset.y > 0) {
            float k = pitch / s.pitch;
            ss->content.y *= k;
            scroll_to(ui, n, {ss->offset.x, ss->offset.y * k});
        }
        s.pitch = pitch;
    }

    List_Range r = list_range(ui, n, s);
    s.first = r.first;
    s.last = r.last;
    s.keys.clear();
    if (list_variable(s) && s.key_of)
        for (std::int64_t i = r.first; i < r.last; ++i) s.keys.push_back(s.key_of(s.key_user, i));

    if (!o.on_at.empty() && list_variable(s)) {
        float y = offset_y(t, n);
        std::int64_t top = list_row_at(s, y);
        List_At at{
            .first_key = top < count ? list_key(s, top) : 0, .at_end = s.at_end, .near_start = y <= viewport_h(t, n)};
        if (at != s.at_sent) {
            s.at_sent = at;
            handler_send(ui, o.on_at, at, n);
        }
    }
    if (!o.on_range.empty() && (r.first != s.range_sent[0] || r.last != s.range_sent[1])) {
        s.range_sent = {r.first, r.last};
        handler_send(ui, o.on_range, s.range_sent, n);
    }

    spacer(ui, list_head_key, list_top(s, r.first) - (r.first >= 1 ? s.gap : 0.0f), loc);
    return r;
}

void list_close(Ui& ui, Node n, std::source_location loc) {
    Tree& t = ui.tree;
    List_State* s = ui.lists.find(n);
    if (!s || !node_live(t, n)) return;
    bool variable = list_variable(*s);
    if (variable) {
        list_note_place(ui, n, *s);
        list_tops(*s);
        s->total_seen = list_total(*s);
        list_measure_rows(ui, n, *s);
        list_tops(*s);
    }
    std::int64_t count = rows_of(*s);
    std::int64_t last = std::clamp<std::int64_t>(s->last, 0, count);
    spacer(ui, list_tail_key, list_total(*s) - list_top(*s, last) - (last < count ? s->gap : 0.0f) + s->tail_pad, loc);

    std::int64_t position = 0;
    for (Node c = node_get(t, n)->first; Node_Data* d = node_get(t, c); c = d->next) {
        if (d->key == list_head_key || d->key == list_tail_key) continue;
        float h = -1;
        if (!variable) {
            h = s->row_height;
        } else if (s->height_of) {
            std::int64_t index = s->first + position;
            if (s->key_of) {
                if (auto k = std::find(s->keys.begin(), s->keys.end(), d->key); k != s->keys.end())
                    index = s->first + (k - s->keys.begin());
            } else if (d->key >= 1 && d->key <= static_cast<std::uint64_t>(count)) {
                index = static_cast<std::int64_t>(d->key - 1);
            }
            h = list_row_height(*s, index);
        }
        if (h >= 0 && std::abs(d->layout.height - h) > 0.01f) {
            d->layout.height = h;
            mark_layout_dirty(t, c);
        }
        if (!d->has(Node_Flag::Clips)) {
            d->set(Node_Flag::Clips);
            mark_paint_dirty(t, c);
        }
        ++position;
    }
}

void list_tick(Ui& ui) {
    Tree& t = ui.tree;
    bool want = false;
    for (auto& [n, s] : ui.lists) {
        if (!node_live(t, n)) continue;
        bool variable = list_variable(s);
        if (variable && std::abs(offset_y(t, n) - s.seen_y) > 0.01f) list_note_place(ui, n, s);
        // The rows' heights of the last layout: rows built at their estimates and shorter
        // than those leave room for more below (a first page of text would stay short).
        if (variable) {
            list_measure_rows(ui, n, s);
            list_tops(s);
        }
        List_Range r = list_range(ui, n, s);
        if (r.first != s.first || r.last != s.last) want = true;
        if (variable && s.reveal_key == 0 && list_rides_end(ui, n) != s.at_end) want = true;
        // Rows measured at the last close moved the tops: the next build keeps the place.
        if (variable && s.seen && std::abs(list_total(s) - s.total_seen) > 0.01f) want = true;
    }
    if (want) view_dirty(ui);
}

}  // namespace veska
