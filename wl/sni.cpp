// The tray's bus work on the glue's connection: the watcher, the host, the items and one
// menu level, every call to another program asynchronous.
#include "wl/sni.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "apps/dbusmenu/label.hpp"
#include "dbus/connection.hpp"
#include "wl/bus.hpp"

namespace wl {

namespace {

using dbus::Value;

// Keeps a table of tray items in one static Tray and answers the tq_sni_ functions from it. The
// table is filled in one of two ways: serving, programs register through serve_watcher; mirroring,
// sync_mirror fetches another watcher's list. Both end in add_item, which asks the item for its
// properties, and each signal from the item asks for them again. Answers arrive in callbacks that
// find their item by serial or their menu request by number, so one that comes too late is
// dropped. Changes raise the generation that the program polls. Either init function must succeed
// first; tq_sni_release or a disconnect empties everything.
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_iface = "org.kde.StatusNotifierItem";
constexpr const char* menu_iface = "com.canonical.dbusmenu";
constexpr const char* bus_name = "org.freedesktop.DBus";
constexpr const char* props_iface = "org.freedesktop.DBus.Properties";
constexpr int call_timeout_ms = 2000;

// One slot of the fixed table. Assigning {} frees it: used turns false and the serial returns to
// 0, so item_by_serial no longer finds the old registration. The texts are cut to fixed lengths
// before they are stored.
struct Item {
    bool used = false;
    std::uint64_t serial = 0;  // which registration this slot holds, for late answers
    std::string service, path, owner;  // owner: the unique name behind the service
    std::string id, title, icon_name, status, menu;
    // Read from the ItemIsMenu property. tq_sni_is_menu also looks at the path, so false here does
    // not settle the matter.
    bool item_is_menu = false;
    // Both stay 0 until read_pixmaps accepts a picture; tq_sni_pixmap takes 0 as having none.
    int pix_w = 0, pix_h = 0;
    std::vector<std::uint8_t> pixmap;  // RGBA
    // asking is true while a GetAll is out, and ask_again notes that something changed meanwhile.
    // However many signals come during one call, a single further call follows it.
    bool asking = false, ask_again = false;
};

struct Tray {
    // serving and mirror are the two modes, and tq_sni_release clears both before either is set.
    // mirror_lost is set when the followed watcher's name loses its owner.
    bool serving = false, host = false, mirror = false, mirror_lost = false;
    // watcher_owner is the unique name of the followed watcher and is used only when mirroring.
    // While it is empty, sync_mirror asks nothing and watcher signals are ignored.
    std::string host_name, watcher_owner;
    std::array<Item, sni_max_items> items;
    // Starts at 1, which leaves 0 free to mean that the menu belongs to no item.
    std::uint64_t next_serial = 1;
    // The same pairing as asking and ask_again of an item, here for the followed watcher's list.
    bool sync_pending = false, sync_again = false;
    // What dbus::on_signal returned for each handler; tq_sni_release needs them to take the
    // handlers off again.
    std::vector<std::int32_t> handlers;
    // The menu: the item it belongs to, its entries, and the layout asked for.
    std::uint64_t menu_item = 0;
    std::int32_t menu_parent = 0;
    std::vector<Sni_Menu_Entry> menu;
    std::uint64_t menu_ask = 0;  // the latest layout request's number; 0 when none waits
    // Starts at 1 because a menu_ask of 0 means that no request waits.
    std::uint64_t next_ask = 1;
    bool menu_dirty = false;
    std::uint64_t generation = 0;  // counts changes of what the tray shows
};
// The one state shared by the public functions and the bus callbacks. It has no lock, so all of
// them have to run on the same thread.
Tray& tray() {
    static Tray t;
    return t;
}

// Looked up anew at each use, since the connection can go away between two calls. It may be null,
// hence the checks in the callers.
dbus::Connection* conn() {
    return tq_dbus_connection();
}

// Counts only the slots in use, so an index is a position and not a slot: with slots 0 and 2 in
// use, index 1 is slot 2. Once slot 0 is freed, the same item has index 0. Code that must find an
// item again later keeps its serial instead.
Item* item_at(int index) {
    if (index < 0) return nullptr;
    int n = 0;
    for (Item& it : tray().items)
        if (it.used && n++ == index) return &it;
    return nullptr;
}

// The way back from an asynchronous answer to its item. Null means that the item went while the
// call was out, even if its slot has since been given to another.
Item* item_by_serial(std::uint64_t serial) {
    for (Item& it : tray().items)
        if (it.used && it.serial == serial) return &it;
    return nullptr;
}

// For calls whose outcome changes nothing here. The flag tells the receiver to send no answer, so
// a refusal goes unnoticed. The message is taken by value because the flag is set on it.
void send_quiet(dbus::Message m) {
    if (!conn()) return;
    m.flags |= dbus::No_Reply_Expected;
    (void)dbus::send(*conn(), m);
}

// The bus delivers broadcast signals only to connections with a matching rule; the handlers set in
// become_host would hear nothing without these.
void add_match(const std::string& rule) {
    send_quiet(dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "AddMatch", {Value(rule)}));
}

// ---- properties ----

void read_pixmaps(Item& it, const Value& v) {
    // Expects a list of structs of width, height and bytes, one for each size the item offers. The
    // largest that passes the checks wins: of 22x22, 48x48 and 128x128 it takes 48x48, as 128 is
    // above sni_max_pixmap.
    const auto* list = dbus::as<dbus::Array>(v);
    if (!list) return;
    const dbus::Struct* best = nullptr;
    std::int64_t best_area = 0;
    for (const Value& e : list->items) {
        const dbus::Struct* s = dbus::as_struct(e);
        if (!s || s->fields.size() < 3) continue;
        const auto* w = dbus::as<std::int32_t>(s->fields[0]);
        const auto* h = dbus::as<std::int32_t>(s->fields[1]);
        auto bytes = dbus::as_bytes(s->fields[2]);
        // The upper bound on the sides is tested before they are multiplied, which keeps the
        // products below small: at most 64 * 64 * 4 = 16384 bytes.
        if (!w || !h || !bytes || *w < 1 || *h < 1 || *w > sni_max_pixmap || *h > sni_max_pixmap) continue;
        // Fewer bytes than the size claims would make the copy below read past the end. Surplus
        // bytes are tolerated and ignored.
        if (bytes->size() < std::size_t(*w) * std::size_t(*h) * 4) continue;
        // Strictly greater, so of two pictures with the same area the first stays.
        if (std::int64_t(*w) * *h > best_area) {
            best_area = std::int64_t(*w) * *h;
            best = s;
        }
    }
    // With no usable picture the item keeps the one it had.
    if (!best) return;
    it.pix_w = *dbus::as<std::int32_t>(best->fields[0]);
    it.pix_h = *dbus::as<std::int32_t>(best->fields[1]);
    auto argb = *dbus::as_bytes(best->fields[2]);
    it.pixmap.resize(std::size_t(it.pix_w) * std::size_t(it.pix_h) * 4);
    // The bus format has alpha first (A, R, G, B) and the program wants it last, so the bytes
    // A=255, R=10, G=20, B=30 become 10, 20, 30, 255.
    for (std::size_t i = 0; i < it.pixmap.size(); i += 4) {
        it.pixmap[i] = argb[i + 1];
        it.pixmap[i + 1] = argb[i + 2];
        it.pixmap[i + 2] = argb[i + 3];
        it.pixmap[i + 3] = argb[i];
    }
}

// Overwrites only what the answer names with the expected type; a property that is absent or of
// another type keeps its earlier value.
void read_props(Item& it, const Value& v) {
    const auto* d = dbus::as<dbus::Dict>(v);
    if (!d) return;
    for (const dbus::Dict_Entry& e : d->entries) {
        auto key = dbus::as_string(e.key);
        if (!key) continue;
        const Value& val = dbus::unwrap(e.value);
        auto text = std::get_if<std::string>(&val);
        auto cut = [](const std::string& s, std::size_t n) { return s.substr(0, n); };
        if (*key == "IconName" && text) it.icon_name = cut(*text, 255);
        if (*key == "Title" && text) it.title = cut(*text, 255);
        if (*key == "Id" && text) it.id = cut(*text, 159);
        if (*key == "Status" && text) it.status = cut(*text, 31);
        // The path "/" is taken as having no menu and stored as empty, which is what
        // tq_sni_has_menu and the menu calls test for.
        if (*key == "Menu")
            if (const auto* o = std::get_if<dbus::Object_Path>(&val)) it.menu = o->path == "/" ? "" : cut(o->path, 159);
        if (*key == "ItemIsMenu")
            if (const auto* b = std::get_if<bool>(&val)) it.item_is_menu = *b;
        if (*key == "IconPixmap") read_pixmaps(it, val);
    }
}

// Declared early because on_props and ask_props call each other.
void ask_props(Item& it);

void on_props(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    // The user pointer carries the serial as a number, not an address. A pointer to the slot would
    // stay valid but could by now mean another item.
    Item* it = item_by_serial(reinterpret_cast<std::uintptr_t>(user));
    if (!it) return;
    // Has to be cleared before ask_props is called below, which would otherwise see a call still
    // out and only set ask_again once more.
    it->asking = false;
    if (e == dbus::Error::None && reply && !reply->body.empty()) read_props(*it, reply->body[0]);
    // Also counted when the call failed; a needless redraw is the only cost.
    ++tray().generation;
    if (it->ask_again) {
        it->ask_again = false;
        ask_props(*it);
    }
}

// One GetAll out at a time per item; a change meanwhile asks once more after it.
void ask_props(Item& it) {
    if (!conn()) return;
    // The call already out may have been answered before the latest change, so its result cannot
    // be relied on to hold it; on_props therefore asks again.
    if (it.asking) {
        it.ask_again = true;
        return;
    }
    dbus::Message m = dbus::method_call(it.service, it.path, props_iface, "GetAll", {Value(std::string(item_iface))});
    // asking is set only if the call really went out. Otherwise no answer would ever clear it and
    // the item would not be asked again.
    if (dbus::call_async(*conn(), m, on_props, reinterpret_cast<void*>(std::uintptr_t(it.serial)))) it.asking = true;
}

// Fills in the unique name behind a well-known one. Signals carry the sender's unique name, so
// on_item_signal ignores those of the item until this has arrived.
void on_owner(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    Item* it = item_by_serial(reinterpret_cast<std::uintptr_t>(user));
    if (!it) return;
    if (e == dbus::Error::None && reply && !reply->body.empty())
        it->owner = std::string(dbus::as_string(reply->body[0]).value_or(""));
    else
        *it = {};  // nobody owns the name: no item
    ++tray().generation;
}

// Both modes come here. A service and path already in the table only has its properties asked
// again, so registering twice makes no second entry. A new one takes the first free slot and is
// shown at once, still without its texts and picture.
void add_item(std::string service, std::string path) {
    Tray& t = tray();
    Item* slot = nullptr;
    for (Item& it : t.items)
        if (it.used && it.service == service && it.path == path) slot = &it;
    if (slot) {
        ask_props(*slot);
        return;
    }
    for (Item& it : t.items)
        if (!it.used) {
            slot = &it;
            break;
        }
    if (!slot) return;  // 32 in use: not shown until one goes
    *slot = {.used = true, .serial = t.next_serial++, .service = std::move(service), .path = std::move(path)};
    ++t.generation;
    // A name starting with ":" is already a unique name, so the bus need not be asked who owns it.
    if (!slot->service.empty() && slot->service[0] == ':') {
        slot->owner = slot->service;
    } else if (conn()) {
        dbus::Message m = dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "GetNameOwner",
                                            {Value(slot->service)});
        (void)dbus::call_async(*conn(), m, on_owner, reinterpret_cast<void*>(std::uintptr_t(slot->serial)));
    }
    ask_props(*slot);
}

