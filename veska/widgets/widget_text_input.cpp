// The single-line text field: its state, builder, look, editing, keys, pointer and undo.
#include "veska/widgets/widget_text_input.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "ostel/ucd/ucd.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/measure.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska {

namespace {

// Measured from the latest keystroke and not from the start of the run, so steady typing stays one
// undo step however long it lasts.
constexpr double merge_window_ms = 700;
constexpr std::size_t undo_depth = 64;
constexpr double click_window_ms = 400;
// Allowed distance on each axis separately between two presses that count as one series.
constexpr float click_slop = 4;
// Three bytes in UTF-8. The offset arithmetic in input_refresh, input_src_off and
// input_caret_display multiplies or divides by 3, so another mask character of a different length
// would need changes there too.
constexpr std::string_view bullet = "\xE2\x80\xA2";

std::int64_t len_of(std::string_view s) { return static_cast<std::int64_t>(s.size()); }
std::string_view value_of(const Text_Input_State& s) { return s.value ? text_view(*s.value) : std::string_view{}; }
std::int64_t text_len(const Text_Input_State& s) { return s.value ? s.value->len : 0; }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so C3 A9 counts as one.
std::int64_t code_points(std::string_view s) {
    std::int64_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
// The byte offset after `count` code points.
std::size_t after_code_points(std::string_view s, std::int64_t count) {
    // Each round moves on by at least one byte, so the loop ends even if utf8_step gives 0, and
    // the result is held to the text's length.
    std::size_t k = 0;
    for (; k < s.size() && count > 0; --count) k += std::max<std::size_t>(1, utf8_step(s.substr(k)));
    return std::min(k, s.size());
}

void wipe_string(std::string& s) {
    secret::wipe(s);
}
void wipe_pmr(std::pmr::string& s) {
    secret::wipe(s);
}

// Wipes the texts before letting them go. Used where nothing should remain, by the destructor and
// for password fields; steps_drop keeps the storage instead.
void steps_free(std::pmr::vector<Input_Step>& steps) {
    for (Input_Step& st : steps) wipe_pmr(st.text);
    steps.clear();
}

// The steps let go, their texts emptied and kept to serve the next steps.
void steps_drop(std::pmr::vector<Input_Step>& steps, std::vector<std::pmr::string>& spare) {
    for (Input_Step& st : steps) {
        wipe_pmr(st.text);
        spare.push_back(std::move(st.text));
    }
    steps.clear();
}

// A step holding `text`, in a spare text's room when there is one.
Input_Step step_of(Ui& ui, Text_Input_State& s, std::string_view text) {
    // Caret and anchor are taken as they are at the call, so a step has to be made before the edit
    // it is to undo.
    Input_Step step{std::pmr::string(ui.tree.allocator), s.caret, s.anchor};
    if (!s.spare_steps.empty()) {
        // Spare texts come from the same tree allocator, so the move hands over the buffer with
        // its room instead of copying.
        step.text = std::move(s.spare_steps.back());
        s.spare_steps.pop_back();
    }
    assign_with_room(step.text, text);
    return step;
}

// Snaps an offset into the text, back to the start of its cluster.
std::int64_t snap(std::string_view text, std::int64_t o) {
    // Asking for the boundary before o + 1 returns o itself if it is one. In "e", U+0301, "x"
    // (four bytes), offset 1 lies inside the first cluster and goes back to 0, while offset 3
    // stays. Both ends are boundaries already and skip the step.
    o = std::clamp<std::int64_t>(o, 0, len_of(text));
    if (o > 0 && o < len_of(text)) o = grapheme_prev(text, o + 1);
    return o;
}

// Replaces an owned string only when its bytes differ; true when it changed.
bool store(std::pmr::string& dst, std::string_view src) {
    if (std::string_view(dst) == src) return false;
    assign_with_room(dst, src);
    return true;
}

Mods only(std::initializer_list<Mod> m) { return Mods(m); }
bool held(Mods m, Mod x) { return m.has(x); }

// The ranges here and below rest on the order of the Key enum: the letters from A to W, the
// digits, and Minus to Slash have to stay contiguous.
bool is_letter(Key k) { return (k >= Key::A && k <= Key::W) || k == key_x || k == Key::Y || k == Key::Z; }
bool is_digit(Key k) { return k >= Key::N0 && k <= Key::N9; }
bool is_punct(Key k) { return k >= Key::Minus && k <= Key::Slash; }
bool prints(Key k) { return is_letter(k) || is_digit(k) || is_punct(k); }

bool shortcut(Ui& ui, Key k, Mods m) { return shortcut_registered(ui, k, m); }

void repaint(Ui& ui, Node n) { mark_paint_dirty(ui.tree, n); }

}  // namespace

// ---- state ----

Text_Input_State::~Text_Input_State() {
    // Texts of former values are wiped before their memory is released.
    steps_free(undo);
    steps_free(redo);
    if (own) {
        // text_input placed `own` into raw memory from the tree's allocator, so it is destroyed
        // and freed by hand. The resource is read from `display`, which therefore has to use that
        // same allocator.
        std::pmr::memory_resource* m = display.get_allocator().resource();
        own->~Text();  // wipes a secret's bytes
        m->deallocate(own, sizeof(Text), alignof(Text));
    }
}

Text_Inputs::Text_Inputs(Tree& t)
    : handlers(t, Map_Phase::Forget),
      search_clear(t, Map_Phase::Forget),
      inline_edits(t, Map_Phase::Forget),
      inline_docs(t, Map_Phase::Forget) {}

void Text_Inputs_Free::operator()(Text_Inputs* p) const { delete p; }

// Created at first use. Code that only wants to look, such as handlers_of and search_clear_click,
// tests t.text_inputs for null instead of calling this.
Text_Inputs& text_inputs(Tree& t) {
    if (!t.text_inputs) t.text_inputs.reset(new Text_Inputs(t));
    return *t.text_inputs;
}

// Null both for a dead node and for a live one that is no text field, so callers need a single
// test.
Text_Input_State* text_input_state(Tree& t, Node n) { return node_live(t, n) ? t.inputs.find(n) : nullptr; }

// Room is made for typing when the field first takes the keyboard (the history again at its
// first step, if it could not be made then): the value and the shown text with room for a
// line, the history's lists at their depth and as many texts with room for a line, so that
// neither the first keystroke nor a burst of typing after a pause (a new step) allocates.
// Every text made stays in the lists or among the spares.
void input_typing_room(Tree& t, Text_Input_State& s) {
    // A secret value is left at the capacity it has; the other values get room for a line.
    if (s.value && !s.value->secret && s.value->cap < text_room) text_reserve(*s.value, text_room);
    if (s.display.capacity() < std::size_t(text_room)) s.display.reserve(text_room);
    input_history_room(t, s);
}

void input_history_room(Tree& t, Text_Input_State& s) {
    // The capacity of the undo list doubles as the mark that this work is done, so later calls
    // return at once.
    if (s.undo.capacity() >= undo_depth) return;
    s.undo.reserve(undo_depth);
    s.redo.reserve(undo_depth);
    // 2 * 64 + 1 = 129 places: enough for the texts of a full undo list and a full redo list and
    // one more in passing, so handing texts back does not grow the list.
    s.spare_steps.reserve(2 * undo_depth + 1);
    while (s.spare_steps.size() < undo_depth) {
        s.spare_steps.emplace_back(t.allocator);
        s.spare_steps.back().reserve(text_room);
    }
}

// Either sign is enough, the field's password option or the flag on the text itself, so a secret
// text shown in an ordinary field is covered too.
bool input_is_secret(Tree& t, Node n) {
    const Text_Input_State* s = text_input_state(t, n);
    return s && (s->password || (s->value && s->value->secret));
}

// Gives a view into the value, valid until the next edit, and nothing for a secret. The offsets
// are clamped because the application may have shortened its text since the last refresh.
std::string_view input_selection(Tree& t, Node n) {
    const Text_Input_State* s = text_input_state(t, n);
    if (!s || input_is_secret(t, n)) return {};
    std::string_view v = value_of(*s);
    std::int64_t lo = std::clamp<std::int64_t>(std::min(s->caret, s->anchor), 0, len_of(v));
    std::int64_t hi = std::clamp<std::int64_t>(std::max(s->caret, s->anchor), 0, len_of(v));
    return v.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
}

// ---- look ----

Field_Look field_look(const Theme& th) {
    // Takes each value from the theme's field style or falls back to a token. Some defaults read
    // results set above them: the focus border width follows the border width, the caret follows
    // the ink, and the card follows the compact radius and focus border. The order of the lines
    // matters for these.
    const Field_Style& s = th.field;
    float d = th.density;
    auto sp = [&](Space_Token k) { return space_of(th, k); };
    Field_Look l;
    l.padding = density_pad(th, s.padding.value_or(std::array<float, 4>{sp(Space_Token::sm), sp(Space_Token::md),
                                                                        sp(Space_Token::sm), sp(Space_Token::md)}));
    l.dropdown_padding = density_pad(th, s.dropdown_padding.value_or(std::array<float, 4>{
                                             sp(Space_Token::sm) - 1, sp(Space_Token::md), sp(Space_Token::sm) - 1,
                                             sp(Space_Token::md)}));
    l.min_height = s.min_height.value_or(0);
    // Density moves a height the theme sets by 4 per unit, so 40 at density -1 becomes 36. A
    // height that is unset or 0 stays 0, which puts no minimum on the field.
    if (s.min_height && l.min_height > 0 && d != 0) l.min_height = std::max(l.min_height + 4 * d, 0.0f);
    l.inset = s.inset.value_or(sp(Space_Token::sm));
    l.gap = s.gap.value_or(sp(Space_Token::sm));
    l.radius = s.radius.value_or(th.radius.md);
    l.border_width = s.border_width.value_or(1);
    l.focus_border_width = s.focus_border_width.value_or(l.border_width);
    l.fill = s.fill.value_or(th.color.surface_variant);
    l.border = s.border.value_or(th.color.outline);
    l.focus_border = s.focus_border.value_or(th.color.primary);
    l.ink = s.ink.value_or(th.color.on_surface);
    l.placeholder = s.placeholder.value_or(th.color.on_surface_muted);
    l.icon = s.icon.value_or(th.color.on_surface_muted);
    l.icon_size = s.icon_size.value_or(16);
    l.caret = s.caret.value_or(l.ink);
    l.caret_width = s.caret_width.value_or(1);
    l.text_size = s.text.size.value_or(th.type.body.size);
    l.text_weight = s.text.weight.value_or(Font_Weight::Regular);
    l.text_family = s.text.family.value_or("");
    l.compact_padding = density_pad(th, s.compact.padding.value_or(std::array<float, 4>{2, 6, 2, 6}));
    l.compact_radius = s.compact.radius.value_or(th.radius.sm);
    l.stepper_size = s.stepper.size.value_or(30);
    // The stepper follows density but does not shrink below the icon. With the defaults 30 and 16,
    // density -1 gives 26, while density -4 would give 14 and is held at 16.
    if (d != 0 && l.stepper_size > 0)
        l.stepper_size = std::max(std::max(std::min(l.icon_size, l.stepper_size), l.stepper_size + 4 * d), 0.0f);
    l.stepper_gap = s.stepper.gap.value_or(sp(Space_Token::xxs));
    l.stepper_radius = s.stepper.radius.value_or(l.radius);
    l.stepper_fill = s.stepper.fill.value_or(l.fill);
    l.stepper_ink = s.stepper.ink.value_or(l.ink);
    l.search_gap = s.search.gap.value_or(sp(Space_Token::xs));
    l.search_icon_size = s.search.icon_size.value_or(15);
    l.clear_size = s.search.clear_size.value_or(18);
    l.clear_text_size = s.search.clear_text_size.value_or(15);
    l.swatch_size = s.swatch.size.value_or(20);
    l.swatch_radius = s.swatch.radius.value_or(th.radius.sm);
    l.card_padding = s.inline_card.padding.value_or(sides(sp(Space_Token::xxs)));
    l.card_radius = s.inline_card.radius.value_or(l.compact_radius);
    l.card_border_width = l.focus_border_width;
    l.card_fill = s.inline_card.fill.value_or(th.color.surface_high);
    l.card_border = s.inline_card.border.value_or(l.focus_border);
    l.card_shadow = s.inline_card.shadow.value_or(th.elev.mid);
    l.card_text_size = s.inline_card.text_size.value_or(th.type.label.size);
    return l;
}

// ---- builder ----

Node text_input(Ui& ui, const Text_Input_Options& o, std::source_location loc) {
    // The order below matters. The value is settled and marked secret first, then the history of a
    // password is dropped and the caret set for a focus request, and only then does input_refresh
    // build the shown text from all of it.
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Text_Input, o.key, loc, "text_input");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    Field_Look look = field_look(t.theme);
    if (r.created) {
        d->access.role = Role::Text_Input;
        d->set(Node_Flag::Focusable);
    }
    Text_Input_State& s = t.inputs[r.n];

