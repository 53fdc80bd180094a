// The retained node tree of one surface (`Tree`), its build context (`Ui`) and the
// per-node maps that hang off it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/secret/secret.hpp"
#include "veska/draw/terminal.hpp"
#include "veska/paint/paint.hpp"
#include "veska/run/msg.hpp"
#include "veska/surface/glass.hpp"
#include "veska/theme/theme.hpp"
#include "veska/theme/theme_icon_use.hpp"
#include "veska/tree/a11y.hpp"
#include "veska/tree/anim.hpp"
#include "veska/tree/node.hpp"
#include "veska/tree/reveal.hpp"
#include "veska/tree/view_states.hpp"
#include "veska/tree/widget_records.hpp"

namespace veska {

struct Tree;
struct Image;
struct Text_Inputs;  // veska/widgets/widget_text_input.hpp
struct Text_Inputs_Free {
    void operator()(Text_Inputs* p) const;
};
struct Text_Areas;  // veska/edit/text_area.hpp
struct Text_Areas_Free {
    void operator()(Text_Areas* p) const;
};
struct View_Maps;  // veska/views/view_maps.hpp
struct View_Maps_Free {
    void operator()(View_Maps* p) const;
};

// The separators numbers are printed with, from the desktop's locale.
struct Number_Locale {
    std::string decimal = ".", thousands = ",";
};

// When a registered map drops a dead node's entry: when the node is freed
// (`node_free_rec`, state kept in the tree), or when its interactions are forgotten
// (`forget_subtree`, records of the build context).
enum class Map_Phase : std::uint8_t { Free, Forget };

struct Map_Reg {
    void* map;
    void (*erase)(void* map, Node n);
    Map_Phase phase;
};
void map_register(Tree& t, Map_Reg r);
void map_unregister(Tree& t, void* map);
std::pmr::memory_resource* tree_allocator(const Tree& t);

// Per-node state keyed by `Node`. Registers itself with its tree, so disposal of a node
// erases its entry (running the value's destructor) in every map that exists.
template <class V>
struct Node_Map {
    Tree* tree;
    std::pmr::unordered_map<Node, V, Node_Hash> items;

    explicit Node_Map(Tree& t, Map_Phase phase = Map_Phase::Free) : tree(&t), items(tree_allocator(t)) {
        map_register(t, {this, [](void* m, Node n) { static_cast<Node_Map*>(m)->items.erase(n); }, phase});
    }
    ~Node_Map() { map_unregister(*tree, this); }
    Node_Map(const Node_Map&) = delete;
    Node_Map& operator=(const Node_Map&) = delete;