// "service/path" (the "/" after the first byte), else the service with the usual path.
std::pair<std::string, std::string> split_key(std::string_view key) {
    // Example: ":1.52/org/ayatana/NotificationItem/app" gives ":1.52" and
    // "/org/ayatana/NotificationItem/app", while "org.example.App" has no slash and gets
    // "/StatusNotifierItem".
    std::size_t slash = key.find('/', 1);
    if (slash == std::string_view::npos) return {std::string(key.substr(0, 159)), "/StatusNotifierItem"};
    return {std::string(key.substr(0, std::min<std::size_t>(slash, 159))), std::string(key.substr(slash, 159))};
}

// Joins service and path into the form that split_key takes apart, as the list that other hosts
// read.
std::vector<std::string> item_keys() {
    std::vector<std::string> out;
    for (const Item& it : tray().items)
        if (it.used) out.push_back(it.service + it.path);
    return out;
}

// ---- the watcher ----

bool serve_watcher(dbus::Connection& c, const dbus::Message& call) {
    // Returns true when the call was answered here, with an error or otherwise, and false when it
    // is not one for the watcher.
    Tray& t = tray();
    if (!t.serving || call.path != watcher_path) return false;
    if (call.interface == props_iface && (call.member == "Get" || call.member == "GetAll")) {
        std::vector<std::string> keys = item_keys();
        // The views point into keys, which therefore has to live until string_array has built the
        // value.
        std::vector<std::string_view> views(keys.begin(), keys.end());
        Value list = dbus::string_array(views);
        if (call.member == "GetAll") {
            dbus::Dict d{.key_sig = "s", .value_sig = "v", .entries = {}};
            d.entries.push_back({Value(std::string("RegisteredStatusNotifierItems")), dbus::variant(list)});
            // Constantly true: whoever serves the watcher here also becomes a host in tq_sni_init.
            d.entries.push_back({Value(std::string("IsStatusNotifierHostRegistered")), dbus::variant(Value(true))});
            d.entries.push_back({Value(std::string("ProtocolVersion")), dbus::variant(Value(std::int32_t(0)))});
            dbus::reply(c, call, {Value(std::move(d))});
            return true;
        }
        // Get takes the interface first and the property second, so the name is in body[1].
        std::string_view prop = call.body.size() > 1 ? dbus::as_string(call.body[1]).value_or("") : "";
        Value v = prop == "IsStatusNotifierHostRegistered" ? Value(true)
                  : prop == "ProtocolVersion"              ? Value(std::int32_t(0))
                                                           : std::move(list);
        dbus::reply(c, call, {dbus::variant(std::move(v))});
        return true;
    }
    // D-Bus lets a method call leave out its interface, so an empty one is accepted and the member
    // decides.
    if (call.interface != watcher_name && !call.interface.empty()) return false;
    if (call.member == "RegisterStatusNotifierItem") {
        std::string arg = call.body.empty() ? std::string() : std::string(dbus::as_string(call.body[0]).value_or(""));
        std::string service = arg, path = "/StatusNotifierItem";
        // The argument comes in two forms. A name is the service, with the usual path; a path
        // means that the caller itself is the service. "/org/ayatana/NotificationItem/app" sent by
        // ":1.52" registers ":1.52" with that path.
        if (!arg.empty() && arg[0] == '/') {
            service = call.sender;
            path = arg.substr(0, 159);
        }
        // Both parts are checked before they enter the table, since later calls to the item are
        // addressed with them.
        if (service.empty() || !dbus::bus_name_valid(service) || !dbus::object_path_valid(path)) {
            dbus::reply_error(c, call, "org.freedesktop.DBus.Error.InvalidArgs", "Not an item's name or path");
            return true;
        }
        // Given copies, because the signal below still needs both strings.
        add_item(service, path);
        dbus::reply(c, call, {});
        dbus::Message s = dbus::signal_message(watcher_path, watcher_name, "StatusNotifierItemRegistered",
                                               {Value(service + path)});
        (void)dbus::send(c, s);
        return true;
    }
    if (call.member == "RegisterStatusNotifierHost") {
        dbus::reply(c, call, {});
        dbus::Message s = dbus::signal_message(watcher_path, watcher_name, "StatusNotifierHostRegistered");
        (void)dbus::send(c, s);
        return true;
    }
    return false;
}