    // A compact field always has a flex of at least 1 and no minimum size. The other form gets a
    // minimum width of 96 only when no width is given.
    if (o.compact)
        set_layout(t, r.n, {.width = o.width, .flex = o.flex > 0 ? o.flex : 1, .padding = look.compact_padding});
    else
        set_layout(t, r.n, {.width = o.width, .min_w = o.width == 0 ? 96.0f : 0.0f, .min_h = look.min_height,
                            .flex = o.flex, .padding = look.padding});
    Style st = d->style;
    st.bg = look.fill;
    st.fg = look.ink;
    st.radius = o.compact ? look.compact_radius : look.radius;
    st.border_w = 0;
    st.border = {};
    set_style(t, r.n, st);

    d->tag = o.tag;
    set_name(t, r.n, o.label.empty() ? o.placeholder : o.label);
    set_disabled(ui, r.n, o.disabled);

    Text* value = o.value;
    if (!value) {
        // The field's own text is made once, from the initial text of the first build that needs
        // it. Later changes to o.initial have no effect on it.
        if (!s.own) {
            void* mem = nullptr;
            try {
                mem = t.allocator->allocate(sizeof(Text), alignof(Text));
            } catch (const std::bad_alloc&) {
            }
            // If the memory cannot be had, the value stays null: the field then shows as empty and
            // input_replace returns without doing anything.
            if (mem) s.own = new (mem) Text(text_make(o.initial, t.allocator));
        }
        value = s.own;
    }
    s.value = value;
    // Set here and not cleared when the option goes away, so a text that once served a password
    // field remains secret.
    if (o.password && value) value->secret = true;

