// The emoji picker: its built-in table, the search that fills its grid, clicks on cells,
// tabs and tone buttons, the grid's keys, and the sending of the chosen emoji.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "veska/edit/text_moves.hpp"
#include "veska/widgets/emoji.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska {

namespace {

// Drives the picker from per-picker state plus lookup maps in the emoji family. Each build filters
// the table into one flat result list cut into sections, creates the nodes for them, and records
// in the maps which picker, index, category or handler each node stands for. Clicks and keys
// arrive later through the installed hooks, find their picker through those maps, change the
// cursor or a pending jump, and mark the view dirty so the next build shows it. Choosing an emoji
// from a cell or from the keyboard ends in the same send routine.
constexpr Emoji_Entry table[] = {
    {"😀", "grinning face", 0},
    {"😂", "face with tears of joy", 0},
    {"😊", "smiling face with smiling eyes", 0},
    {"😍", "smiling face with heart-eyes", 0},
    {"🤔", "thinking face", 0},
    {"😢", "crying face", 0},
    {"❤️", "red heart", 0},
    {"👍", "thumbs up", 1, true},
    {"👋", "waving hand", 1, true},
    {"👏", "clapping hands", 1, true},
    {"🙏", "folded hands", 1, true},
    {"💪", "flexed biceps", 1, true},
    {"✌️", "victory hand", 1, true},
    {"👩‍💻", "woman technologist", 1, true},
    {"👨‍👩‍👧‍👦", "family: man, woman, girl, boy", 1},
    {"🐶", "dog face", 2},
    {"🐱", "cat face", 2},
    {"🦊", "fox", 2},
    {"🌳", "deciduous tree", 2},
    {"🌸", "cherry blossom", 2},
    {"🍎", "red apple", 3},
    {"🍕", "pizza", 3},
    {"☕", "hot beverage", 3},
    {"🍰", "shortcake", 3},
    {"🚗", "automobile", 4},
    {"✈️", "airplane", 4},
    {"🏠", "house", 4},
    {"🌍", "globe showing Europe-Africa", 4},
    {"⚽", "soccer ball", 5},
    {"🎉", "party popper", 5},
    {"🎮", "video game", 5},
    {"💡", "light bulb", 6},
    {"📎", "paperclip", 6},
    {"🔑", "key", 6},
    {"💻", "laptop", 6},
    {"✅", "check mark button", 7},
    {"❌", "cross mark", 7},
    {"⚠️", "warning", 7},
    {"♻️", "recycling symbol", 7},
    {"🏁", "chequered flag", 8},
    {"🇩🇪", "flag: Germany", 8},
    {"🇯🇵", "flag: Japan", 8},
    {"🏳️‍🌈", "rainbow flag", 8},
};

// Every entry, also with the longest tone modifier, fits the 64 bytes a picker sends.
constexpr bool table_fits() {
    // The extra 4 bytes are the UTF-8 length of one tone modifier. The family emoji takes 25
    // bytes, so it counts as 29 here.
    for (const Emoji_Entry& e : table)
        if (e.text.size() + 4 > 64) return false;
    return true;
}
static_assert(table_fits(), "an emoji of the table does not fit in the 64 bytes a picker sends");

// Gives null while no picker has yet created the family state, so callers must test the result.
Emoji_Pickers* pickers_of(Tree& t) {
    return family_find<Emoji_Pickers>(t, Family::Emoji);
}

// Matches q anywhere in the name, not only at word starts, and ignores ASCII case: "ART" finds
// "red heart". An empty q matches every name, which is how an empty search shows the whole table.
bool has_word(std::string_view name, std::string_view q) {
    if (q.empty()) return true;
    // The cast matters because std::tolower is undefined for negative char values, which bytes of
    // non-ASCII text can be.
    auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    // Adding q.size() to i, rather than subtracting it from name.size(), keeps the unsigned
    // arithmetic from wrapping when the query is longer than the name.
    for (std::size_t i = 0; i + q.size() <= name.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < q.size() && same; ++k) same = lower(name[i + k]) == lower(q[k]);
        if (same) return true;
    }
    return false;
}