// ---- following another watcher ----

void sync_mirror();

void on_item_list(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void*) {
    Tray& t = tray();
    // Cleared before anything can return, or a later sync_mirror would wait for an answer that has
    // already come.
    t.sync_pending = false;
    if (!t.mirror) return;
    // If the call failed, the items stay as they were; only a readable list replaces the table's
    // contents.
    if (e == dbus::Error::None && reply && !reply->body.empty())
        if (auto keys = dbus::as_strings(reply->body[0])) {
            std::vector<std::pair<std::string, std::string>> listed;
            for (std::string_view k : *keys) {
                if (k.empty()) continue;
                if (listed.size() == std::size_t(sni_max_items)) break;
                listed.push_back(split_key(k));
            }
            // Items gone from the list are dropped before new ones are added. With a full table,
            // the new ones would otherwise find no free slot.
            for (Item& it : t.items)
                if (it.used && std::ranges::find(listed, std::pair{it.service, it.path}) == listed.end()) it = {};
            ++t.generation;
            // For items already held this asks for their properties again, so each sync refreshes
            // those as well.
            for (auto& [service, path] : listed) add_item(service, path);
        }
    if (t.sync_again) {
        t.sync_again = false;
        sync_mirror();
    }
}

void sync_mirror() {
    Tray& t = tray();
    if (!conn() || !t.mirror || t.watcher_owner.empty()) return;
    // Watcher signals often come in bursts. Five of them while one call is out lead to one further
    // call, not five.
    if (t.sync_pending) {
        t.sync_again = true;
        return;
    }
    dbus::Message m = dbus::method_call(watcher_name, watcher_path, props_iface, "Get",
                                        {Value(std::string(watcher_name)),
                                         Value(std::string("RegisteredStatusNotifierItems"))});
    t.sync_pending = bool(dbus::call_async(*conn(), m, on_item_list, nullptr));
}