    if (s.quiet != o.quiet) {
        s.quiet = o.quiet;
        repaint(ui, r.n);
    }
    d->put(Node_Flag::Quiet, o.quiet);
    d->put(Node_Flag::Ring_Inside, o.quiet);
    s.compact = o.compact;
    s.paste_prefer = o.paste_prefer;
    // Zero means no limit, and negative lengths are turned into it.
    s.max_length = std::max<std::int64_t>(o.max_length, 0);
    Text_Areas& ta = text_areas(t);
    // An empty handler is removed and not stored, since input_context_key takes a found entry as
    // the sign that the field has a context menu.
    if (!o.on_context.empty())
        ta.on_context[r.n] = o.on_context;
    else
        ta.on_context.erase(r.n);

    if (s.password != o.password) {
        s.password = o.password;
        repaint(ui, r.n);
    }
    if (s.password) {  // a secret keeps no history
        steps_free(s.undo);
        steps_free(s.redo);
    }
    // Caps Lock matters to password fields alone; for the others this is false and a former hint
    // is taken back.
    bool caps = o.password && text_inputs(t).caps_lock;
    if (caps != s.caps) {
        s.caps = caps;
        repaint(ui, r.n);
    }
    if (caps) {
        set_describe(t, r.n, "Caps Lock is on");
        s.caps_said = true;
    } else if (s.caps_said) {
        // Cleared only if this code wrote the hint, so that a description set elsewhere is not
        // emptied on each build.
        set_describe(t, r.n, "");
        s.caps_said = false;
    }

    Family_Id family = look_family(t, look.text_family);
    // These four decide the shape and height of the text, so a change needs a new layout and not
    // just a repaint.
    if (s.size != look.text_size || s.weight != look.text_weight || s.family != family || s.tabular != o.tabular) {
        s.size = look.text_size;
        s.weight = look.text_weight;
        s.family = family;
        s.tabular = o.tabular;
        mark_layout_dirty(t, r.n);
    }
    if (store(s.placeholder, o.placeholder)) repaint(ui, r.n);

    // Acts when the option turns on, not for as long as it stays on; otherwise each build would
    // pull the focus back and select everything again.
    if (o.focus && !o.disabled && !s.focus_asked) {
        s.anchor = 0;
        s.caret = text_len(s);
        // Marks the selection as made by focusing. Escape does not spend itself on undoing such a
        // selection, and input_touch clears the mark at the first action.
        s.focus_sel = true;
        text_areas(t).focus_request = r.n;
    }
    s.focus_asked = o.focus;
    input_refresh(ui, r.n, *d, s);

    Text_Inputs& ti = text_inputs(t);
    // Replaced on each build, so messages go to the handlers of the latest one.
    ti.handlers[r.n] = Field_Handlers{o.on_change, o.on_submit, o.on_cancel, o.on_key};
    Input_State& in = input_of(ui);
    s.paste_other = !o.on_paste_other.empty();
    if (s.paste_other)
        in.paste_other_handlers[r.n] = o.on_paste_other;
    else
        in.paste_other_handlers.erase(r.n);
    // The input layer routes keys, typed text and the left button to the fields.
    Input_Hooks& hk = in.hooks;
    // The functions are the same for all fields and find their target through the focus, the
    // pointer or a node argument, so storing them again on each build is harmless.
    hk.keys[static_cast<std::size_t>(Key_Stage::Text_Input)] = text_input_key;
    hk.text_buttons[static_cast<std::size_t>(Text_Pointer::Text_Input)] = text_input_pointer_button;
    hk.primary_paste = input_primary_paste;
    hk.text_moves[static_cast<std::size_t>(Text_Pointer::Text_Input)] = text_input_pointer_move;
    hk.text_event = text_event;
    hk.is_secret = [](Ui& u, Node n) { return input_is_secret(u.tree, n); };
    return r.n;
}

// Ties a clear button to its field. Marking the field as a search makes Escape empty it while it
// holds text. A dead button registers nothing.
void search_clear_register(Ui& ui, Node button, Node field, const Handler<std::string_view>& on_change) {
    if (!node_live(ui.tree, button)) return;
    if (Text_Input_State* s = text_input_state(ui.tree, field)) s->search = true;
    if (Node_Data* fd = node_get(ui.tree, field)) fd->access.role = Role::Search_Box;
    text_inputs(ui.tree).search_clear[button] = {field, on_change};
}

// Rebuilds the shown text from the value, with bullets for a password and the composition put in
// at the caret, then moves caret and anchor to cluster boundaries. It runs on each build and after
// each edit, and repaints only if the shown text changed.
void input_refresh(Ui& ui, Node n, Node_Data& d, Text_Input_State& s) {
    Tree& t = ui.tree;
    std::string_view text = value_of(s);
    std::pmr::string mask(t.allocator);
    std::string_view source = text;
    if (s.password) {
        // One bullet for each cluster and not for each byte or code point: a letter with a
        // combining mark shows as one.
        std::int64_t clusters = grapheme_index(text, len_of(text));
        for (std::int64_t i = 0; i < clusters; ++i) mask.append(bullet);
        source = mask;
    }
    ime_keep(ui, s.password ? no_node : n, s.pre, s.pre_lo, s.pre_hi);  // a password shows no composition
    // Read after ime_keep, which is handed s.pre and may therefore change it.
    std::string_view pre = s.pre;
    s.pre_at = std::clamp<std::int64_t>(s.caret, 0, len_of(text));
    bool changed;
    if (!pre.empty()) {
        // The place in the shown text. For "abcd" with the caret at 2 and "xy" being composed, the
        // result is "abxycd"; under a password the same caret is byte 2 * 3 = 6 of the bullets.
        std::int64_t at = s.password ? grapheme_index(text, s.pre_at) * 3 : s.pre_at;
        std::pmr::string shown(t.allocator);
        shown.append(source.substr(0, static_cast<std::size_t>(at)));
        shown.append(pre);
        shown.append(source.substr(static_cast<std::size_t>(at)));
        changed = store(s.display, shown);
    } else {
        changed = store(s.display, source);
    }
    if (changed) repaint(ui, n);
    // Assistive technology gets the shown text, so for a password it reads bullets and not the
    // value.
    if (std::string_view(d.access.value_text) != s.display) assign_with_room(d.access.value_text, s.display);
    // Needed even without an edit, because the application can change its text between builds and
    // leave the offsets past the end or inside a cluster.
    s.caret = snap(text, s.caret);
    s.anchor = snap(text, s.anchor);
}

