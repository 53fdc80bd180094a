// The multi-line text area over a `Document`: its per-node state, block heights and
// tops, visual lines, keys and pointer, marks, the code bar, the builder, measuring and
// painting. Plain, monospace, code and rich modes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event.hpp"
#include "veska/edit/code_tokens.hpp"
#include "veska/edit/complete.hpp"
#include "veska/rich/document.hpp"
#include "veska/rich/live_line.hpp"
#include "veska/rich/rich.hpp"
#include "veska/edit/sel_scope.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/input/keys.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/reveal.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

inline constexpr Key key_x = Key::X;

enum class Submit_Key : std::uint8_t { Ctrl_Enter, Enter };
enum class Editor_Action : std::uint8_t { Cut, Copy, Paste, Select_All, Undo, Redo };
enum class Code_Bar : std::uint8_t { None, Find, Replace, Goto };
enum class Mark_Kind : std::uint8_t { Error, Warning, Info, Highlight, Dim, Tint, Strike };

// A range of the document shown specially; either end may come first.
struct Mark {
    Pos from, to;
    Mark_Kind kind = Mark_Kind::Error;
    std::string message;  // shown on hover; empty: not found by `area_mark_at`
    Color color{};        // Tint's text colour; zero: the kind's colour
};

// What a context request on an editor carries.
struct Editor_Context {
    Pos pos;
    bool in_selection = false;
    Vec2 at;
};

struct Word_Hl {
    bool on = false;
    std::int64_t block = 0, lo = 0, hi = 0;
    friend bool operator==(const Word_Hl&, const Word_Hl&) = default;
};

struct Reveal_Request {
    Pos pos;
    Reveal_At at = Reveal_At::Nearest;
    bool pending = false;
};

// The settings a per-block cache depends on.
struct Heights_Key {
    float wrap_w = 0, size = 0, spacing = 0;
    Family_Id family = 0;
    std::uint64_t doc_id = 0;
    std::uint8_t tab = 0;
    bool wrap = false, mono = false, rich = false, live = false, code = false;
    friend bool operator==(const Heights_Key&, const Heights_Key&) = default;
};

// A block longer than the line limit, shown as its head and a note.
struct Capped_Line {
    std::uint64_t stamp = 0;
    std::int64_t limit = 0;
    std::int64_t cut = 0;  // head bytes kept
    std::string text;
    std::vector<Run> runs;  // rich mode: the head's runs, then the note's
    bool rich = false, live = false;  // the mode the runs were made for
};

// A block laid out for the rich display, with what it was laid out for.
struct Rich_Cached {
    Rich_Layout lay;
    std::uint64_t stamp = 0;
    float wrap_w = 0, size = 0;
    std::int64_t text_len = 0;
    bool raw = false;  // live mode: the block showed its markdown markers
    Family_Id family = 0;
    // Table rows: their cells move with the other rows and the caret, so a row is also
    // keyed by the document's version, its table's edges and whether it held the caret.
    std::uint64_t version = 0;
    std::vector<float> cols;
    bool caret_row = false;
};

// The column edges of one table, under the index of its first row.
struct Table_Cached {
    std::vector<float> cols;  // 0, then the running sums of the column widths
    std::uint64_t version = 0;
    float wrap_w = 0, size = 0;
    std::int64_t raw_key = 0;  // live mode: which of its rows showed their markers
    std::int64_t last = 0;     // its last row
};

// A block's live-markdown line, with what it was made for.
struct Live_Cached {
    Live_Line line;
    std::uint64_t stamp = 0;
    bool raw = false;       // its markup showed
    bool in_fence = false;  // it lay inside a fenced code block
};

struct Image;
// The application's pictures for image blocks, by their source.
struct Image_Source {
    Image* (*get)(void* user, std::string_view src) = nullptr;
    void* user = nullptr;
};

// The rich-editing part of an area: pending attributes for the next typed text, the
// link or picture bar and what the formatting toolbar was last built for.
struct Rich_State {
    Image_Source images;
    bool on = false;
    Attr_Set pending = 0;  // attributes the text typed next at `pending_at` carries
    Pos pending_at;
    bool pending_valid = false;
    bool link_open = false, image_bar = false;  // the bar is open; it edits a picture source
    Text link_text;
    Node link_field{};
    bool toolbar = false;
    Node frame{};
    std::string numbers;  // list-number labels of one paint pass
    Pos built_caret, built_anchor;
    std::uint64_t built_version = 0;
    Attr_Set built_pending = 0;
    bool built_pending_valid = false;
    bool asked = false;
    Pos asked_caret, asked_anchor;
    std::uint64_t asked_version = 0;
};