// ---- signals ----

void on_name_owner(dbus::Connection&, const dbus::Message& m, void*) {
    // The signal carries the name, its old owner and its new owner; an empty new owner means that
    // the name is free.
    if (m.sender != bus_name || m.body.size() < 3) return;
    std::string name(dbus::as_string(m.body[0]).value_or(""));
    std::string old_owner(dbus::as_string(m.body[1]).value_or(""));
    std::string new_owner(dbus::as_string(m.body[2]).value_or(""));
    Tray& t = tray();
    // A new owner is noted, so that signals from the watcher now running are accepted by
    // on_watcher_signal.
    if (name == watcher_name && t.mirror) {
        t.watcher_owner = new_owner;
        if (new_owner.empty()) t.mirror_lost = true;
    }
    if (!new_owner.empty()) return;
    // A program that left takes its items along.
    for (Item& it : t.items)
        if (it.used && (it.service == name || it.owner == name)) {
            // The open menu goes with its item. This must come before the slot is reset, as the
            // comparison needs the serial.
            if (t.menu_item == it.serial) {
                t.menu.clear();
                t.menu_item = 0;
            }
            it = {};
            ++t.generation;
        }
}

void on_item_signal(dbus::Connection&, const dbus::Message& m, void*) {
    // Whatever the signal says, all properties are asked again. Comparing the path too keeps apart
    // several items of one connection.
    for (Item& it : tray().items)
        if (it.used && !it.owner.empty() && m.sender == it.owner && m.path == it.path) ask_props(it);
}

