// One node of the retained tree: the handle, the flag set, the kinds and the record.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>

#include "veska/tree/geometry.hpp"

namespace veska {

// Slot index in the low 32 bits, generation in the high 32 bits; 0 = no node.
enum class Node : std::uint64_t {};
inline constexpr Node no_node{};
inline constexpr std::uint32_t node_slot(Node n) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)); }
inline constexpr std::uint32_t node_gen(Node n) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32); }
inline constexpr Node make_node(std::uint32_t slot, std::uint32_t gen) {
    return Node{(static_cast<std::uint64_t>(gen) << 32) | slot};
}

struct Node_Hash {
    std::size_t operator()(Node n) const noexcept {
        std::uint64_t v = static_cast<std::uint64_t>(n) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(v ^ (v >> 29));
    }
};

enum class Node_Flag : std::uint8_t {
    Alive,
    Dirty_Layout,
    Dirty_Paint,
    Blink_Only,
    Dirty_Root,
    Layer_Dirty,
    Drop_Target,
    Relayout_Boundary,
    Layer,
    Clips,
    Keep,
    Scroll_V,
    Scroll_H,
    Exiting,
    Overlay,
    Animate_Moves,
    Animate_Resize,
    Revealed,
    Hit_Transparent,
    Hit_Children,
    Inert,
    Input_Area,
    Backdrop_Area,
    Theme_Area,
    Glass_In_App,
    Ring_Inside,
    Tab_First,
    Glows,
    Quiet,
    Hidden,
    Disabled,
    Focusable,
    Keys_Only_Focus,
    Pointer_Only_Focus,
    Check_Item,
    Radio_Item,
    Hovered,
    Pressed,
    Focused,
    Active,
    Arrow_Rows,  // its focusable rows are one Tab stop, the arrow keys move among them (`arrow_rows_key`)
    Key_Area,    // a drawn area whose keys are its program's (`key_area`)
    // Its name and description follow figures that refresh by themselves (a monitor's): while
    // it holds the focus a reader is not told each change, and reads the figures when it asks.
    Figures,
};
inline constexpr int node_flag_count = 43;
inline constexpr std::uint64_t bit(Node_Flag f) { return std::uint64_t{1} << static_cast<unsigned>(f); }

enum class Kind_Tag : std::uint8_t { None = 0, Box = 1, Text = 2, Custom = 3, Text_Input = 4 };
const char* kind_tag_name(Kind_Tag k);  // "None" for values above 4

enum class Font_Weight : std::uint8_t { Regular, Medium, Semibold };
enum class Ellipsis : std::uint8_t { None, End, Middle };
enum class Text_Align : std::uint8_t { Start, Center, End };
using Family_Id = std::uint16_t;

struct Box_Kind {};
struct Text_Input_Kind {};  // its state lives in the tree's `inputs`

struct Text_Kind {
    std::pmr::string str;  // owned by the tree allocator
    float size = 0;        // font size
    float wrap_w = 0;
    Font_Weight weight = Font_Weight::Regular;
    bool mono = false;
    Family_Id family = 0;
    bool nowrap = false, tabular = false, italic = false;
    bool sensitive = false;  // secret: bytes are zeroed before they are freed
    Ellipsis ellipsis = Ellipsis::None;
    std::int64_t max_lines = 0;
    std::pmr::string display;  // derived display form; cleared whenever `str` changes
    Text_Align align = Text_Align::Start;
    float inset_y = 0;
    bool spills = false;
    float drawn_h = 0;
    // A layout that cut the text to the height it had: the limit it set and what the view had
    // asked, put back before the text is measured again or built anew.
    struct Height_Cut {
        std::int64_t lines = 0, asked_lines = 0;  // lines 0: no cut
        Ellipsis ellipsis = Ellipsis::None, asked_ellipsis = Ellipsis::None;
    };
    Height_Cut cut;
    // Its whole height at a width, as a bounded column around it read it in the layout of
    // `epoch` (`Tree::need_epoch`): nothing changes a text while one layout runs.
    struct Need {
        std::uint64_t epoch = 0;
        float width = 0, height = 0;
    };
    Need need;
    explicit Text_Kind(std::pmr::memory_resource* m) : str(m), display(m) {}
};

// Puts back the lines and ellipsis the view asked for, unless it has set others since.
inline void undo_height_cut(Text_Kind& tk) {
    if (tk.cut.lines > 0 && tk.max_lines == tk.cut.lines && tk.ellipsis == tk.cut.ellipsis) {
        tk.max_lines = tk.cut.asked_lines;
        tk.ellipsis = tk.cut.asked_ellipsis;
    }
    tk.cut = {};
}

struct Ui;
struct Tree;
struct Node_Data;
struct Layer;
// Appends a custom node's drawing to its layer; `nd.abs` is already moved by the paint shift.
using Custom_Paint = void (*)(Tree& t, Node n, Node_Data& nd, Layer& out);
using Custom_Measure = Vec2 (*)(Ui& ui, Node n, Constraints c);

struct Custom_Kind {
    Vec2 size;
    Custom_Paint paint = nullptr;
    void* user = nullptr;
    float overhang = 0;
    Custom_Paint paint_over = nullptr;
    Custom_Measure measure = nullptr;
};