    V* find(Node n) {
        auto it = items.find(n);
        return it == items.end() ? nullptr : &it->second;
    }
    const V* find(Node n) const {
        auto it = items.find(n);
        return it == items.end() ? nullptr : &it->second;
    }
    bool contains(Node n) const { return items.contains(n); }
    V& operator[](Node n) { return items[n]; }
    bool erase(Node n) { return items.erase(n) != 0; }
    std::size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
};

// What a picture node showed when last built; drawing falls back on it (the texture
// cached under `id` and `version`) once the node no longer holds the picture.
struct Picture {
    std::uint64_t id = 0, version = 0;
    std::array<int, 2> size{};
    Rect source;
    std::uint64_t touched = 0;
    int frames = 0, cols = 0;
    std::span<const std::uint16_t> delays;  // the picture's own, not owned
    double started_ms = 0;
    int frame = 0;
    std::uint8_t pixels = 0;  // sampling mode of the renderer (gpu::Pixels)
    bool pixel_grid = false;
    bool released = false;
};

// Text a node draws itself that readers read as its text (a document's page): the text,
// the byte where each character starts and its box (x0, y0, x1, y1, times `scale` in the
// node's own coordinates), and the caret and selection's other end, in bytes.
struct Read_Text {
    std::string text;
    std::vector<std::int32_t> at;
    std::vector<std::array<float, 4>> boxes;
    float scale = 1;
    std::int64_t caret = 0, anchor = 0;
};

// What a canvas node shows (`canvas`, `paint_canvas`).
struct Canvas_Host;
// An entry of the picture registry: an application's picture, or the display copy of a
// canvas, which is looked up through its host at each use, so that a canvas destroyed or
// lost with the GPU takes its copy out of every kept paint list.
struct Registered_Picture {
    const Image* img = nullptr;
    Canvas_Host* host = nullptr;
    std::uint32_t canvas = 0;
};
struct Canvas_Shown {
    Canvas_Host* host = nullptr;
    std::uint32_t canvas = 0;
    std::uint64_t version = 0;  // of the canvas when the view was built
    std::uint64_t made = 0;     // which canvas of its slot: one made again is a new one
    Rect source;                // in texels; all zero: the whole canvas
    std::uint8_t pixels = 0;    // sampling mode of the renderer (gpu::Pixels)
    bool pixel_grid = false;
    bool operator==(const Canvas_Shown&) const = default;
};

// The luminance of what lies behind a surface, in cells: `columns` × `rows` values
// (0 black … 255 white), each `cell` pixels square, the first at `origin`.
struct Backdrop_Map {
    std::int64_t columns = 0, rows = 0;
    float cell = 0;
    Vec2 origin;
    std::pmr::vector<std::uint8_t> values;
    explicit Backdrop_Map(std::pmr::memory_resource* m = std::pmr::get_default_resource()) : values(m) {}
};
// What a node asks of the legibility pass: the ink it would use and the contrast to reach.
struct Legible_Want {
    Color preferred{};
    float contrast = 4.5f;
};

// The offset of one scroll area and what moves it (axis numbers: 1 vertical, 0 horizontal).
struct Scroll_State {
    Vec2 offset, content, viewport;  // content and viewport sizes are set by layout
    Vec2 shift_since_layout;  // scrolled since the last layout; such moves do not animate
    double last_activity_ms = -1e12;  // last scroll or scrollbar press
    Vec2 velocity;                    // fling speed, pixels per second
    bool fling = false;
    Vec2 target;  // where a smooth scroll is heading
    bool smooth = false;
    bool thumb_drag = false;
    std::int64_t thumb_axis = 0;
    float drag_start_off = 0, drag_start_pos = 0;
    bool follow_end = false, at_end = false;
};

// Where an anchored overlay goes beside its anchor.
enum class Placement : std::uint8_t { Below, Above, Right, Left, Over };
// The window edge an overlay is docked and stacked at (toasts, banners).
enum class Overlay_Edge : std::uint8_t { None, Bottom, Top };

// Where an overlay goes: beside its anchor, at a fixed point, stacked at a window edge,
// or over the whole window. The layout places every child of the overlay root by it.
struct Overlay_Rule {
    Node anchor{};
    Placement placement = Placement::Below;
    float gap = 0;               // between the anchor and the overlay
    bool cover = false;          // laid out at the window's size, placed against nothing (dialogs)
    bool fixed = false;          // the top-left corner goes at `at` (context menus at the pointer)
    Vec2 at;                     // in the surface
    float at_avoid = 0;          // opening upward, the band above `at` that stays uncovered
    Node within{};               // when it has a width, x is clamped into its horizontal extent
    Vec2 nudge;                  // added after placement
    Align align = Align::Start;  // along the anchor's edge
    Overlay_Edge edge = Overlay_Edge::None;
    std::int64_t stack = 0;  // place in the edge stack, 0 nearest the edge
    float edge_margin = 0, stack_gap = 0;
    friend bool operator==(const Overlay_Rule&, const Overlay_Rule&) = default;
};
// Stores the rule of an overlay; a changed rule lays the overlay out again.
void set_overlay_rule(Tree& t, Node n, const Overlay_Rule& r);

// Where a drop lands relative to the node under the pointer.
enum class Drop_Position : std::uint8_t { On, Before, After };

struct Text;
// One undo or redo step of a single-line field: the whole text before a change.
struct Input_Step {
    std::pmr::string text;
    std::int64_t caret = 0, anchor = 0;
};
enum class Paste_Prefer : std::uint8_t { Text, Picture };

// The platform's clipboard as the widgets reach it: text in and out, the offered types
// and the primary selection. An empty slot is a clipboard without that ability.
struct Clipboard_Hooks {
    void* user = nullptr;
    bool (*get)(void* user, std::string& out) = nullptr;
    bool (*set)(void* user, std::string_view text) = nullptr;
    bool (*types)(void* user, std::vector<std::string>& out) = nullptr;
    bool (*primary_get)(void* user, std::string& out) = nullptr;
    bool (*primary_set)(void* user, std::string_view text) = nullptr;
};

// State of a single-line text input, one per text-input node (destroyed with it).
struct Text_Input_State {
    Text* value = nullptr;  // the caller's text, or `own`
    Text* own = nullptr;    // the field's own text when the caller passes none
    bool compact = false, quiet = false, search = false;
    Paste_Prefer paste_prefer = Paste_Prefer::Text;
    bool paste_other = false;
    std::pmr::vector<Input_Step> undo, redo;  // oldest first
    std::vector<std::pmr::string> spare_steps;  // the emptied texts of steps let go, their room kept
    bool undo_open = false;
    double undo_at_ms = 0;
    std::int64_t caret = 0, anchor = 0;
    float scroll_x = 0;
    std::pmr::string display, placeholder;
    float size = 0;  // font size, used when above 0
    Font_Weight weight = Font_Weight::Regular;
    Family_Id family = 0;
    bool tabular = false, password = false;
    std::int64_t max_length = 0;
    double blink_start = 0;
    bool was_focused = false, dragging = false;
    int clicks = 0;
    double last_click_ms = 0;
    Vec2 last_click_pos;
    bool focus_asked = false, focus_sel = false;
    std::pmr::string pre;
    std::int64_t pre_at = 0, pre_lo = -1, pre_hi = -1;
    bool caps = false, caps_said = false;

