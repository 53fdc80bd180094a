// Object identities, references, role and state encodings, and the answers of the
// Accessible, Component, Application and Introspectable interfaces.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "ostel/ucd/ucd.hpp"
#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

// Valid UTF-8 with every NUL byte taken out; each run of malformed bytes becomes one U+FFFD.
std::string repaired(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Remembers whether the previous step was a malformed byte, so that a run such as FF FE adds
    // its replacement at the first byte and nothing at the second.
    bool in_bad_run = false;
    for (std::size_t pos = 0; pos < s.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, pos);
        // A real U+FFFD in the text decodes to the same code point but is three bytes long, so the
        // size of 1 is what marks a malformed byte. Testing the code point alone would squeeze
        // several real replacement characters into one.
        bool bad = d.cp == 0xFFFD && d.size == 1;
        if (bad) {
            if (!in_bad_run) out += "\xEF\xBF\xBD";
        } else if (d.cp != 0) {
            out.append(s.substr(pos, d.size));
        }
        // Set for good characters and for dropped NULs too, so either ends a run: the bytes FF 00
        // FF come out as two U+FFFD, not one.
        in_bad_run = bad;
        pos += d.size;
    }
    return out;
}

// Tells whether a string can be sent unchanged. NUL is valid UTF-8 but D-Bus strings may not
// contain it, hence the second test. node_of asks this first, so the copy made by repaired is paid
// for just by strings that need it.
bool clean(std::string_view s) {
    return dbus::utf8_valid(s) && s.find('\0') == std::string_view::npos;
}

// Pairs a path with this connection's own bus name as an (so) struct. Without a connection the
// name is left empty and the path is still filled in.
dbus::Value object_ref(const Bridge& b, std::string path) {
    std::string name = b.conn ? b.conn->unique_name : std::string();
    return dbus::Struct{{dbus::Value(std::move(name)), dbus::object_path(std::move(path))}};
}

// Ties a role's number, which GetRole sends as it is, to the text GetRoleName sends for it. The
// table is scanned from the start, so its order does not matter; a number with no row, such as 1,
// is answered as "unknown".
struct Role_Name {
    std::uint32_t role;
    std::string_view name;
};
constexpr Role_Name role_names[] = {
    {0, "invalid"},
    {5, "calendar"},
    {6, "canvas"},
    {7, "check box"},
    {8, "check menu item"},
    {9, "color chooser"},
    {11, "combo box"},
    {12, "date editor"},
    {16, "dialog"},
    {20, "filler"},
    {23, "frame"},
    {26, "icon"},
    {27, "image"},
    {29, "label"},
    {31, "list"},
    {32, "list item"},
    {33, "menu"},
    {34, "menu bar"},
    {35, "menu item"},
    {37, "page tab"},
    {38, "page tab list"},
    {39, "panel"},
    {40, "password text"},
    {42, "progress bar"},
    {43, "push button"},
    {44, "radio button"},
    {45, "radio menu item"},
    {48, "scroll bar"},
    {49, "scroll pane"},
    {50, "separator"},
    {51, "slider"},
    {52, "spin button"},
    {53, "split pane"},
    {54, "status bar"},
    {55, "table"},
    {56, "table cell"},
    {57, "table column header"},
    {60, "terminal"},
    {61, "text"},
    {62, "toggle button"},
    {63, "tool bar"},
    {64, "tool tip"},
    {65, "tree"},
    {68, "viewport"},
    {69, "window"},
    {75, "application"},
    {79, "entry"},
    {83, "heading"},
    {84, "page"},
    {88, "link"},
    {90, "table row"},
    {91, "tree item"},
    {94, "document text"},
    {99, "grouping"},
    {101, "notification"},
    {116, "static"},
};

