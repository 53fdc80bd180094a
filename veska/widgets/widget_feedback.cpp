// Progress bars, spinners and toasts.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "veska/theme/theme_seed.hpp"
#include "veska/widgets/feedback.hpp"

namespace veska {

namespace {

// Builds and paints progress bars, spinners and toasts. On each pass the builders reconcile a node
// and leave in it what its painter reads later: its mode in `tag`, its motion in an animation
// property. The painters turn that into draw commands and start their own looping animations.
// Toasts also share a `Toasts` record on the tree, holding a deadline and a close message by node.
// `toast` fills it and installs `toast_tick` as an after-step hook, which sends the message once
// the deadline has passed.
constexpr std::uint64_t close_button_key = 790622;

// NaN is caught first because `std::clamp` only compares, and comparisons with NaN cannot bring it
// into range; such a value counts as 0.
float clamp01(float v) {
    return std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f);
}

// Linear in all four channels, alpha included: k = 0 gives `a`, k = 1 gives `b`. `k` is not
// clamped here, so callers keep it within 0 to 1.
Color mix(Color a, Color b, float k) {
    return {a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k, a[3] + (b[3] - a[3]) * k};
}

// Can give null, which `toast_tick` tests for before it reads any deadline.
Toasts* toasts_of(Tree& t) {
    return family_find<Toasts>(t, Family::Feedback);
}

}  // namespace

// ---- progress bar ----

Node progress(Ui& ui, float value, std::string_view label, float width, float flex, bool indeterminate,
              std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "progress");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    // Done once for a node, so that an unchanged bar does not ask for a new layout on every pass.
    // The natural width is 0; the real one comes from `set_layout` below.
    if (r.created || !d->custom()) {
        d->access.role = Role::Progress;
        d->kind = Custom_Kind{.size = {0, 6}, .paint = paint_progress};
        mark_layout_dirty(t, r.n);
    }
    float v = clamp01(value);
    set_name(t, r.n, label);
    // While indeterminate, a value is still written but flagged as absent, and Busy is set in its
    // place.
    d->access.has_value = !indeterminate;
    d->access.value = v;
    d->access.value_min = 0;
    d->access.value_max = 1;
    set_state(t, r.n, A11y_State::Busy, indeterminate);
    // `tag` is how the mode reaches `paint_progress`: 1 is indeterminate, 0 has a value. Only a
    // change of mode needs a repaint here; a change of value goes through the animation below.
    if (d->tag != (indeterminate ? 1u : 0u)) {
        d->tag = indeterminate ? 1 : 0;
        mark_paint_dirty(t, r.n);
    }
    // Without flex the bar keeps at least 40 of width; with flex it may shrink to nothing.
    set_layout(t, r.n, {.width = width, .height = 6, .min_w = flex == 0 ? 40.0f : 0.0f, .flex = flex});
    if (!indeterminate) {
        const Theme& th = t.theme;
        float duration = th.motion.reduce ? 0 : th.motion.base;
        Anim_Prop_State& ps = anim_state(t, r.n).prop(Anim_Prop::Value);
        // The first value is set from `v` to `v` with no duration, so a bar that appears at 0.7
        // stands there at once instead of growing from empty.
        if (!ps.engaged) {
            anim_restart(t, r.n, Anim_Prop::Value, Easing::Ease_Out, v, v, 0);
        } else if (ps.tween.to != v) {
            // Starts from the value now on show, not from the old target, so a bar on its way from
            // 0.2 to 0.6 that is told 0.8 carries on without a jump. Passes that repeat the same
            // target never get here and leave the running tween alone.
            anim_restart(t, r.n, Anim_Prop::Value, Easing::Ease_Out, anim_value(t, r.n, Anim_Prop::Value), v, duration);
        }
    }
    return r.n;
}

