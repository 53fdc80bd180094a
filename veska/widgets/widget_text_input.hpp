// The single-line text field: its look, builder, editing, keys, pointer and undo.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "veska/input/input.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

// A key a field hands to its application (`on_key`).
struct Key_Press {
    Key key = Key::Unknown;
    Mods mods;
};

// The handlers of one field; the text handlers receive a view of the whole text.
struct Field_Handlers {
    Handler<std::string_view> on_change, on_submit;
    Msg_Box on_cancel;
    Handler<Key_Press> on_key;
};
// A search box's clear button: the field it empties and that field's change handler.
struct Search_Clear {
    Node field{};
    Handler<std::string_view> on_change;
};
// What an inline edit belongs to: a table cell (table, row, col) or an item (`row`).
struct Edit_Ref {
    Node table{};
    std::int64_t row = 0, col = 0;
};
// The handlers of an inline editor; `done` once it reported a submit or a cancel.
struct Edit_Handlers {
    Handler<std::string_view> on_submit;
    Msg_Box on_cancel;
    Edit_Ref ref;
    Node back{};  // what had the focus as the editor took it, given it back after Enter or Escape
    bool done = false;
};

// Everything a tree keeps for its single-line fields beyond their states. The input
// method's composition is the input layer's (`Input_State::ime`), the clipboard and the
// primary selection the tree's, the context-menu handlers those of the text areas.
// The private document of a floating rename editor, freed with its card.
struct Inline_Doc {
    Document doc;
    Inline_Doc() = default;
    Inline_Doc(const Inline_Doc&) = delete;
    Inline_Doc& operator=(const Inline_Doc&) = delete;
    ~Inline_Doc() { document_destroy(&doc); }
};

struct Text_Inputs {
    Node_Map<Field_Handlers> handlers;
    Node_Map<Search_Clear> search_clear;
    Node_Map<Edit_Handlers> inline_edits;  // by editing node
    Node_Map<Inline_Doc> inline_docs;      // by the card of a floating editor
    bool caps_lock = false;  // the keyboard's Caps Lock state
    std::string layout;      // the keyboard's current layout, as its keymap names it
    int layouts = 0;         // how many layouts the keymap has
    explicit Text_Inputs(Tree& t);
};
Text_Inputs& text_inputs(Tree& t);

struct Field_Look {
    std::array<float, 4> padding{}, dropdown_padding{};
    float min_height = 0, inset = 0, gap = 0, radius = 0, border_width = 0, focus_border_width = 0;
    Color fill{}, border{}, focus_border{}, ink{}, placeholder{}, icon{};
    float icon_size = 0;
    Color caret{};
    float caret_width = 0;
    float text_size = 0;
    Font_Weight text_weight = Font_Weight::Regular;
    std::string text_family;
    std::array<float, 4> compact_padding{};
    float compact_radius = 0;
    float stepper_size = 0, stepper_gap = 0, stepper_radius = 0;
    Color stepper_fill{}, stepper_ink{};
    float search_gap = 0, search_icon_size = 0, clear_size = 0, clear_text_size = 0;
    float swatch_size = 0, swatch_radius = 0;
    std::array<float, 4> card_padding{};
    float card_radius = 0, card_border_width = 0;
    Color card_fill{}, card_border{};
    Shadow_Style card_shadow;
    float card_text_size = 0;
};
Field_Look field_look(const Theme& th);