// The bits of every known state.
constexpr std::uint64_t known_states = [] {
    // state_halves masks with this set, so a State missing from the list is dropped from GetState
    // and from the cache even when the provider sets it. A new state has to be added here before a
    // reader can see it.
    constexpr State all[] = {
        State::Active,     State::Armed,           State::Busy,        State::Checked,       State::Collapsed,
        State::Defunct,    State::Editable,        State::Enabled,     State::Expandable,    State::Expanded,
        State::Focusable,  State::Focused,         State::Has_Tooltip, State::Horizontal,    State::Modal,
        State::Multi_Line, State::Multiselectable, State::Pressed,     State::Resizable,     State::Selectable,
        State::Selected,   State::Sensitive,       State::Showing,     State::Single_Line,   State::Vertical,
        State::Visible,    State::Indeterminate,   State::Required,    State::Invalid_Entry, State::Selectable_Text,
        State::Is_Default, State::Checkable,       State::Has_Popup,   State::Read_Only};
    std::uint64_t bits = 0;
    for (State s : all) bits |= bit(s);
    return bits;
}();

// The object's position for a coordinate type: 0 the screen, 1 its window, 2 its parent.
std::pair<std::int32_t, std::int32_t> position(const Bridge& b, std::uint64_t id, const Node_Info& n,
                                               std::uint32_t coords) {
    // The node's extents are relative to its window, and the shift moves them to the frame asked
    // for. With x at 120 and the parent's x at 100, type 2 shifts by -100 and gives 20, while type
    // 1 shifts by 0 and leaves 120.
    auto [dx, dy] = coordinate_shift(b, id, n, coords);
    return {n.extents[0] + dx, n.extents[1] + dy};
}

// Reads the last argument because the type stands alone in GetExtents and GetPosition but follows
// x and y in Contains. A missing argument, or one that is not an unsigned 32-bit number, counts as
// 0, the screen.
std::uint32_t coordinate_type(const dbus::Message& m) {
    if (m.body.empty()) return 0;
    const auto* c = dbus::as<std::uint32_t>(m.body.back());
    return c ? *c : 0;
}

std::int32_t i32_at(const dbus::Message& m, std::size_t i) {
    const auto* v = i < m.body.size() ? dbus::as<std::int32_t>(m.body[i]) : nullptr;
    return v ? *v : 0;
}

// Id 0 is the root and so a real id, which means the returned 0 cannot signal a miss by itself;
// callers have to look at `found`. A bridge without a child callback reports a miss.
std::uint64_t child_id(const Bridge& b, std::uint64_t id, int index, bool& found) {
    std::uint64_t out = 0;
    found = b.child && b.child(b.user_data, id, index, out);
    return found ? out : 0;
}

using Reply = std::optional<std::vector<dbus::Value>>;

// Answers one Accessible method, or gives nullopt for a member it does not know, which on_call
// passes on as a call not handled.
Reply accessible(const Bridge& b, std::uint64_t id, std::string_view member, const dbus::Message& m) {
    // An id the provider does not know yields a placeholder in state Defunct, so a reader holding
    // a stale reference still gets replies and can learn from GetState that the object is gone.
    Node_Info n = node_of(b, id);
    if (member == "GetRole") return std::vector<dbus::Value>{n.role};
    if (member == "GetRoleName" || member == "GetLocalizedRoleName")
        return std::vector<dbus::Value>{std::string(role_name(n.role))};
    if (member == "GetState") return std::vector<dbus::Value>{state_words(n.states)};
    if (member == "GetIndexInParent") return std::vector<dbus::Value>{std::int32_t{n.index}};
    if (member == "GetChildAtIndex") {
        // A missing or mistyped index is treated as 0 and asks for the first child. When the
        // provider has no such child the reply is the null reference, not an error.
        const auto* index = m.body.size() == 1 ? dbus::as<std::int32_t>(m.body[0]) : nullptr;
        bool found = false;
        std::uint64_t child = child_id(b, id, index ? *index : 0, found);
        return std::vector<dbus::Value>{found ? ref(b, child) : null_ref(b)};
    }
    if (member == "GetApplication") return std::vector<dbus::Value>{ref(b, 0)};
    if (member == "GetInterfaces") return std::vector<dbus::Value>{dbus::string_array(interfaces_of(id, n))};
    // This dictionary and the relation array below are empty, yet each carries its element types,
    // because D-Bus needs the full signature even for a container with no entries.
    if (member == "GetAttributes") return std::vector<dbus::Value>{dbus::Dict{.key_sig = "s", .value_sig = "s"}};
    if (member == "GetRelationSet") return std::vector<dbus::Value>{dbus::Array{.sig = "(ua(so))"}};
    return std::nullopt;
}

