/*
 * Runs the tray thread: it connects to the session bus, registers as a status-notifier host and
 * keeps one Pump_Item per registered item. tray_work repeats connect, serve and sleep until its
 * job is stopped; pump_serve waits on both the bus and the request link, so bus callbacks and the
 * loop's requests share Tray_Pump on one thread. Registration leads through on_host_registered and
 * on_items_listed to pump_add, which starts a property fetch. Results go back to the loop through
 * pump_post_msg. Registration signals count only when they come from the current owner of the
 * watcher's name.
 */
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "apps/tanvo_shell/tray/tray.hpp"

namespace tanvo_shell {

namespace {

constexpr std::string_view bus_name = "org.freedesktop.DBus", bus_path = "/org/freedesktop/DBus";
constexpr std::string_view watcher_path = "/StatusNotifierWatcher";

Tray_Pump& pump_of(void* user) {
    return *static_cast<Tray_Pump*>(user);
}

// The context of one asynchronous call, freed by its callback (or at once when the call
// could not be sent).
struct Call_Ctx {
    Tray_Pump* pump = nullptr;
    // An id instead of a pointer, because the item may be unregistered before the reply arrives;
    // pump_find then returns null. Ids start at 1, so 0 stands for a call about no item.
    std::int64_t item = 0;
};

bool send_async(Tray_Pump& p, dbus::Message& m, dbus::Reply_Proc proc, std::int64_t item = 0) {
    auto* ctx = new Call_Ctx{&p, item};
    if (dbus::call_async(*p.conn, m, proc, ctx)) return true;
    delete ctx;
    return false;
}

dbus::Message bus_call(std::string member, std::string arg) {
    return dbus::method_call(std::string(bus_name), std::string(bus_path), std::string(bus_name), std::move(member),
                             {dbus::Value(std::move(arg))});
}

// The watcher is held by its unique bus name, the form in which the bus fills in senders. While no
// owner is known the test fails, so an empty sender can't match an empty watcher.
bool from_watcher(const Tray_Pump& p, const dbus::Message& m) {
    return !p.watcher.empty() && m.sender == p.watcher;
}

void on_owner(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Call_Ctx> ctx(static_cast<Call_Ctx*>(user));
    // Until this answer is stored the owner stays empty, and on_item_signal ignores signals for
    // the item.
    Pump_Item* it = pump_find(*ctx->pump, ctx->item);
    if (!it || e != dbus::Error::None || !reply || reply->body.empty()) return;
    if (auto s = dbus::as_string(reply->body.front())) it->owner.assign(*s);
}

void on_watcher_owner(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Call_Ctx> ctx(static_cast<Call_Ctx*>(user));
    if (e != dbus::Error::None || !reply || reply->body.empty()) return;
    if (auto s = dbus::as_string(reply->body.front())) ctx->pump->watcher.assign(*s);
}

void on_items_listed(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Call_Ctx> ctx(static_cast<Call_Ctx*>(user));
    Tray_Pump& p = *ctx->pump;
    if (e != dbus::Error::None || !reply || reply->body.empty()) return;
    if (p.watcher.empty()) p.watcher = reply->sender;
    // The name may have changed hands since the question was sent; a list from the former owner is
    // dropped.
    if (reply->sender != p.watcher) return;
    if (auto keys = dbus::as_strings(reply->body.front()))
        for (std::string_view k : *keys) pump_add(p, k);
}

void on_host_registered(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Call_Ctx> ctx(static_cast<Call_Ctx*>(user));
    Tray_Pump& p = *ctx->pump;
    if (e != dbus::Error::None || !reply) return;
    // The answer comes from whoever owns the watcher's name now.
    p.watcher = reply->sender;
    // Items registered before this host are asked for only once p.watcher is set, since
    // on_items_listed compares the reply's sender with it. Later ones come by signal, and pump_add
    // ignores a key that turns up both ways.
    dbus::Message m = dbus::method_call(
        std::string(watcher_name), std::string(watcher_path), "org.freedesktop.DBus.Properties", "Get",
        {dbus::Value(std::string(watcher_name)), dbus::Value(std::string("RegisteredStatusNotifierItems"))});
    send_async(p, m, on_items_listed);
}

// Blocks for up to five seconds per rule. The result isn't looked at, but descriptors a reply
// might carry would leak unless closed here.
void add_match(dbus::Connection& c, std::string rule) {
    dbus::Message m = bus_call("AddMatch", std::move(rule));
    dbus::Call_Result r = dbus::call(c, m, 5000);
    dbus::close_fds(r.reply);
}

void drain_wake(int fd) {
    std::uint64_t n;
    [[maybe_unused]] ssize_t got = ::read(fd, &n, sizeof n);
}

// Between connections: about two seconds of dropped requests, less when the shell ends.
void pump_sleep(Tray_Pump& p) {
    // Eight rounds of 250 ms make the two seconds. A wake ends its round early, and the stop flag
    // is read before each round.
    for (int round = 0; round < 8; ++round) {
        if (veska::job_stopped(*p.job)) return;
        pollfd pf{p.link->fd, POLLIN, 0};
        if (::poll(&pf, 1, 250) > 0) drain_wake(p.link->fd);
        while (channel_take(*p.link)) {
        }
    }
}

void pump_serve(Tray_Pump& p) {
    while (p.conn->connected && !veska::job_stopped(*p.job)) {
        // Messages already taken off the socket no longer make poll report it, so the wait is
        // skipped while unrouted ones are at hand.
        if (!dbus::unrouted(*p.conn)) {
            pollfd pf[2] = {{p.conn->fd, POLLIN, 0}, {p.link->fd, POLLIN, 0}};
            // The timeout lets a stop be noticed within about a second when neither descriptor
            // becomes readable. An interrupted wait isn't an error: the round goes on to requests
            // and dispatch.
            int n = ::poll(pf, 2, 1000);
            if (n < 0 && errno != EINTR) break;
            // The wake is cleared before the channel is emptied. The other way round, a request
            // sent between the two steps could lose its wake and wait for the next timeout or bus
            // message.
            if (n > 0 && (pf[1].revents & POLLIN)) drain_wake(p.link->fd);
        }
        while (auto r = channel_take(*p.link)) pump_request(p, *r);
        if (dbus::dispatch(*p.conn).error != dbus::Error::None) break;
    }
}

}  // namespace

// A request the channel refuses is lost and not retried. A null link makes the call do nothing.
void tray_send(Tray_Link* link, const Tray_Request& r) {
    if (!link) return;
    if (!channel_send(*link, r)) std::fputs("tanvo-shell: the tray is behind; a request was dropped\n", stderr);
}

// Without a job or mailbox, messages collect in p.posted in the order they were made, so the pump
// can be driven outside a running job.
void pump_post_msg(Tray_Pump& p, Msg m) {
    if (p.job && p.job->mailbox)
        veska::job_post(*p.job, std::move(m));
    else
        p.posted.push_back(std::move(m));
}

Pump_Item* pump_find(Tray_Pump& p, std::int64_t id) {
    for (auto& it : p.items)
        if (it->id == id) return it.get();
    return nullptr;
}

// Splits at the first slash, which stays with the path: ":1.42/org/app/Item" gives ":1.42" and
// "/org/app/Item", while ":1.42" alone gets the default path.
Item_Address item_address(std::string_view key) {
    std::size_t slash = key.find('/');
    if (slash == std::string_view::npos || slash == 0) return {std::string(key), "/StatusNotifierItem"};
    return {std::string(key.substr(0, slash)), std::string(key.substr(slash))};
}

void pump_add(Tray_Pump& p, std::string_view key) {
    for (auto& it : p.items)
        if (it->key == key) return;
    auto item = std::make_unique<Pump_Item>();
    item->id = ++p.last_id;
    item->key = std::string(key);
    Item_Address a = item_address(key);
    item->service = std::move(a.service);
    item->path = std::move(a.path);
    // The vector holds unique_ptrs, so this reference stays valid after the move and when the
    // vector grows.
    Pump_Item& added = *item;
    p.items.push_back(std::move(item));
    // A name starting with a colon is already a unique name and so its own owner. For a well-known
    // name the bus is asked, as signals carry the unique name.
    if (added.service.starts_with(':')) {
        added.owner = added.service;
    } else if (p.conn) {
        dbus::Message m = bus_call("GetNameOwner", added.service);
        send_async(p, m, on_owner, added.id);
    }
    pump_fetch(p, added);
}

// Reports each item gone by its id, unlike the end of a connection in tray_work, where one
// Tray_Reset stands for all of them.
void pump_clear(Tray_Pump& p) {
    for (auto& it : p.items) pump_post_msg(p, Msg{Tray_Item_Gone{it->id}});
    p.items.clear();
    p.open_menu = 0;
}

void pump_register(Tray_Pump& p) {
    dbus::Message m = dbus::method_call(std::string(watcher_name), std::string(watcher_path), std::string(watcher_name),
                                        "RegisterStatusNotifierHost", {dbus::Value(p.host_name)});
    send_async(p, m, on_host_registered);
}

void on_item_registered(dbus::Connection&, const dbus::Message& m, void* user) {
    Tray_Pump& p = pump_of(user);
    if (!from_watcher(p, m) || m.body.empty()) return;
    if (auto key = dbus::as_string(m.body.front())) pump_add(p, *key);
}

void on_item_unregistered(dbus::Connection&, const dbus::Message& m, void* user) {
    Tray_Pump& p = pump_of(user);
    if (!from_watcher(p, m) || m.body.empty()) return;
    auto key = dbus::as_string(m.body.front());
    if (!key) return;
    // The key is compared as the watcher spelled it, not by service and path.
    auto it = std::ranges::find_if(p.items, [&](const auto& i) { return i->key == *key; });
    if (it == p.items.end()) return;
    // With open_menu at 0, on_layout drops a menu reply still on its way for this item.
    if ((*it)->id == p.open_menu) p.open_menu = 0;
    pump_post_msg(p, Msg{Tray_Item_Gone{(*it)->id}});
    p.items.erase(it);
}

void on_name_owner_changed(dbus::Connection&, const dbus::Message& m, void* user) {
    Tray_Pump& p = pump_of(user);
    if (m.sender != bus_name || m.body.size() < 3) return;
    auto name = dbus::as_string(m.body[0]);
    if (!name || *name != watcher_name) return;
    // The list belonged to the former watcher, so it is emptied before the new one is recorded.
    // The signal's arguments are the name, its old owner and its new owner; an empty new owner
    // means the name was released, and then no registration is sent.
    pump_clear(p);
    auto owner = dbus::as_string(m.body[2]);
    p.watcher = owner ? std::string(*owner) : std::string();
    if (!p.watcher.empty() && p.conn) pump_register(p);
}

void pump_request(Tray_Pump& p, const Tray_Request& r) {
    using K = Tray_Request_Kind;
    // The kind arrives as a plain byte, so it is bounded before the cast: Tint is 7, and 8 or more
    // is skipped.
    if (r.kind > std::uint8_t(K::Tint)) return;
    const K kind = K(r.kind);
    if (kind == K::Tint) {
        p.tint = r.tint;
        // Icons are drawn with the tint at posting time, so items at rest are posted again from
        // their stored properties. One with a fetch under way is left out: its reply posts it with
        // the new tint.
        for (auto& it : p.items)
            if (!it->fetching) pump_post(p, *it);
        return;
    }
    Pump_Item* item = pump_find(p, r.item);
    // Handled before the null check below, so open_menu is cleared even when the item has gone
    // meanwhile.
    if (kind == K::Menu_Close) {
        if (item && !item->menu.empty()) pump_menu_event(p, *item, 0, "closed");
        p.open_menu = 0;
        return;
    }
    if (!item || !p.conn) return;
    // Sends without waiting for an answer, so an item that hangs can't hold up the tray thread.
    auto call = [&](const char* member, std::vector<dbus::Value> args) {
        dbus::Message m =
            dbus::method_call(item->service, item->path, std::string(item->iface()), member, std::move(args));
        m.flags |= dbus::No_Reply_Expected;
        (void)dbus::send(*p.conn, m);
    };
    switch (kind) {
        case K::Activate:
            // The two numbers are the screen position of the click; zeros are sent because
            // Tray_Request carries none.
            return call("Activate", {dbus::Value(std::int32_t(0)), dbus::Value(std::int32_t(0))});
        case K::Secondary_Activate:
            return call("SecondaryActivate", {dbus::Value(std::int32_t(0)), dbus::Value(std::int32_t(0))});
        case K::Context_Menu:
            return call("ContextMenu", {dbus::Value(std::int32_t(0)), dbus::Value(std::int32_t(0))});
        case K::Scroll:
            return call("Scroll",
                        {dbus::Value(r.delta), dbus::Value(std::string(r.horizontal ? "horizontal" : "vertical"))});
        case K::Menu_Open:
            if (item->menu.empty()) return;
            // Set before the fetch, because on_layout accepts replies only for the item named
            // here.
            p.open_menu = item->id;
            pump_menu_fetch(p, *item, 0, true, true, 0);
            pump_menu_event(p, *item, 0, "opened");
            return;
        case K::Menu_Pick:
            if (!item->menu.empty()) pump_menu_event(p, *item, r.entry, "clicked");
            return;
        default:
            return;
    }
}

void pump_connect(Tray_Pump& p) {
    // Match rules and handlers are in place before pump_register is sent, so registrations
    // announced from then on aren't missed.
    dbus::Connection& c = *p.conn;
    add_match(c, "type='signal',interface='org.kde.StatusNotifierWatcher'");
    add_match(c,
              "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.kde."
              "StatusNotifierWatcher'");
    add_match(c, "type='signal',interface='org.kde.StatusNotifierItem'");
    add_match(c, "type='signal',interface='org.freedesktop.StatusNotifierItem'");
    add_match(c, "type='signal',interface='com.canonical.dbusmenu',member='LayoutUpdated'");
    dbus::on_signal(c, watcher_name, "StatusNotifierItemRegistered", on_item_registered, &p);
    dbus::on_signal(c, watcher_name, "StatusNotifierItemUnregistered", on_item_unregistered, &p);
    dbus::on_signal(c, bus_name, "NameOwnerChanged", on_name_owner_changed, &p);
    dbus::on_signal(c, kde_item, "", on_item_signal, &p);
    dbus::on_signal(c, fdo_item, "", on_item_signal, &p);
    dbus::on_signal(c, dbusmenu, "LayoutUpdated", on_layout_updated, &p);
    // Who owns the watcher's name now: its signals count only from there.
    dbus::Message owner = bus_call("GetNameOwner", std::string(watcher_name));
    send_async(p, owner, on_watcher_owner);
    pump_register(p);
}

// The job data holds a shared_ptr, not a bare pointer; tray_work must take it out under exactly
// this type.
veska::Job_Data tray_job_data(const std::shared_ptr<Tray_Link>& link) {
    return veska::job_data(link);
}

void tray_work(veska::Job& job) {
    std::unique_ptr<std::shared_ptr<Tray_Link>> hold = veska::job_take<std::shared_ptr<Tray_Link>>(job);
    if (!hold || !*hold) return;
    // The pump keeps only a raw pointer to the link; `hold` keeps it alive until the function
    // returns. The pump outlives single connections, so last_id goes on counting and an old id
    // never names a new item.
    Tray_Pump p{.job = &job, .link = hold->get()};
    p.host_name = "org.kde.StatusNotifierHost-" + std::to_string(::getpid()) + "-1";
    veska::icon_themes_init(p.themes);
    veska::icon_themes_use(p.themes, veska::icon_theme_default());
    p.themes_ready = true;
    while (!veska::job_stopped(job)) {
        if (auto c = dbus::connect_session(5000)) {
            p.conn = c->get();
            pump_connect(p);
            pump_serve(p);
            // The items and open_menu are cleared before disconnect runs the pending callbacks:
            // on_props then finds no item and on_layout no open menu, so neither posts anything
            // after the reset.
            p.items.clear();
            p.open_menu = 0;
            p.watcher.clear();
            pump_post_msg(p, Msg{Tray_Reset{}});
            // Pending calls end here with their callbacks, which free their contexts.
            dbus::disconnect(*c);
            p.conn = nullptr;
            if (veska::job_stopped(job)) break;
        }
        // Reached after a failed connect as well as a lost connection, so a missing bus isn't
        // retried in a tight loop.
        pump_sleep(p);
    }
    p.items.clear();
    veska::icon_themes_destroy(p.themes);
}

}  // namespace tanvo_shell
