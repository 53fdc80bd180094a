// The program's accessible objects served to screen readers over AT-SPI on the
// accessibility bus. The package knows no widgets: everything it says about an object
// comes from the provider procedures of `Bridge`, which the toolkit fills.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <format>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbus/connection.hpp"
#include "dbus/value.hpp"
#include "dbus/writer.hpp"

namespace atspi {

inline constexpr std::string_view accessible_prefix = "/org/a11y/atspi/accessible/";
inline constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view cache_path = "/org/a11y/atspi/cache";
inline constexpr std::string_view null_path = "/org/a11y/atspi/null";

// The AT-SPI state numbers; each is a bit number in `Node_Info::states`.
enum class State : std::uint32_t {
    Active = 1,
    Armed = 2,
    Busy = 3,
    Checked = 4,
    Collapsed = 5,
    Defunct = 6,
    Editable = 7,
    Enabled = 8,
    Expandable = 9,
    Expanded = 10,
    Focusable = 11,
    Focused = 12,
    Has_Tooltip = 13,
    Horizontal = 14,
    Modal = 16,
    Multi_Line = 17,
    Multiselectable = 18,
    Pressed = 20,
    Resizable = 21,
    Selectable = 22,
    Selected = 23,
    Sensitive = 24,
    Showing = 25,
    Single_Line = 26,
    Vertical = 29,
    Visible = 30,
    Indeterminate = 32,
    Required = 33,
    Invalid_Entry = 36,
    Selectable_Text = 38,
    Is_Default = 39,
    Checkable = 41,
    Has_Popup = 42,
    Read_Only = 43,
};

constexpr std::uint64_t bit(State s) {
    return std::uint64_t{1} << static_cast<std::uint32_t>(s);
}

// What the provider says about one object. Id 0 is the application.
struct Node_Info {
    std::uint64_t id = 0;
    std::uint64_t parent = 0;
    int index = -1;
    int child_count = 0;
    std::uint32_t role = 0;
    std::string name;
    std::string description;
    std::uint64_t states = 0;
    std::int32_t extents[4] = {};  // x, y, width, height within the object's window
    std::int32_t origin[2] = {};   // the window's top-left on the screen
    bool has_origin = false;
    bool has_value = false;
    double value = 0, value_min = 0, value_max = 0, value_step = 0;
    std::string value_text;
    bool has_text = false;
    bool has_action = false;
    std::string key_binding;  // its action's: "mnemonic;sequence;shortcut", as "n;<Alt>f:n;<Control>n"
    bool has_selection = false;
    // A table of rows and columns of cells (its header row is no row).
    bool has_table = false;
    int table_rows = 0, table_columns = 0;
    // A cell of the table `cell_table` at a row and a column.
    bool has_table_cell = false;
    std::uint64_t cell_table = 0;
    int cell_row = -1, cell_column = -1;
};

// An object's text; offsets are bytes into `text`.
struct Text_Info {
    std::string text;
    int caret = -1;
    int sel_start = 0;
    int sel_end = 0;
};

// An object's text attributes at a byte offset, by the names and in the forms GTK gives them
// ("family-name", "size" in whole points, "weight" 100-900, "style", "fg-color" and "bg-color"
// as "r,g,b" of 16 bits each): `run` every attribute of the stretch [start, end) of bytes that
// holds the offset, the object's defaults among them; `defaults` those of the object as a whole.
struct Text_Attrs {
    std::vector<std::pair<std::string, std::string>> run, defaults;
    int start = 0, end = 0;
};

// A key as the registry's device event controller takes it.
struct Key_Event {
    bool pressed = true;
    std::uint32_t keysym = 0;
    std::uint32_t keycode = 0;  // the XKB keycode
    // X's mask (Shift 1, Lock 2, Control 4, Mod1 8, Mod4 64) with Num Lock as `num_lock_bit`.
    std::uint32_t modifiers = 0;
    std::int32_t time_ms = 0;
    std::string text;  // the characters the key types, else its keysym's name
    bool is_text = false;
};

// One per program. Every provider procedure may be null.
struct Bridge {
    dbus::Connection* conn = nullptr;
    void* user_data = nullptr;
    bool (*node)(void* user_data, std::uint64_t id, Node_Info& out) = nullptr;
    bool (*child)(void* user_data, std::uint64_t id, int index, std::uint64_t& out) = nullptr;
    bool (*do_action)(void* user_data, std::uint64_t id) = nullptr;
    bool (*grab_focus)(void* user_data, std::uint64_t id) = nullptr;
    bool (*set_caret)(void* user_data, std::uint64_t id, int byte_offset) = nullptr;
    bool (*text)(void* user_data, std::uint64_t id, Text_Info& out) = nullptr;
    // The text attributes at a byte offset of the object's text; false where it has none.
    bool (*text_attrs)(void* user_data, std::uint64_t id, int byte_offset, Text_Attrs& out) = nullptr;
    // The box of the character at a byte offset of the object's text (at the end of the
    // text: where the caret stands there), x, y, width, height within its window.
    bool (*char_box)(void* user_data, std::uint64_t id, int byte_offset, std::int32_t (&out)[4]) = nullptr;
    // The byte offset of the character under a point within the object's window; false where
    // there is none.
    bool (*offset_at)(void* user_data, std::uint64_t id, std::int32_t x, std::int32_t y, int& out) = nullptr;
    // Sets the object's value; false when it cannot be set (now).
    bool (*set_value)(void* user_data, std::uint64_t id, double value) = nullptr;
    // A table's cell at a row and a column, and the header cell of a column; false for none.
    bool (*cell_at)(void* user_data, std::uint64_t table, int row, int column, std::uint64_t& out) = nullptr;
    bool (*column_header)(void* user_data, std::uint64_t table, int column, std::uint64_t& out) = nullptr;
    // The rows of a table that are selected, in order.
    std::vector<int> (*selected_rows)(void* user_data, std::uint64_t table) = nullptr;
    std::string (*app_name)() = nullptr;
    std::string (*toolkit_name)() = nullptr;
    std::string (*toolkit_version)() = nullptr;
    bool registered = false;  // the registry has embedded the root; signals go out only then
    bool debug = false;
    std::string registry_name, registry_path;
    std::int32_t app_id = 0;
    // The registry's keystroke listeners ("name path types mask"); keys are offered only
    // while there is one.
    std::vector<std::string> key_listeners;
    bool key_answer_owed = false;      // a key the bridge stopped waiting for is not answered yet
    std::vector<Key_Event> keys_held;  // the keys that came since, offered once the answer comes
    // After a late answer keys are offered without waiting (`keys_in_flight`: when each of
    // those not answered yet went out, oldest first), but for one now and then, from
    // `key_try_again` on, that waits as before; answered quickly, keys wait again. The time
    // to the next such try grows while the answers stay late (`key_try_again_gap`).
    bool keys_unwaited = false;
    std::vector<std::chrono::steady_clock::time_point> keys_in_flight;
    std::chrono::steady_clock::time_point key_try_again{};
    std::chrono::milliseconds key_try_again_gap{0};
    // How the keys offered went, counted: answered in time (of those, consumed), sent without
    // waiting, not answered within the wait, and held back (not offered as they came: an answer
    // owed, or too many unanswered). Only an answered key can be consumed; the others go on to
    // the program.
    struct Key_Counts {
        std::uint32_t answered = 0, consumed = 0, unwaited = 0, late = 0, held = 0;
        friend bool operator==(const Key_Counts&, const Key_Counts&) = default;
    } key_counts;
};

// The accessibility connection's method handler (`on_method`, the bridge as its data):
// true when the call was answered, false to let the connection decline it.
bool on_call(dbus::Connection& c, const dbus::Message& m, void* bridge);

// The provider's record for an id, repaired (valid UTF-8, no NUL bytes), or the defunct
// record when the provider cannot describe it.
Node_Info node_of(const Bridge& b, std::uint64_t id);

std::string path_of(std::uint64_t id);
// The same written into `buf`, which holds any.
std::string_view path_into(std::span<char, 48> buf, std::uint64_t id);
// The id a path names, or nothing when it is not an accessible object's path.
std::optional<std::uint64_t> id_of_path(std::string_view path);
dbus::Value ref(const Bridge& b, std::uint64_t id);
// The bridge's bus name, and a reference (so) written into a message.
std::string_view own_name(const Bridge& b);
void add_ref(dbus::Writer& w, std::string_view name, std::string_view path);
dbus::Value null_ref(const Bridge& b);
dbus::Value parent_ref(const Bridge& b, std::uint64_t id, const Node_Info& node);
// The bus name and path `parent_ref` holds: the registry's root for the application.
std::pair<std::string, std::string> parent_name_and_path(const Bridge& b, std::uint64_t id, const Node_Info& node);

// The two state words AT-SPI sends; bits that are no known state are dropped.
dbus::Value state_words(std::uint64_t states);
std::pair<std::uint32_t, std::uint32_t> state_halves(std::uint64_t states);
std::vector<std::string_view> interfaces_of(std::uint64_t id, const Node_Info& node);
std::string_view role_name(std::uint32_t role);
std::string introspect_xml(std::uint64_t id, const Node_Info& node);
// What to add to a position within the object's window for a coordinate type (0 the
// screen, 1 the window, 2 the object's parent).
std::pair<std::int32_t, std::int32_t> coordinate_shift(const Bridge& b, std::uint64_t id, const Node_Info& node,
                                                       std::uint32_t coords);

// One property of an interface the server answers: its D-Bus type and whether Set may
// change it. Listed per interface in the order GetAll answers.
struct Property_Def {
    std::string_view interface, name, type;
    bool writable = false;
};
std::span<const Property_Def> property_defs();

// Properties and the cache.
inline constexpr std::size_t max_cache_items = 4096;
// The value of one property of an object; nothing when it has none.
std::optional<dbus::Value> property(const Bridge& b, std::uint64_t id, std::string_view interface,
                                    std::string_view name);
// Answers Get, GetAll and Set of org.freedesktop.DBus.Properties; false for other members.
bool properties_call(Bridge& b, dbus::Connection& c, const dbus::Message& m, std::uint64_t id);
// The whole tree breadth-first from the application, at most `max_cache_items` objects,
// written into the body of a reply of `cache_items_sig`.
inline constexpr std::string_view cache_items_sig = "a((so)(so)(so)a(so)assusau)";
void write_cache_items(dbus::Writer& w, const Bridge& b);

// Text: offsets in characters (a valid UTF-8 sequence, or one byte that starts none).
// The character index of a byte offset (a byte inside a character counts it).
int char_at(std::string_view text, std::int64_t byte_offset);
// The characters [min(a, b), max(a, b)), bounds clamped to the text.
std::string slice_chars(std::string_view text, std::int64_t a, std::int64_t b);
// The run of word characters (letters, digits, "_"), or of the others, at an offset.
std::pair<int, int> word_bounds(std::string_view text, std::int64_t offset);
struct Text_Piece {
    std::string text;
    int start = 0, end = 0;
};
// The piece of a granularity (0 character, 1 word, 2 sentence, 3 line, 4 paragraph) and
// of a boundary type (0 character, 1 word start, 2 word end, 3 and 4 sentence, 5 line
// start, 6 line end) at an offset.
Text_Piece piece(std::string_view text, std::int64_t offset, std::int64_t granularity);
Text_Piece piece_bounded(std::string_view text, std::int64_t offset, std::int64_t boundary);
std::optional<std::vector<dbus::Value>> text_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id);

