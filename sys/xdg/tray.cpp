// The program's tray item as a StatusNotifierItem on the session bus ("/StatusNotifierItem"),
// with its menu beside it as a dbusmenu object ("/MenuBar"). The item registers with the
// desktop's status-notifier watcher, and again whenever a watcher appears.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <variant>

#include "dbus/writer.hpp"
#include "sys/xdg/xdg.hpp"

namespace xdg {

namespace {

using dbus::Value;
using platform::Tray_Item;

// Used both as the bus name to call and as the interface on the object there, since the two are
// the same text.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";
constexpr const char* item_path = "/StatusNotifierItem";
constexpr const char* menu_interface = "com.canonical.dbusmenu";
constexpr const char* menu_path = "/MenuBar";
constexpr const char* bus_name = "org.freedesktop.DBus";
// Matches every name that changes hands on the bus; `on_owner_changed` picks out the watcher's.
constexpr std::string_view owner_rule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged'";
// Limits of blocking calls, so they add up for the caller. A first `tray_set` may ask for its name
// (3000), look for the watcher (2000), register (3000) and ask for a host (2000): up to 10 seconds
// if each reply comes just in time.
constexpr int has_owner_timeout_ms = 2000, request_timeout_ms = 3000, register_timeout_ms = 3000,
              host_timeout_ms = 2000;

// Returned to introspection as it stands. Nothing ties it to the handlers below, so a change to
// what `tray_serve` accepts has to be carried over by hand.
constexpr std::string_view item_xml =
    R"x(<node><interface name="org.kde.StatusNotifierItem">)x"
    R"x(<method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>)x"
    R"x(<method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>)x"
    R"x(<method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>)x"
    R"x(<method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>)x"
    R"x(<signal name="NewIcon"/><signal name="NewTitle"/><signal name="NewToolTip"/>)x"
    R"x(<signal name="NewStatus"><arg type="s"/></signal></interface></node>)x";
constexpr std::string_view menu_xml =
    R"x(<node><interface name="com.canonical.dbusmenu">)x"
    R"x(<method name="GetLayout"><arg type="i" direction="in"/><arg type="i" direction="in"/>)x"
    R"x(<arg type="as" direction="in"/><arg type="u" direction="out"/><arg type="(ia{sv}av)" direction="out"/></method>)x"
    R"x(<method name="Event"><arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>)x"
    R"x(<arg type="u" direction="in"/></method>)x"
    R"x(<method name="AboutToShow"><arg type="i" direction="in"/><arg type="b" direction="out"/></method>)x"
    R"x(<signal name="LayoutUpdated"><arg type="u"/><arg type="i"/></signal></interface></node>)x";

// The names GetAll returns, in this order. Each must have a branch in `item_prop`, because GetAll
// dereferences the result without a check; a name added here alone would read an empty optional.
constexpr const char* item_props[] = {"Category",
                                      "Id",
                                      "Title",
                                      "Status",
                                      "IconName",
                                      "IconPixmap",
                                      "OverlayIconName",
                                      "AttentionIconName",
                                      "AttentionIconPixmap",
                                      "ToolTip",
                                      "ItemIsMenu",
                                      "Menu",
                                      "WindowId",
                                      "IconThemePath"};
// Bound to `menu_prop` by the same rule as the item's list.
constexpr const char* menu_props[] = {"Version", "Status", "TextDirection", "IconThemePath"};

Value text(std::string_view t) {
    return Value(std::string(t));
}

// The bus answers under one string as destination and as interface, hence `bus_name` twice.
dbus::Message bus_call(std::string member, std::vector<Value> body) {
    return dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, std::move(member), std::move(body));
}

// A blocking call whose reply is only looked at: its descriptors are closed at once.
dbus::Call_Result ask(State& s, dbus::Message m, int timeout_ms) {
    // Needs a connection: `s.conn` is dereferenced unchecked, so callers test it first. The
    // reply's values stay readable after its descriptors are closed.
    dbus::Call_Result r = dbus::call(*s.conn, m, timeout_ms);
    dbus::close_fds(r.reply);
    return r;
}

// An error, an empty reply and a value of another type all count as false, so callers need not
// tell a failed question from a "no".
bool answered_true(const dbus::Call_Result& r) {
    const bool* b = r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<bool>(r.reply.body[0]) : nullptr;
    return b && *b;
}

bool watcher_present(State& s) {
    return answered_true(ask(s, bus_call("NameHasOwner", {text(watcher_name)}), has_owner_timeout_ms));
}

// Sends a signal of the item or its menu; nothing once the connection is gone.
void emit(State& s, const char* path, const char* interface, const char* member, std::vector<Value> body = {}) {
    if (!s.conn || !s.conn->connected) return;
    dbus::Message m = dbus::signal_message(path, interface, member, std::move(body));
    (void)dbus::send(*s.conn, m);
}

// An empty array has no element to take its type from, so the signature has to be given.
Value empty_array(const char* sig) {
    return dbus::Array{.sig = sig, .items = {}};
}

// Wraps the value in a variant, as the dictionaries here are a{sv}. Callers pass the bare value;
// wrapping it beforehand would nest two variants.
void put(dbus::Dict& d, const char* key, Value v) {
    d.entries.push_back({text(key), dbus::variant(std::move(v))});
}

// A property of a menu entry: a text, a flag or a number.
using Entry_Prop = std::variant<std::string_view, bool, std::int32_t>;

// The properties of one menu entry, each given to `put` with its name in the order they
// are sent; a separator carries only its type.
template <class Put>
void each_entry_prop(const Tray_Item& t, Put&& put) {
    // The one place that decides what an entry shows; `entry_props` and `write_entry_props` both
    // run through it, so values and written messages cannot drift apart. The string views point
    // into `t` and must be used before the entry changes.
    if (t.separator) return put("type", Entry_Prop(std::string_view("separator")));
    put("label", Entry_Prop(std::string_view(t.label)));
    // Sent just for a disabled entry, because dbusmenu takes an entry without this property as
    // enabled.
    if (t.disabled) put("enabled", Entry_Prop(false));
    // `checked` has three states: unset is a plain entry with no toggle properties, while true and
    // false both make a check entry, with state 1 or 0.
    if (t.checked) {
        put("toggle-type", Entry_Prop(std::string_view("checkmark")));
        put("toggle-state", Entry_Prop(std::int32_t{*t.checked ? 1 : 0}));
    }
    if (!t.children.empty()) put("children-display", Entry_Prop(std::string_view("submenu")));
}

Value entry_props(const Tray_Item& t) {
    dbus::Dict d{.key_sig = "s", .value_sig = "v", .entries = {}};
    // Inside the lambda `put` is the dictionary helper above, not the callback parameter of the
    // same name in `each_entry_prop`.
    each_entry_prop(t, [&d](const char* key, const Entry_Prop& v) {
        if (const auto* s = std::get_if<std::string_view>(&v))
            put(d, key, text(*s));
        else if (const auto* b = std::get_if<bool>(&v))
            put(d, key, Value(*b));
        else
            put(d, key, Value(std::get<std::int32_t>(v)));
    });
    return d;
}

// The same written into a message, and a layout node (ia{sv}av) with its children `depth`
// levels down (below 0: all of them).
void write_entry_props(dbus::Writer& w, const Tray_Item& t) {
    dbus::open_array(w);
    each_entry_prop(t, [&w](const char* key, const Entry_Prop& v) {
        dbus::open_entry(w);
        dbus::add_string(w, key);
        if (const auto* s = std::get_if<std::string_view>(&v)) {
            dbus::open_variant(w, "s");
            dbus::add_string(w, *s);
        } else if (const auto* b = std::get_if<bool>(&v)) {
            dbus::open_variant(w, "b");
            dbus::add_bool(w, *b);
        } else {
            dbus::open_variant(w, "i");
            dbus::add_i32(w, std::get<std::int32_t>(v));
        }
        // Closes the variant, then the dictionary entry around it: containers close in the reverse
        // of the order they were opened.
        dbus::close_container(w);
        dbus::close_container(w);
    });
    dbus::close_container(w);
}

// A node's children travel as an array of variants, each holding a node of this same signature.
// That is how a tree of any depth fits a fixed signature.
constexpr std::string_view layout_sig = "(ia{sv}av)";

void write_entry_layout(dbus::Writer& w, const Tray_Item& t, int depth) {
    dbus::open_struct(w);
    dbus::add_i32(w, t.id);
    write_entry_props(w, t);
    // Opened and closed even when no children are written, since the signature demands the array.
    dbus::open_array(w);
    if (depth != 0)
        for (const Tray_Item& c : t.children) {
            dbus::open_variant(w, layout_sig);
            // Each level uses up one step. With depth 2 an entry's children are written with 1 and
            // its grandchildren with 0, so the grandchildren carry empty arrays. Anything below 0
            // is passed on as -1 and never runs out.
            write_entry_layout(w, c, depth < 0 ? -1 : depth - 1);
            dbus::close_container(w);
        }
    dbus::close_container(w);
    dbus::close_container(w);
}

// The root is no `Tray_Item`: it has the reserved id 0 and one property, which marks it as having
// a submenu. The top entries form its first level, so a depth of 1 writes them with 0, without
// their own children.
void write_root_layout(dbus::Writer& w, const std::vector<Tray_Item>& menu, int depth) {
    dbus::open_struct(w);
    dbus::add_i32(w, 0);
    dbus::open_array(w);
    dbus::open_entry(w);
    dbus::add_string(w, "children-display");
    dbus::open_variant(w, "s");
    dbus::add_string(w, "submenu");
    dbus::close_container(w);
    dbus::close_container(w);
    dbus::close_container(w);
    dbus::open_array(w);
    for (const Tray_Item& t : menu) {
        dbus::open_variant(w, layout_sig);
        write_entry_layout(w, t, depth < 1 ? -1 : depth - 1);
        dbus::close_container(w);
    }
    dbus::close_container(w);
    dbus::close_container(w);
}

// The entry with `id`, depth first, parents before their children.
const Tray_Item* entry_of(const std::vector<Tray_Item>& menu, std::int32_t id) {
    for (const Tray_Item& t : menu) {
        if (t.id == id) return &t;
        if (const Tray_Item* in = entry_of(t.children, id)) return in;
    }
    return nullptr;
}

// Every entry's id and properties, depth first, written into an a(ia{sv}).
void write_group_props(dbus::Writer& w, const std::vector<Tray_Item>& menu) {
    // The caller opens and closes the outer array, because the recursion adds children to that
    // same flat list. The root, id 0, is not part of it.
    for (const Tray_Item& t : menu) {
        dbus::open_struct(w);
        dbus::add_i32(w, t.id);
        write_entry_props(w, t);
        dbus::close_container(w);
        write_group_props(w, t.children);
    }
}

// Same ids, separators, check entries and submenus in the same places: only properties differ.
bool same_shape(const std::vector<Tray_Item>& a, const std::vector<Tray_Item>& b) {
    // Checked state counts as shape only in whether it exists: going from true to false keeps the
    // shape, going from unset to false does not. `tray_set` uses the result to choose between a
    // new layout and a property update.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].separator != b[i].separator ||
            a[i].checked.has_value() != b[i].checked.has_value() || !same_shape(a[i].children, b[i].children))
            return false;
    return true;
}