// The look of a block in rich mode: its base style, the indent of its text and the space
// kept above and below it.
struct Block_Style {
    Rich_Style style;
    float indent = 0, above = 0, below = 0;
};
// Headings, list items and quotes look alike in every rich view: their type, indent and
// spacing, from `r.style.size` as the body size. False, and `r` untouched, for other kinds.
bool block_style_shared(const Tree& t, Block_Kind kind, std::uint8_t level, std::uint8_t depth, bool first,
                        Block_Style& r);

// Grapheme clusters before byte `at` of a block, for cheap column reports.
struct Code_Column {
    std::uint64_t doc = 0, stamp = 0;
    std::int64_t at = 0, before = 0;
};

struct Code_State {
    bool on = false;
    const Language* lang = nullptr;  // null: the plain language
    bool gutter = false, spaces = false, show_ws = false, ligatures = false;
    std::int64_t tab_width = 4;
    float gutter_w = 0, adv = 0;
    // Tokenizer states at the start of each block and one after the last, and the block
    // stamps they were computed from.
    std::vector<std::uint32_t> states;
    std::vector<std::uint64_t> state_stamps;
    std::uint64_t states_version = 0;
    bool states_valid = false;
    std::int64_t states_known = 0;  // states[0..states_known] hold; those after are still to walk
    std::uint64_t tokenized = 0;    // lines tokenized to repair the states, ever
    Code_Bar bar = Code_Bar::None;
    Text query, goto_text, replace_text;  // the bar's fields
    std::vector<std::array<Pos, 2>> matches;
    std::uint64_t match_version = 0;
    std::string match_query, match_lower;
    bool match_valid = false;
    // The search goes through a bounded share of the text per pass: the next block to look
    // in, and where the current match is to be found (selected when it is).
    std::int64_t scan_next = 0;
    bool scan_done = true, scan_select = false;
    Pos scan_ref;
    std::uint64_t scanned = 0;  // bytes searched, ever
    std::int64_t current = -1;
    Pos search_from;
    bool select_current = false, focus_field = false;
    Node field{}, field2{}, frame{};
    std::array<char, 40> desc{};
    Code_Column column;
};

struct Text_Area_State {
    Document* doc = nullptr;
    std::uint64_t doc_id = 0;
    Submit_Key submit = Submit_Key::Ctrl_Enter;
    bool submit_said = false, paste_other = false;
    Paste_Prefer paste_prefer = Paste_Prefer::Text;
    std::int64_t max_length = 0;  // code points; 0 or less: unlimited
    bool readonly = false;
    bool wrap = true;
    bool focus_asked = false;
    bool mono = false;
    std::uint8_t tab = 0;

    std::vector<Mark> marks;
    std::vector<std::uint64_t> mark_order;
    std::vector<std::int32_t> mark_long, mark_scratch;
    std::uint64_t marks_rev = 0, mark_index_rev = 0;
    bool marks_recolour = false, marks_sorted = true;

    Pos caret, anchor;
    bool follow_caret = false;
    Pos caret_built, anchor_built;
    float goal_x = -1;
    float size = 0, wrap_w = 0, line_h = 0;
    std::string placeholder;
    Color ink{};
    std::int64_t min_lines = 0, max_lines = 0;
    double blink_start = 0;
    bool was_focused = false;

    std::string pre;  // input-method preedit
    std::int64_t pre_block = 0, pre_off = 0, pre_lo = -1, pre_hi = -1;
    std::string pre_line;
    std::vector<Run> pre_runs;  // rich mode: the runs of the preedit line

    std::string font;
    Family_Id family = 0;
    float size_set = 0, spacing = 0;
    bool no_frame = false;

    bool dragging = false;
    std::int64_t clicks = 0;
    double last_click_ms = -1e12;
    Vec2 last_click_pos, pressed_pos;
    bool travelled = false;
    std::uint64_t group = 0;
    double last_edit_ms = -2000;

    std::uint64_t value_version = 0;