// Turns an offset in the shown text into one in the value, the reverse of what input_refresh
// builds. With "abxycd" shown for "abcd", offset 3 lies inside the composition and gives 2, while
// offset 5 loses the two composed bytes and gives 3.
std::int64_t input_src_off(const Text_Input_State& s, std::int64_t o) {
    std::string_view text = value_of(s);
    if (!s.pre.empty()) {
        std::int64_t f = s.password ? grapheme_index(text, s.pre_at) * 3 : s.pre_at;
        std::int64_t pl = len_of(s.pre);
        if (o > f && o < f + pl) return s.pre_at;
        if (o >= f + pl) o -= pl;
    }
    if (!s.password) return std::clamp<std::int64_t>(o, 0, len_of(text));
    if (o < 3) return 0;
    // A password offset is divided by the bullet's three bytes and the value is walked for that
    // many clusters: shown offset 7 stands for two clusters. The walk stops at the end of the
    // value.
    std::int64_t clusters = o / 3, at = 0;
    for (std::int64_t i = 0; i < clusters; ++i) {
        if (at >= len_of(text)) return len_of(text);
        at = grapheme_next(text, at);
    }
    return at;
}

namespace {

// Tests each pointer in the chain before calling through it. Callers need an answer for the case
// that no text engine is ready.
bool engine_ready(const Tree& t) { return t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text); }

}  // namespace

// An empty result tells callers there is nothing right-to-left to handle, or no shaped line at
// all, and they go on with the plain left-to-right way.
std::vector<Bidi_Glyph> input_shown_bidi(Tree& t, const Text_Input_State& s) {
    std::vector<Bidi_Glyph> out;
    if (!engine_ready(t) || s.display.empty() || !(s.size > 0) || s.size > 4096) return out;
    std::span<const ostel::Line> lines =
        text_lines(*t.text, s.display, s.weight, false, 0, s.size, 0, false, false, s.family, s.tabular);
    if (lines.empty()) return out;
    bool rtl = false;
    // An odd bidi level means right-to-left; one such glyph is enough to send the whole line
    // through the bidi code.
    for (const ostel::Paragraph_Glyph& g : lines[0].glyphs) rtl = rtl || (g.level & 1);
    if (rtl)
        for (const ostel::Paragraph_Glyph& g : lines[0].glyphs) out.push_back({g.cluster, g.x_advance, g.level});
    return out;
}

// Finds the x of an offset in the shown text, relative to the start of the line. It prefers the
// advances of the shaped glyphs and measures a prefix on its own only where glyphs and characters
// do not match up.
float input_caret_x(Tree& t, const Text_Input_State& s, std::int64_t o) {
    std::string_view shown = s.display;
    o = std::clamp<std::int64_t>(o, 0, len_of(shown));
    std::string_view before = shown.substr(0, static_cast<std::size_t>(o));
    // Without an engine each code point is taken to be half the text size wide: three characters
    // at size 16 give 24.
    if (!engine_ready(t)) return static_cast<float>(code_points(before)) * s.size * 0.5f;
    if (shown.empty() || !(s.size > 0) || s.size > 4096) return 0;
    std::span<const ostel::Line> lines =
        text_lines(*t.text, shown, s.weight, false, 0, s.size, 0, false, false, s.family, s.tabular);
    if (lines.empty())
        return before.empty() ? 0 : prefix_width(*t.text, before, false, 0, s.weight, s.size, false, s.family, s.tabular);
    // The caret goes where the shaped line puts the glyphs, kerning and all.
    std::span<const ostel::Paragraph_Glyph> glyphs = lines[0].glyphs;
    bool rtl = false, ascending = true;
    // Learns two things in one pass: whether any glyph runs right-to-left, and whether the
    // clusters strictly rise, which fails when glyphs share a cluster or are reordered.
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        rtl = rtl || (glyphs[i].level & 1);
        if (i > 0 && glyphs[i].cluster <= glyphs[i - 1].cluster) ascending = false;
    }
    if (rtl) return bidi_x(input_shown_bidi(t, s), o);
    float x = 0;
    // With rising clusters and one glyph for each code point, the glyphs before the offset can
    // simply be added up. A ligature breaks the count and falls through.
    if (ascending && static_cast<std::int64_t>(glyphs.size()) == code_points(shown)) {
        for (const ostel::Paragraph_Glyph& g : glyphs)
            if (static_cast<std::int64_t>(g.cluster) < o) x += g.x_advance;
        return x;
    }
    // At the end of the text all advances count, whatever the clusters look like, so no separate
    // measurement is needed.
    if (o == len_of(shown)) {
        for (const ostel::Paragraph_Glyph& g : glyphs) x += g.x_advance;
        return x;
    }
    if (before.empty()) return 0;
    return prefix_width(*t.text, before, false, 0, s.weight, s.size, false, s.family, s.tabular);
}

namespace {

// Falls back to 1.25 times the text size when the engine is not ready or offers no line height;
// size 16 gives 20.
float line_height(Tree& t, const Text_Input_State& s) {
    if (t.text && t.text_ops && t.text_ops->ready && t.text_ops->ready(t.text) && t.text_ops->line_height)
        return t.text_ops->line_height(t.text, false, s.family, s.size);
    return s.size * 1.25f;
}

// Padding is ordered top, right, bottom, left. A box smaller than its padding gives a size of 0,
// not a negative one.
Rect content_box(const Node_Data& d) {
    const auto& p = d.layout.padding;
    return {d.abs.x + p[3], d.abs.y + p[0], std::max(0.0f, d.abs.w - p[1] - p[3]), std::max(0.0f, d.abs.h - p[0] - p[2])};
}

}  // namespace

// Turns the caret's offset in the value into one in the shown text, including its place within the
// composition.
std::int64_t input_caret_display(const Text_Input_State& s) {
    std::int64_t o = s.password ? grapheme_index(value_of(s), s.caret) * 3 : s.caret;
    if (!s.pre.empty()) {
        if (s.pre_at < s.caret) o += len_of(s.pre);
        // An input method caret that is negative or past the composition counts as its end. With
        // the caret at 2 and "xy" composed, a pre_lo of 1 gives 3 and one of -1 gives 4.
        o += s.pre_lo < 0 || s.pre_lo > len_of(s.pre) ? len_of(s.pre) : s.pre_lo;
    }
    return o;
}