    using allocator_type = std::pmr::polymorphic_allocator<>;
    Text_Input_State() = default;
    explicit Text_Input_State(const allocator_type& a) : undo(a), redo(a), display(a), placeholder(a), pre(a) {}
    Text_Input_State(const Text_Input_State&) = delete;
    Text_Input_State& operator=(const Text_Input_State&) = delete;
    ~Text_Input_State();  // frees `own` (wiped when secret) and the undo steps
};

// A virtualised list's row sizes and keys, asked of the application by index.
using Row_Height = float (*)(void* user, std::int64_t index);
using Row_Key = std::uint64_t (*)(void* user, std::int64_t index);

// Where a list stands, for its `on_at` handler.
struct List_At {
    std::uint64_t first_key = 0;  // key of the row at the viewport's top; 0 = none
    bool at_end = false, near_start = false;
    friend bool operator==(const List_At&, const List_At&) = default;
};

// State of a virtualised list (veska/views/list.hpp). Fixed mode: every row `row_height`
// tall; variable modes (estimated or given heights) keep the tops of all rows.
struct List_State {
    std::int64_t count = 0;
    float row_height = 0;  // fixed row height, at least 1 once built
    float gap = 0;
    std::int64_t first = 0, last = 0;  // rows built this pass, [first, last)
    float tail_pad = 0;
    float pitch = 0;  // row height + gap of the last fixed-mode build; 0 before
    std::array<std::int64_t, 2> range_sent{-1, -1};
    float estimated = 0;
    Row_Height height_of = nullptr;
    std::pmr::unordered_map<std::uint64_t, float> measured;  // by row key
    std::pmr::vector<float> tops;                            // count + 1 entries when current
    bool tops_ok = false;
    Row_Key key_of = nullptr;
    void* key_user = nullptr;
    std::pmr::vector<std::uint64_t> keys;  // keys of rows [first, last) when `key_of` is set
    std::uint64_t anchor_key = 0;          // row at the viewport's top when the place was noted
    float anchor_off = 0, seen_y = 0, total_seen = 0;
    std::int64_t count_seen = 0;
    bool was_at_end = false, at_end = false, seen = false;
    List_At at_sent;
    // A pending reveal of the row with key `reveal_key`, taken `reveal_tries` builds ago.
    std::uint64_t reveal_key = 0;
    float reveal_place = 0;
    int reveal_tries = 0;
    float scrolled_to = 0;  // offset the list itself last set
    bool warned = false;    // the unkeyed-rows diagnostic was recorded
    explicit List_State(std::pmr::memory_resource* m = std::pmr::get_default_resource())
        : measured(m), tops(m), keys(m) {}
};
inline constexpr std::uint64_t list_head_key = 0xF1F1000000000001ull;
inline constexpr std::uint64_t list_tail_key = 0xF1F1000000000002ull;

struct Timer {
    double at_ms = 0;
    Node node{};
    bool blink = false;
};

struct Diag {
    std::pmr::string msg;
    std::source_location loc;
};

struct Stats {
    std::int64_t layout_nodes = 0, paint_nodes = 0, layers_rebuilt = 0, term_rows = 0;
};

// Text measurement: (ui, text, weight, mono, family, tabular, size, wrap width) → size.
// A wrap width of 0 breaks only at hard line breaks.
using Text_Measure = Vec2 (*)(Ui& ui, std::string_view text, Font_Weight weight, bool mono, Family_Id family,
                              bool tabular, float size, float wrap_w);

// The text engine, filled in by the engine: the tree only measures through this table.
struct Text_Engine;
struct Render_State;
struct Text_Lines_Summary {
    std::int64_t count = 0;
    float widest = 0;
};
struct Text_Engine_Ops {
    bool (*ready)(const Text_Engine* e) = nullptr;
    Vec2 (*measure)(Text_Engine* e, std::string_view text, Font_Weight weight, bool mono, Family_Id family,
                    bool tabular, float size, float wrap_w) = nullptr;
    float (*line_height)(Text_Engine* e, bool mono, Family_Id family, float size) = nullptr;
    Text_Lines_Summary (*lines)(Text_Engine* e, std::string_view text, Font_Weight weight, bool mono, bool italic,
                                Family_Id family, bool tabular, float size, float wrap_w) = nullptr;
    // The render step's drawing of the kinds that need the engine (text, icons, waves,
    // pictures, theme icons, terminal cells, typeset runs), and its page work per frame.
    void (*draw)(Text_Engine* e, Render_State& st, const Draw_Cmd& cmd) = nullptr;
    void (*frame_begin)(Text_Engine* e, Render_State& st) = nullptr;
    void (*frame_end)(Text_Engine* e, Render_State& st) = nullptr;
};

// Popup surfaces: whether a child of the overlay root is shown as a popup surface of
// its own, and whether it is a candidate for one. Empty = never.
using Popup_Query = bool (*)(const Tree& t, Node overlay_child);

inline constexpr std::uint32_t node_page_size = 256;

// The per-node records of a widget family beyond the tree's own maps, made by the family
// on first use (`family_state`) and destroyed with the tree.
enum class Family : std::uint8_t {
    Choices,
    Sliders,
    Spins,
    Pickers,
    Feedback,
    Chips,
    Menu_Bars,
    Splits,
    Calendars,
    Times,
    Chrome,
    Terminals,
    Emoji,
    Slots,
    Rich_Views,
};
inline constexpr std::size_t family_count = 15;
struct Family_Slot {
    void* state = nullptr;
    void (*destroy)(void* state) = nullptr;
    Family_Slot() = default;
    Family_Slot(const Family_Slot&) = delete;
    Family_Slot& operator=(const Family_Slot&) = delete;
    ~Family_Slot() {
        if (destroy) destroy(state);
    }
};

struct Tree {
    std::pmr::memory_resource* allocator;
    secret::Wiping_Resource wipe_mem{allocator};  // strings of sensitive text nodes
    std::pmr::vector<Map_Reg> maps;  // every registered per-node map