void paint_progress(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Theme& th = t.theme;
    Rect b = nd.abs;
    // Half the height is the most a rounded end can use: a bar 6 high gets a radius of at most 3.
    float r = std::min(th.radius.full, b.h / 2);
    float op = t.paint_opacity;
    Color primary = times_alpha(th.color.primary, op);
    out.cmds.push_back(Draw_Rect{.rect = b, .color = times_alpha(th.color.surface_variant, op), .radius = r});
    if (nd.tag != 1) {
        float f = clamp01(anim_value(t, n, Anim_Prop::Value));
        // A fill of half a unit or less is left out: on a bar 200 wide, 0.002 would give 0.4 and
        // draws only the track.
        if (b.w * f > 0.5f)
            out.cmds.push_back(Draw_Rect{.rect = {b.x, b.y, b.w * f, b.h}, .color = primary, .radius = r});
        return;
    }
    // With reduced motion a still block over the middle, from 30% to 70% of the width, stands for
    // the moving one.
    if (th.motion.reduce) {
        out.cmds.push_back(Draw_Rect{.rect = {b.x + 0.3f * b.w, b.y, 0.4f * b.w, b.h}, .color = primary, .radius = r});
        return;
    }
    // The painter keeps the loop going: whenever a run has ended, the next paint starts another
    // from 0.
    if (!anim_running(t, n, Anim_Prop::Scroll)) anim_restart(t, n, Anim_Prop::Scroll, Easing::Ease_In_Out, 0, 1, 1300);
    float p = anim_value(t, n, Anim_Prop::Scroll);
    float s = 0.35f * b.w;
    // The block is 35% of the width and travels from just outside the left edge to just outside
    // the right. On a bar 200 wide it is 70 wide and its left side goes from -70 to 200, so the
    // clip is needed at both ends, and its pop must follow on this same path.
    out.cmds.push_back(Draw_Clip_Push{.rect = b});
    out.cmds.push_back(Draw_Rect{.rect = {b.x - s + (b.w + s) * p, b.y, s, b.h}, .color = primary, .radius = r});
    out.cmds.push_back(Draw_Clip_Pop{});
}

// ---- spinner ----

Node spinner(Ui& ui, float size, std::string_view label, std::uint64_t key, std::source_location loc) {
    Tree& t = ui.tree;
    Reconciled r = reconcile_child(ui, Kind_Tag::Custom, key, loc, "spinner");
    Node_Data* d = node_get(t, r.n);
    if (!d) return r.n;
    if (r.created) {
        d->access.role = Role::Status;
        d->access.live = Live::Polite;
        set_state(t, r.n, A11y_State::Busy, true);
    }
    // The size lives in the custom kind, so a new size replaces the kind and asks for layout; an
    // unchanged one costs nothing.
    if (!d->custom() || d->custom()->size.x != size) {
        d->kind = Custom_Kind{.size = {size, size}, .paint = paint_spinner};
        mark_layout_dirty(t, r.n);
    }
    set_name(t, r.n, label);
    return r.n;
}

void paint_spinner(Tree& t, Node n, Node_Data& nd, Layer& out) {
    const Theme& th = t.theme;
    // The fixed phase used under reduced motion, where no animation is started.
    float p = 0.25f;
    if (!th.motion.reduce) {
        if (!anim_running(t, n, Anim_Prop::Value)) anim_restart(t, n, Anim_Prop::Value, Easing::Linear, 0, 1, 900);
        p = anim_value(t, n, Anim_Prop::Value);
    }
    Rect b = nd.abs;
    float cx = b.x + b.w / 2, cy = b.y + b.h / 2;
    // The ring and half a dot reach 0.38 + 0.08 = 0.46 of the width from the centre, so the dots
    // stay inside the box unless the minimum of 2 takes over in a very small spinner.
    float dot = std::max(0.16f * b.w, 2.0f), ring = 0.38f * b.w;
    for (int i = 0; i < 8; ++i) {
        float a = 2 * std::numbers::pi_v<float> * float(i) / 8;
        // The dot's distance from the phase, wrapped into 0 to 1, sets its strength from full down
        // to 0.2. At p = 0.25, dot 2 has distance 0 and strength 1, dot 3 has 0.125 and 0.9, and
        // dot 1 has -0.125, wrapped to 0.875, and 0.3.
        float v = float(i) / 8 - p;
        float fr = v - std::trunc(v);
        if (fr < 0) fr += 1;
        float k = (0.2f + 0.8f * (1 - fr)) * t.paint_opacity;
        out.cmds.push_back(
            Draw_Rect{.rect = {cx + std::cos(a) * ring - dot / 2, cy + std::sin(a) * ring - dot / 2, dot, dot},
                      .color = times_alpha(th.color.primary, k),
                      .radius = dot / 2});
    }
}

