// The toolkit's windows and nodes as accessible objects: their ids, the tree a screen
// reader walks, what each object says of itself, and the few things a reader may do.
// Everything runs on the loop's thread, against the live trees, inside the dispatch of
// the accessibility connection or the loop's accessibility step.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "veska/tree/node.hpp"

namespace atspi {
struct Bridge;
struct Node_Info;
struct Text_Info;
struct Text_Attrs;
}  // namespace atspi

namespace veska {

struct Ui;
struct Tree;
struct Document;
struct Pos;

// The states a reader is told, in the order their event names are listed.
enum class A11y_Flag : std::uint8_t {
    Active,
    Busy,
    Checkable,
    Checked,
    Collapsed,
    Defunct,
    Editable,
    Enabled,
    Expandable,
    Expanded,
    Focusable,
    Focused,
    Indeterminate,
    Invalid_Entry,
    Is_Default,
    Modal,
    Multi_Line,
    Has_Popup,
    Pressed,
    Read_Only,
    Required,
    Resizable,
    Selectable_Text,
    Selected,
    Sensitive,
    Showing,
    Single_Line,
    Visible,
    Selectable,
};
inline constexpr int a11y_flag_count = 29;
constexpr std::uint32_t flag_bit(A11y_Flag f) {
    return std::uint32_t{1} << static_cast<unsigned>(f);
}
// "active", "busy", … "visible": the name a state change carries.
std::string_view a11y_flag_name(A11y_Flag f);
// The AT-SPI state bits of a set of flags.
std::uint64_t a11y_states_of(std::uint32_t flags);

// What a reader asks of a node: its click, keyboard focus with a visible ring, or (after
// the caret or the value was moved in the widget's state) only a new frame.
enum class A11y_Act : std::uint8_t { Click, Focus, Caret_Moved, Changed };

// One window of the accessible tree; its position in the list, plus one, is the top byte
// of the ids of its objects.
struct A11y_Window {
    Ui* ui = nullptr;
    std::string title;
    std::string place;                     // what it shows (`Surface_Desc::place`)
    std::array<std::int32_t, 2> origin{};  // top-left on its screen, whole pixels
    bool has_origin = false;
    bool active = false;  // holds the desktop's keyboard focus
    bool (*act)(void* act_data, Node n, A11y_Act kind) = nullptr;
    void* act_data = nullptr;
    void (*wake)(void* wake_data) = nullptr;  // ends the loop's wait early; may be null
    void* wake_data = nullptr;
};

// What was last told of the focused object; caret and selection ends in characters.
struct A11y_Watch {
    std::string text;
    int caret = -1, sel_start = -1, sel_end = -1;
    double value = 0;
    bool has_value = false;
    std::uint64_t active_item = 0;  // the focused widget's active item, 0 for none
    std::uint64_t sel_version = 0;
    bool has_sel_version = false;
    std::uint64_t text_version = 0;  // of the document behind the text; 0 when none
    std::uint32_t flags = 0;
    std::string name, describe;
    double typed_ms = -1;  // the loop's clock when its text last changed; -1 never
};

// What was last said of an object a reader has had described.
struct A11y_Seen {
    std::string name, describe;
    std::uint32_t flags = 0;
    double value = 0;
    bool has_value = false;
    std::vector<std::uint64_t> kids;  // its children's ids, in order
    std::uint64_t parent = 0;         // as it was said
};

// A live region's new text, as readers hear it announced.
struct Said_Announce {
    std::uint64_t id = 0;
    std::string text;
    bool assertive = false;
};

// The accessibility books of this thread: the application's name, this turn's windows,
// and what readers were last told.
struct A11y_Books {
    std::string app_name;
    std::vector<A11y_Window> windows;
    const atspi::Bridge* bridge = nullptr;  // signals go out through it
    bool live = false;                      // registered right now: changes are told
    std::uint64_t focus = 0, active_window = 0;
    std::string active_place;  // the place the active window showed
    A11y_Watch watch;
    std::map<std::uint64_t, std::uint64_t> live_said;   // live region → hash of the text last said
    std::vector<Said_Announce> live_waiting;            // announcements not yet sent, oldest first
    double announced_at = -1e300;                       // the loop's time of the last one sent, ms
    std::unordered_map<std::uint64_t, A11y_Seen> seen;  // objects described to a reader
    std::vector<std::uint64_t> seen_order;              // the ids of `seen`, as the sweep walks them
    // Objects told of as the focus or an active item, and kept objects found gone → the
    // parent they were last said to have; the most recent (`told_order`, oldest first).
    std::unordered_map<std::uint64_t, std::uint64_t> told_parent;
    std::vector<std::uint64_t> told_order;
    std::size_t sweep_at = 0;
    bool sweeping = false;
};
A11y_Books& a11y_books();
void a11y_books_open(std::string_view app_name);
void a11y_books_close();
void a11y_windows(std::vector<A11y_Window> list);
// Carries out a request on a node of a window, then wakes the loop when it took effect.
bool a11y_act(int window, Node n, A11y_Act kind);

// ---- ids ----
// 0 the application; window w: (w + 1) << 56; a node adds its generation (bits 24–55) and
// its slot (bits 0–23). Windows from position 255 and slots past 24 bits have no id (0).
std::uint64_t a11y_window_id(int window);
std::uint64_t a11y_node_id(int window, Node n);
// The window position (−1 for none) and node (none for the window itself) an id names.
struct A11y_Target {
    int window = -1;
    Node node{};
};
A11y_Target a11y_target(std::uint64_t id);

// ---- the model ----
// A node that is shown to readers: live, not inert or hidden itself or above, with a
// role, neither the root nor the overlay node.
bool a11y_exposed(const Tree& t, Node n);
// Appends the exposed children of a node: nodes without a role, and the root and
// overlay nodes, let their exposed descendants take their place.
void a11y_kids(const Tree& t, Node n, std::vector<Node>& out);
// The children of a window: the root's, then the overlay's.
void a11y_window_kids(const Tree& t, std::vector<Node>& out);
// The nearest exposed ancestor; none when the window is the parent.
Node a11y_parent_of(const Tree& t, Node n);
// The position among the parent's exposed children; −1 when not there.
int a11y_index(const Tree& t, Node n);
// The menu whose row holds the focus unlit (opened by the pointer, no key has moved in it
// yet): the first Down lights its first row, so a reader hears the menu until then.
Node unlit_menu_of(const Tree& t);
// A widget's active item as readers hear it: a table's row is read through its cells, so the
// cursor's row gives its first cell.
Node a11y_active_item(const Tree& t, const Node_Data& d);
// The one node readers hear focused: the focused node, or its active item when that lies
// inside it (a list's row, a group's radio, a calendar's day), whose parent it then is; the
// menu of an unlit row.
Node a11y_focus_of(const Tree& t);
std::uint32_t a11y_flags(Ui& ui, Node n, const Node_Data& d);
std::uint32_t a11y_role_number(Ui& ui, Node n, const Node_Data& d);
bool a11y_has_text(Ui& ui, Node n, const Node_Data& d);
// Whether the object offers a value: one its widget keeps, on an object without text.
bool a11y_has_value(Ui& ui, Node n, const Node_Data& d);
bool a11y_obj_text(std::uint64_t id, atspi::Text_Info& out);
// The attributes of the object's text at a byte offset, from the style it is drawn in.
bool a11y_obj_text_attrs(std::uint64_t id, int byte_offset, atspi::Text_Attrs& out);
// Whether a reader may act on the node now: exposed, and inside the overlay while a
// modal dialog is open.
bool a11y_actable(Ui& ui, Node n);
// A document position as an offset of its flat text (blocks joined by one byte), and back.
std::int64_t document_flat_off(const Document& doc, std::int64_t block, std::int64_t off);
Pos document_pos_at(const Document& doc, std::int64_t flat);

// ---- text a node draws itself ----
struct Read_Text_Decl {
    std::string_view text;
    std::span<const std::int32_t> at;             // the byte where each character starts
    std::span<const std::array<float, 4>> boxes;  // each character's x0, y0, x1, y1
    float scale = 1;                              // from the boxes' units to the node's
    std::int64_t caret = -1, anchor = -1;         // bytes; −1: the caret the node has kept
};
// Gives a node (a document's page) a text readers read, review and follow the caret in;
// the copy is taken again only when the text, its boxes or the scale change.
void read_text(Tree& t, Node n, const Read_Text_Decl& d);

// The key binding readers are told for a shortcut as a menu draws it ("Ctrl+Shift+Z"):
// AT-SPI's "mnemonic;sequence;shortcut" with the shortcut in GTK's accelerator names
// (";;<Shift><Control>z"); menus here take no mnemonics, so the first two are empty. Empty
// for text that names no key.
std::string a11y_key_binding(std::string_view shortcut);

// ---- the provider procedures of the object server ----
bool atspi_node(void* user_data, std::uint64_t id, atspi::Node_Info& out);
bool atspi_child(void* user_data, std::uint64_t id, int index, std::uint64_t& out);
bool atspi_do_action(void* user_data, std::uint64_t id);
bool atspi_grab_focus(void* user_data, std::uint64_t id);
bool atspi_set_caret(void* user_data, std::uint64_t id, int byte_offset);
bool atspi_text(void* user_data, std::uint64_t id, atspi::Text_Info& out);
bool atspi_text_attrs(void* user_data, std::uint64_t id, int byte_offset, atspi::Text_Attrs& out);
bool atspi_char_box(void* user_data, std::uint64_t id, int byte_offset, std::int32_t (&out)[4]);
// The byte of the character under a point of the object's window: a field's, a text area's, a
// drawn text's (a page's) or a terminal's; false where it has none there.
bool atspi_offset_at(void* user_data, std::uint64_t id, std::int32_t x, std::int32_t y, int& out);
// Sets a slider's or a number field's value as its keys would, held to its range; false for
// anything else.
bool atspi_set_value(void* user_data, std::uint64_t id, double value);
// A table's cell by row and column, a column's header cell, and the rows selected (of those
// built: a reader reaches no other).
bool atspi_cell_at(void* user_data, std::uint64_t table, int row, int column, std::uint64_t& out);
bool atspi_column_header(void* user_data, std::uint64_t table, int column, std::uint64_t& out);
std::vector<int> atspi_selected_rows(void* user_data, std::uint64_t table);
// Puts the procedures above, the application's name and the toolkit's into the record.
void a11y_provide(atspi::Bridge& b);

}  // namespace veska