// GetChildren, the children's references written straight into the reply.
void reply_children(const Bridge& b, dbus::Connection& c, const dbus::Message& m, std::uint64_t id) {
    Node_Info n = node_of(b, id);
    char path[48];
    dbus::Writer w = dbus::write_reply(m, "a(so)");
    dbus::open_array(w);
    for (int k = 0; k < n.child_count; ++k) {
        bool found = false;
        std::uint64_t child = child_id(b, id, k, found);
        // child_count is what the node claims, but the provider has the last word: the list ends
        // at the first index it refuses, so the reply can hold fewer references than the count.
        if (!found) break;
        add_ref(w, own_name(b), path_into(path, child));
    }
    dbus::close_container(w);
    dbus::reply(c, m, w);
}

Reply component(const Bridge& b, std::uint64_t id, std::string_view member, const dbus::Message& m) {
    Node_Info n = node_of(b, id);
    std::int32_t w = n.extents[2], h = n.extents[3];
    if (member == "GetExtents") {
        auto [x, y] = position(b, id, n, coordinate_type(m));
        return std::vector<dbus::Value>{dbus::Struct{{x, y, w, h}}};
    }
    if (member == "GetPosition") {
        auto [x, y] = position(b, id, n, coordinate_type(m));
        return std::vector<dbus::Value>{x, y};
    }
    if (member == "GetSize") return std::vector<dbus::Value>{w, h};
    if (member == "Contains") {
        // Both coordinates are read together or not at all; with fewer than two arguments the
        // point tested is (0, 0).
        std::int32_t px = 0, py = 0;
        if (m.body.size() >= 2) {
            px = i32_at(m, 0);
            py = i32_at(m, 1);
        }
        auto [x, y] = position(b, id, n, coordinate_type(m));
        // The far edges are summed in 64 bits because x + w can pass the 32-bit limit, as
        // 2147483600 + 100 does. They lie outside the box: with x 10 and width 5, the points 10 to
        // 14 are inside and 15 is not, and a box of zero width contains nothing.
        std::int64_t right = std::int64_t{x} + w, bottom = std::int64_t{y} + h;
        return std::vector<dbus::Value>{px >= x && py >= y && px < right && py < bottom};
    }
    if (member == "GetAccessibleAtPoint") return std::vector<dbus::Value>{null_ref(b)};
    if (member == "GetLayer") return std::vector<dbus::Value>{std::uint32_t{3}};
    if (member == "GetMDIZOrder") return std::vector<dbus::Value>{std::int16_t{0}};
    if (member == "GetAlpha") return std::vector<dbus::Value>{1.0};
    if (member == "GrabFocus") return std::vector<dbus::Value>{b.grab_focus && b.grab_focus(b.user_data, id)};
    return std::nullopt;
}

Reply application(std::string_view member) {
    if (member == "GetLocale") {
        const char* lang = std::getenv("LANG");
        return std::vector<dbus::Value>{std::string(lang ? lang : "")};
    }
    // An empty list is still an answer and sends a reply without values, whereas nullopt would
    // make on_call report the call as not handled.
    if (member == "RegisterEventListener" || member == "DeregisterEventListener") return std::vector<dbus::Value>{};
    return std::nullopt;
}

}  // namespace

// The inverse of path_into. The root path is 0; for the prefix followed by "42" the loop goes from
// 0 to 4 and then to 42. Any character that is not a digit makes the whole path unknown.
std::optional<std::uint64_t> id_of_path(std::string_view path) {
    if (path == root_path) return 0;
    // The bare prefix is turned away by the size test. Without it the digit loop would not run at
    // all and the path would pass for id 0, the root.
    if (path.size() <= accessible_prefix.size() || !path.starts_with(accessible_prefix)) return std::nullopt;
    std::uint64_t id = 0;
    for (char c : path.substr(accessible_prefix.size())) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return id;
}