// ---- toasts ----

namespace {

// Twice the kept length plus the ellipsis is 45, below the limit of 48, so the two ends never
// overlap and a shortened run always shows fewer characters than the limit.
constexpr std::size_t toast_run_longest = 48, toast_run_kept = 22;  // characters

// In UTF-8 the bytes after a character's first have 10 as their top bits: of C3 A9 ("é") only A9
// matches.
bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The characters of `s` (continuation bytes not counted).
std::size_t chars_in(std::string_view s) {
    return std::size_t(std::ranges::count_if(s, [](char c) { return !continuation(c); }));
}

// Byte offset of character `k` of `s` (its size past the end).
std::size_t char_offset(std::string_view s, std::size_t k) {
    // `k` counts down only on the first byte of a character, since the test before it cuts the
    // rest off. For "éa" and k = 1, offset 0 uses up the count, offset 1 is skipped, and 2 is
    // returned.
    for (std::size_t at = 0; at < s.size(); ++at)
        if (!continuation(s[at]) && k-- == 0) return at;
    return s.size();
}

// `run` shortened to its first and last characters around "…" when it is too long.
void append_shortened(std::string& out, std::string_view run) {
    const std::size_t n = chars_in(run);
    if (n <= toast_run_longest) {
        out += run;
        return;
    }
    // Both cuts fall on character starts, so no character is split. With 49 characters, 0 to 21
    // and 27 to 48 are kept.
    out += run.substr(0, char_offset(run, toast_run_kept));
    out += "\u2026";
    out += run.substr(char_offset(run, n - toast_run_kept));
}

}  // namespace

// Copies the text piece by piece, shortening each quoted name and each run without blanks on its
// own. A long sentence of short words therefore passes unchanged, while one long path inside it
// loses its middle.
std::string toast_words(std::string_view text) {
    constexpr std::string_view open = "\u201c", close = "\u201d";
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        // A quoted name, blanks and all.
        if (text.substr(at).starts_with(open)) {
            // With no closing quote the text is handled as ordinary runs from here on.
            const std::size_t end = text.find(close, at + open.size());
            if (end != std::string_view::npos) {
                out += open;
                append_shortened(out, text.substr(at + open.size(), end - at - open.size()));
                out += close;
                at = end + close.size();
                continue;
            }
        }
        // A run without blanks (a path, a name unquoted), up to the next blank or quote.
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' && !text.substr(end).starts_with(open)) ++end;
        // An empty run means a blank, a newline, or the first byte of an opening quote that is
        // never closed. Copying one byte keeps the loop moving; the quote's other bytes then lead
        // the next run, where they do not count as characters.
        if (end == at) {
            out += text[at++];
            continue;
        }
        append_shortened(out, text.substr(at, end - at));
        at = end;
    }
    return out;
}

// An FNV-1a hash of the bytes with its lowest bit forced to 1, so the key is never 0, the value
// `toast` takes as "no key given". Equal texts give equal keys, so two toasts with the same words
// need `key` set to tell them apart.
std::uint64_t toast_key(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return (h & ~std::uint64_t(1)) ^ 0x70a5700000000001ull;
}