void on_watcher_signal(dbus::Connection&, const dbus::Message& m, void*) {
    Tray& t = tray();
    // The signal's content is not used; the whole list is fetched instead, which also makes up for
    // any signal missed before.
    if (t.mirror && !t.watcher_owner.empty() && m.sender == t.watcher_owner) sync_mirror();
}

void on_layout_updated(dbus::Connection&, const dbus::Message& m, void*) {
    Tray& t = tray();
    Item* it = item_by_serial(t.menu_item);
    // Only a mark is left here. The program collects it with tq_sni_menu_dirty and decides itself
    // whether to reload.
    if (it && !it->owner.empty() && m.sender == it->owner && m.path == it->menu) t.menu_dirty = true;
}

// The part common to both modes. It needs a live connection, which the init functions make sure
// of, since the handlers are set on *c without a test.
void become_host() {
    Tray& t = tray();
    dbus::Connection* c = conn();
    // The process id makes the name differ between hosts running on the same bus.
    t.host_name = "org.kde.StatusNotifierHost-" + std::to_string(::getpid());
    send_quiet(dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "RequestName",
                                 {Value(t.host_name), Value(std::uint32_t(4))}));
    send_quiet(dbus::method_call(watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierHost",
                                 {Value(t.host_name)}));
    add_match("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'");
    add_match("type='signal',interface='org.kde.StatusNotifierItem'");
    add_match("type='signal',interface='com.canonical.dbusmenu',member='LayoutUpdated'");
    add_match("type='signal',interface='org.kde.StatusNotifierWatcher'");
    // An empty member takes every signal of the interface; the other two handlers want just one.
    t.handlers = {dbus::on_signal(*c, bus_name, "NameOwnerChanged", on_name_owner, nullptr),
                  dbus::on_signal(*c, item_iface, "", on_item_signal, nullptr),
                  dbus::on_signal(*c, watcher_name, "", on_watcher_signal, nullptr),
                  dbus::on_signal(*c, menu_iface, "LayoutUpdated", on_layout_updated, nullptr)};
    t.host = true;
}