// Returns a view into the caller's buffer, except for the root, whose path is a constant. The view
// is good until the buffer is reused or goes out of scope, which lets loops over many children use
// one buffer without allocating strings.
std::string_view path_into(std::span<char, 48> buf, std::uint64_t id) {
    if (id == 0) return root_path;
    std::memcpy(buf.data(), accessible_prefix.data(), accessible_prefix.size());
    // A 64-bit number has at most 20 digits, so the 48 bytes leave room for a prefix of up to 28
    // characters. No terminating NUL is written; the length comes from the end pointer.
    char* end = std::to_chars(buf.data() + accessible_prefix.size(), buf.data() + buf.size(), id).ptr;
    return {buf.data(), end};
}

std::string path_of(std::uint64_t id) {
    char buf[48];
    return std::string(path_into(buf, id));
}

// A view of the connection's own string, so it must not outlive the connection or a change of its
// unique name. object_ref makes a copy instead.
std::string_view own_name(const Bridge& b) {
    return b.conn ? std::string_view(b.conn->unique_name) : std::string_view();
}

// Writes the same (so) pair as object_ref, but straight into the message without building a Value.
// The name has to come before the path to match that signature.
void add_ref(dbus::Writer& w, std::string_view name, std::string_view path) {
    dbus::open_struct(w);
    dbus::add_string(w, name);
    dbus::add_object_path(w, path);
    dbus::close_container(w);
}

dbus::Value ref(const Bridge& b, std::uint64_t id) {
    return object_ref(b, path_of(id));
}

// The reference that stands for "no object": the null path, still under this connection's own
// name.
dbus::Value null_ref(const Bridge& b) {
    return object_ref(b, std::string(null_path));
}

// An ordinary object's parent lives on this connection. The root's parent belongs to the registry,
// under the registry's name and path; while no registry name is known, the root gets the null path
// under our own name.
std::pair<std::string, std::string> parent_name_and_path(const Bridge& b, std::uint64_t id, const Node_Info& node) {
    std::string own = b.conn ? b.conn->unique_name : std::string();
    if (id != 0) return {std::move(own), path_of(node.parent)};
    if (b.registry_name.empty()) return {std::move(own), std::string(null_path)};
    return {b.registry_name, b.registry_path};
}

dbus::Value parent_ref(const Bridge& b, std::uint64_t id, const Node_Info& node) {
    auto [name, path] = parent_name_and_path(b, id, node);
    return dbus::Struct{{dbus::Value(std::move(name)), dbus::object_path(std::move(path))}};
}

// The way object.cpp, properties.cpp and table.cpp fetch a node. It does not fail: without a
// callback, or when the callback refuses the id, the result is a Defunct placeholder. Name,
// description and key binding are made fit for D-Bus here, so code that sends them need not check
// again.
Node_Info node_of(const Bridge& b, std::uint64_t id) {
    Node_Info n;
    if (!b.node || !b.node(b.user_data, id, n)) {
        // Replaces the whole struct, so anything the callback filled in before it refused does not
        // leak into the placeholder.
        n = Node_Info{.id = id, .states = bit(State::Defunct)};
        return n;
    }
    // Logged before the repair, while the original bytes are still there to show. A name whose one
    // flaw is a NUL is valid UTF-8, so it is repaired without a log line.
    if (!dbus::utf8_valid(n.name)) debugf(b, "node {}'s name is not UTF-8: {:?}", id, n.name);
    if (!clean(n.name)) n.name = repaired(n.name);
    if (!clean(n.description)) n.description = repaired(n.description);
    if (!clean(n.key_binding)) n.key_binding = repaired(n.key_binding);
    return n;
}

// Splits the set into the two 32-bit words AT-SPI sends, low word first. Bit 33, for example,
// becomes bit 1 of the second word. Bits outside known_states are cleared beforehand.
std::pair<std::uint32_t, std::uint32_t> state_halves(std::uint64_t states) {
    std::uint64_t on = states & known_states;
    return {static_cast<std::uint32_t>(on & 0xFFFFFFFF), static_cast<std::uint32_t>(on >> 32)};
}

dbus::Value state_words(std::uint64_t states) {
    auto [low, high] = state_halves(states);
    return dbus::Array{.sig = "u", .items = {dbus::Value(low), dbus::Value(high)}};
}