// Action, Selection and Value: the reply, or nothing for a member they do not have.
std::vector<std::uint64_t> selected_of(const Bridge& b, std::uint64_t id);
std::optional<std::vector<dbus::Value>> action_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id);
std::optional<std::vector<dbus::Value>> selection_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id);
std::optional<std::vector<dbus::Value>> value_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id);
// Table and TableCell: the reply, or nothing for a member they do not have. A cell's index
// in its table is row × columns + column.
std::optional<std::vector<dbus::Value>> table_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id);
std::optional<std::vector<dbus::Value>> table_cell_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id);
std::optional<dbus::Value> table_property(const Bridge& b, std::uint64_t id, std::string_view interface,
                                          std::string_view name);

// Sets the object's current value through the provider; false when it has no value or the
// provider refuses.
bool set_current_value(const Bridge& b, std::uint64_t id, double value);

// Sends one event signal from the object `id` (path, interface, member; body: detail,
// detail 1, detail 2, the value in a variant, an empty property dictionary). Only the
// debug line while the bridge is not registered; a failed send is left to the next dispatch.
void event(const Bridge& b, std::uint64_t id, std::string_view interface, std::string_view member,
           std::string_view detail, std::int32_t detail1, std::int32_t detail2, const dbus::Value& value);

// Num Lock as readers take it: AT-SPI's own bit, not X's Mod2. A reader's key device with no X
// display (libatspi's on Wayland) cannot tell Mod2 from a modifier held, so every key grab it
// holds (Orca's own Orca key) missed while Num Lock was on; this bit it leaves out of the match.
inline constexpr std::uint32_t num_lock_bit = 1u << 14;