Toast_Look toast_look(const Theme& th, Tone tone) {
    const Toast_Style& s = th.toast;
    const Color_Roles& c = th.color;
    float sm = space_of(th, Space_Token::sm), md = space_of(th, Space_Token::md);
    Toast_Look l;
    l.fill = s.fill.value_or(c.surface_high);
    // A theme's own ink wins. If the theme sets only the fill, the usual ink is adjusted to a
    // contrast of 4.5 against it.
    l.ink = s.ink ? *s.ink : s.fill ? ensure_contrast(c.on_surface, *s.fill, 4.5f) : c.on_surface;
    l.border = s.border.value_or(c.outline_variant);
    l.border_width = s.border_width.value_or(1);
    l.radius = s.radius.value_or(th.radius.md);
    l.padding = s.padding.value_or(std::array<float, 4>{sm, sm, sm, md});
    l.gap = s.gap.value_or(md);
    l.max_width = s.max_width.value_or(440);
    l.shadow = elevation_shadow(th, s.elevation.value_or(Elevation_Level::High));
    // The two distances count only as a pair: a theme that sets a margin of 30 and no stack gap
    // still gets 16 and 8.
    bool both = s.margin && s.stack_gap;
    l.margin = both ? *s.margin : 16;
    l.stack_gap = both ? *s.stack_gap : 8;
    l.close_size = s.close_size.value_or(24);
    l.close_icon_size = s.close_icon_size.value_or(14);
    l.text = {Text_Role::Body, s.text.size.value_or(0), s.text.weight.value_or(th.type.body.weight),
              s.text.family.value_or("")};
    // One quarter tone to three quarters surface: a channel of 1.0 over 0.2 becomes 0.4. The fill
    // must be set first, because the ink is measured against it.
    auto toned = [&](Color tc) {
        l.fill = mix(tc, c.surface, 0.75f);
        l.ink = ensure_contrast(tc, l.fill, 4.5f);
    };
    // Every tone but Neutral replaces the fill and ink worked out above, even when the theme's
    // toast style set them.
    switch (tone) {
        case Tone::Neutral:
            break;
        case Tone::Primary:
            l.fill = c.primary_container;
            l.ink = c.on_primary_container;
            break;
        case Tone::Success:
            toned(c.success);
            break;
        case Tone::Warning:
            toned(c.warning);
            break;
        case Tone::Danger:
            toned(c.danger);
            break;
        default:
            l.fill = c.surface_high;
            l.ink = c.on_surface;
            break;
    }
    return l;
}