// The entries of `now` whose shown properties differ from `before` (of the same shape), with
// their new properties, depth first.
void changed_props(const std::vector<Tray_Item>& now, const std::vector<Tray_Item>& before, dbus::Array& out) {
    // Pairs entries by position, which is meaningful only after `same_shape` has returned true;
    // the double bound just keeps the index inside both lists.
    for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) {
        const Tray_Item &n = now[i], &b = before[i];
        // A changed entry is sent with its full set of properties, not just the one that differs.
        if (n.label != b.label || n.disabled != b.disabled || n.checked != b.checked)
            out.items.push_back(dbus::Struct{{Value(std::int32_t(n.id)), entry_props(n)}});
        changed_props(n.children, b.children, out);
    }
}

std::string item_id(const State& s) {
    return s.name.empty() ? "veska" : s.name;
}

// Empty means that the property is unknown, which a Get turns into an error. A property that is
// known but has nothing to say returns an empty text or array instead.
std::optional<Value> item_prop(const State& s, const Tray_Entry& e, std::string_view name) {
    const platform::Tray_Icon& d = e.item;
    if (name == "Category") return text("ApplicationStatus");
    if (name == "Id") return text(item_id(s));
    if (name == "Title") return text(d.title.empty() ? item_id(s) : d.title);
    if (name == "Status") return text(d.attention ? "NeedsAttention" : "Active");
    if (name == "IconName") return text(d.icon_name);
    if (name == "IconPixmap") return tray_pixmaps_value(d.pixmaps);
    if (name == "OverlayIconName" || name == "AttentionIconName" || name == "IconThemePath") return text("");
    if (name == "AttentionIconPixmap") return empty_array("(iiay)");
    // In order: icon name, icon pixmaps, title, text. The tooltip goes into the title slot and the
    // rest stays empty.
    if (name == "ToolTip") return dbus::Struct{{text(""), empty_array("(iiay)"), text(d.tooltip), text("")}};
    // False tells the host that the item handles activation itself, so a click arrives as Activate
    // rather than just opening the menu.
    if (name == "ItemIsMenu") return Value(false);
    if (name == "Menu") return dbus::object_path(menu_path);
    if (name == "WindowId") return Value(std::int32_t{0});
    return std::nullopt;
}