Rect input_caret_rect(Tree& t, const Node_Data& d, const Text_Input_State& s) {
    float lh = line_height(t, s);
    Rect c = content_box(d);
    // Scrolling can put the caret outside the field, so its x is held to the content box.
    float x = std::clamp(c.x - s.scroll_x + input_caret_x(t, s, input_caret_display(s)), c.x, c.x + c.w);
    float y = c.y + std::max(0.0f, (c.h - lh) / 2);
    return {x, y, field_look(t.theme).caret_width, lh};
}

// The box of the cluster that starts at a shown offset; at the end of the text it has no width.
Rect input_char_rect(Tree& t, const Node_Data& d, const Text_Input_State& s, std::int64_t shown_off) {
    std::string_view shown = s.display;
    std::int64_t at = std::clamp<std::int64_t>(shown_off, 0, len_of(shown));
    std::int64_t next = at < len_of(shown) ? grapheme_next(shown, at) : at;
    Rect c = content_box(d);
    float lh = line_height(t, s);
    float x0 = input_caret_x(t, s, at), x1 = input_caret_x(t, s, next);
    // In right-to-left text the next boundary lies to the left, hence the smaller x as the origin
    // and the absolute difference as the width.
    return {c.x - s.scroll_x + std::min(x0, x1), c.y + std::max(0.0f, (c.h - lh) / 2), std::abs(x1 - x0), lh};
}

// Follows each action on the field. Restarting the blink from now keeps its phase tied to the last
// action.
void input_touch(Ui& ui, Node n, Text_Input_State& s) {
    s.blink_start = ui.tree.now_ms;
    s.focus_sel = false;
    repaint(ui, n);
}

// If memory runs out the message is lost, but the edit that caused it stays and the caller goes
// on.
void input_fire(Ui& ui, Node n, const Handler<std::string_view>& h, std::string_view value) {
    const Node_Data* d = node_get(ui.tree, n);
    try {
        handler_deliver(h, value, d ? d->tag : 0, ui.msgs, n);
    } catch (const std::bad_alloc&) {
    }
}

void text_input_select_all(Ui& ui, Node n) {
    Text_Input_State* s = text_input_state(ui.tree, n);
    if (!s || !s->value) return;
    s->anchor = 0;
    s->caret = s->value->len;
    input_touch(ui, n, *s);
}

// The common entry for keys and typed text. It gives an empty result unless the focus is on an
// enabled text field, and snaps the offsets first, so that what follows can cut the text at caret
// and anchor.
Focused_Input focused_input(Ui& ui) {
    Tree& t = ui.tree;
    Node n = t.focus;
    Node_Data* d = node_get(t, n);
    if (!d || d->has(Node_Flag::Disabled) || kind_tag(d->kind) != Kind_Tag::Text_Input) return {};
    Text_Input_State* s = t.inputs.find(n);
    if (!s) return {};
    std::string_view text = value_of(*s);
    s->caret = snap(text, s->caret);
    s->anchor = snap(text, s->anchor);
    return {n, d, s};
}

bool search_clear_click(Ui& ui, Node n) {
    Tree& t = ui.tree;
    if (!t.text_inputs) return false;
    const Search_Clear* sc = t.text_inputs->search_clear.find(n);
    if (!sc) return false;
    // Copied so that nothing below depends on the map entry while the field is edited and handlers
    // run.
    Search_Clear clear = *sc;
    Node_Data* fd = node_get(t, clear.field);
    Text_Input_State* s = text_input_state(t, clear.field);
    if (!fd || !s) return false;
    if (text_len(*s) > 0) {
        input_replace(ui, clear.field, *fd, *s, 0, text_len(*s), "");
        input_fire(ui, clear.field, clear.on_change, "");
    }
    set_focus(t, clear.field, false);
    return true;
}

// ---- editing ----

namespace {

// Stores the state before an edit, so it has to run before the text changes. Secrets record
// nothing.
void undo_record(Ui& ui, Text_Input_State& s, std::int64_t lo, std::int64_t hi, std::string_view ins) {
    if (s.password || !s.value || s.value->secret) return;
    // Typing means inserting up to four bytes, the longest UTF-8 code point, with nothing selected
    // and no space. "hello world" typed quickly thus makes three steps: the word, the space and
    // the next word.
    bool typing = lo == hi && !ins.empty() && ins.size() <= 4 && ins != " ";
    double now = ui.tree.now_ms;
    if (typing && s.undo_open && !s.undo.empty()) {
        double since = now - s.undo_at_ms;
        // Updated before the test, so the pause is counted from the previous keystroke. A longer
        // pause falls through and records a new step while the run stays open.
        s.undo_at_ms = now;
        if (since <= merge_window_ms) return;
    } else {
        s.undo_at_ms = now;
        s.undo_open = typing;
    }
    try {
        input_history_room(ui.tree, s);
        // A new step makes the undone states unreachable, so the redo list is emptied, and its
        // texts become spares that step_of can take.
        steps_drop(s.redo, s.spare_steps);
        // At the depth, the oldest step's storage takes the newest.
        if (s.undo.size() < undo_depth) {
            s.undo.push_back(step_of(ui, s, value_of(s)));
        } else {
            // Moves the oldest entry to the back, where it is overwritten, so the list stays at 64
            // steps and reuses the storage.
            std::rotate(s.undo.begin(), s.undo.begin() + 1, s.undo.end());
            Input_Step& step = s.undo.back();
            assign_with_room(step.text, value_of(s));
            step.caret = s.caret;
            step.anchor = s.anchor;
        }
    } catch (const std::bad_alloc&) {
        // The edit goes on without an undo step when memory runs out.
        return;
    }
}

const Field_Handlers* handlers_of(Tree& t, Node n) { return t.text_inputs ? t.text_inputs->handlers.find(n) : nullptr; }

void fire_change(Ui& ui, Node n, const Text_Input_State& s) {
    // A field over the application's own text changed its state: the view reads it again,
    // change message or not.
    if (s.value && s.value != s.own) view_dirty(ui);
    if (const Field_Handlers* h = handlers_of(ui.tree, n)) input_fire(ui, n, h->on_change, value_of(s));
}

}  // namespace