    std::vector<float> tops, heights;
    std::vector<std::uint64_t> hstamps;
    std::vector<std::uint8_t> hmeasured;
    std::vector<std::int64_t> image_blocks;  // rich mode: the picture blocks, for `doc.version`
    std::uint64_t image_blocks_version = 0;
    bool image_blocks_valid = false;
    float tops_images = 0;  // the summed picture heights the tops were made with
    bool tops_dirty = false, tops_valid = false;
    // Tops kept up to date by the edits and measurements of a frame: while `tops_from` is
    // -1 they all hold; else those up to block `tops_from`, and the rest are summed again
    // from there. A few measured heights move the tops after them at once (`tops_moves`).
    std::int64_t tops_from = -1;
    int tops_moves = 0;
    // Blocks the upkeep of heights, tops and the widest line has looked at one by one,
    // summed: what an edit cost, which grows with the edit and not with the document.
    std::uint64_t blocks_visited = 0;
    Heights_Key heights_key;
    std::uint64_t heights_version = 0;

    std::vector<float> cum;  // x of every byte of one block
    std::int64_t cum_block = -1, cum_len = 0;
    std::uint64_t cum_stamp = 0;
    Heights_Key cum_key;
    bool cum_valid = false;

    std::int64_t rtl_block = -1;
    std::uint64_t rtl_stamp = 0;
    bool rtl_known = false, rtl_has = false;

    float widest = 0;
    // The longest blocks (length, block), longest first, of the `widest_blocks` blocks seen
    // at `widest_version`: an edit looks again only at the blocks it changed. The first
    // eight are measured; the rest stand in when edits shorten those.
    std::array<std::pair<std::int64_t, std::int64_t>, 64> widest_top{};
    std::size_t widest_count = 0;
    std::int64_t widest_blocks = 0;
    std::uint64_t widest_version = 0;
    Heights_Key widest_key;
    bool widest_valid = false;

    float adv_cache = 0, adv_size = 0;
    Family_Id adv_family = 0;
    bool adv_mono = false;

    bool typed_since_frame = false;
    Code_State code;
    Word_Hl word_hl;
    bool rich = false, live = false;
    std::unordered_map<std::int64_t, Rich_Cached> rich_cache;  // by block index
    std::unordered_map<std::int64_t, Table_Cached> table_cache;
    Rich_State rich_state;
    std::int64_t live_lo = 0, live_hi = 0;
    std::unordered_map<std::int64_t, Live_Cached> live_cache;  // by block index
    std::vector<std::uint8_t> live_fence;  // per block: inside a fenced code block
    std::vector<std::uint64_t> fence_stamps;
    std::uint64_t live_fence_version = 0;
    std::int64_t line_limit = 0;  // bytes; 0: 10000, negative: no cap
    std::unordered_map<std::int64_t, Capped_Line> capped;
    Reveal_Request reveal;
    Complete_State complete;
};

// Everything a tree keeps for its text areas: their states, the handlers their builders
// registered (build-context records, forgotten with their nodes) and the hooks they use.
struct Text_Areas {
    Node_Map<Text_Area_State> areas;
    Node_Map<Handler<std::int64_t>> on_change, on_submit;
    Node_Map<Handler<Editor_Context>> on_context;
    Node_Map<Handler<Pos>> on_word;
    Node_Map<Handler<std::string>> on_link;
    Node_Map<Handler<Complete_Ask>> on_ask;  // completion requests to the application
    Node_Map<Node> ctl_of;     // editor control (bar field or button) → its area
    std::string thousands;     // the locale's thousands separator
    bool view_wanted = false;  // a handler changed what the view shows
    const char* view_why = nullptr;
    Node focus_request{};  // focus to give after the build
    Node_Map<Sel_Scope> scopes;  // selection scopes over the areas in their subtrees
    explicit Text_Areas(Tree& t);
};

// The number of blocks of the bound document, and a block's text (empty outside it).
inline std::int64_t area_blocks(const Text_Area_State& s) {
    return s.doc ? static_cast<std::int64_t>(s.doc->blocks.size()) : 0;
}
inline std::string_view area_block_text(const Text_Area_State& s, std::int64_t b) {
    if (b < 0 || b >= area_blocks(s)) return {};
    return s.doc->blocks[static_cast<std::size_t>(b)].text;
}