    // Slots in fixed pages, so a Node_Data* survives growth. Slot 0 is the sentinel.
    std::pmr::vector<Node_Data*> pages;
    std::uint32_t node_count = 0;  // slots in use, sentinel included
    std::pmr::vector<std::uint32_t> free;  // reused last-in first-out

    Node root{}, overlay{};
    std::pmr::vector<Node> dirty_roots;
    std::pmr::vector<Rect> damage;
    // Scratch lists of a frame, kept so that frames allocate nothing: the layers to emit
    // again and the render step's clip stack.
    std::vector<Node> layers_to_emit;
    std::vector<std::array<float, 4>> render_clips;
    bool damage_off = false, damage_elsewhere = false, debug_damage = false;
    bool debug_bounds = false;                // every node's commands are checked against its bounds
    std::vector<Bounds_Fault> bounds_faults;  // reported once each, for the tree's life
    Node_Map<Layer> layers;

    Text_Measure measure_text;
    Text_Engine* text = nullptr;
    const Text_Engine_Ops* text_ops = nullptr;
    std::uint64_t typeset_serial = 0;  // stamps each typeset the tree makes

    // The theme widgets build with, the theme as asked, and the asked theme with the
    // accessibility preferences applied, before glass adaptation.
    Theme theme, theme_asked, theme_base;
    std::pmr::vector<Theme> theme_saves;  // themes saved while a node paints with another
    Node focus{};
    bool focus_visible = false, keyboard_on = false;
    Node drag_source{};     // drawn faded while it is dragged
    Node drag_over{};       // the drop target under the pointer, with its drop indicator
    Drop_Position drag_over_pos = Drop_Position::On;
    // Themes of glass painted inside the window and of areas over the backdrop.
    Theme in_app_theme, glass_theme;
    bool in_app_theme_ok = false, glass_theme_ok = false;
    float paint_opacity = 1;  // content opacity of the node being painted
    Tree_Glass glass;         // the surface's glass state and backdrop reading
    bool backdrop_marked = false;  // only areas marked as over the backdrop are glass
    Glass_Families glass_families;
    // Pictures views show, by id: an entry lives until the picture is forgotten, so
    // kept paint lists never point at a freed picture.
    std::pmr::unordered_map<std::uint64_t, Registered_Picture> pictures;
    std::pmr::vector<Node> roll_inert;