// The record: type (0 pressed, 1 released), keysym, keycode, modifiers, time, text, whether
// the text is typed.
dbus::Value key_event_value(const Key_Event& e);
// Follows the registry's keystroke listeners from now on: their comings and goings (and
// their clients'), and the list the registry has (asked without waiting for it).
void follow_key_listeners(Bridge& b);
// Whether a key would be offered: the bridge is registered and someone listens.
bool keys_heard(const Bridge& b);
// Offers a key to the listeners; true when one consumed it, so that the program does not
// handle it. Calls to the bridge are answered while it waits, at most `wait`; a key not
// answered in time counts as not consumed, and the keys after it are held back until its
// answer comes, then offered without waiting (64 at most, with those unanswered). An
// answer later than half of `wait`, or none within it, makes the keys after it go on at once,
// offered without waiting (and so not consumed). Of those, a key offered when every key before
// it is answered, a quarter of a second after the late answer (then ever longer, up to a
// second, while the answers stay late), waits as before: answered within half of `wait`, the
// keys wait again.
bool offer_key(Bridge& b, const Key_Event& e, std::chrono::milliseconds wait);

template <class... Args>
void debugf(const Bridge& b, std::format_string<Args...> format, Args&&... args) {
    if (!b.debug) return;
    std::string line = "veska/a11y: " + std::format(format, std::forward<Args>(args)...) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace atspi