// The tree's text-area records, made on first use.
Text_Areas& text_areas(Tree& t);
Text_Area_State* area_state(Tree& t, Node n);
// The selection's ends in document order.
inline Pos sel_lo(const Text_Area_State& s) {
    return std::min(s.caret, s.anchor);
}
inline Pos sel_hi(const Text_Area_State& s) {
    return std::max(s.caret, s.anchor);
}

// ---- state and lifetime ----
void text_area_state_destroy(Tree& t, Text_Area_State& s);
struct Area_Ref {
    Node n{};
    Node_Data* d = nullptr;
    Text_Area_State* s = nullptr;
    bool ok = false;
};
// The text area a node stands for (itself, or the area of an editor control).
Area_Ref editor_area(Tree& t, Node n);
Area_Ref focused_area(Tree& t);
void area_apply_flags(Tree& t, Node n, Node_Data& d, Text_Area_State& s);
std::string_view area_text(Tree& t, Text_Area_State& s, std::int64_t block);
std::int64_t to_disp_plain(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t off);
std::int64_t to_src(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t d);
void area_touch(Tree& t, Node n, Text_Area_State& s);
void area_move(Tree& t, Node n, Text_Area_State& s, std::int64_t block, std::int64_t off, bool extend, bool keep_goal);
void area_changed(Ui& ui, Node n, Text_Area_State& s);
platform::Cursor area_word_cursor(Ui& ui, Node hovered, bool& wanted);
void request_view(Tree& t, const char* why);
// The spacing factor: 1 for 0 or less, else clamped to 0.5–4.
float spacing_factor(float spacing);

// ---- block heights, tops and capping ----
struct Cap_Result {
    bool capped = false;
    std::string_view text;
    std::int64_t cut = 0;
};
Cap_Result area_cap(Tree& t, Text_Area_State& s, std::int64_t block);
std::int64_t area_est_lines(Tree& t, Text_Area_State& s, std::int64_t len, float wrap, float size);
void area_estimate_into(Tree& t, Text_Area_State& s, std::int64_t block);
float block_height(Tree& t, Text_Area_State& s, std::int64_t block);
std::span<const float> area_heights(Tree& t, Text_Area_State& s);
template <class T>
void block_realign(std::vector<T>& arr, std::int64_t old_len, std::int64_t n, std::int64_t q);
void area_measure_block(Tree& t, Text_Area_State& s, std::int64_t block);
std::span<const float> area_tops(Tree& t, Text_Area_State& s);
float block_text_top(Tree& t, Text_Area_State& s, std::int64_t block);
Heights_Key area_key(const Text_Area_State& s);

// ---- visual lines ----
struct Block_Span {
    std::int64_t start = 0, end = 0;
    float width = 0;
};
struct Bidi_Glyph {
    std::uint32_t cluster = 0;  // byte offset of the character it starts
    float x_advance = 0;
    std::uint8_t level = 0;  // odd: right to left
};
struct Span_Bidi {
    bool bidi = false;
    std::vector<Bidi_Glyph> glyphs;  // plain mode: visual order, when bidi
    const Rich_Layout* lay = nullptr;  // rich mode: the block's layout, when bidi
    std::int64_t line = 0;             // and the span's line in it
};
// x of a byte offset over glyphs in visual order that mix directions: the leading edge of
// the offset's cluster, else the trailing edge of the greatest cluster before it, else 0.
float bidi_x(std::span<const Bidi_Glyph> glyphs, std::int64_t off);
std::vector<Block_Span> block_spans(Tree& t, Text_Area_State& s, std::int64_t block);
Span_Bidi span_bidi(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span);
float span_x_disp(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span, std::int64_t off);
std::int64_t span_hit_disp(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span, float x);
std::vector<std::array<float, 2>> span_ranges(Tree& t, Text_Area_State& s, std::int64_t block, const Block_Span& span,
                                              std::int64_t lo, std::int64_t hi);
// Leading blocks whose stored stamp still matches go to `prefix`; the matching trailing count is returned.
// `since` is the document version the stamps were stored at: when the document's change
// records reach back to it, they say which blocks changed and no stamp is compared.
std::int64_t stamp_span(Document& doc, std::uint64_t since, std::span<const std::uint64_t> stamps, std::int64_t n,
                        std::int64_t& prefix, std::uint64_t* visited = nullptr);
// x of a caret position and its visual line within the block.
float caret_line(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t off, std::int64_t& line,
                 Block_Span& span);