std::optional<Value> menu_prop(std::string_view name) {
    if (name == "Version") return Value(std::uint32_t{3});
    if (name == "Status") return text("normal");
    if (name == "TextDirection") return text("ltr");
    if (name == "IconThemePath") return empty_array("s");
    return std::nullopt;
}

void layout_updated(State& s, const Tray_Entry& e) {
    // Parent 0 is the root, so hosts read the whole menu again. Callers raise `e.revision` first,
    // and GetLayout replies with that same number.
    emit(s, menu_path, menu_interface, "LayoutUpdated", {Value(e.revision), Value(std::int32_t{0})});
}

// Registers the item with the watcher and asks whether a host shows it.
bool tray_register(State& s, Tray_Entry& e) {
    // The watcher needs a name it can reach the item under. If the well-known name could not be
    // had, the connection's unique name takes its place.
    std::string who = e.unique ? s.conn->unique_name : e.name;
    dbus::Call_Result r =
        ask(s, dbus::method_call(watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem", {text(who)}),
            register_timeout_ms);
    if (r.error != dbus::Error::None) {
        debugf(s, "tray: the watcher refused the item (%s)", dbus::name(r.error).data());
        e.registered = false;
        return false;
    }
    // Set before the host question, because the registration stands whatever that answer is. A
    // watcher without a host still makes this function return true.
    e.registered = true;
    bool host =
        answered_true(ask(s,
                          dbus::method_call(watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                                            {text(watcher_name), text("IsStatusNotifierHostRegistered")}),
                          host_timeout_ms));
    // Reported on the change from not hosted to hosted, so a repeated registration does not repeat
    // the event.
    if (host && !e.hosted) push(s, platform::Ev_Tray{.tag = e.id, .kind = platform::Tray_Event::Hosted});
    e.hosted = host;
    return true;
}

void entry_free(State& s, Tray_Entry& e) {
    // Needs the item's name, so it has to run before the entry is dropped. Without a live
    // connection there is nothing to release, as the bus frees the names of a closed connection.
    if (!s.conn || !s.conn->connected || e.name.empty()) return;
    dbus::Message m = bus_call("ReleaseName", {text(e.name)});
    // Nobody waits for the result, so removal and shutdown do not block here.
    m.flags = dbus::No_Reply_Expected;
    (void)dbus::send(*s.conn, m);
}

// The watcher came (or changed hands): every item registers again, and hosts are told to
// read the menu anew. The watcher went: the items are no longer shown.
void on_owner_changed(dbus::Connection&, const dbus::Message& m, void* user) {
    auto& s = *static_cast<State*>(user);
    // The body is name, old owner, new owner. The match rule lets every name through, so all but
    // the watcher's are dropped here.
    if (m.body.size() < 3 || dbus::as_string(m.body[0]) != watcher_name || !s.conn) return;
    // An empty owner means that nobody holds the name: empty then filled is an arrival, filled
    // then empty a departure, and both filled a handover, which is treated as an arrival.
    std::string_view before = dbus::as_string(m.body[1]).value_or(""), after = dbus::as_string(m.body[2]).value_or("");
    if (!after.empty()) {
        for (Tray_Entry& e : s.tray) {
            // `tray_register` has already set `hosted` and pushed the event if a host was
            // reported. This covers a watcher that accepted the item without reporting one:
            // acceptance alone counts as shown here.
            if (tray_register(s, e) && !e.hosted) {
                e.hosted = true;
                push(s, platform::Ev_Tray{.tag = e.id, .kind = platform::Tray_Event::Hosted});
            }
            // The menu itself is unchanged, but a higher revision tells hosts that what they hold
            // is out of date.
            ++e.revision;
            layout_updated(s, e);
        }
    } else if (!before.empty()) {
        for (Tray_Entry& e : s.tray) {
            e.registered = false;
            // Gone answers an earlier Hosted, so an item that was not shown raises nothing.
            if (!e.hosted) continue;
            e.hosted = false;
            push(s, platform::Ev_Tray{.tag = e.id, .kind = platform::Tray_Event::Gone});
        }
    }
}

bool serve_properties(State& s, const Tray_Entry& e, dbus::Connection& c, const dbus::Message& m) {
    if (m.member == "Set") {
        dbus::reply(c, m, {});
        return true;
    }
    // The interface named in the argument decides between item and menu, not the object path. A
    // missing or non-text argument leaves this empty, which compares unequal to the item's
    // interface.
    std::optional<std::string_view> interface = m.body.empty() ? std::nullopt : dbus::as_string(m.body[0]);
    bool item = interface == item_interface;
    if (m.member == "GetAll") {
        dbus::Dict all{.key_sig = "s", .value_sig = "v", .entries = {}};
        if (item)
            for (const char* name : item_props) put(all, name, *item_prop(s, e, name));
        else
            for (const char* name : menu_props) put(all, name, *menu_prop(name));
        dbus::reply(c, m, {Value(std::move(all))});
        return true;
    }
    // A false result says the call was not handled and no reply was sent; each path that returns
    // true has replied.
    if (m.member != "Get" || m.body.size() < 2 || !interface) return false;
    std::optional<std::string_view> name = dbus::as_string(m.body[1]);
    if (!name) return false;
    std::optional<Value> v = item ? item_prop(s, e, *name) : menu_prop(*name);
    if (!v)
        dbus::reply_error(c, m, "org.freedesktop.DBus.Error.UnknownProperty", *name);
    else
        dbus::reply(c, m, {dbus::variant(std::move(*v))});
    return true;
}

// A missing argument and one of another type both give the fallback, so a short request is still
// answered.
std::int32_t int_at(const dbus::Message& m, std::size_t i, std::int32_t fallback) {
    const auto* v = i < m.body.size() ? dbus::as<std::int32_t>(m.body[i]) : nullptr;
    return v ? *v : fallback;
}

bool serve_menu(State& s, const Tray_Entry& e, dbus::Connection& c, const dbus::Message& m) {
    const std::vector<Tray_Item>& menu = e.item.menu;
    if (m.member == "GetLayout") {
        // Without arguments the request means the whole menu: parent 0 and no depth limit.
        std::int32_t parent = int_at(m, 0, 0), depth = int_at(m, 1, -1);
        dbus::Writer w = dbus::write_reply(m, "u(ia{sv}av)");
        dbus::add_u32(w, e.revision);
        // The root gets its own branch because it is not stored in the menu and `entry_of` looks
        // through stored entries.
        if (parent == 0) {
            write_root_layout(w, menu, depth);
        } else if (const Tray_Item* t = entry_of(menu, parent)) {
            write_entry_layout(w, *t, depth);
        } else {
            // An entry not in the menu: its id, with no properties and no children.
            dbus::open_struct(w);
            dbus::add_i32(w, parent);
            dbus::open_array(w);
            dbus::close_container(w);
            dbus::open_array(w);
            dbus::close_container(w);
            dbus::close_container(w);
        }
        dbus::reply(c, m, w);
        return true;
    }
    if (m.member == "GetGroupProperties") {
        dbus::Writer w = dbus::write_reply(m, "a(ia{sv})");
        // The array is opened here, once, as the helper calls itself for submenus.
        dbus::open_array(w);
        write_group_props(w, menu);
        dbus::close_container(w);
        dbus::reply(c, m, w);
        return true;
    }
    if (m.member == "GetProperty") {
        std::optional<std::string_view> name = m.body.size() < 2 ? std::nullopt : dbus::as_string(m.body[1]);
        if (!name) return false;
        const Tray_Item* t = entry_of(menu, int_at(m, 0, 0));
        const dbus::Dict* props = nullptr;
        // Declared outside the block because `props` points into it and is read by the loop below.
        Value all;
        if (t) {
            all = entry_props(*t);
            props = dbus::as<dbus::Dict>(all);
        }
        // With no such entry `props` is null and the loop is skipped, so an unknown id and an
        // unknown property end in the same error.
        for (std::size_t i = 0; props && i < props->entries.size(); ++i)
            if (dbus::as_string(props->entries[i].key) == *name) {
                // The stored value is already a variant, so it is sent without wrapping.
                dbus::reply(c, m, {props->entries[i].value});
                return true;
            }
        dbus::reply_error(c, m, "org.freedesktop.DBus.Error.InvalidArgs", *name);
        return true;
    }
    if (m.member == "Event") {
        // Only an entry the menu shows as choosable is reported chosen.
        if (m.body.size() >= 2 && dbus::as_string(m.body[1]) == "clicked")
            if (const auto* id = dbus::as<std::int32_t>(m.body[0]))
                if (const Tray_Item* t = entry_of(menu, *id); t && *id > 0 && !t->disabled && !t->separator)
                    push(s,
                         platform::Ev_Tray{
                             .tag = e.id, .kind = platform::Tray_Event::Chosen, .id = static_cast<std::uint32_t>(*id)});
        // Every Event gets a reply, including those that choose nothing, so the host is not left
        // waiting for one.
        dbus::reply(c, m, {});
        return true;
    }
    if (m.member == "EventGroup") {
        dbus::reply(c, m, {empty_array("i")});
        return true;
    }
    if (m.member == "AboutToShow") {
        // False says that the menu needs no refresh before it opens; changes are announced when
        // `tray_set` makes them.
        dbus::reply(c, m, {Value(false)});
        return true;
    }
    if (m.member == "AboutToShowGroup") {
        dbus::reply(c, m, {empty_array("i"), empty_array("i")});
        return true;
    }
    return false;
}

}  // namespace