struct Text_Input_Options {
    Text* value = nullptr;  // none: the field keeps its own text, seeded from `initial`
    std::string_view placeholder;
    Handler<std::string_view> on_change, on_submit;
    std::string_view label;  // empty: the placeholder names the field
    float width = 0, flex = 0;
    bool disabled = false;
    bool password = false;  // secret text, shown as bullets, never copied or undone
    std::string_view initial;
    bool compact = false, quiet = false;
    Msg_Box on_cancel;
    Handler<Key_Press> on_key;
    Handler<Paste_Other> on_paste_other;  // set: the field takes pasted pictures and files
    std::int64_t max_length = 0;  // code points; 0 = no limit
    Handler<Editor_Context> on_context;
    Paste_Prefer paste_prefer = Paste_Prefer::Text;
    bool tabular = false;
    bool focus = false;  // focus the field and select its text (once per request)
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
Node text_input(Ui& ui, const Text_Input_Options& o, std::source_location loc = std::source_location::current());

Text_Input_State* text_input_state(Tree& t, Node n);
void text_input_select_all(Ui& ui, Node n);
// The focused field (alive, enabled, with a state), its caret snapped to clusters.
struct Focused_Input {
    Node n{};
    Node_Data* d = nullptr;
    Text_Input_State* s = nullptr;
    explicit operator bool() const { return s != nullptr; }
};
Focused_Input focused_input(Ui& ui);
void input_touch(Ui& ui, Node n, Text_Input_State& s);
void input_refresh(Ui& ui, Node n, Node_Data& d, Text_Input_State& s);
void input_fire(Ui& ui, Node n, const Handler<std::string_view>& h, std::string_view value);
std::int64_t input_src_off(const Text_Input_State& s, std::int64_t o);
float input_caret_x(Tree& t, const Text_Input_State& s, std::int64_t o);
// The glyphs of the shown line in visual order when some of them run right to left; empty
// otherwise. Copied: the engine's lines hold only until its next layout.
std::vector<Bidi_Glyph> input_shown_bidi(Tree& t, const Text_Input_State& s);
// The caret as an offset of the shown string (mask and preedit counted in).
std::int64_t input_caret_display(const Text_Input_State& s);
Rect input_caret_rect(Tree& t, const Node_Data& d, const Text_Input_State& s);
// The box in the window of the grapheme that starts at an offset of the shown string (at
// its end: an empty box where the caret stands there).
Rect input_char_rect(Tree& t, const Node_Data& d, const Text_Input_State& s, std::int64_t shown_off);
bool search_clear_click(Ui& ui, Node n);
// Makes n the clear button of a search field.
void search_clear_register(Ui& ui, Node button, Node field, const Handler<std::string_view>& on_change);
// Whether a node is a password field (its selection is never published or copied).
bool input_is_secret(Tree& t, Node n);
// The selected text of a field for the primary selection; empty for a password field.
std::string_view input_selection(Tree& t, Node n);

// ---- editing ----
void input_replace(Ui& ui, Node n, Node_Data& d, Text_Input_State& s, std::int64_t lo, std::int64_t hi,
                   std::string_view ins);
void input_move(Ui& ui, Node n, Text_Input_State& s, std::int64_t pos, bool extend);
bool input_copy(Ui& ui, const Text_Input_State& s);
bool input_paste(Ui& ui, Node n, Node_Data& d, Text_Input_State& s);
bool input_undo_apply(Ui& ui, Node n, Node_Data& d, Text_Input_State& s, bool redo);
// Room for what typing in the field fills: its undo history (made once), its value and its
// shown text. Throws std::bad_alloc when memory ran out.
void input_history_room(Tree& t, Text_Input_State& s);
void input_typing_room(Tree& t, Text_Input_State& s);
bool text_input_key(Ui& ui, Key key, Mods mods);
// The context-menu key on a focused field: its context handler gets the caret, with the
// menu point at the caret's x on the field's foot; false when it has no handler.
bool input_context_key(Ui& ui, Node n, Node_Data& d, Text_Input_State& s);
// Typed or committed text for the focused field; false when no field took it.
bool text_event(Ui& ui, std::string_view text);
std::int64_t input_hit_src(Tree& t, const Node_Data& d, const Text_Input_State& s, float x);
bool text_input_pointer_button(Ui& ui, bool pressed, Vec2 pos);
// A middle press: the primary selection inserted as one line at pos in the input under it.
bool input_primary_paste(Ui& ui, Vec2 pos);
bool text_input_pointer_move(Ui& ui, Vec2 pos);

// ---- inline editor ----

// Where a name's first selection ends: before its last dot, unless that dot is its first
// byte or a "/" comes after it; the whole length without such a dot.
std::int64_t stem_end(std::string_view name);
// A compact field over an item's label that edits `value` in place: focused with the
// stem selected on its first pass, it reports its text once, on Enter, Tab or when the
// focus leaves it, or `on_cancel` on Escape.
Node inline_edit(Ui& ui, std::string_view value, const Handler<std::string_view>& on_submit, const Msg_Box& on_cancel,
                 bool select_stem, Edit_Ref ref, std::string_view label, std::uint64_t key = 0,
                 std::source_location loc = std::source_location::current());
// The same editor on a card floating over `anchor` (a label that wraps, as an icon tile's),
// `width` wide, centred across the anchor `nudge` below its top and kept inside `within`.
struct Inline_Edit_Over {
    std::string_view value;
    Handler<std::string_view> on_submit;
    Msg_Box on_cancel;
    bool select_stem = true;
    Edit_Ref ref;
    std::string_view label;  // accessible name
    Node anchor{}, within{};
    float width = 0;
    Vec2 nudge;
    std::uint64_t key = 0;
};
Node inline_edit_over(Ui& ui, const Inline_Edit_Over& o, std::source_location loc = std::source_location::current());
// The inline editor's keys (Enter, Escape, Tab); false for other keys and other nodes.
bool inline_key(Ui& ui, Node n, Key key, Mods mods);
// A document's text as one line: lines trimmed and joined by one space.
std::string inline_one_line(const Document& doc);
// Reports the editor's text through `on_submit` unless it already reported.
void inline_submit(Ui& ui, Node n);
// After events: every editor not done, alive and no longer focused submits.
void inline_after_events(Ui& ui);

}  // namespace veska