// Strips spaces at both ends only. The result points into st.query, so it must not be kept across
// an edit of the query.
std::string_view trimmed_query(const Emoji_Picker_State& st) {
    std::string_view q = text_view(st.query);
    while (!q.empty() && q.front() == ' ') q.remove_prefix(1);
    while (!q.empty() && q.back() == ' ') q.remove_suffix(1);
    return q;
}

// Rebuilds results grouped by category, in table order within each, with every section a range of
// that list. Searching "face" gives results 0 to 5 from category 0 and 6 to 7 from category 2, so
// the sections are first 0, count 6 and first 6, count 2.
void refilter(Emoji_Picker_State& st) {
    std::string_view q = trimmed_query(st);
    // The filtered flag tells a state that was never filtered from one filtered for an empty
    // query; without it a new picker would start with no results.
    if (st.filtered && std::string_view(st.filtered_for) == q) return;
    st.filtered = true;
    st.filtered_for.assign(q);
    st.results.clear();
    st.sections.clear();
    for (std::uint8_t c = 0; c < emoji_categories.size(); ++c) {
        Emoji_Section sec{emoji_categories[c], std::int64_t(st.results.size()), 0};
        for (const Emoji_Entry& e : table)
            if (e.category == c && has_word(e.name, q)) st.results.push_back(&e);
        sec.count = std::int64_t(st.results.size()) - sec.first;
        // Categories without a match get no section, so a section's index is not its category
        // number.
        if (sec.count > 0) st.sections.push_back(sec);
    }
    // The cursor keeps its position, not its emoji, when the results change. With no results it
    // becomes -1, which emoji_send refuses.
    if (st.cursor >= std::int64_t(st.results.size())) st.cursor = std::int64_t(st.results.size()) - 1;
}

Click_Claim emoji_click_step(Ui& ui, Node n) {
    return emoji_click(ui, n) ? Click_Claim::Taken : Click_Claim::Pass;
}

// A search typed since the last build shows its results in the next.
void emoji_after(Ui& ui) {
    // Both sides of the test are trimmed, so typing only outer spaces causes no rebuild. The next
    // refilter copies the query into filtered_for, which ends the mismatch.
    Emoji_Pickers* ps = pickers_of(ui.tree);
    if (!ps) return;
    for (auto& [n, st] : ps->states)
        if (std::string_view(st.filtered_for) != trimmed_query(st)) view_dirty(ui);
}

// Writes fixed slots with the same functions each time, so calling it on every build changes
// nothing after the first.
void install_emoji(Ui& ui) {
    Input_Hooks& hk = input_of(ui).hooks;
    hk.after[static_cast<std::size_t>(After_Step::Emoji)] = emoji_after;
    hk.clicks[static_cast<std::size_t>(Click_Stage::Emoji)] = emoji_click_step;
    hk.keys[static_cast<std::size_t>(Key_Stage::Emoji)] = emoji_key;
}

// Shared by tabs, tone buttons and cells. The key must be unique among the siblings made at the
// same place, since it takes part in matching the node to the one from the previous build.
Node small_button(Ui& ui, std::string_view label, std::string_view name, bool lit, std::uint64_t key,
                  std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, key, loc, "emoji_picker");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Button;
        d->set(Node_Flag::Focusable);
    }
    set_name(t, r.n, name);
    set_layout(t, r.n,
               {.axis = Axis::Row, .width = 32, .height = 32, .align = Align::Center, .justify = Justify::Center});
    Style s = d->style;
    s.radius = th.radius.sm;
    // Set on every build because nodes are reused: a cell the cursor has left must lose its
    // highlight.
    s.bg = lit ? th.color.primary_container : Color{};
    set_style(t, r.n, s);
    input_of(ui).click_parts[r.n] = 1;
    scope_open(ui, r.n, loc);
    Node lab = text(ui, label, {.role = Text_Role::Body, .nowrap = true}, loc);
    // The button already carries the accessible name, so the label inside gives up its own role.
    if (Node_Data* ld = node_get(t, lab)) ld->access.role = Role::None;
    close_scope(ui);
    return r.n;
}

}  // namespace