    Node_Map<Anim_State> anims;
    Node_Map<Scroll_State> scrolls;
    std::pmr::vector<Node> exiting;
    Node_Map<Overlay_Rule> overlay_rules;
    Node_Map<Text_Input_State> inputs;
    Node_Map<Theme> theme_areas;  // subtrees built and painted with a theme of their own
    Node_Map<Picture> picture_slots;  // per picture node
    Node_Map<Canvas_Shown> canvases{*this};  // per canvas node
    bool picture_said = false;        // the freed-picture warning was printed
    Node_Map<Term_State> terminals;   // per terminal node
    Node_Map<Theme_Icon_Use> theme_icon_uses;  // nodes showing desktop theme icons
    bool image_said = false;          // the malformed-picture diagnostic was recorded

    // Tooltips: the anchors registered this pass, and the one whose tip is due.
    Node_Map<char> tips{*this, Map_Phase::Forget};
    Node tip_due{};
    // The clipboard of every text widget, and the primary selection: the node whose
    // selection goes out at the next sync, and the text last sent (never a secret's).
    Clipboard_Hooks clipboard;
    Node primary_pending{};
    std::string primary_sent;
    // Extras of buttons, per button node (`button_options`).
    Node_Map<Button_Opts> button_opts{*this};
    Node_Map<Button_Mark_Paint> mark_paints{*this};
    Node_Map<Button_Badge_Use> button_badges{*this};
    Node_Map<Button_Progress_Use> button_progress{*this};
    Node_Map<Pages_State> page_stacks{*this};  // (`pages_measure`)
    Node_Map<Read_Text> read_texts{*this};     // (`read_text`)
    Node_Map<std::string> key_bindings{*this};  // a menu row's shortcut as drawn ("Ctrl+N")
    // Text scale factors of the application and of the accessibility preferences.
    float app_text_scale = 1, text_scale = 1;

    bool popups_on = false;
    Popup_Query popup_shown = nullptr, popup_candidate = nullptr;
    // The size of the screen the surface shows on, which bounds a popup's; (0, 0) while unknown.
    Vec2 screen;
    Node_Map<Popup_Place> popups;    // popups shown as surfaces of their own
    Node_Map<Theme> popup_themes;    // their glass themes, once adapted
    // The text engine's families when the tree last took in changed fonts.
    Family_Id ui_family = 0, mono_family = 0;
    std::array<Family_Id, 6> role_family{};