// Accessible and Component are listed for all objects, Application for the root alone, and the
// rest follow the node's flags. The views point at string literals, so the list may outlive the
// node it was made from.
std::vector<std::string_view> interfaces_of(std::uint64_t id, const Node_Info& node) {
    std::vector<std::string_view> out = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
    if (id == 0) out.push_back("org.a11y.atspi.Application");
    if (node.has_text) out.push_back("org.a11y.atspi.Text");
    if (node.has_value) out.push_back("org.a11y.atspi.Value");
    if (node.has_action) out.push_back("org.a11y.atspi.Action");
    if (node.has_selection) out.push_back("org.a11y.atspi.Selection");
    if (node.has_table) out.push_back("org.a11y.atspi.Table");
    if (node.has_table_cell) out.push_back("org.a11y.atspi.TableCell");
    return out;
}

std::string_view role_name(std::uint32_t role) {
    for (const Role_Name& r : role_names)
        if (r.role == role) return r.name;
    return "unknown";
}

// Extents are stored relative to the window, which is why type 1 needs no shift. The screen shift
// is known just when the node has an origin; without one, screen positions come out equal to
// window positions. The root has no parent among our objects, so type 2 leaves it where it is.
std::pair<std::int32_t, std::int32_t> coordinate_shift(const Bridge& b, std::uint64_t id, const Node_Info& node,
                                                       std::uint32_t coords) {
    if (coords == 0 && node.has_origin) return {node.origin[0], node.origin[1]};
    if (coords == 2 && id != 0) {
        Node_Info parent = node_of(b, node.parent);
        return {-parent.extents[0], -parent.extents[1]};
    }
    return {0, 0};
}

// `data` must be the Bridge. True means the call has been dealt with here; false means the path,
// interface or member is not one handled here, and no reply was sent.
bool on_call(dbus::Connection& c, const dbus::Message& m, void* data) {
    auto& b = *static_cast<Bridge*>(data);
    debugf(b, "{}.{} on {}", m.interface, m.member, m.path);
    if (m.path == cache_path) {
        if (m.interface != "org.a11y.atspi.Cache" || m.member != "GetItems") return false;
        dbus::Writer w = dbus::write_reply(m, cache_items_sig);
        write_cache_items(w, b);
        dbus::reply(c, m, w);
        return true;
    }
    std::optional<std::uint64_t> id = id_of_path(m.path);
    if (!id) return false;
    // This branch and GetChildren below send their own replies, errors included in the case of
    // properties, so they return directly and do not go through `r`.
    if (m.interface == "org.freedesktop.DBus.Properties") return properties_call(b, c, m, *id);
    if (m.interface == "org.a11y.atspi.Accessible" && m.member == "GetChildren") {
        reply_children(b, c, m, *id);
        return true;
    }
    Reply r;
    if (m.interface == "org.a11y.atspi.Accessible")
        r = accessible(b, *id, m.member, m);
    else if (m.interface == "org.a11y.atspi.Component")
        r = component(b, *id, m.member, m);
    else if (m.interface == "org.a11y.atspi.Application")
        r = application(m.member);
    else if (m.interface == "org.a11y.atspi.Text")
        r = text_iface(b, m, *id);
    else if (m.interface == "org.a11y.atspi.Action")
        r = action_iface(b, m, *id);
    else if (m.interface == "org.a11y.atspi.Selection")
        r = selection_iface(b, m, *id);
    else if (m.interface == "org.a11y.atspi.Value")
        r = value_iface(b, m, *id);
    else if (m.interface == "org.a11y.atspi.Table")
        r = table_iface(b, m, *id);
    else if (m.interface == "org.a11y.atspi.TableCell")
        r = table_cell_iface(b, m, *id);
    else if (m.interface == "org.freedesktop.DBus.Introspectable" && m.member == "Introspect")
        r = std::vector<dbus::Value>{introspect_xml(*id, node_of(b, *id))};
    // `r` is still empty when no interface matched, and also when the interface's function did not
    // know the member or the object lacks that interface. An engaged but empty list passes this
    // test and is sent as a reply without values.
    if (!r) return false;
    dbus::reply(c, m, std::move(*r));
    return true;
}

}  // namespace atspi