// The single way in for typing, pasting, cutting and deleting. It records the old state, fits the
// insertion to the limit, changes the value, rebuilds the shown text and then tells the
// application, so handlers see the finished state. `ins` must not point into the value, which
// changes before `ins` is read.
void input_replace(Ui& ui, Node n, Node_Data& d, Text_Input_State& s, std::int64_t lo, std::int64_t hi,
                   std::string_view ins) {
    if (!s.value) return;
    if (lo > hi) std::swap(lo, hi);
    std::string_view text = value_of(s);
    lo = std::clamp<std::int64_t>(lo, 0, len_of(text));
    hi = std::clamp<std::int64_t>(hi, 0, len_of(text));
    undo_record(ui, s, lo, hi, ins);
    if (s.max_length > 0 && !ins.empty()) {
        // The limit counts code points, and what the selection gives up counts as free: a limit of
        // 10 with 10 present and 3 selected leaves room for 3.
        std::int64_t room =
            s.max_length - (code_points(text) - code_points(text.substr(static_cast<std::size_t>(lo),
                                                                        static_cast<std::size_t>(hi - lo))));
        if (room <= 0) return;
        if (code_points(ins) > room) {
            // More code points came in than fit. With room for 1 and "e" plus U+0301 coming in,
            // the cut falls at byte 1, inside the cluster, and goes back to 0, so nothing of it is
            // inserted.
            auto cut = static_cast<std::int64_t>(after_code_points(ins, room));
            // Back to the cluster boundary at or before the cut: a mark is never cut from its letter.
            ins = ins.substr(0, static_cast<std::size_t>(cut > 0 ? grapheme_prev(ins, cut + 1) : 0));
        }
    }
    // Asks for the final size before anything is deleted: 10 bytes with 3 replaced by 5 need 12.
    // Views of the old value should not be used past this point.
    text_reserve(*s.value, len_of(text) - (hi - lo) + len_of(ins));
    text_delete(*s.value, lo, hi);
    s.caret = s.anchor = text_insert(*s.value, lo, ins);
    input_refresh(ui, n, d, s);
    input_touch(ui, n, s);
    fire_change(ui, n, s);
}

// Takes `pos` as it is, so callers pass cluster or word boundaries. Keeping the anchor when
// extending is what forms the selection.
void input_move(Ui& ui, Node n, Text_Input_State& s, std::int64_t pos, bool extend) {
    s.caret = pos;
    if (!extend) s.anchor = pos;
    input_touch(ui, n, s);
}

// True only if the clipboard took the text. Cutting relies on this to delete nothing it has not
// copied, and secrets are refused here for both.
bool input_copy(Ui& ui, const Text_Input_State& s) {
    if (s.caret == s.anchor || s.password || !s.value || s.value->secret) return false;
    Clipboard_Hooks& cb = ui.tree.clipboard;
    if (!cb.set) return false;
    std::string_view text = value_of(s);
    std::int64_t lo = std::min(s.caret, s.anchor), hi = std::max(s.caret, s.anchor);
    return cb.set(cb.user, text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo)));
}

// Tries a picture first if the field prefers one, then text, and at last whatever else the
// clipboard offers. Text that is empty after cleaning counts as no text.
bool input_paste(Ui& ui, Node n, Node_Data& d, Text_Input_State& s) {
    if (s.paste_prefer == Paste_Prefer::Picture && paste_other_send(ui, n, true)) return true;
    Clipboard_Hooks& cb = ui.tree.clipboard;
    if (!cb.get) return false;
    std::string got;
    if (cb.get(cb.user, got)) {
        bool secret = input_is_secret(ui.tree, n);
        std::pmr::string scratch(secret ? &ui.tree.wipe_mem : std::pmr::get_default_resource());
        std::string_view clean = sanitize_input(got, scratch);
        bool pasted = !clean.empty();
        if (pasted) input_replace(ui, n, d, s, s.anchor, s.caret, clean);
        if (secret) {  // no copy of a pasted secret stays behind
            // The wipe comes after the insertion, since the cleaned view may still point into
            // either of these strings.
            wipe_string(got);
            wipe_pmr(scratch);
        }
        if (pasted) return true;
    }
    return paste_other_send(ui, n, false);
}

// Undo and redo are the same move with the lists exchanged: the present state goes onto one list
// and the last step of the other is put back.
bool input_undo_apply(Ui& ui, Node n, Node_Data& d, Text_Input_State& s, bool redo) {
    std::pmr::vector<Input_Step>& from = redo ? s.redo : s.undo;
    std::pmr::vector<Input_Step>& to = redo ? s.undo : s.redo;
    if (s.password || !s.value || from.empty()) return false;
    try {
        input_history_room(ui.tree, s);
        to.push_back(step_of(ui, s, value_of(s)));
    } catch (const std::bad_alloc&) {
        // The present state could not be saved, so the text and both lists are left as they were
        // and nothing is lost.
        return false;
    }
    Input_Step step = std::move(from.back());
    from.pop_back();
    text_set(*s.value, step.text);
    // The stored offsets are held to the restored length before input_refresh snaps them.
    s.caret = std::clamp<std::int64_t>(step.caret, 0, s.value->len);
    s.anchor = std::clamp<std::int64_t>(step.anchor, 0, s.value->len);
    wipe_pmr(step.text);
    // The emptied text goes back to the spares with its room, to serve a later step.
    s.spare_steps.push_back(std::move(step.text));
    // Ends the typing run, so the next character records a step of its own and with it clears the
    // redo list.
    s.undo_open = false;
    input_refresh(ui, n, d, s);
    input_touch(ui, n, s);
    fire_change(ui, n, s);
    return true;
}

bool text_event(Ui& ui, std::string_view text) {
    Focused_Input f = focused_input(ui);
    if (!f) return false;
    // A secret's cleaned copy lives in memory that is wiped whenever it is freed.
    bool secret = input_is_secret(ui.tree, f.n);
    std::pmr::string scratch(secret ? &ui.tree.wipe_mem : std::pmr::get_default_resource());
    std::string_view clean = sanitize_input(text, scratch);
    if (!clean.empty()) input_replace(ui, f.n, *f.d, *f.s, f.s->anchor, f.s->caret, clean);
    if (secret) wipe_pmr(scratch);
    // True even when cleaning left nothing to insert: a focused field has taken the text.
    return true;
}

// Opens the context menu from the keyboard, at the caret's x and the field's lower edge. The
// refresh comes before the rectangle so that it is computed from current offsets.
bool input_context_key(Ui& ui, Node n, Node_Data& d, Text_Input_State& s) {
    Tree& t = ui.tree;
    const Handler<Editor_Context>* h = t.text_areas ? t.text_areas->on_context.find(n) : nullptr;
    if (!h || d.has(Node_Flag::Disabled)) return false;
    set_focus(t, n, true);
    input_refresh(ui, n, d, s);
    Rect r = input_caret_rect(t, d, s);
    Vec2 at{r.x, d.abs.y + d.abs.h};
    Input_State& in = input_of(ui);
    in.action_at = at;
    in.action_at_set = true;
    return handler_send(ui, *h, Editor_Context{Pos{0, s.caret}, s.caret != s.anchor, at}, n);
}