dbus::Value tray_pixmaps_value(std::span<const platform::Tray_Pixmap> pixmaps) {
    dbus::Array out{.sig = "(iiay)", .items = {}};
    for (const platform::Tray_Pixmap& p : pixmaps) {
        dbus::Bytes bytes;
        bytes.reserve(p.pixels.size() * 4);
        // Writes each pixel with its highest byte first, whatever the machine's byte order:
        // 0x80FF0000 becomes 80 FF 00 00. For pixels held as ARGB this is the network order the
        // protocol asks for, and it explains the 4 bytes reserved per pixel.
        for (std::uint32_t px : p.pixels)
            for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<std::uint8_t>(px >> shift));
        out.items.push_back(
            dbus::Struct{{Value(std::int32_t(p.width)), Value(std::int32_t(p.height)), Value(std::move(bytes))}});
    }
    return out;
}

// Entry point for method calls, installed by `tray_init` with the state as `state`. It serves the
// first entry, as `tray_set` admits no second one, and returns false for what it does not handle,
// including any call while there is no item.
bool tray_serve(dbus::Connection& c, const dbus::Message& m, void* state) {
    auto& s = *static_cast<State*>(state);
    if (s.tray.empty()) return false;
    const Tray_Entry& e = s.tray.front();
    if (m.interface == "org.freedesktop.DBus.Properties") return serve_properties(s, e, c, m);
    if (m.interface == menu_interface) return serve_menu(s, e, c, m);
    if (m.interface == "org.freedesktop.DBus.Introspectable" && m.member == "Introspect") {
        // One handler serves both objects, so the path picks the description; any path other than
        // the item's gets the menu's.
        dbus::reply(c, m, {text(m.path == item_path ? item_xml : menu_xml)});
        return true;
    }
    if (m.interface != item_interface) return false;
    // Activate alone raises an event. The other three known members are acknowledged without one,
    // and anything else is left unhandled.
    if (m.member == "Activate")
        push(s, platform::Ev_Tray{.tag = e.id, .kind = platform::Tray_Event::Clicked});
    else if (m.member != "SecondaryActivate" && m.member != "ContextMenu" && m.member != "Scroll")
        return false;
    dbus::reply(c, m, {});
    return true;
}

