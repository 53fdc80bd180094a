// The one-line text field: editing by grapheme clusters with selection, clipboard and
// grouped undo, and a secret mode for passwords.
#include <algorithm>

#include "morrin/layout.hpp"
#include "morrin/text.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "ostel/itemize/itemize.hpp"

namespace morrin {

namespace {

constexpr Widget_ID bit63 = Widget_ID{1} << 63;
const Theme default_theme{};

bool key(const Input& in, Key k) {
    return in.keys_pressed[std::size_t(k)];
}

// A stray continuation byte counts as 1, so a scan by this length moves forward on malformed text
// too. The length can reach past the end of a cut-off text, which callers have to bound.
std::size_t code_point_len(unsigned char lead) {
    return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Cluster boundaries of the text, 0 and its length included.
std::vector<std::size_t> clusters(std::string_view text) {
    std::vector<std::size_t> out{0};
    ostel::itemize::Grapheme_Iterator it{text, 0};
    // Only growing ends are kept, and the text length is added if the iterator stops short of it,
    // so the list is strictly ascending and reaches the end.
    for (auto seg = ostel::itemize::grapheme_iter_next(it); seg.ok; seg = ostel::itemize::grapheme_iter_next(it))
        if (seg.end > out.back()) out.push_back(seg.end);
    if (out.back() != text.size()) out.push_back(text.size());
    return out;
}
// The last boundary strictly below at: from inside a cluster this is the cluster's own start, and
// from 0 it is 0.
std::size_t cluster_before(std::string_view text, std::size_t at) {
    std::size_t prev = 0;
    for (std::size_t b : clusters(text)) {
        if (b >= at) break;
        prev = b;
    }
    return prev;
}
std::size_t cluster_after(std::string_view text, std::size_t at) {
    for (std::size_t b : clusters(text))
        if (b > at) return b;
    return text.size();
}

// Bytes from 0x80 up count as word bytes, so accented letters do not split a word and a run of one
// kind cannot end in the middle of a multi-byte character.
bool word_byte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

// Line breaks out: CR LF and CR become LF, then every LF goes.
void strip_breaks(Secret_Text& t) {
    // Built with the same allocator as t, which swap requires, and with room for 32 characters so
    // that the copy lies on the heap.
    Secret_Text out(t.get_allocator());
    out.reserve(std::max<std::size_t>(t.size(), 32));
    for (char c : t)
        if (c != '\r' && c != '\n') out += c;
    t.swap(out);
}

// What a secret field shows: one dot per code point; `map` takes byte offsets of the text
// to offsets of the shown dots.
constexpr std::string_view dot = "\xE2\x80\xA2";
std::string masked(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += code_point_len(static_cast<unsigned char>(text[i]))) out += dot;
    return out;
}
// Counts the code points that start before at and returns 3 bytes for each. In "é1", where the
// first character has 2 bytes, offset 2 maps to 3 and offset 3 to 6.
int masked_offset(std::string_view text, int at) {
    int n = 0;
    for (std::size_t i = 0; i < text.size() && int(i) < at; i += code_point_len(static_cast<unsigned char>(text[i])))
        ++n;
    return n * int(dot.size());
}

}  // namespace

// Walks the code points to the first one whose right edge reaches x and returns its nearer side.
// With edges at 0, 10 and 20, x = 14 is 4 from 10 and 6 from 20, so the offset is 1; a tie goes to
// the right side. Past the last edge it is the text length.
int resolve_click_idx(Renderer* r, std::string_view text, float size, float x) {
    if (!r || x <= 0 || text.empty()) return 0;
    std::vector<float> adv = text_line_advances(*r, text, 0, size);
    std::size_t prev = 0;
    for (std::size_t i = 0; i < text.size();) {
        i = std::min(text.size(), i + code_point_len(static_cast<unsigned char>(text[i])));
        float w = adv[i];
        if (w >= x) return int(w - x > x - adv[prev] ? prev : i);
        prev = i;
    }
    return int(text.size());
}

// Each call handles one frame: it copies the value, applies mouse, then keys, records undo, stores
// the cursor and hands a changed text to changed. The returned view already shows the edited text,
// before the program passes the new value back in.
View text_input_core(Ctx& ctx, std::string_view value, Widget_ID id, const Text_Input_Style& style,
                     const std::function<void(Secret_Text&&)>& changed, std::pmr::memory_resource* mem) {
    static thread_local Widget_Store no_store;
    static const Input no_input{};
    Widget_Store& s = ctx.widgets ? *ctx.widgets : no_store;
    const Input& in = ctx.input ? *ctx.input : no_input;
    const Theme& th = ctx.theme ? *ctx.theme : default_theme;
    bool secret = style.password;
    float font_size = style.font_size == 0 ? th.text_md : style.font_size;
    // Flipping the top bit gives the field a key distinct from the plain id; focus, hover and
    // stored state all go by k.
    Widget_ID k = id ^ bit63;
    s.focusables.push_back({k, 0});
    Widget_State& st = widget_get(s, k, Widget_Kind::Text_Input);
    bool focused = s.focused_id == k;

    const secret::Allocator<char> alloc(mem);
    // Copies of a secret are made on the heap, never in a string's own short buffer, so
    // that every one is zeroed when its block goes back.
    auto copy_of = [&](std::string_view from) {
        Secret_Text out(alloc);
        if (secret) out.reserve(std::max<std::size_t>(from.size(), 32));
        out.assign(from);
        return out;
    };
    Secret_Text text = copy_of(value);
    // Done before the copy named before is taken, so this removal does not become an undo step;
    // the comparison with value near the end still reports the cleaned text.
    if (text.find_first_of("\r\n") != Secret_Text::npos) strip_breaks(text);
    const Secret_Text before = copy_of(text);
    auto len = [&] { return int(text.size()); };
    // The stored offsets come from an earlier call and the program may have passed a shorter value
    // since, so they are clamped before use.
    int cur = std::clamp(st.cursor_pos, 0, len()), anchor = std::clamp(st.selection_anchor, 0, len());
    const int cur_before = cur, anchor_before = anchor;

    bool hovered = widget_hovered(s, k, in.mouse_pos);
    // The pointer relative to the start of the text, from the rectangle stored for the field;
    // space_md is the same horizontal padding the view gets below.
    float px = in.mouse_pos[0] - (st.last_rect.x + th.space_md);
    // Where a click lands: on the dots in secret mode, mapped back to the text.
    auto click_at = [&](float x) -> int {
        if (!secret) return resolve_click_idx(ctx.renderer, std::string_view(text), font_size, x);
        std::string shown = masked(std::string_view(text));
        // The offset found in the row of dots is in bytes, 3 to a dot; dividing gives the number
        // of code points to step over in the text.
        int dots = resolve_click_idx(ctx.renderer, shown, font_size, x) / int(dot.size());
        std::size_t i = 0;
        for (int n = 0; n < dots && i < text.size(); ++n) i += code_point_len(static_cast<unsigned char>(text[i]));
        return int(std::min(i, text.size()));
    };
    constexpr auto left = std::size_t(Mouse_Button::Left);
    bool shift = in.modifiers[std::size_t(Modifier::Shift)], ctrl = in.modifiers[std::size_t(Modifier::Ctrl)];
    if (in.mouse_pressed[left] && !hovered && focused) {
        s.focused_id = 0;
        st.mouse_selecting = false;
    } else if (in.mouse_pressed[left] && hovered) {
        s.focused_id = k;
        int i = click_at(px);
        std::uint8_t count = in.mouse_click_count[left];
        // In secret mode a double click takes everything as well, so the selection does not show
        // where words end.
        if (count >= 3 || (count == 2 && secret)) {
            anchor = 0;
            cur = len();
        } else if (count == 2 && !text.empty()) {
            // A click behind the last character probes the last byte. The range then grows both
            // ways over bytes of the same kind: in "foo bar" a double click at 1 selects 0 to 3,
            // and one on the space selects only the space.
            auto probe = std::size_t(std::min(i, len() - 1));
            bool word = word_byte(static_cast<unsigned char>(text[probe]));
            std::size_t a = probe, b = probe;
            while (a > 0 && word_byte(static_cast<unsigned char>(text[a - 1])) == word) --a;
            while (b < text.size() && word_byte(static_cast<unsigned char>(text[b])) == word) ++b;
            anchor = int(a);
            cur = int(b);
        } else {
            cur = i;
            // With Shift the old anchor stays, so the click extends the selection.
            if (!shift) anchor = i;
            st.mouse_selecting = true;
        }
    }
    // During a drag only cur follows the pointer while anchor keeps the start, also when the
    // pointer has left the field.
    if (st.mouse_selecting) {
        if (in.mouse_buttons[left])
            cur = click_at(px);
        else
            st.mouse_selecting = false;
    }
    // Read again because the click may have moved the focus; keys of the same frame then go to the
    // field just clicked.
    focused = s.focused_id == k;

    Edit_Kind kind = Edit_Kind::None;
    auto has_sel = [&] { return cur != anchor; };
    auto remove_sel = [&] {
        int lo = std::min(cur, anchor), hi = std::max(cur, anchor);
        text.erase(std::size_t(lo), std::size_t(hi - lo));
        cur = anchor = lo;
    };
    // Inserts at cur and leaves nothing selected; a selection to be replaced has to be removed
    // first.
    auto insert = [&](std::string_view t) {
        text.insert(std::size_t(cur), t.data(), t.size());
        cur = anchor = cur + int(t.size());
    };
    if (focused) {
        s.wants_text_input = true;
        // Undo entries hold plain std::string copies, so a secret field is given no stack here;
        // this is why the code below tests st.undo for null.
        if (!st.undo && !secret) st.undo = std::make_unique<Undo_Stack>();
        // Undo and redo are this one function with the stacks swapped: the present state goes onto
        // one and the top of the other becomes current. Setting last_kind to Other makes the next
        // edit start a step of its own.
        auto restore = [&](std::vector<Undo_Entry>& from, std::vector<Undo_Entry>& to) {
            if (from.empty()) return;
            to.push_back({std::string(text), cur, anchor});
            Undo_Entry e = std::move(from.back());
            from.pop_back();
            text.assign(e.text);
            cur = std::clamp(e.cursor, 0, len());
            anchor = std::clamp(e.anchor, 0, len());
            st.undo->last_kind = Edit_Kind::Other;
        };
        // An undo or redo skips the other keys and the recording below; recorded as an edit, the
        // restored text would clear the redo stack.
        bool handled = false;
        if (ctrl && key(in, Key::Z)) {
            if (st.undo) restore(st.undo->undo, st.undo->redo);
            handled = true;
        } else if (ctrl && key(in, Key::Y)) {
            if (st.undo) restore(st.undo->redo, st.undo->undo);
            handled = true;
        }
        if (!handled) {
            // Comes before copy and cut, so Ctrl+A together with Ctrl+C in one frame takes the
            // whole text.
            if (ctrl && key(in, Key::A)) {
                anchor = 0;
                cur = len();
            }
            if (ctrl && (key(in, Key::C) || key(in, Key::X)) && has_sel() && !secret) {
                int lo = std::min(cur, anchor), hi = std::max(cur, anchor);
                if (clipboard_hooks().set)
                    clipboard_hooks().set(std::string_view(text).substr(std::size_t(lo), std::size_t(hi - lo)));
                if (key(in, Key::X)) {
                    remove_sel();
                    kind = Edit_Kind::Other;
                }
            }
            if (ctrl && key(in, Key::V) && clipboard_hooks().get) {
                std::string clip = clipboard_hooks().get();
                std::string pasted;
                for (std::size_t i = 0; i < clip.size(); ++i) {
                    if (clip[i] == '\r' && i + 1 < clip.size() && clip[i + 1] == '\n') continue;
                    pasted += clip[i];
                }
                if (!pasted.empty()) {
                    if (has_sel()) remove_sel();
                    insert(pasted);
                    kind = Edit_Kind::Other;
                }
                secret::wipe(clip);
                secret::wipe(pasted);
            }
            // Text arriving while Ctrl is held is ignored, so a shortcut does not also type its
            // letter.
            if (!ctrl && !in.text.empty()) {
                Secret_Text typed = copy_of(in.text);
                strip_breaks(typed);
                bool had_sel = has_sel();
                if (had_sel) remove_sel();
                insert(std::string_view(typed));
                // Typing over a selection counts as Other and so gets an undo step to itself.
                kind = had_sel ? Edit_Kind::Other : Edit_Kind::Type;
            }
            if (key(in, Key::Backspace)) {
                if (has_sel()) {
                    remove_sel();
                    kind = Edit_Kind::Other;
                } else if (cur > 0) {
                    // Removes the whole cluster: an "e" followed by a combining acute accent is 3
                    // bytes and goes with one press.
                    auto from = cluster_before(std::string_view(text), std::size_t(cur));
                    text.erase(from, std::size_t(cur) - from);
                    cur = anchor = int(from);
                    kind = Edit_Kind::Back;
                }
            }
            if (key(in, Key::Delete)) {
                if (has_sel()) {
                    remove_sel();
                    kind = Edit_Kind::Other;
                } else if (cur < len()) {
                    auto to = cluster_after(std::string_view(text), std::size_t(cur));
                    text.erase(std::size_t(cur), to - std::size_t(cur));
                    kind = Edit_Kind::Del;
                }
            }
            if (key(in, Key::Left)) {
                // Without Shift a selection collapses to its left end and the cursor does not step
                // further; otherwise it moves back one cluster. Right mirrors this with the larger
                // end.
                cur = !shift && has_sel() ? std::min(cur, anchor)
                                          : int(cluster_before(std::string_view(text), std::size_t(cur)));
                if (!shift) anchor = cur;
            }
            if (key(in, Key::Right)) {
                cur = !shift && has_sel() ? std::max(cur, anchor)
                                          : int(cluster_after(std::string_view(text), std::size_t(cur)));
                if (!shift) anchor = cur;
            }
            if (key(in, Key::Home)) {
                cur = 0;
                if (!shift) anchor = cur;
            }
            if (key(in, Key::End)) {
                cur = len();
                if (!shift) anchor = cur;
            }
            // The local focused stays true until it is read again below, so an edit made in this
            // same frame is still recorded for undo.
            if (key(in, Key::Escape)) {
                s.focused_id = 0;
                anchor = cur;
            }
        }
        if (!handled && st.undo) {
            Undo_Stack& u = *st.undo;
            if (text != before) {
                u.redo.clear();
                // Successive edits of one kind share an entry: typing "a" then "b" stores only the
                // empty text, so one undo removes both, while a following Backspace differs in
                // kind and stores "ab" first.
                bool joins = !u.undo.empty() && kind != Edit_Kind::Other && kind == u.last_kind;
                if (!joins) u.undo.push_back({std::string(before), cur_before, anchor_before});
                u.last_kind = kind;
            } else if (cur != cur_before || anchor != anchor_before) {
                // Moving the cursor or changing the selection ends the group, so typing afterwards
                // can be undone separately.
                u.last_kind = Edit_Kind::Other;
            }
        }
    }
    focused = s.focused_id == k;
    st.cursor_pos = cur;
    st.selection_anchor = anchor;
    st.scroll_y = st.content_h = 0;
    st.last_frame = s.frame;
    // Compared with the value as passed in, not with before. changed gets a copy of its own
    // because text is still needed for the view.
    if (std::string_view(text) != value) changed(copy_of(text));

    // A style colour with alpha 0 counts as unset and gives way to the theme's; the caret follows
    // the text colour.
    View_Text_Input v{.id = k,
                      .placeholder = style.placeholder,
                      .color_bg = th.surface,
                      .color_fg = style.fg[3] == 0 ? th.fg : style.fg,
                      .color_placeholder = th.fg_muted,
                      .color_border = style.border[3] == 0 ? th.accent : style.border,
                      .color_border_idle = th.border,
                      .color_caret = style.fg[3] == 0 ? th.fg : style.fg,
                      .color_selection = th.accent_soft,
                      .radius = th.radius_sm,
                      .padding = {th.space_md, th.space_sm},
                      .font_size = font_size,
                      .height = 2 * th.space_sm + font_size + 6,
                      .focused = focused,
                      .cursor_pos = cur,
                      .selection_anchor = anchor};
    // Only the dots go into the view, so cursor and anchor are converted to offsets in the dots;
    // the stored state keeps offsets in the real text.
    if (secret) {
        v.text = masked(std::string_view(text));
        v.cursor_pos = masked_offset(std::string_view(text), cur);
        v.selection_anchor = masked_offset(std::string_view(text), anchor);
    } else {
        v.text = std::string(text);
    }
    return View{std::move(v)};
}

}  // namespace morrin