// True means the key is used up, false lets others have it. Registered shortcuts come first, then
// inline editing and the context menu, then keys the application asked for, and last the field's
// own editing. Characters are not inserted here; they arrive through text_event.
bool text_input_key(Ui& ui, Key key, Mods mods) {
    Focused_Input f = focused_input(ui);
    if (!f) return false;
    Text_Input_State& s = *f.s;
    bool shift = held(mods, Mod::Shift), ctrl = held(mods, Mod::Ctrl), alt = held(mods, Mod::Alt),
         super = held(mods, Mod::Super);
    bool ctrl_shift_only = mods == only({Mod::Ctrl, Mod::Shift});
    // Z is missing from this list, so Ctrl+Shift+Z stays the field's redo even when the
    // application registers it.
    if (ctrl_shift_only && (key == Key::A || key == Key::C || key == Key::V || key == key_x || key == Key::Y) &&
        shortcut(ui, key, mods))
        return false;

    if (inline_key(ui, f.n, key, mods)) return true;
    if (key == Key::Menu || (key == Key::F10 && mods == only({Mod::Shift}))) return input_context_key(ui, f.n, *f.d, s);

    // Space with Alt or Super is the desktop's (the window menu), not the field's.
    if (key == Key::Space && (alt || super)) return false;

    // Keys the application asked to see.
    const Field_Handlers* h = handlers_of(ui.tree, f.n);
    if (h && !h->on_key.empty()) {
        bool vertical = key == Key::Up || key == Key::Down || key == Key::Page_Up || key == Key::Page_Down;
        bool give = false;
        // Vertical keys mean nothing to a single line, so plain or with Shift they go to the
        // application, which can move through a list with them.
        if (vertical && (mods.empty() || mods == only({Mod::Shift}))) give = true;
        if (vertical && (mods == only({Mod::Ctrl}) || ctrl_shift_only) && !shortcut(ui, key, mods)) give = true;
        if (key == Key::Enter && (shift || ctrl || alt) && !super && !shortcut(ui, key, mods)) give = true;
        if (key == Key::Delete && mods == only({Mod::Shift})) give = true;
        if (prints(key) && alt && !ctrl && !super && !shortcut(ui, key, mods)) give = true;
        // These letters keep their editing meaning with Ctrl and are not handed to on_key; other
        // printing keys with Ctrl are, unless they are registered shortcuts.
        bool clipboard_key = key == Key::A || key == Key::C || key == Key::V || key == key_x || key == Key::Y ||
                             key == Key::Z;
        if (prints(key) && ctrl && !alt && !super && !clipboard_key && !shortcut(ui, key, mods)) give = true;
        if (give) {
            const Node_Data* d = node_get(ui.tree, f.n);
            try {
                handler_deliver(h->on_key, Key_Press{key, mods}, d ? d->tag : 0, ui.msgs, f.n);
            } catch (const std::bad_alloc&) {
            }
            // The key counts as used even if its message could not be stored.
            return true;
        }
        if (key == Key::Space) return true;
    }

    bool nav = key == Key::Left || key == Key::Right || key == Key::Up || key == Key::Down || key == Key::Home ||
               key == Key::End || key == Key::Page_Up || key == Key::Page_Down;
    if (nav && (alt || super)) return false;

    std::string_view text = value_of(s);
    std::int64_t lo = std::min(s.caret, s.anchor), hi = std::max(s.caret, s.anchor);
    bool selection = lo != hi;
    switch (key) {
    case Key::Enter:
        if (!mods.empty() && shortcut(ui, Key::Enter, mods)) return false;
        // Without a submit handler Enter is left for others to use.
        if (!h || h->on_submit.empty()) return false;
        input_fire(ui, f.n, h->on_submit, text);
        return true;
    case Key::Space: return true;
    case Key::Escape:
        // Escape does the first thing that applies: it empties a search field, sends the cancel
        // message, or drops a selection the user made. If none applies the key is passed on.
        if (s.search && !text.empty()) {
            input_replace(ui, f.n, *f.d, s, 0, len_of(text), "");
            if (h) input_fire(ui, f.n, h->on_change, "");
            return true;
        }
        if (h && !h->on_cancel.empty()) {
            try {
                ui.msgs.push_back(h->on_cancel);
            } catch (const std::bad_alloc&) {
            }
            return true;
        }
        if (selection && !s.focus_sel) {
            s.anchor = s.caret;
            input_touch(ui, f.n, s);
            return true;
        }
        return false;
    case Key::Left:
        // With a selection and no Shift, Left goes to its start and Right to its end without a
        // further step: with bytes 2 to 5 selected, Left gives 2 and Right gives 5.
        if (ctrl) input_move(ui, f.n, s, word_prev(text, s.caret), shift);
        else if (selection && !shift) input_move(ui, f.n, s, lo, false);
        else input_move(ui, f.n, s, grapheme_prev(text, s.caret), shift);
        return true;
    case Key::Right:
        if (ctrl) input_move(ui, f.n, s, word_next(text, s.caret), shift);
        else if (selection && !shift) input_move(ui, f.n, s, hi, false);
        else input_move(ui, f.n, s, grapheme_next(text, s.caret), shift);
        return true;
    case Key::Home: input_move(ui, f.n, s, 0, shift); return true;
    case Key::End: input_move(ui, f.n, s, len_of(text), shift); return true;
    case Key::Up:
    case Key::Down:
    case Key::Page_Up:
    case Key::Page_Down: return false;
    // At the start of the text nothing is deleted, but the key is still used up. Delete does the
    // same at the end.
    case Key::Backspace:
        if (selection) input_replace(ui, f.n, *f.d, s, lo, hi, "");
        else if (s.caret > 0)
            input_replace(ui, f.n, *f.d, s, ctrl ? word_prev(text, s.caret) : grapheme_prev(text, s.caret), s.caret, "");
        return true;
    case Key::Delete:
        if (selection) input_replace(ui, f.n, *f.d, s, lo, hi, "");
        else if (s.caret < len_of(text))
            input_replace(ui, f.n, *f.d, s, s.caret, ctrl ? word_next(text, s.caret) : grapheme_next(text, s.caret), "");
        return true;
    default: break;
    }
    if (key == Key::A || key == Key::C || key == Key::V || key == key_x) {
        // Without Ctrl these are ordinary letters: the key is used up and the character comes in
        // as text.
        if (!ctrl) return true;
        if (key == Key::A) {
            s.anchor = 0;
            s.caret = len_of(text);
            input_touch(ui, f.n, s);
            return true;
        }
        if (key == Key::C) {
            input_copy(ui, s);
            return true;
        }
        // The key is also used up when there is no clipboard to read. It is passed on only when
        // there is one and nothing in it could be pasted.
        if (key == Key::V) return input_paste(ui, f.n, *f.d, s) || !ui.tree.clipboard.get;
        // Deletes only what was really copied, so a refused copy, as for a secret, loses no text.
        if (input_copy(ui, s)) input_replace(ui, f.n, *f.d, s, lo, hi, "");
        return true;
    }
    // Shift turns undo into redo. With nothing left to undo or redo the key is passed on.
    if (key == Key::Z) return ctrl && input_undo_apply(ui, f.n, *f.d, s, shift);
    if (key == Key::Y) return ctrl && input_undo_apply(ui, f.n, *f.d, s, true);
    // Keys past the typing keys (F13 on, modifiers, locks, media and system keys) are used.
    bool typing_key = is_letter(key) || is_digit(key) || is_punct(key) ||
                      (key >= Key::F1 && key <= Key::F12) || key == Key::Insert || key == Key::Tab ||
                      key == Key::Menu || key == Key::Unknown;
    return !typing_key;
}