// ---- rich display ----
Block_Style area_block_style(Tree& t, Text_Area_State& s, std::int64_t block);
// The kind a block is shown as (a capped line in live mode is a paragraph).
Block_Kind area_display_kind(Tree& t, Text_Area_State& s, std::int64_t block);
// The block and the one before it are code blocks shown as one band.
bool code_joins(Tree& t, Text_Area_State& s, std::int64_t block);
// The table rows around a block: the last is returned, the first written to `first`.
std::int64_t area_table_group(Tree& t, Text_Area_State& s, std::int64_t block, std::int64_t& first);
std::span<const Run> area_runs_plain(Tree& t, Text_Area_State& s, std::int64_t block);
// The column edges of the table around a block, fitted to the wrap width; valid until the
// table is measured again.
std::span<const float> area_table_cols(Tree& t, Text_Area_State& s, std::int64_t block);
// A table row laid out cell by cell in its columns (`raw`: as one line with its pipes).
Rich_Layout table_row_layout(Tree& t, Text_Area_State& s, std::int64_t block, std::string_view text,
                             std::span<const Run> runs, const Rich_Style& base, bool raw);
// The block's layout, from the cache or made now; valid until the block is laid out again.
const Rich_Layout& area_rich(Tree& t, Text_Area_State& s, std::int64_t block);
// The height of a block's text, without the space above and below.
float block_text_height(Tree& t, Text_Area_State& s, std::int64_t block);
// The height of one visual line of a block and the x where its text starts.
float area_line_h(Tree& t, Text_Area_State& s, std::int64_t block);
float area_text_x(Tree& t, Text_Area_State& s, std::int64_t block);
// Whether a picture source of a document may be handed to the application's picture
// source: a path, or a URL of the schemes http, https, file or data.
bool picture_source_allowed(std::string_view src);
// The picture of an image block from the application's picture source; null while there
// is none (no source, a refused one, or not loaded yet).
Image* rich_image_of(Tree& t, Text_Area_State& s, std::int64_t block);
// The shown height of an image block: the picture fitted to the width, at most 360; 72
// while there is none.
float rich_image_height(Tree& t, Text_Area_State& s, std::int64_t block);
// After a rich or live-markdown edit: a new undo group for typing, no remembered column, a new layout and
// the change reported.
void rich_changed(Ui& ui, Node n, Text_Area_State& s);
// Sets the kind of every block the selection touches, as one undo step; with `toggle`, a
// selection already all of that kind becomes paragraphs.
void rich_set_kind(Ui& ui, Node n, Text_Area_State& s, const Block_Meta& meta, bool toggle);

// ---- live markdown ----
// The block's live-markdown line, from the cache or made now; valid until that block's
// line is made again.
const Live_Line& area_live(Tree& t, Text_Area_State& s, std::int64_t block);
// Per block: whether it lies inside a fenced code block (after an opening fence line, up
// to and including the closing one).
std::span<const std::uint8_t> area_live_fences(Text_Area_State& s);
// The block lies between the selection's two ends, so live mode shows its markup.
bool live_raw(const Text_Area_State& s, std::int64_t block);

// The live-markdown keys of a focused area (lists and tables continued, list lines
// indented, cells visited, markers and links); false lets the other keys take it.
bool live_key(Ui& ui, Node n, Text_Area_State& s, Key key, Mods mods);
// Wraps the selection (or the word at the caret) in the markers, or unwraps it.
void live_wrap(Ui& ui, Node n, Text_Area_State& s, std::string_view open, std::string_view close);
// Turns the selection (or the word at the caret) into a link or a picture, "url" selected.
void live_link(Ui& ui, Node n, Text_Area_State& s, bool image);
// Gives the selected lines the prefix of `meta`'s kind (a heading of its level), or takes
// prefixes away when they all have it and `toggle` is set (a heading of that level always).
void live_prefix_set(Ui& ui, Node n, Text_Area_State& s, const Block_Meta& meta, bool toggle);
// Wraps the selected lines in a fenced code block, or unwraps the one they lie in.
void live_fence(Ui& ui, Node n, Text_Area_State& s);
// A press on a live area: a task's box toggles; with Ctrl, a link the desktop may open
// goes to the link handler. False leaves the press to the ordinary handling.
bool live_press(Ui& ui, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos, Mods mods);