    Node reveal{};
    bool viewport_changed = false;
    bool touch = false;
    Node scroll_hover{};  // the scroll area under the pointer
    Node bar_hover{};     // the scroll area whose scrollbar zone is under the pointer
    std::int64_t bar_hover_axis = 1;
    Node hover{};  // the hovered node
    Node_Map<Reveal> reveals;      // nodes shown only while their owner is hovered or focused
    Node_Map<bool> reveals_built;  // revealed nodes registered in this build pass
    Node_Map<Table_State> tables;
    Node_Map<Icon_View_State> icon_views;
    Backdrop_Map backdrop{allocator};
    Node_Map<Legible_Want> legibles{*this};  // nodes whose ink follows the backdrop

    double now_ms = 0;
    bool anim_active = false;
    double wake_at_ms = 0;
    std::pmr::vector<Timer> timers;
    // Where the carets painted in this emission blink (each grown by 1): a caret-only
    // repaint damages just that; `blink_said` tells whether any caret said so.
    Rect blink_rect;
    bool blink_said = false;

    Stats stats;
    std::uint64_t layouts = 0;
    bool layout_here = false;
    // Bounded columns read what their children need before laying them out (box layout): the
    // texts' heights read in one outermost such column's layout, the columns inside it
    // included, are kept for it (`Text_Kind::need`), its walks being nested `yield_walks` deep.
    std::uint64_t need_epoch = 0;
    std::int32_t yield_walks = 0;
    std::pmr::vector<Diag> diags;
    Vec2 viewport;
    A11y_Prefs a11y;
    std::unique_ptr<Text_Inputs, Text_Inputs_Free> text_inputs;  // made by the first text field
    std::unique_ptr<Text_Areas, Text_Areas_Free> text_areas;  // made by the first text area
    std::unique_ptr<View_Maps, View_Maps_Free> view_maps;  // made by the first tree view, chart, …
    Number_Locale locale;
    std::array<Family_Slot, family_count> families;  // destroyed before the maps they register in