// Creates the item or updates it, and returns true when it is registered with a watcher. After a
// false caused by a missing watcher or a refusal the item is still stored, so `on_owner_changed`
// can register it when a watcher appears.
bool tray_set(State& s, const platform::Tray_Icon& d) {
    if (!s.conn) return false;
    // The tag identifies the item: the same tag updates it, another is refused until `tray_remove`
    // has taken the first away.
    if (!s.tray.empty() && s.tray.front().id != d.tag) {
        debugf(s, "tray: this desktop takes one item per app; %llu was refused",
               static_cast<unsigned long long>(d.tag));
        return false;
    }
    bool first = s.tray.empty();
    if (first) {
        Tray_Entry& e = s.tray.emplace_back();
        e.id = d.tag;
        char name[96];
        // Process id and tag keep the name distinct: process 4321 with tag 7 gives
        // "org.kde.StatusNotifierItem-4321-7". The longest result, with 11 characters of id and 20
        // digits of tag, takes 60 bytes with its terminator and fits the buffer.
        std::snprintf(name, sizeof name, "org.kde.StatusNotifierItem-%d-%llu", static_cast<int>(::getpid()),
                      static_cast<unsigned long long>(d.tag));
        e.name = name;
        dbus::Call_Result r =
            ask(s, bus_call("RequestName", {text(e.name), Value(std::uint32_t{0})}), request_timeout_ms);
        const auto* got =
            r.error == dbus::Error::None && !r.reply.body.empty() ? dbus::as<std::uint32_t>(r.reply.body[0]) : nullptr;
        if (!got || (*got != 1 && *got != 4)) {  // 1: the primary owner, 4: already the owner
            debugf(s, "tray: %s is already owned; carrying on under the unique name", e.name.c_str());
            // Not fatal: `tray_register` then passes the connection's unique name instead.
            e.unique = true;
        }
    }
    Tray_Entry& e = s.tray.front();
    // A reference, not a copy: it shows the old item only until `e.item` is assigned below. Every
    // comparison, `changed_props` included, must come before that line or it would compare the new
    // item with itself.
    const platform::Tray_Icon& was = e.item;
    bool all = first || e.revision == 0;
    bool icon = all || d.icon_name != was.icon_name || d.pixmaps != was.pixmaps;
    bool tooltip = all || d.tooltip != was.tooltip || d.icon_name != was.icon_name;
    bool title = all || d.title != was.title;
    bool status = all || d.attention != was.attention;
    bool shape = all || !same_shape(d.menu, was.menu);
    dbus::Array changed{.sig = "(ia{sv})", .items = {}};
    if (!shape) changed_props(d.menu, was.menu, changed);
    // Stored before any signal goes out, because hosts answer a signal by reading the properties
    // back and must find the new values.
    e.item = d;
    // The revision follows the shape alone. A changed label or check state goes out as a property
    // update under the old number, while an added entry raises the number and sends LayoutUpdated.
    if (shape) ++e.revision;
    if (icon) emit(s, item_path, item_interface, "NewIcon");
    if (tooltip) emit(s, item_path, item_interface, "NewToolTip");
    if (title) emit(s, item_path, item_interface, "NewTitle");
    if (status) emit(s, item_path, item_interface, "NewStatus", {text(d.attention ? "NeedsAttention" : "Active")});
    if (shape)
        layout_updated(s, e);
    else if (!changed.items.empty())
        emit(s, menu_path, menu_interface, "ItemsPropertiesUpdated", {Value(std::move(changed)), empty_array("(ias)")});
    if (!watcher_present(s)) {
        debugf(s, "tray: no StatusNotifierWatcher on this desktop");
        // Forgetting the registration makes the next `tray_set` that finds a watcher register
        // again instead of relying on one that is gone.
        e.registered = e.hosted = false;
        return false;
    }
    // An item already registered is not registered again; the signals above have carried its
    // changes.
    return e.registered || tray_register(s, e);
}