// What a block is shown as: in live mode its markdown line's metadata, else its own.
// `src` stays valid until the block's display is made again.
struct Shown_Meta {
    Block_Kind kind = Block_Kind::Paragraph;
    std::uint8_t level = 0, depth = 0;
    bool checked = false;
    std::string_view src;
    std::uint64_t align = 0;
};
Shown_Meta area_shown_meta(Tree& t, Text_Area_State& s, std::int64_t block);

// ---- keys and editing ----
bool text_area_key(Ui& ui, Key key, Mods mods);
// Typed text for the focused area: cleaned, then a typed replacement of the selection.
bool text_area_type(Ui& ui, std::string_view text);
void area_replace(Ui& ui, Node n, Text_Area_State& s, Pos a, Pos b, std::string_view ins, bool typing,
                  const Run* style = nullptr);
bool area_action(Ui& ui, Node n, Text_Area_State& s, Editor_Action action);
void area_after_history(Ui& ui, Node n, Text_Area_State& s, Pos p);
void area_vertical(Tree& t, Node n, Text_Area_State& s, std::int64_t lines, bool extend);
bool area_reveal_to(Tree& t, Text_Area_State& s, Scroll_State& scroll, std::int64_t block, std::int64_t off,
                    Reveal_At at);
// After a layout pass: clears `typed_since_frame` and carries out pending reveals.
void areas_after_layout(Tree& t);
// Scrolls a position of an area (or of the area of an editor control) into view after
// the next layout pass; the caret stays.
void editor_reveal(Tree& t, Node n, Pos p, Reveal_At at);
// The context-menu key on a focused area: its context handler gets the caret, with the
// menu point at the caret's foot inside the area; false when it has no handler.
bool area_context_key(Ui& ui, Node n, Text_Area_State& s);
// Lines of the selection: lo's block to stop.
void selection_lines(const Text_Area_State& s, std::int64_t& first, std::int64_t& stop);

// ---- pointer ----
bool text_area_pointer_button(Ui& ui, bool pressed, Vec2 pos, Mods mods);
bool text_area_pointer_move(Ui& ui, Vec2 pos, Mods mods);
// A middle press: the primary selection inserted at pos in the editable area under it.
bool text_area_primary_paste(Ui& ui, Vec2 pos);
// A right press on an area with a context handler: the caret goes where the pointer is
// (unless the press is inside the selection) and the handler gets that place; false when
// no such area is under the pointer.
bool text_area_context_press(Ui& ui, Vec2 pos);
Area_Ref area_at(Ui& ui, Vec2 pos);
// The document position under a window point.
Pos area_pos_at(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos);
float area_hit_line(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos, std::int64_t& block, Block_Span& span);
bool area_hit_selection(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Vec2 pos, Pos& at);
Rect area_caret_rect(Tree& t, Node n, Node_Data& d, Text_Area_State& s);
// The box in the window of the grapheme at a document position, unclipped (at the end of a
// block: an empty box where the caret stands there).
Rect area_char_rect(Tree& t, Node n, Node_Data& d, Text_Area_State& s, Pos at);
std::int64_t ident_at(std::string_view text, std::int64_t off, std::int64_t& start);

// ---- marks ----
void area_mark_index(Text_Area_State& s);
std::span<const std::int32_t> area_marks_for(Text_Area_State& s, std::int64_t block);
std::int64_t area_mark_at(Tree& t, Node n, Text_Area_State& s, Vec2 p);
struct Colour_Run {
    std::int64_t start = 0, end = 0;
    Color color{};
};
std::vector<Colour_Run> area_mark_tints(Tree& t, Text_Area_State& s, std::int64_t block);