// Called on each pass for as long as the toast should show. The first call creates the node and
// fixes its deadline; later ones renew the words, look, place and close message, but never the
// time left.
Node toast(Ui& ui, std::string_view text_, const Msg_Box& on_close, const Toast_Options& o, std::source_location loc) {
    Tree& t = ui.tree;
    Toasts& ts = family_state<Toasts>(t, Family::Feedback);
    input_of(ui).hooks.after[static_cast<std::size_t>(After_Step::Toasts)] = toast_tick;
    // The count starts again at the first toast of each build, so stack places 0, 1, 2 follow the
    // order of the calls.
    if (ts.epoch != ui.epoch) {
        ts.epoch = ui.epoch;
        ts.count = 0;
    }
    // Without a key the words are the identity, so a toast whose text changes while it shows needs
    // one to remain the same toast.
    Reconciled r = overlay_begin(ui, o.key ? o.key : toast_key(text_), loc);
    Node_Data* d = node_get(t, r.n);
    // `end` pairs with `overlay_begin` on this path too.
    if (!d) {
        end(ui, loc);
        return r.n;
    }
    const Theme& th = t.theme;
    if (r.created) {
        d->access.role = Role::Status;
        d->access.live = o.tone == Tone::Danger ? Live::Assertive : Live::Polite;
        d->style.enter = {Transition_Kind::Fade_Up, th.motion.base, Easing::Ease_Out, true};
        d->style.exit = {Transition_Kind::Fade, th.motion.base, Easing::Ease_Out, true};
        // A duration of 0 or less means 5000: created at 10000, the toast is due at 15000. The
        // wake-up is asked for so that `toast_tick` gets a turn then.
        double due = t.now_ms + double(o.duration_ms > 0 ? o.duration_ms : 5000);
        ts.deadlines[r.n] = due;
        wake_at(t, r.n, due, false);
    }
    set_name(t, r.n, text_);
    ts.on_close[r.n] = on_close;
    Toast_Look look = toast_look(th, o.tone);
    // Starts from the node's own style so that the enter and exit transitions set at creation
    // survive.
    Style st = d->style;
    st.bg = look.fill;
    st.radius = look.radius;
    st.border_w = look.border_width;
    st.border = look.border;
    st.shadow = look.shadow;
    set_style(t, r.n, st);
    set_layout(
        t, r.n,
        {.axis = Axis::Row, .max_w = look.max_width, .padding = look.padding, .gap = look.gap, .align = Align::Center});
    set_overlay_rule(t, r.n,
                     {.align = Align::Start,
                      .edge = Overlay_Edge::Bottom,
                      .stack = ts.count++,
                      .edge_margin = look.margin + (o.bottom_room > 0 ? o.bottom_room : 0.0f),
                      .stack_gap = look.stack_gap});
    // The words shown with every long name shortened in its middle, so that the end of the
    // sentence (the reason) always shows; its accessible name keeps the whole text.
    Node label = text(ui, toast_words(text_),
                      {.role = Text_Role::Body,
                       .size = look.text.size,
                       .color = look.ink,
                       .ellipsis = Ellipsis::End,
                       .max_lines = 3,
                       .weight = look.text.weight,
                       .family = look_family(t, look.text.family),
                       .flex = 1},
                      loc);
    // The toast already carries the whole text as its name, so the label takes no role of its own.
    if (Node_Data* ld = node_get(t, label)) ld->access.role = Role::None;
    if (!o.action.empty() && o.on_action) button(ui, o.action, *o.on_action, {.variant = Button_Variant::Ghost}, loc);
    Reconciled close = reconcile_child(ui, Kind_Tag::Box, close_button_key, loc, "toast");
    if (Node_Data* cd = node_get(t, close.n)) {
        if (close.created) {
            cd->access.role = Role::Button;
            cd->set(Node_Flag::Focusable);
        }
        set_name(t, close.n, "Dismiss");
        set_layout(t, close.n,
                   {.axis = Axis::Row,
                    .width = look.close_size,
                    .height = look.close_size,
                    .align = Align::Center,
                    .justify = Justify::Center});
        Style cs = cd->style;
        cs.radius = look.close_size / 2;
        set_style(t, close.n, cs);
        clickable(ui, close.n, {.on_click = on_close, .label = "Dismiss"}, loc);
        // The icon has to be built between opening and closing this scope to become the button's
        // child.
        scope_open(ui, close.n, loc);
        icon(ui, Icon::X, {.size = look.close_icon_size, .color = look.ink}, loc);
        close_scope(ui);
    }
    end(ui, loc);
    return r.n;
}

// Queues the close message of each toast whose time is up and forgets its deadline, so one
// deadline sends at most one message. The node is not removed here.
void toast_tick(Ui& ui) {
    Tree& t = ui.tree;
    Toasts* ts = toasts_of(t);
    if (!ts || ts->deadlines.empty()) return;
    Input_State& in = input_of(ui);
    double now = t.now_ms;
    // Climbs from the node under the pointer to the nearest one with a deadline, so hovering over
    // a button or label holds its toast. Time is only ever added: 400 left becomes 1500, while
    // 3000 left stays.
    if (in.pointer_in)
        for (Node up = hit_test(ui, in.pointer_pos); const Node_Data* d = node_get(t, up); up = d->parent)
            if (double* due = ts->deadlines.find(up)) {
                if (*due < now + 1500) {
                    *due = now + 1500;
                    wake_at(t, up, *due, false);
                }
                break;
            }
    // Collected first, because erasing from `deadlines` while walking it would upset the walk.
    std::vector<Node> done;
    for (auto& [n, due] : ts->deadlines)
        if (due <= now) done.push_back(n);
    for (Node n : done) {
        if (const Msg_Box* m = ts->on_close.find(n)) queue_msg(ui, *m);
        ts->deadlines.erase(n);
    }
}

}  // namespace veska