// Variant index equals the Kind_Tag value.
using Kind = std::variant<std::monostate, Box_Kind, Text_Kind, Custom_Kind, Text_Input_Kind>;
inline Kind_Tag kind_tag(const Kind& k) { return static_cast<Kind_Tag>(k.index()); }

enum class Transition_Kind : std::uint8_t { None, Fade, Fade_Up, Fade_Down, Fade_Scale, Slide_Start, Slide_End };
enum class Easing : std::uint8_t { Ease_Out, Ease_In_Out, Spring, Linear };

struct Shadow_Style {
    Vec2 offset;
    float blur = 0;
    Color color{};
    friend bool operator==(const Shadow_Style&, const Shadow_Style&) = default;
};
struct Material {
    Color tint{};
    float blur = 0, saturation = 0, noise = 0;
    Color highlight{}, edge{};
    Shadow_Style shadow;
    friend bool operator==(const Material&, const Material&) = default;
};
struct Glow {
    Color color{};
    float radius = 0;
    std::int64_t passes = 0;
    friend bool operator==(const Glow&, const Glow&) = default;
};
struct Transition {
    Transition_Kind kind = Transition_Kind::None;
    float duration = 0;  // ms
    Easing easing = Easing::Ease_Out;
    bool whole = false;
    friend bool operator==(const Transition&, const Transition&) = default;
};

struct Style {
    Color bg{}, fg{}, bg2{};
    float radius = 0;
    std::uint8_t square = 0;  // corners that stay square
    float border_w = 0;
    Color border{};
    float opacity = 1;
    Shadow_Style shadow;
    Material material;
    Glow glow;
    Transition enter, exit;
    friend bool operator==(const Style&, const Style&) = default;
};

enum class Role : std::uint8_t {
    None, Window, Generic, Group, Region, Text, Heading, Label, Image, Button, Toggle_Button, Link, Checkbox,
    Radio, Radio_Group, Switch, Slider, Spin_Button, Text_Input, Search_Box, Combo_Box, List, List_Item, Table,
    Row, Cell, Column_Header, Tree, Tree_Item, Tab_List, Tab, Tab_Panel, Menu_Bar, Menu, Menu_Item, Dialog,
    Alert, Status, Progress, Tooltip, Separator, Scroll_Area, Toolbar, Terminal, Page, Canvas,
};
// Roles that take the interactive target size in layout.
bool role_is_control(Role r);

enum class A11y_State : std::uint8_t {
    Focusable, Focused, Disabled, Checked, Mixed, Selected, Expanded, Collapsed,
    Required, Invalid, Busy, Readonly, Pressed, Modal, Default, Has_Popup,
};
// The state's bit in Access::states.
constexpr std::uint16_t a11y_state_bit(A11y_State s) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(s));
}
enum class Live : std::uint8_t { Off, Polite, Assertive };

struct Access {
    Role role = Role::None;
    std::pmr::string name, describe;  // owned copies
    float value = 0, value_min = 0, value_max = 0;
    bool has_value = false;
    std::pmr::string value_text;
    std::uint16_t states = 0;  // bits of A11y_State
    Live live = Live::Off;
    Node labelled_by{}, described_by{}, controls{}, active{};
    explicit Access(std::pmr::memory_resource* m) : name(m), describe(m), value_text(m) {}
};

enum class Axis : std::uint8_t { Column, Row, Stack, Wrap, Wrap_Column };
enum class Align : std::uint8_t { Start, Center, End, Stretch };
enum class Justify : std::uint8_t { Start, Center, End, Space_Between, Space_Around, Space_Evenly };

// The layout request of one node; zero means not set for every size field.
struct Layout_Props {
    Axis axis = Axis::Column;
    Vec2 offset;  // displacement inside a Stack parent
    float width = 0, height = 0;
    float min_w = 0, min_h = 0;
    float max_w = 0, max_h = 0;
    float flex = 0;
    std::array<float, 4> padding{};  // top, right, bottom, left
    float gap = 0;
    Align align = Align::Start;
    Justify justify = Justify::Start;
    float content_w = 0;
    friend bool operator==(const Layout_Props&, const Layout_Props&) = default;
};

struct Node_Data {
    std::uint32_t gen = 0;
    std::uint32_t epoch = 0;  // build pass that last claimed the node
    std::uint64_t flags = 0;
    Node parent{}, first{}, last{}, prev{}, next{};
    std::uint64_t key = 0;  // 0 = matched by position
    std::uint64_t tag = 0;
    Kind kind;
    Layout_Props layout;
    Style style;
    Access access;
    Rect rect;  // relative to the parent
    Rect abs;   // in surface coordinates
    Vec2 move_from;
    Constraints cached_c;
    std::source_location loc;
    std::string_view builder;  // name of the widget procedure; static storage
    // Place among its siblings when a build scope indexed them by key (see `Key_Index`).
    std::uint64_t order_stamp = 0;
    std::uint32_t order = 0;

    explicit Node_Data(std::pmr::memory_resource* m) : access(m) {}
    bool has(Node_Flag f) const { return (flags & bit(f)) != 0; }
    void set(Node_Flag f) { flags |= bit(f); }
    void clear(Node_Flag f) { flags &= ~bit(f); }
    void put(Node_Flag f, bool on) { on ? set(f) : clear(f); }
    Text_Kind* text() { return std::get_if<Text_Kind>(&kind); }
    Custom_Kind* custom() { return std::get_if<Custom_Kind>(&kind); }
};

}  // namespace veska