// An unknown tag is ignored. The caller asked for the removal, so no Gone event is raised.
void tray_remove(State& s, std::uint64_t tag) {
    auto it = std::ranges::find(s.tray, tag, &Tray_Entry::id);
    if (it == s.tray.end()) return;
    entry_free(s, *it);
    s.tray.erase(it);
}

void tray_init(State& s) {
    if (!s.conn) return;
    // The connection now holds a raw pointer to `s`, here and in the signal handler below. The
    // state must stay at its address until `tray_end` takes both out.
    s.conn->on_method = tray_serve;
    s.conn->on_method_data = &s;
    // Only the bus itself speaks of names changing hands.
    s.owner_handler = dbus::on_signal(*s.conn, bus_name, "NameOwnerChanged", on_owner_changed, &s, {}, bus_name);
    // The handler is in place before the bus is asked to send the signal, so a watcher that
    // appears right after the match is added is not missed.
    if (s.conn->connected) (void)ask(s, bus_call("AddMatch", {text(owner_rule)}), match_timeout_ms);
}

void tray_end(State& s) {
    // Names are released first, while the connection is still there to carry the messages.
    for (Tray_Entry& e : s.tray) entry_free(s, e);
    // Runs before the connection test so that the entries go even when the bus was lost earlier.
    // Swapping with an empty vector also gives back the storage, which `clear` would keep.
    std::vector<Tray_Entry>().swap(s.tray);  // the backend's record outlives its shutdown
    if (!s.conn) return;
    dbus::off_signal(*s.conn, s.owner_handler);
    s.owner_handler = 0;
    // Takes out the remaining pointers to `s`, so a call arriving on the connection later cannot
    // reach a finished tray.
    s.conn->on_method = nullptr;
    s.conn->on_method_data = nullptr;
}

}  // namespace xdg