// ---- pointer ----

namespace {

// A null `s` means no field was found. The pointers lead into the tree's own storage and are meant
// for use at once, not for keeping.
struct Field_At {
    Node n{};
    Node_Data* d = nullptr;
    Text_Input_State* s = nullptr;
};

// The enabled field whose rectangle holds the point (the last one in the map when
// several overlap).
Field_At input_at(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Field_At best;
    for (auto& [n, s] : t.inputs) {
        Node_Data* d = node_get(t, n);
        if (!d || d->has(Node_Flag::Disabled) || d->has(Node_Flag::Hidden)) continue;
        const Rect& r = d->abs;
        // Left and top edges belong to the field, right and bottom do not, so two fields that
        // touch never both hold a point on their common edge.
        if (pos.x >= r.x && pos.x < r.x + r.w && pos.y >= r.y && pos.y < r.y + r.h) best = {n, d, &s};
    }
    return best;
}

}  // namespace

// Turns a pointer x into an offset in the value. It looks for the nearest caret place in the shown
// text and then maps that back with input_src_off.
std::int64_t input_hit_src(Tree& t, const Node_Data& d, const Text_Input_State& s, float x) {
    // Takes away the left padding and adds the scroll, the reverse of what input_caret_rect does.
    float local = x - (d.abs.x + d.layout.padding[3]) + s.scroll_x;
    std::string_view shown = s.display;
    // Mixed directions: the candidate nearest to the point, the first on ties.
    if (std::vector<Bidi_Glyph> bidi = input_shown_bidi(t, s); !bidi.empty()) {
        // Caret places do not rise with the offset here, so all of them are compared and the
        // search cannot stop early.
        std::int64_t best = 0;
        float best_d = std::fabs(bidi_x(bidi, 0) - local);
        for (std::int64_t o = 0; o < len_of(shown);) {
            o = grapheme_next(shown, o);
            float dist = std::fabs(bidi_x(bidi, o) - local);
            if (dist < best_d) {
                best_d = dist;
                best = o;
            }
        }
        return input_src_off(s, best);
    }
    // Candidates: 0 and the end of every cluster of the shown string.
    std::int64_t best = 0;
    float best_x = 0;
    // Places rise from left to right, so the first one past the point ends the search and only its
    // neighbour competes. With places at 0, 8 and 16, x 13 gives 16 (3 against 5), and x 12 is a
    // tie and stays at 8.
    for (std::int64_t o = 0;;) {
        float cx = input_caret_x(t, s, o);
        if (cx <= local) {
            best = o;
            best_x = cx;
        } else {
            if (cx - local < local - best_x) best = o;
            break;
        }
        if (o >= len_of(shown)) break;
        o = grapheme_next(shown, o);
    }
    return input_src_off(s, best);
}

// A middle press: the primary selection inserted at the pointer, as one line.
bool input_primary_paste(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    Field_At f = input_at(ui, pos);
    if (!f.s || !f.s->value || !t.clipboard.primary_get) return false;
    Text_Input_State& s = *f.s;
    set_focus(t, f.n, false);
    // Caret and anchor go to the pointer first, so the text is inserted there and a former
    // selection is not replaced.
    s.caret = s.anchor = input_hit_src(t, *f.d, s, pos.x);
    const bool secret = input_is_secret(t, f.n);
    std::string got;
    std::pmr::string scratch(secret ? &t.wipe_mem : std::pmr::get_default_resource());
    std::string_view clean = t.clipboard.primary_get(t.clipboard.user, got) ? sanitize_input(got, scratch) : "";
    if (!clean.empty()) {
        input_replace(ui, f.n, *f.d, s, s.caret, s.caret, clean);
    } else {
        // Nothing was inserted, yet the caret moved, so the blink and the picture have to be
        // renewed here as input_touch would do.
        s.blink_start = t.now_ms;
        s.focus_sel = false;
        mark_paint_dirty(t, f.n);
    }
    if (secret) {  // no copy of the pasted text stays behind
        wipe_string(got);
        wipe_pmr(scratch);
    }
    return true;
}

// A press sets the caret, selects a word or selects all, depending on how many presses came in a
// row. A release ends the drag and counts as used only if there was one.
bool text_input_pointer_button(Ui& ui, bool pressed, Vec2 pos) {
    Tree& t = ui.tree;
    if (!pressed) {
        for (auto& [n, s] : t.inputs)
            if (s.dragging) {
                s.dragging = false;
                return true;
            }
        return false;
    }
    Field_At f = input_at(ui, pos);
    if (!f.s) return false;
    Text_Input_State& s = *f.s;
    set_focus(t, f.n, false);
    double now = t.now_ms;
    // A clock that ran backwards starts a new series. Otherwise each press is measured against the
    // one before it, so presses at 0, 300 and 600 ms count 1, 2 and 3.
    if (now < s.last_click_ms)
        s.clicks = 1;
    else if (s.clicks > 0 && now - s.last_click_ms <= click_window_ms &&
             std::abs(pos.x - s.last_click_pos.x) <= click_slop && std::abs(pos.y - s.last_click_pos.y) <= click_slop)
        s.clicks += 1;
    else
        s.clicks = 1;
    s.last_click_ms = now;
    s.last_click_pos = pos;
    std::int64_t at = input_hit_src(t, *f.d, s, pos.x);
    std::string_view text = value_of(s);
    if (s.clicks == 1) {
        s.caret = s.anchor = at;
        // Only a single press starts a drag, so moving after a double or triple press leaves the
        // selected word or line as it is.
        s.dragging = true;
    } else if (s.clicks == 2) {
        Word_Span w = word_at(text, at);
        s.anchor = w.start;
        s.caret = w.end;
    } else {
        // The third press and those after it in the same series select the whole text.
        s.anchor = 0;
        s.caret = len_of(text);
    }
    input_touch(ui, f.n, s);
    primary_mark(ui, f.n);  // never for a secret
    return true;
}

// While a drag lasts, only the x of the pointer counts, so the selection follows even when the
// pointer leaves the field above or below.
bool text_input_pointer_move(Ui& ui, Vec2 pos) {
    Tree& t = ui.tree;
    for (auto& [n, s] : t.inputs) {
        if (!s.dragging) continue;
        Node_Data* d = node_get(t, n);
        // The node went away during the drag; its flag is cleared and the search goes on.
        if (!d) {
            s.dragging = false;
            continue;
        }
        std::int64_t at = input_hit_src(t, *d, s, pos.x);
        // Small movements within the same caret place cause no repaint. The anchor stays where the
        // press put it, which makes the selection grow or shrink.
        if (at != s.caret) {
            s.caret = at;
            input_touch(ui, n, s);
            primary_mark(ui, n, false);
        }
        return true;
    }
    return false;
}

}  // namespace veska