std::span<const Emoji_Entry> emoji_table() {
    return table;
}

// Returns the longest run of whole grapheme clusters from the front of s that fits in max bytes.
// With max 3, "ab✋" has cluster ends at 1, 2 and 5, so "ab" remains.
std::string_view emoji_cut(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    std::int64_t at = 0;
    for (std::int64_t next = grapheme_next(s, 0); next > at && std::size_t(next) <= max; next = grapheme_next(s, next))
        at = next;
    if (at == 0) {  // one cluster longer than the room: whole code points of it
        // Backs up from max to the start of a code point. For the 25-byte family emoji and max 10,
        // byte 10 is inside the second person, so i falls to 7 and the first person and its joiner
        // remain. The result is empty if not even one code point fits.
        std::size_t i = max;
        while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
        at = std::int64_t(i);
    }
    return s.substr(0, std::size_t(at));
}

// Null when there is no emoji family, the node is no longer live, or the node is not a picker.
Emoji_Picker_State* emoji_state(Tree& t, Node picker) {
    Emoji_Pickers* p = pickers_of(t);
    return p && node_live(t, picker) ? p->states.find(picker) : nullptr;
}

Node emoji_picker(Ui& ui, Skin_Tone tone, const Handler<std::string_view>& on_pick, const Handler<Skin_Tone>& on_tone,
                  const Emoji_Picker_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    const Theme& th = t.theme;
    install_emoji(ui);
    Reconciled r = reconcile_child(ui, Kind_Tag::Box, o.key, loc, "emoji_picker");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Emoji_Pickers& ps = family_state<Emoji_Pickers>(t, Family::Emoji);
    if (r.created) {
        d->access.role = Role::Group;
        // State is made only together with the node; later builds look it up and rely on it being
        // there.
        ps.states.items.try_emplace(r.n);
    }
    Emoji_Picker_State& st = *ps.states.find(r.n);
    set_name(t, r.n, "Emoji");
    // The caller owns the tone. A click on a tone button only sends on_tone, and the lit button
    // changes once a build passes the new tone.
    st.tone = tone;
    // At least 1, because the row loop below steps by this and would never end at 0.
    st.columns = std::max<std::int64_t>(o.columns, 1);
    refilter(st);
    set_layout(t, r.n, {.axis = Axis::Column, .gap = space_of(th, Space_Token::xs), .align = Align::Stretch});
    scope_open(ui, r.n, loc);
    st.field =
        text_input(ui, {.value = &st.query, .placeholder = "Search emoji", .label = "Search emoji", .key = 1}, loc);
    ps.fields[st.field] = r.n;

    Reconciled tabs = reconcile_child(ui, Kind_Tag::Box, 2, loc, "emoji_picker");
    set_layout(t, tabs.n, {.axis = Axis::Row});
    scope_open(ui, tabs.n, loc);
    for (std::uint8_t c = 0; c < emoji_categories.size(); ++c) {
        const Emoji_Entry* first = nullptr;
        for (const Emoji_Entry& e : table)
            if (e.category == c) {
                first = &e;
                break;
            }
        // A tab is labelled with the first table entry of its category, so reordering the table
        // can change the tabs.
        Node tab = small_button(ui, first ? first->text : "?", emoji_categories[c], false, c + 1u, loc);
        ps.tabs[tab] = {r.n, c};
    }
    close_scope(ui);

    Reconciled tones = reconcile_child(ui, Kind_Tag::Box, 3, loc, "emoji_picker");
    set_layout(t, tones.n, {.axis = Axis::Row});
    scope_open(ui, tones.n, loc);
    static constexpr std::array<std::string_view, 6> tone_names{"No skin tone",           "Light skin tone",
                                                                "Medium-light skin tone", "Medium skin tone",
                                                                "Medium-dark skin tone",  "Dark skin tone"};
    for (std::size_t k = 0; k < tone_names.size(); ++k) {
        std::array<char, 64> buf{};
        // The index is cast straight to Skin_Tone, so tone_names must stay in the order of that
        // enum's values.
        std::string_view hand = emoji_with_tone("✋", true, Skin_Tone(k), buf);
        Node b = small_button(ui, hand, tone_names[k], Skin_Tone(k) == tone, k + 1, loc);
        ps.tones[b] = {on_tone, Skin_Tone(k)};
    }
    close_scope(ui);

    Reconciled grid = reconcile_child(ui, Kind_Tag::Box, 4, loc, "emoji_picker");
    Node_Data* gd = node_get(t, grid.n);
    if (gd && grid.created) {
        gd->access.role = Role::Table;
        gd->set(Node_Flag::Focusable);
    }
    set_name(t, grid.n, "Emoji");
    set_layout(t, grid.n, {.axis = Axis::Column, .gap = space_of(th, Space_Token::xxs)});
    st.grid = grid.n;
    ps.grids[grid.n] = r.n;
    // Refreshed on every build, so emoji_send uses the handler from the latest one.
    ps.picks[grid.n] = on_pick;
    scope_open(ui, grid.n, loc);
    Node jump_to{}, cursor_cell{};
    for (std::size_t k = 0; k < st.sections.size(); ++k) {
        const Emoji_Section& sec = st.sections[k];
        Node head =
            text(ui, sec.name,
                 {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 1000 + std::uint64_t(k)}, loc);
        if (st.jump == std::int64_t(k) + 1) jump_to = head;
        // Each section starts a fresh row. Seven results in three columns give rows at 0, 3 and 6,
        // the last with one cell; if first is 0 their keys are 2000, 2003 and 2006.
        for (std::int64_t row0 = 0; row0 < sec.count; row0 += st.columns) {
            Reconciled line =
                reconcile_child(ui, Kind_Tag::Box, 2000 + std::uint64_t(sec.first + row0), loc, "emoji_picker");
            set_layout(t, line.n, {.axis = Axis::Row, .gap = space_of(th, Space_Token::xxs)});
            scope_open(ui, line.n, loc);
            for (std::int64_t i = sec.first + row0; i < sec.first + std::min(sec.count, row0 + st.columns); ++i) {
                const Emoji_Entry& e = *st.results[std::size_t(i)];
                Node cell =
                    small_button(ui, e.text, e.name, i == st.cursor, 1 + std::uint64_t(i - sec.first - row0), loc);
                // Focus belongs to the grid as a whole; the cursor index, not focus, marks the
                // current cell.
                if (Node_Data* cd = node_get(t, cell)) cd->clear(Node_Flag::Focusable);
                ps.cells[cell] = {r.n, i};
                if (i == st.cursor) cursor_cell = cell;
            }
            close_scope(ui);
        }
    }
    close_scope(ui);
    close_scope(ui);
    if (jump_to != no_node) t.reveal = jump_to;
    // Comes after the jump, so a moved cursor wins when both are pending. Both requests are then
    // cleared, so they act in one build only.
    if (st.reveal && cursor_cell != no_node) t.reveal = cursor_cell;
    st.jump = 0;
    st.reveal = false;
    return r.n;
}

