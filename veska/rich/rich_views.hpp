// The read-only rich views: styled text (a paragraph of attribute runs), the markdown
// view (a markdown source shown as formatted blocks) and the typeset view (lines of a
// typeset text). Their per-node states and the handlers their builders register.
#pragma once

#include <array>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/event.hpp"
#include "veska/rich/document.hpp"
#include "veska/rich/rich.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_moves.hpp"
#include "veska/input/keys.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

struct Image;
struct Typeset;
struct Language;

// ---- styled text ----

enum class Styled_Part : std::uint8_t { Body, Muted, Link, Code, Selection };
using Styled_Parts = std::uint8_t;
constexpr Styled_Parts styled_bit(Styled_Part p) {
    return static_cast<Styled_Parts>(1u << static_cast<unsigned>(p));
}

struct Styled_Palette {
    Color body{}, muted{}, link{}, code{}, selection{};
    friend bool operator==(const Styled_Palette&, const Styled_Palette&) = default;
};

struct Styled_State {
    std::string text;
    std::vector<Run> runs;
    Rich_Layout lay;
    float lay_w = 0, lay_sz = 0;
    bool have = false;
    float size = 0;
    ostel::Direction direction = ostel::Direction::Auto;
    Color ink{};  // all zero: the theme's colours
    Color on{};   // the ground behind the text; all zero: the theme's surface
    Styled_Palette pal;
    Styled_Parts pal_set = 0;
    bool selectable = true;
    bool any_link = false;
    std::int64_t anchor = 0, caret = 0;
    bool dragging = false;
};

// ---- markdown documents and views ----

// One block of a markdown document: a line, or consecutive lines of one paragraph.
struct Md_Block {
    Block_Meta meta;
    std::int64_t from = 0, to = 0;          // source range, without the line feed that ends it
    std::int64_t body = 0;                  // where its visible text begins, relative to `from`
    std::array<std::int64_t, 2> lang_at{};  // a fenced block's language in the source
    std::array<std::int64_t, 2> src_at{};   // an image's source in the source
    bool in_fence = false;
    bool open = false;  // later text may still extend it
};

// A markdown source read into blocks. Fence lines and table separator rows are read but
// make no block; the lines inside a fence are consecutive Code blocks.
struct Markdown_Doc {
    std::string src;
    std::vector<Md_Block> blocks;
    std::uint64_t rev = 0;
    std::uint64_t id = 0;
    // Reading state: where the blocks stop being settled, and the fence open there.
    std::int64_t parsed_to = 0;
    bool in_fence = false;
    std::string fence_lang;
    std::array<std::int64_t, 2> fence_at{};
    std::array<char, 4> tail{};  // an incomplete UTF-8 sequence held back
    std::int64_t tail_len = 0;
};

// Replaces the whole source; appends text (as it streams in), reading only what changed.
void markdown_doc_set(Markdown_Doc& doc, std::string_view src);
void markdown_doc_append(Markdown_Doc& doc, std::string_view more);

// One laid-out block of a markdown view.
struct Md_Line_Cache {
    std::int64_t from = 0, to = 0;
    float wrap_w = 0;
    Rich_Layout lay;
    std::string text;               // display text, markup removed
    std::vector<std::int64_t> src;  // per display byte, its source offset relative to `from`
    float height = 0, top = 0, indent = 0;
    float shift = 0, band = 0, mark_col = 0;
    std::int64_t mark_at = 0, mark_n = 0;
    Image* picture = nullptr;
    std::int64_t number = 0;
    std::vector<float> cols;
    std::array<std::int64_t, 2> cols_src{};
};

struct Md_View_State {
    Markdown_Doc* md = nullptr;
    std::uint64_t md_id = 0, rev = 0;
    float wrap_w = 0;
    std::vector<Md_Line_Cache> blocks;
    std::string marks;
    std::string words;
    float content = 0;
    const Language* (*language)(std::string_view name) = nullptr;
    std::unordered_map<std::string, Image*> images;
    double copied_at = -1e12;
    std::int64_t copied_of = -1;
    float prose_w = 0, laid_prose = 0, laid_size = 0;
    std::int64_t sel_a = 0, sel_b = 0;
    bool dragging = false;
};

// ---- typeset view ----

struct Typeset_View_State {
    const Typeset* ts = nullptr;
    std::uint64_t serial = 0;
    std::int64_t first = 0, count = 0;
    Color ink{};  // alpha 0 or less: the theme's colour
    float over = 0;
    std::string read;
    bool read_owned = false;
};

// Everything a tree keeps for its read-only rich views.
struct Rich_Views {
    Node_Map<Styled_State> styled;
    Node_Map<Md_View_State> md_views;
    Node_Map<Typeset_View_State> typesets;
    Node_Map<Handler<std::string>> styled_link, md_link, md_picture;
    Node_Map<Handler<Editor_Context>> on_context;
    Node_Map<Node> md_copy_of;  // a code block's copy button → its view
    explicit Rich_Views(Tree& t);
};
Rich_Views& rich_views(Tree& t);
// Puts the views' pointer, key and click procedures in the input hooks (every build).
void rich_views_install(Ui& ui);
Rich_Views* rich_views_find(const Tree& t);
Styled_State* styled_state(Tree& t, Node n);
Md_View_State* md_view_state(Tree& t, Node n);

// A link target the views follow: one the desktop may open (web and mail links).
bool link_followable(std::string_view target);

// ---- styled text ----