    explicit Tree(std::pmr::memory_resource* a = std::pmr::get_default_resource());
    ~Tree();
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    Node_Data& slot(std::uint32_t i) { return pages[i / node_page_size][i % node_page_size]; }
    const Node_Data& slot(std::uint32_t i) const { return pages[i / node_page_size][i % node_page_size]; }
};

// A family's records of a tree (`S` is made from the tree on first use), or null when
// the family has made none yet.
template <class S>
S& family_state(Tree& t, Family f) {
    Family_Slot& s = t.families[static_cast<std::size_t>(f)];
    if (!s.state) {
        s.state = new S(t);
        s.destroy = [](void* p) { delete static_cast<S*>(p); };
    }
    return *static_cast<S*>(s.state);
}
template <class S>
S* family_find(const Tree& t, Family f) {
    return static_cast<S*>(t.families[static_cast<std::size_t>(f)].state);
}

// The lookup rule: a live node or nothing. A stale or null handle is absent.
inline Node_Data* node_get(Tree& t, Node n) {
    std::uint32_t s = node_slot(n);
    if (s == 0 || s >= t.node_count) return nullptr;
    Node_Data& d = t.slot(s);
    if (d.gen != node_gen(n) || !d.has(Node_Flag::Alive)) return nullptr;
    return &d;
}
inline const Node_Data* node_get(const Tree& t, Node n) { return node_get(const_cast<Tree&>(t), n); }
inline bool node_live(const Tree& t, Node n) { return node_get(t, n) != nullptr; }
// The scale applied to explicit text sizes: the product of both factors (each not above 0
// counts as 1; the accessibility factor clamped to 0.5–3), clamped to 0.5–3.
float tree_text_scale(const Tree& t);

inline bool node_has(const Tree& t, Node n, Node_Flag f) {
    const Node_Data* d = node_get(t, n);
    return d && d->has(f);
}

// One open build scope.
struct Scope {
    Node node{};
    Node cursor{};  // next existing child to match; 0 = past the last child
    std::source_location opened_at;
    bool keep_rest = false;  // closing leaves unbuilt children alone
    std::uint8_t extra_ends = 0;
    bool list = false;
    bool table_rows = false;  // the list holds a table's rows
    bool theme_pushed = false, theme_area = false;
    bool indexed = false;  // keyed matches go through the Ui's key index of this depth
};

// The unbuilt children of a scope sorted by key, made when a keyed search runs long, so
// that reordering a long keyed list stays linear. Finds what the scan from the cursor finds.
struct Key_Entry {
    std::uint64_t key;
    std::uint32_t order;
    Node n;
};
struct Key_Index {
    std::pmr::vector<Key_Entry> entries;
    std::uint64_t stamp = 0;
};

// Called for every node of a subtree that is forgotten, children first.
struct Forget_Hook {
    void (*fn)(Ui& ui, Node n, void* user);
    void* user;
};

// The input half of a Ui (veska/input/input.hpp), made on first use.
struct Input_State;
struct Input_Free {
    void operator()(Input_State* p) const;
};

// A node that stands for a window of the desktop (a taskbar button), as of a build pass.
struct Toplevel_Spot {
    Node node{};
    std::uint32_t epoch = 0;
};

struct Locale;  // veska/run/locale.hpp

// The per-surface build context: the tree first, then the build state.
struct Ui {
    Tree tree;
    std::pmr::vector<Scope> scopes;
    std::uint32_t epoch = 0;
    bool in_view = false;
    std::uint8_t width_class = 2;
    std::pmr::vector<Theme> theme_stack;
    std::int64_t theme_area_depth = 0;
    Theme theme_area_base;
    std::source_location last_scope_opened_at, last_scope_closed_at;
    Node_Map<List_State> lists;
    std::pmr::vector<Forget_Hook> forget_hooks;
    std::pmr::vector<Key_Index> key_indexes;  // one per scope depth
    std::uint64_t key_stamp = 0;
    std::uint32_t key_scan_limit = 32;  // siblings a keyed search scans before it indexes the rest
    Msg_Queue msgs;                     // messages its handlers made, for the next update step
    std::pmr::vector<Reveal_Ask> reveal_asks;  // oldest first; taken by the views they name
    std::pmr::vector<Hold_Ask> holds;          // the same for hold requests
    std::int64_t grid_depth = 0;               // tables and icon views building their inner list
    int reveal_fence = 0;  // views of their own that widgets opened in this build and left open
    std::unique_ptr<Input_State, Input_Free> input;
    // The surface this Ui builds: the tag it was declared with, and the screen edge it
    // hugs when it is a layer surface anchored to one.
    std::uint64_t surface_tag = 0;
    std::optional<platform::Edge> surface_edge;
    std::map<std::uint64_t, Toplevel_Spot> toplevel_spots;  // by window id
    const Locale* locale = nullptr;  // the run's (month names, formats); none: the built-in one