// ---- code bar ----
void code_bar_open(Ui& ui, Node area, Text_Area_State& s, Code_Bar which);
void code_bar_close(Ui& ui, Node area, Text_Area_State& s);
bool code_bar_click(Ui& ui, Node n);
bool code_bar_key(Ui& ui, Key key, Mods mods);
// The find bar's matches brought up to date with the query and the text, looking through at
// most `budget` bytes; when more are left another pass is asked for, so that a key typed
// into a large document is never held behind its search.
inline constexpr std::size_t code_find_budget = std::size_t(1) << 19;
void code_find_compute(Tree& t, Text_Area_State& s, std::size_t budget = code_find_budget);
void code_find_update(Tree& t, Node n, Text_Area_State& s);
void code_find_step(Ui& ui, Node area, Text_Area_State& s, std::int64_t dir);
void code_replace_current(Ui& ui, Node area, Text_Area_State& s);
void code_replace_all(Ui& ui, Node area, Text_Area_State& s);
void code_describe_caret(Tree& t, Node n, Text_Area_State& s);
std::string code_indent_unit(const Text_Area_State& s);
void code_shift_lines(Ui& ui, Node n, Text_Area_State& s, std::int64_t a, std::int64_t b, bool outdent);
// A whole number as the go-to bar reads it; false when the text is not one.
bool parse_line_number(std::string_view text, std::int64_t& out);
// Simple lower-case mapping of each character, keeping the byte offsets of the original.
std::string find_lower(std::string_view text, std::vector<std::int64_t>* src);

// ---- builder ----
struct Area_Options {
    std::string_view placeholder;
    Handler<std::int64_t> on_change, on_submit;
    Handler<Editor_Context> on_context;
    std::string_view label;
    float width = 0, height = 0, flex = 0;
    bool disabled = false;
    std::uint64_t tag = 0, key = 0;
    bool mono = false, def_wrap = true;
    std::int64_t def_min_lines = 3;
    bool focus = false;
    std::int64_t max_lines = 0;  // above 0: the area grows to this many lines, then scrolls
    bool no_frame = false;       // no background or rounded frame of its own
    float size = 0;              // text size, scaled by the text-scale preferences; 0: the body size
    std::string_view font;       // a family name; empty: the theme's text (or code) font
    float spacing = 0;           // the line-spacing factor (spacing_factor); 0: normal
};
Node area_build(Ui& ui, Document* doc, const Area_Options& opt,
                std::source_location loc = std::source_location::current());
// The plain text area: proportional, wrapped, at least three lines.
Node text_area(Ui& ui, Document* doc, Area_Options opt, std::source_location loc = std::source_location::current());
// The markdown note editor: a wrapped live-markdown area, at least six lines high, whose
// Ctrl+pressed links go to `on_link` whatever their target (relative, file, any scheme):
// the handler decides, checking a target with `url_openable` before opening it as a URL.
Node markdown_editor(Ui& ui, Document* doc, Area_Options opt, Handler<std::string> on_link,
                     std::source_location loc = std::source_location::current());

// ---- code mode painting ----
// What code painting needs of the pass: the content box (x0, W, H), the text origin
// (ox, oy), the scroll y, the gutter width, the opacities and whether the area is active.
struct Code_Paint {
    Tree& t;
    Text_Area_State& s;
    Layer& out;
    Rect node;
    float x0 = 0, W = 0, H = 0, ox = 0, oy = 0, sy = 0, G = 0, o = 1, p = 1;
    bool active = false;
};
// Brings the tokenizer states up to date as far as block `upto` (all of them by default),
// re-tokenizing from the first changed block until the states meet the stored ones again or
// the walk passes `upto`; the blocks after are walked when they are asked for, so a big file
// shows its first lines without the walk of all of them.
void code_states_repair(Text_Area_State& s, std::int64_t upto = INT64_MAX);
// The caret line's band and the gutter (which leaves a clip pushed when it is shown).
void code_paint_before(const Code_Paint& c);
// A block's text in syntax colours; false when the area has no language.
bool code_paint_text(const Code_Paint& c, std::int64_t b, const std::vector<Block_Span>& spans, float y);
void code_paint_blanks(const Code_Paint& c, std::int64_t b, const std::vector<Block_Span>& spans, float y);
struct Bracket_Match {
    bool found = false;
    Pos at, match;
};
// The bracket at (or just before) the caret and its partner, at most 2000 blocks away.
Bracket_Match code_bracket_match(const Text_Area_State& s);
void code_paint_brackets(const Code_Paint& c);

// ---- measuring and painting ----
Vec2 measure_text_area(Ui& ui, Node n, Constraints c);
float area_measure_range(Tree& t, Text_Area_State& s, float y0, float y1);
void paint_text_area(Tree& t, Node n, Node_Data& nd, Layer& out);
// Whether the caret shows at `now` and when it next changes (0: never).
struct Blink {
    bool visible = true;
    double wake_ms = 0;
};
Blink caret_blink(const A11y_Prefs& prefs, bool reduce_motion, double blink_start, double now);

}  // namespace veska