// Waits for the answer, up to call_timeout_ms, because tq_sni_init must know the result before
// going on. The 4 is the D-Bus flag for not queueing: a name already taken is reported at once. No
// value means that the call failed or the answer was not a number.
std::optional<std::uint32_t> request_watcher_name() {
    dbus::Message m = dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "RequestName",
                                        {Value(std::string(watcher_name)), Value(std::uint32_t(4))});
    dbus::Call_Result r = dbus::call(*conn(), m, call_timeout_ms);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    const auto* v = dbus::as<std::uint32_t>(r.reply.body[0]);
    return v ? std::optional(*v) : std::nullopt;
}

// Waits like request_watcher_name. An empty string stands both for a name without owner and for a
// failed call.
std::string owner_of(const char* name) {
    dbus::Message m = dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "GetNameOwner",
                                        {Value(std::string(name))});
    dbus::Call_Result r = dbus::call(*conn(), m, call_timeout_ms);
    if (r.error != dbus::Error::None || r.reply.body.empty()) return {};
    return std::string(dbus::as_string(r.reply.body[0]).value_or(""));
}

// Sends nothing, so it can also serve as the disconnect callback, when there is no connection left
// to send on.
void forget() {
    Tray& t = tray();
    t = {};
}

// ---- menus ----

void on_layout(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    Tray& t = tray();
    if (reinterpret_cast<std::uintptr_t>(user) != t.menu_ask) return;  // a later ask replaced it
    // The request is over whatever the answer holds, so tq_sni_menu_loading turns false and the
    // generation moves even on failure, leaving an empty menu.
    t.menu_ask = 0;
    t.menu.clear();
    ++t.generation;
    if (e != dbus::Error::None || !reply || reply->body.size() < 2) return;
    // body[0] is the layout's revision and body[1] its root, a struct of id, properties and
    // children. The children are the level asked for.
    const dbus::Struct* root = dbus::as_struct(reply->body[1]);
    if (!root || root->fields.size() < 3) return;
    const auto* children = dbus::as<dbus::Array>(root->fields[2]);
    if (!children) return;
    for (const Value& child : children->items) {
        // Counts the entries kept, so hidden ones do not use up any of the 64 places.
        if (t.menu.size() == std::size_t(sni_max_menu)) break;
        const dbus::Struct* s = dbus::as_struct(child);
        if (!s || s->fields.size() < 3) continue;
        Sni_Menu_Entry en;
        if (const auto* id = dbus::as<std::int32_t>(s->fields[0])) en.id = *id;
        // Menus leave out properties that have their default value, so a missing one means visible
        // here and enabled in Sni_Menu_Entry.
        bool visible = true;
        if (const auto* props = dbus::as<dbus::Dict>(s->fields[1]))
            for (const dbus::Dict_Entry& pe : props->entries) {
                auto key = dbus::as_string(pe.key);
                if (!key) continue;
                const Value& v = dbus::unwrap(pe.value);
                const auto* text = std::get_if<std::string>(&v);
                const auto* flag = std::get_if<bool>(&v);
                if (*key == "label" && text) en.label = dbusmenu::menu_label(*text).substr(0, 159);
                if (*key == "enabled" && flag) en.enabled = *flag;
                if (*key == "visible" && flag) visible = *flag;
                if (*key == "type" && text) en.separator = *text == "separator";
                if (*key == "children-display" && text) en.submenu = *text == "submenu";
                // An entry with toggle-type "radio" and toggle-state 1 ends up with toggle_type 2
                // and toggle_state 1; an unknown type counts as no toggle.
                if (*key == "toggle-type" && text) en.toggle_type = *text == "checkmark" ? 1 : *text == "radio" ? 2 : 0;
                if (*key == "toggle-state")
                    if (const auto* st = std::get_if<std::int32_t>(&v)) en.toggle_state = *st;
            }
        if (visible) t.menu.push_back(std::move(en));
    }
}