// Returns true when the click is used up, even if it has no effect, as with a tone button whose
// handler is empty.
bool emoji_click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    Emoji_Pickers* ps = pickers_of(t);
    if (!ps) return false;
    if (const Emoji_Cell_Ref* c = ps->cells.find(n)) {
        Node picker = c->picker;
        Emoji_Picker_State* st = emoji_state(t, picker);
        if (!st) return false;
        st->cursor = c->index;
        // Focus goes to the grid so that the arrow keys carry on from the clicked cell.
        if (node_live(t, st->grid)) set_focus(ui, st->grid, false);
        emoji_send(ui, picker, *st);
        view_dirty(ui);
        return true;
    }
    if (const Emoji_Tone_Ref* tr = ps->tones.find(n)) {
        if (!tr->on_tone.empty()) handler_send(ui, tr->on_tone, tr->tone, n);
        return true;
    }
    if (const Emoji_Jump_Ref* j = ps->tabs.find(n)) {
        Emoji_Picker_State* st = emoji_state(t, j->picker);
        if (!st) return false;
        if (j->category < emoji_categories.size())
            for (std::size_t k = 0; k < st->sections.size(); ++k)
                if (st->sections[k].name == emoji_categories[j->category]) {
                    // Stored one higher than the section index because 0 means no jump. While
                    // searching "face", the tab of category 2 finds section 1 and stores 2; a tab
                    // whose category has no match stores nothing.
                    st->jump = std::int64_t(k) + 1;
                    view_dirty(ui);
                    break;
                }
        return true;
    }
    return false;
}

