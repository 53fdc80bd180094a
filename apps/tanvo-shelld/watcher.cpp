// The status-notifier watcher: tray items register here and tray hosts read the list.
// Served under the kde and the freedesktop interface names on /StatusNotifierWatcher;
// the freedesktop name is owned only while the kde name is. Items and hosts are
// forgotten when their bus connection (or, for an item registered by a well-known
// name, that name) leaves the bus.
#include "apps/tanvo-shelld/watcher.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <list>

namespace tanvo_shelld {

namespace {

// Both interfaces are served at this one path, so a client finds the same items and hosts
// whichever name it uses.
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* kde_name = "org.kde.StatusNotifierWatcher";
constexpr const char* fdo_name = "org.freedesktop.StatusNotifierWatcher";
// Signals and property changes go out once per name here. watcher_init uses the same index for
// this array and for vtable_slots, so the two must stay the same length.
constexpr const char* interfaces[] = {kde_name, fdo_name};

// The address of an entry is the userdata of its tracker, so an entry must stay where it is once
// track_name has run on it.
struct entry {
    std::string id;
    track_ptr track;
};

// State shared by the bus handlers, which get at the bus through s; watcher_init sets s before it
// installs any of them. The lists are std::list because adding or erasing one entry leaves the
// addresses of the others unchanged.
struct {
    shelld* s = nullptr;
    std::list<entry> items, hosts;  // in registration order
    bool alias = false;             // the freedesktop name has been asked for
    slot_ptr vtable_slots[2];
    slot_ptr acquired_match, lost_match;
} watcher_state;

// A null arg sends the signal with an empty body and leaves signature unused, since sd-bus reads
// one further argument for each type in a signature.
void emit_both(const char* member, const char* signature, const char* arg) {
    for (const char* iface : interfaces) {
        if (arg)
            sd_bus_emit_signal(watcher_state.s->bus, watcher_path, iface, member, signature, arg);
        else
            sd_bus_emit_signal(watcher_state.s->bus, watcher_path, iface, member, "");
    }
}

// sd-bus fetches the new value through the property's getter while it builds the signal, so
// callers change the list first. The closing nullptr ends the list of property names.
void changed_both(const char* property) {
    for (const char* iface : interfaces)
        sd_bus_emit_properties_changed(watcher_state.s->bus, watcher_path, iface, property, nullptr);
}

// Takes the entry out of its list; its id.
std::string unlink(std::list<entry>& list, const entry* e) {
    // Matched by address and not by id, because the tracker hands back the pointer it was made
    // with.
    auto it = std::find_if(list.begin(), list.end(), [&](const entry& x) { return &x == e; });
    if (it == list.end()) return "";
    // The id is moved out before the erase destroys the entry, as the callers still log it and
    // send it.
    std::string id = std::move(it->id);
    list.erase(it);  // its tracker too
    return id;
}

int on_item_gone(sd_bus_track*, void* userdata) {
    // The item leaves the list before anything is sent, so the property change below already
    // reports the list without it.
    std::string id = unlink(watcher_state.items, static_cast<entry*>(userdata));
    shelld_log("info", "tray item gone: %s", id.c_str());
    emit_both("StatusNotifierItemUnregistered", "s", id.c_str());
    changed_both("RegisteredStatusNotifierItems");
    return 0;
}

int on_host_gone(sd_bus_track*, void* userdata) {
    std::string id = unlink(watcher_state.hosts, static_cast<entry*>(userdata));
    shelld_log("info", "tray host gone: %s", id.c_str());
    emit_both("StatusNotifierHostUnregistered", "", nullptr);
    // The property is a yes or no, so it changes when the last host leaves and not when one of
    // several does.
    if (watcher_state.hosts.empty()) changed_both("IsStatusNotifierHostRegistered");
    return 0;
}

// A tracker that calls `gone` with `e` once `name` has left the bus.
int track_name(entry& e, const char* name, sd_bus_track_handler_t gone) {
    sd_bus_track* track = nullptr;
    int r = sd_bus_track_new(watcher_state.s->bus, &track, gone, &e);
    if (r < 0) return r;
    // From here the entry owns the tracker, so a caller that drops the entry after a failure below
    // frees the tracker with it.
    e.track.reset(track);
    return sd_bus_track_add_name(track, name);
}

// Takes either an object path or a bus name. From sender :1.42 the path /Item gives the id
// ":1.42/Item" and the connection :1.42 is watched; the name org.example.Tray is both the id and
// the name watched.
int method_register_item(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* service = nullptr;
    int r = sd_bus_message_read(m, "s", &service);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender) return sd_bus_error_set(error, error_invalid_args, "The call has no sender");
    std::string id;
    const char* watched = nullptr;
    // An empty string has no leading slash, so it goes to the name check and is refused there.
    if (service[0] == '/') {
        if (!sd_bus_object_path_is_valid(service))
            return sd_bus_error_setf(error, error_invalid_args, "\"%s\" isn't an object path", service);
        id = std::string(sender) + service;
        watched = sender;
    } else {
        if (!sd_bus_service_name_is_valid(service))
            return sd_bus_error_setf(error, error_invalid_args, "\"%s\" isn't a bus name", service);
        id = service;
        watched = service;
    }
    // Registering the same id again succeeds without a second entry, tracker or signal.
    for (const entry& e : watcher_state.items)
        if (e.id == id) return sd_bus_reply_method_return(m, "");
    // The entry goes into the list before it is tracked, because the tracker keeps its final
    // address. If tracking fails it is taken out again, before anyone has been told of it.
    watcher_state.items.push_back({.id = id});
    r = track_name(watcher_state.items.back(), watched, on_item_gone);
    if (r < 0) {
        watcher_state.items.pop_back();
        return r;
    }
    shelld_log("info", "tray item: %s", id.c_str());
    emit_both("StatusNotifierItemRegistered", "s", id.c_str());
    changed_both("RegisteredStatusNotifierItems");
    return sd_bus_reply_method_return(m, "");
}

// Works like method_register_item, except that the string given is not checked: it serves as the
// host's id for comparing and logging, while the sender is what gets watched.
int method_register_host(sd_bus_message* m, void*, sd_bus_error* error) {
    const char* service = nullptr;
    int r = sd_bus_message_read(m, "s", &service);
    if (r < 0) return r;
    const char* sender = sd_bus_message_get_sender(m);
    if (!sender) return sd_bus_error_set(error, error_invalid_args, "The call has no sender");
    for (const entry& e : watcher_state.hosts)
        if (e.id == service) return sd_bus_reply_method_return(m, "");
    watcher_state.hosts.push_back({.id = service});
    // The host lives as long as its connection, whatever name it gave.
    r = track_name(watcher_state.hosts.back(), sender, on_host_gone);
    if (r < 0) {
        watcher_state.hosts.pop_back();
        return r;
    }
    shelld_log("info", "tray host: %s", service);
    emit_both("StatusNotifierHostRegistered", "", nullptr);
    // Just the step from no host to one changes the property; further hosts send the signal above
    // alone.
    if (watcher_state.hosts.size() == 1) changed_both("IsStatusNotifierHostRegistered");
    return sd_bus_reply_method_return(m, "");
}

int get_items(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    int r = sd_bus_message_open_container(reply, 'a', "s");
    // The first failed append ends the loop and its error is returned. With no items the reply is
    // still a valid empty array, as the container is opened and closed either way.
    for (auto it = watcher_state.items.begin(); r >= 0 && it != watcher_state.items.end(); ++it)
        r = sd_bus_message_append(reply, "s", it->id.c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int get_host_registered(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // sd-bus reads a "b" argument as an int, hence the cast.
    return sd_bus_message_append(reply, "b", static_cast<int>(!watcher_state.hosts.empty()));
}

int get_protocol_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", 0);
}

// One table serves both interfaces. The two properties passed to changed_both need their
// EMITS_CHANGE flag, without which sd-bus refuses to announce them.
const sd_bus_vtable watcher_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("RegisterStatusNotifierItem", SD_BUS_ARGS("s", service), SD_BUS_NO_RESULT,
                            method_register_item, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("RegisterStatusNotifierHost", SD_BUS_ARGS("s", service), SD_BUS_NO_RESULT,
                            method_register_host, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("RegisteredStatusNotifierItems", "as", get_items, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("IsStatusNotifierHostRegistered", "b", get_host_registered, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("ProtocolVersion", "i", get_protocol_version, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL_WITH_ARGS("StatusNotifierItemRegistered", SD_BUS_ARGS("s", service), 0),
    SD_BUS_SIGNAL_WITH_ARGS("StatusNotifierItemUnregistered", SD_BUS_ARGS("s", service), 0),
    SD_BUS_SIGNAL("StatusNotifierHostRegistered", "", 0),
    SD_BUS_SIGNAL("StatusNotifierHostUnregistered", "", 0),
    SD_BUS_VTABLE_END,
};

// Runs when the bus says this connection now owns the kde name. The flag is set before the request
// and whatever its result, so a repeated signal doesn't ask again.
int on_kde_acquired(sd_bus_message*, void*, sd_bus_error*) {
    if (watcher_state.alias) return 0;
    watcher_state.alias = true;
    shelld_request_name(watcher_state.s, fdo_name);
    return 0;
}

int on_kde_lost(sd_bus_message*, void*, sd_bus_error*) {
    if (!watcher_state.alias) return 0;
    // Cleared so that getting the kde name back asks for the freedesktop name again.
    watcher_state.alias = false;
    // Sent without waiting and without a reply handler, so the bus loop isn't held up inside this
    // handler.
    sd_bus_call_method_async(watcher_state.s->bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", "ReleaseName", nullptr, nullptr, "s", fdo_name);
    shelld_log("info", "gave up %s with %s", fdo_name, kde_name);
    return 0;
}

// Subscribes to one of the bus daemon's own signals. The arg0 condition keeps out the signals
// about other names, the freedesktop one included, so the handlers needn't read the message.
int follow_kde_name(const char* member, sd_bus_message_handler_t handler, slot_ptr& slot) {
    char match[256];
    std::snprintf(match, sizeof match,
                  "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                  "interface='org.freedesktop.DBus',member='%s',arg0='%s'",
                  member, kde_name);
    sd_bus_slot* s = nullptr;
    int r = sd_bus_add_match_async(watcher_state.s->bus, &s, match, handler, nullptr, nullptr);
    // The slot keeps the match alive; after a failure s is still null and the slot is left empty.
    slot.reset(s);
    return r;
}

}  // namespace

// The order matters: the objects are served and the matches added before the kde name is
// requested, so a client that sees the name finds the object, and the NameAcquired signal that
// leads to the alias isn't missed. A failure returns at once and leaves what was set up for
// watcher_finish to clear.
int watcher_init(shelld* s) {
    watcher_state.s = s;
    for (std::size_t i = 0; i < 2; ++i) {
        int r = shelld_serve(s, watcher_state.vtable_slots[i], watcher_path, interfaces[i], watcher_vtable);
        if (r < 0) return r;
    }
    int r = follow_kde_name("NameAcquired", on_kde_acquired, watcher_state.acquired_match);
    if (r >= 0) r = follow_kde_name("NameLost", on_kde_lost, watcher_state.lost_match);
    if (r < 0) {
        shelld_log("error", "couldn't follow %s: %s", kde_name, std::strerror(-r));
        return r;
    }
    return shelld_request_name(s, kde_name);
}

// Clears the lists directly instead of through the gone handlers, so no unregistered signals are
// sent. The bus pointer goes last, after the trackers, matches and objects whose handlers use it.
void watcher_finish() {
    watcher_state.items.clear();
    watcher_state.hosts.clear();
    watcher_state.acquired_match.reset();
    watcher_state.lost_match.reset();
    for (auto& slot : watcher_state.vtable_slots) slot.reset();
    watcher_state.alias = false;
    watcher_state.s = nullptr;
}

}  // namespace tanvo_shelld