void ask_layout(int index, std::int32_t parent, bool about_to_show) {
    Tray& t = tray();
    Item* it = item_at(index);
    t.menu.clear();
    // Disowns a request still out: its answer no longer matches in on_layout and cannot fill the
    // menu now being opened.
    t.menu_ask = 0;
    if (!it || it->menu.empty() || !conn()) return;
    t.menu_item = it->serial;
    t.menu_parent = parent;
    // Sent ahead of GetLayout so that a program which builds its menu on demand can do so before
    // it is read.
    if (about_to_show)
        send_quiet(dbus::method_call(it->service, it->menu, menu_iface, "AboutToShow", {Value(parent)}));
    dbus::Message m = dbus::method_call(it->service, it->menu, menu_iface, "GetLayout",
                                        {Value(parent), Value(std::int32_t(1)), dbus::Array{.sig = "s", .items = {}}});
    // Each request has its own number, since two for the same item but different parents could not
    // be told apart by the item's serial.
    std::uint64_t ask = t.next_ask++;
    if (dbus::call_async(*conn(), m, on_layout, reinterpret_cast<void*>(std::uintptr_t(ask)))) t.menu_ask = ask;
}

// Shared by the three click functions, which differ only in the member called. An absent index or
// a missing connection makes it do nothing.
void item_call(int index, const char* member, std::int32_t x, std::int32_t y) {
    Item* it = item_at(index);
    if (!it || !conn()) return;
    send_quiet(dbus::method_call(it->service, it->path, item_iface, member, {Value(x), Value(y)}));
}

}  // namespace

int tq_sni_init() {
    if (!tq_dbus_connect()) return -1;
    auto got = request_watcher_name();
    // Of the bus's answers, 1 means that the name is now ours and 4 that it already was. A call
    // that failed ends in the same −4.
    if (!got || (*got != 1 && *got != 4)) return -4;
    tq_sni_release();
    // Set after the release, which resets the whole state. serve_watcher declines every call while
    // this is false.
    tray().serving = true;
    tq_dbus_serve_also(serve_watcher);
    tq_dbus_on_disconnect(forget);
    // The host registration sent in here goes over the bus to the watcher's name, which is this
    // connection, and is answered by serve_watcher in a later dispatch.
    become_host();
    return 0;
}

int tq_sni_init_mirror() {
    if (!tq_dbus_connect()) return -1;
    std::string owner = owner_of(watcher_name);
    // A failed question also gives an empty owner and so the same −2.
    if (owner.empty()) return -2;
    tq_sni_release();
    Tray& t = tray();
    t.mirror = true;
    // Must be in place before sync_mirror, which does nothing while the owner is unknown.
    t.watcher_owner = owner;
    tq_dbus_on_disconnect(forget);
    become_host();
    // Comes after become_host has subscribed to the watcher's signals, so that an item registered
    // while the list is being fetched is not missed.
    sync_mirror();
    return 0;
}