struct Styled_Options {
    float size = 0;  // 0: the body size
    // The paragraph's base direction; Auto: its first strong character's.
    ostel::Direction direction = ostel::Direction::Auto;
    Color ink{}, on{};
    Styled_Palette pal;
    Styled_Parts pal_set = 0;
    bool selectable = true;
    Handler<std::string> on_link;
    // Every link target goes to `on_link`, which checks it itself (targets the
    // application made); otherwise only the ones `link_followable` allows.
    bool any_link = false;
    Handler<Editor_Context> on_context;
    float width = 0, flex = 0;
    std::uint64_t tag = 0, key = 0;
};
Node styled_text(Ui& ui, std::string_view text, std::span<const Run> runs, const Styled_Options& opt,
                 std::source_location loc = std::source_location::current());
void styled_state_destroy(Tree& t, Styled_State& s);
// The text size of styled text of option size `size` (0: the body size).
float styled_size(const Tree& t, float size);
// The lines styled text of option size `size` gets at `width`, for a caller that places
// paragraphs it has not built yet.
Rich_Layout styled_text_layout(Tree& t, std::string_view text, std::span<const Run> runs, float size, float width,
                               ostel::Direction direction = ostel::Direction::Auto);
const Rich_Layout& styled_layout(Tree& t, Styled_State& s, float width);
Vec2 measure_styled(Ui& ui, Node n, Constraints c);
void styled_paint(Tree& t, Node n, Node_Data& nd, Layer& out);
std::string_view styled_link_at(Ui& ui, Node n, Styled_State& s, Vec2 point);
bool styled_pointer_button(Ui& ui, bool pressed, Vec2 point);
bool styled_pointer_move(Ui& ui, Vec2 point);
bool styled_key(Ui& ui, Key key, Mods mods);
struct Cursor_Answer {
    platform::Cursor cursor = platform::Cursor::Default;
    bool set = false;
};
Cursor_Answer styled_cursor(Ui& ui);
bool styled_action(Ui& ui, Node n, Styled_State& s, Editor_Action action);
void styled_clear_others(Ui& ui, Node n);
// The context-menu key on focused styled text: its context handler gets the selection's end.
bool styled_context_key(Ui& ui, Node n, Styled_State& s);

// ---- markdown view ----

struct Md_View_Options {
    Handler<std::string> on_link, on_picture;
    Handler<Editor_Context> on_context;
    const Language* (*language)(std::string_view name) = nullptr;
    float width = 0, flex = 0;
    std::uint64_t tag = 0, key = 0;
};
// Declares the picture shown for an image block's source.
void md_view_picture(Ui& ui, Node view, std::string_view src, Image* img);
Node markdown_view(Ui& ui, Markdown_Doc* md, const Md_View_Options& opt,
                   std::source_location loc = std::source_location::current());
void md_view_cache_clear(Tree& t, Md_View_State& s);
// Lays out the view's blocks for a width when what they were made for changed.
void md_view_layout(Tree& t, Md_View_State& s, float width);
Vec2 measure_md_view(Ui& ui, Node n, Constraints c);
void md_view_paint(Tree& t, Node n, Node_Data& nd, Layer& out);

struct Md_Place {
    std::int64_t disp = 0, block = 0, line = 0;
};
std::int64_t md_view_at(Ui& ui, Node n, Md_View_State& s, Vec2 point);
Md_Place md_view_place(const Md_View_State& s, std::int64_t src);
std::int64_t md_view_source_at(const Md_View_State& s, std::int64_t block, std::int64_t disp);
// The display bytes [first, second) of a block whose source lies in [lo, hi); {-1, -1} when none.
std::array<std::int64_t, 2> md_view_shown_span(const Md_Line_Cache& c, std::int64_t lo, std::int64_t hi);
Word_Span md_view_word_at(const Md_View_State& s, std::int64_t src);
std::int64_t md_view_step(const Md_View_State& s, std::int64_t src, int move);
void md_view_reveal(Ui& ui, Node n, Md_View_State& s, std::int64_t src);
struct Md_Link {
    std::int64_t at = -1;  // source offset of the link's first byte
    std::string target;
    Vec2 anchor;  // just below the link's start
};
Md_Link md_view_link_here(Ui& ui, Node n, Vec2 point);
std::string md_view_selected_text(Ui& ui, Node n);
bool md_view_pointer_button(Ui& ui, bool pressed, Vec2 point);
bool md_view_pointer_move(Ui& ui, Vec2 point);
bool md_view_key(Ui& ui, Key key, Mods mods);
Cursor_Answer md_view_cursor(Ui& ui);
bool md_view_action(Ui& ui, Node n, Md_View_State& s, Editor_Action action);
bool md_view_copy_click(Ui& ui, Node button);
void md_view_selection_clear_others(Ui& ui, Node n);
bool md_view_context_key(Ui& ui, Node n, Md_View_State& s);

// ---- typeset view ----

struct Typeset_View_Options {
    Color ink{};
    std::string_view read;  // what screen readers are offered
    Vec2 size;              // zero: the typeset's own size
    std::uint64_t key = 0;
};
// Shows lines [first, first + count) of a typeset; the typeset must outlive the frame.
Node typeset_view(Ui& ui, const Typeset* ts, std::int64_t first, std::int64_t count, const Typeset_View_Options& opt,
                  std::source_location loc = std::source_location::current());
void typeset_view_paint(Tree& t, Node n, Node_Data& nd, Layer& out);

}  // namespace veska