// Acts only when focus is in a picker's search field or on its grid, and returns false for keys it
// leaves to others.
bool emoji_key(Ui& ui, Key key, Mods) {
    Tree& t = ui.tree;
    Emoji_Pickers* ps = pickers_of(t);
    if (!ps) return false;
    if (const Node* picker = ps->fields.find(t.focus)) {
        Emoji_Picker_State* st = emoji_state(t, *picker);
        if (!st || st->results.empty()) return false;
        // Down leaves the field for the grid without moving an existing cursor; with none, it
        // starts at the first result.
        if (key == Key::Down && node_live(t, st->grid)) {
            st->cursor = std::max<std::int64_t>(st->cursor, 0);
            set_focus(ui, st->grid, true);
            view_dirty(ui);
            return true;
        }
        // Enter sends straight from the search field, taking the first result if there is no
        // cursor yet.
        if (key == Key::Enter) {
            st->cursor = std::max<std::int64_t>(st->cursor, 0);
            emoji_send(ui, *picker, *st);
            return true;
        }
        return false;
    }
    const Node* picker = ps->grids.find(t.focus);
    Emoji_Picker_State* st = picker ? emoji_state(t, *picker) : nullptr;
    if (!st || st->results.empty()) return false;
    auto n = std::int64_t(st->results.size());
    std::int64_t i = std::max<std::int64_t>(st->cursor, 0), w = std::max<std::int64_t>(st->columns, 1), to = i;
    switch (key) {
        case Key::Enter:
        case Key::Space:
            st->cursor = std::min(i, n - 1);
            emoji_send(ui, *picker, *st);
            return true;
        case Key::Left:
            to = i - 1;
            break;
        case Key::Right:
            to = i + 1;
            break;
        case Key::Up:
            to = i - w;
            break;
        case Key::Down:
            to = i + w;
            break;
        case Key::Home:
            to = i - i % w;
            break;
        case Key::End:
            to = i + w - 1 - i % w;
            break;
        case Key::Page_Up:
            to = i - 5 * w;
            break;
        case Key::Page_Down:
            to = i + 5 * w;
            break;
        default:
            return false;
    }
    // Steps past either end stop at the edge. With 10 results, 4 columns and the cursor at 8, Down
    // asks for 12 and gets 9, and Page_Up asks for -12 and gets 0.
    st->cursor = std::clamp<std::int64_t>(to, 0, n - 1);
    st->reveal = true;
    view_dirty(ui);
    return true;
}

void emoji_send(Ui& ui, Node picker, Emoji_Picker_State& st) {
    (void)picker;
    if (st.cursor < 0 || st.cursor >= std::int64_t(st.results.size())) return;
    Emoji_Pickers* ps = pickers_of(ui.tree);
    const Handler<std::string_view>* h = ps ? ps->picks.find(st.grid) : nullptr;
    if (!h || h->empty()) return;
    const Emoji_Entry& e = *st.results[std::size_t(st.cursor)];
    std::array<char, 64> buf{};
    std::string_view s = emoji_cut(emoji_with_tone(e.text, e.tone, st.tone, buf), st.sent.size());
    // The text may lie in the local buf, which ends with this call, so it is copied into the
    // picker's state before being sent.
    std::memmove(st.sent.data(), s.data(), s.size());
    st.sent_len = std::int64_t(s.size());
    handler_send(ui, *h, std::string_view(st.sent.data(), s.size()), no_node);
}

}  // namespace veska