void tq_sni_release() {
    Tray& t = tray();
    // Handlers and names are given back only on a live connection; without one, just the local
    // state is dropped.
    if (dbus::Connection* c = conn()) {
        for (std::int32_t h : t.handlers) dbus::off_signal(*c, h);
        if (t.serving)
            send_quiet(dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "ReleaseName",
                                         {Value(std::string(watcher_name))}));
        if (!t.host_name.empty())
            send_quiet(
                dbus::method_call(bus_name, "/org/freedesktop/DBus", bus_name, "ReleaseName", {Value(t.host_name)}));
    }
    if (t.serving) tq_dbus_serve_also(nullptr);
    // Last, because the steps above read the handlers, the host's name and the mode from the state
    // it clears.
    forget();
}

std::uint64_t tq_sni_generation() {
    return tray().generation;
}

bool tq_sni_mirror_lost() {
    return tray().mirror && tray().mirror_lost;
}

void tq_sni_refresh() {
    Tray& t = tray();
    if (!conn()) return;
    // Only a follower has a list to ask for. When serving, items register themselves and their
    // signals lead to ask_props.
    if (t.mirror && !t.mirror_lost) sync_mirror();
}

int tq_sni_count() {
    return int(std::ranges::count(tray().items, true, &Item::used));
}

std::optional<Sni_Info> tq_sni_get(int index) {
    Item* it = item_at(index);
    if (!it) return std::nullopt;
    return Sni_Info{.id = it->id, .title = it->title, .icon_name = it->icon_name, .status = it->status};
}

std::optional<Sni_Pixmap> tq_sni_pixmap(int index) {
    Item* it = item_at(index);
    if (!it || it->pix_w <= 0 || it->pix_h <= 0) return std::nullopt;
    // The pixels are not copied: the span looks into the item's own buffer, which a later property
    // answer may replace.
    return Sni_Pixmap{.width = it->pix_w, .height = it->pix_h, .rgba = it->pixmap};
}

bool tq_sni_has_menu(int index) {
    Item* it = item_at(index);
    return it && !it->menu.empty();
}

bool tq_sni_is_menu(int index) {
    Item* it = item_at(index);
    // "/org/ayatana/NotificationItem/app" matches, while the usual "/StatusNotifierItem" does not
    // contain either word and depends on the property alone.
    return it && (it->item_is_menu || it->path.find("NotificationItem") != std::string::npos ||
                  it->path.find("ayatana") != std::string::npos);
}

void tq_sni_menu_fetch(int index, std::int32_t parent) {
    // The menu is fetched anew, so an update noted earlier no longer matters.
    tray().menu_dirty = false;
    ask_layout(index, parent, true);
}

void tq_sni_menu_reload(int index, std::int32_t parent) {
    ask_layout(index, parent, false);
}

bool tq_sni_menu_dirty() {
    // Reading clears the mark, so each update is reported once, and one that comes after this
    // reading shows up at the next.
    return std::exchange(tray().menu_dirty, false);
}

bool tq_sni_menu_loading() {
    return tray().menu_ask != 0;
}

int tq_sni_menu_count() {
    return int(tray().menu.size());
}

std::optional<Sni_Menu_Entry> tq_sni_menu_get(int entry) {
    const auto& m = tray().menu;
    if (entry < 0 || std::size_t(entry) >= m.size()) return std::nullopt;
    return m[std::size_t(entry)];
}

// entry_id is the id field of an entry, not its position in the list as tq_sni_menu_get takes it.
void tq_sni_menu_event(int index, std::int32_t entry_id) {
    Item* it = item_at(index);
    if (!it || it->menu.empty() || !conn()) return;
    // Event takes the entry's id, the kind of event, a variant with data and a timestamp; all four
    // must be sent, though only the id differs between clicks.
    send_quiet(dbus::method_call(it->service, it->menu, menu_iface, "Event",
                                 {Value(entry_id), Value(std::string("clicked")), dbus::variant(Value(std::string())),
                                  Value(std::uint32_t(0))}));
}

void tq_sni_activate(int index, std::int32_t x, std::int32_t y) {
    item_call(index, "Activate", x, y);
}
void tq_sni_secondary(int index, std::int32_t x, std::int32_t y) {
    item_call(index, "SecondaryActivate", x, y);
}
void tq_sni_context(int index, std::int32_t x, std::int32_t y) {
    item_call(index, "ContextMenu", x, y);
}

}  // namespace wl