    explicit Ui(std::pmr::memory_resource* a = std::pmr::get_default_resource());
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;
};

// ---- node store ----
// Takes a slot and initialises a node of the given kind; not linked anywhere. A Text
// node gets a copy of `text`, the font size `text_size` and the access role Text.
Node node_new(Tree& t, Kind_Tag kind, std::source_location loc, std::string_view text = {}, float text_size = 16);
// Links `child` under `parent` before `before`, or at the end when `before` is not a
// live child of `parent`.
void node_insert_before(Tree& t, Node parent, Node child, Node before);
// Unlinks a node from its parent, recording damage for what it painted.
void node_detach(Tree& t, Node n);
// Frees an unlinked node and its subtree; slots return to `free`.
void node_free_rec(Tree& t, Node n);
void node_free_owned(Tree& t, Node_Data& d);
// Ends every interaction and drops every build-context record of a subtree.
void forget_subtree(Ui& ui, Node n);
// Number of live nodes (root and overlay root included).
std::size_t node_live_count(const Tree& t);

// ---- properties, dirt, damage, timers, diagnostics ----
void layout_dirty(Tree& t, Node n);
void mark_layout_dirty(Tree& t, Node n);
// Every live node is laid out again (a change that sizes every control differently).
void mark_all_layout_dirty(Tree& t);
void mark_paint_dirty(Tree& t, Node n);
void mark_layer_dirty_above(Tree& t, Node n);
void damage_add(Tree& t, Rect r);
// Whether anything waits to be laid out, painted or presented: a rebuilt view that changed
// nothing leaves none, and its surface needs no frame.
bool tree_has_dirt(const Tree& t);
void set_text(Tree& t, Node n, std::string_view text);
void set_sensitive(Tree& t, Node n, bool on);
void set_style(Tree& t, Node n, const Style& style);
void set_layout(Tree& t, Node n, const Layout_Props& layout);  // stores and relayouts only on a change
void set_name(Tree& t, Node n, std::string_view name);
void set_describe(Tree& t, Node n, std::string_view text);
// What a reader reads as the node's text or value (a select's chosen option).
void set_value_text(Tree& t, Node n, std::string_view text);
void set_hidden(Tree& t, Node n, bool hidden);
void set_inert(Tree& t, Node n);
void set_layer(Tree& t, Node n, bool on);
bool focusable(const Tree& t, Node n);
// The node the toolkit's own keys act on: the focus, or none while the focus is on a key
// area (`key_area`), whose keys go to its program as when nothing is focused.
Node keys_focus(const Tree& t);
void set_focus(Tree& t, Node n, bool visible);
void wake_at(Tree& t, Node n, double at_ms, bool blink);
void diag(Tree& t, std::source_location loc, std::string_view msg);
// "file:line" (last path component), or the procedure name when there is no file.
std::string loc_text(std::source_location loc);
void damage_log(Tree& t, Node n, std::string_view what, Rect r);
// Whether n lies inside a child of the overlay root that is shown as a popup surface.
bool in_popup_surface(const Tree& t, Node n);

// ---- build pass ----
struct Reconciled {
    Node n{};
    bool created = false;
};
// Finds or creates the child for the current position of the innermost scope.
// `builder` is the widget procedure's name and must have static storage.
Reconciled reconcile_child(Ui& ui, Kind_Tag kt, std::uint64_t key, std::source_location loc,
                           std::string_view builder);
struct Scope_Options {
    bool keep_rest = false;
    std::uint8_t extra_ends = 0;
    bool list = false;
};
// Opens a build scope on n (the last step of every scope-opening builder).
void scope_open(Ui& ui, Node n, std::source_location loc, Scope_Options opt = {});
// Closes the innermost scope (and its extra ends).
void end(Ui& ui, std::source_location loc = std::source_location::current());
void close_scope(Ui& ui);
void begin_exit(Ui& ui, Node n);
// The build pass around the application's view: `build_begin` before it, `build_finish` after.
void build_begin(Ui& ui, std::source_location loc = std::source_location::current());
void build_finish(Ui& ui, std::source_location loc = std::source_location::current());
// The two halves of `build_finish`, for the run loop, which does its upkeep between them:
// closing the scopes the view left open (one diagnostic each) and the hover-reveal sweep;
// then removing the overlays this build did not declare again, handing the focus back.
void build_close(Ui& ui, std::source_location loc = std::source_location::current());
void overlays_sweep(Ui& ui);
// Drops finished exits: removes every exiting node whose Enter value has fallen to 0.
void exits_complete(Ui& ui);

// Gives the subtree of the innermost scope's node its own theme until the scope closes.
// Does nothing unless n is that node and the scope has not installed a theme yet.
void theme_area(Ui& ui, Node n, const Theme& theme);

// ---- layout ----
void layout(Ui& ui, Vec2 viewport);
Vec2 layout_node(Ui& ui, Node n, Constraints c);
Vec2 layout_box(Ui& ui, Node n, Constraints c);
// Clamps a text area's pending reveal position into its document: the block index into
// the blocks, the offset into that block's text, moved back to the start of its grapheme.
// False for a document with no blocks, which has no position to reveal.
struct Document;
bool reveal_clamp(const Document& doc, std::int64_t& block, std::int64_t& off);
// The area a node paints, grown by `margin`.
Rect paint_bounds(const Tree& t, Node n, float margin);

}  // namespace veska
