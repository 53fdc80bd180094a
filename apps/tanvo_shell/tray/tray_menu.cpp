/*
 * Reads item menus over the dbusmenu interface, one level at a time, and reports clicks, openings
 * and closings to the application. pump_menu_fetch sends the layout question, on_layout parses the
 * reply with read_menu_level and posts the level to the loop. When a menu opens, on_layout also
 * asks for the submenus it finds; later changes come in through on_layout_updated, which fetches
 * just the level named. Tray_Pump::open_menu ties these together: replies and signals for another
 * item's menu are ignored.
 */
#include <cstdio>

#include "apps/tanvo_shell/tray/tray.hpp"

namespace tanvo_shell {

namespace {

struct Menu_Fetch {
    Tray_Pump* pump = nullptr;
    std::int64_t item = 0;
    std::int32_t parent = 0;
    // Levels below the root, counted only while a menu opens; it ends the prefetch in on_layout.
    int depth = 0;
    bool opening = false;
};

dbus::Message menu_call(const Pump_Item& item, std::string member, std::vector<dbus::Value> args) {
    return dbus::method_call(item.service, item.menu, std::string(dbusmenu), std::move(member), std::move(args));
}

// A value of another type counts as 0, which dbusmenu uses for the root entry.
std::int32_t i32_of(const dbus::Value& v) {
    auto* x = dbus::as<std::int32_t>(v);
    return x ? *x : 0;
}

void on_layout(dbus::Connection&, const dbus::Message* reply, dbus::Error e, void* user) {
    std::unique_ptr<Menu_Fetch> ctx(static_cast<Menu_Fetch*>(user));
    Tray_Pump& p = *ctx->pump;
    // A reply for a menu that closed or changed meanwhile is dropped.
    if (p.open_menu != ctx->item) return;
    Pump_Item* item = pump_find(p, ctx->item);
    std::vector<Tray_Menu_Entry> entries;
    // The reply holds a revision number and then the layout, hence body[1].
    bool ok =
        item && e == dbus::Error::None && reply && reply->body.size() >= 2 && read_menu_level(reply->body[1], entries);
    if (!ok) {
        // Only a failed root level ends the opening, since there is nothing to show. A submenu or
        // an update that fails leaves what the loop already has.
        if (ctx->opening && ctx->parent == 0) {
            std::fprintf(stderr, "tanvo-shell: a tray menu couldn't be read (%s)\n",
                         std::string(dbus::name(e)).c_str());
            p.open_menu = 0;
            pump_post_msg(p, Msg{Tray_Menu_Failed{ctx->item}});
        }
        return;
    }
    // Submenus are fetched ahead down to depth 2: the root reply (0) asks for its submenus at 1,
    // their replies ask at 2, and those ask no further. This runs before the entries are moved
    // into the message.
    if (ctx->opening && ctx->depth <= 1)
        for (const Tray_Menu_Entry& en : entries)
            if (en.submenu) pump_menu_fetch(p, *item, en.id, true, true, ctx->depth + 1);
    pump_post_msg(p, Msg{Tray_Menu_Loaded{ctx->item, ctx->parent, std::move(entries)}});
}

}  // namespace

// Each node is a struct of id, properties and children. `out` is emptied first, so it is empty on
// failure; a malformed child is skipped without failing the level.
bool read_menu_level(const dbus::Value& layout, std::vector<Tray_Menu_Entry>& out) {
    out.clear();
    const dbus::Struct* root = dbus::as_struct(layout);
    if (!root || root->fields.size() <= 2) return false;
    auto* children = dbus::as<dbus::Array>(root->fields[2]);
    if (!children) return false;
    for (const dbus::Value& child : children->items) {
        const dbus::Struct* s = dbus::as_struct(child);
        if (!s || s->fields.size() <= 2) continue;
        Tray_Menu_Entry en{.id = i32_of(s->fields[0])};
        // Absent properties keep their defaults: visible, enabled, no toggle. The dictionary has
        // no fixed order, so visibility is acted on only after the whole loop.
        bool visible = true;
        std::string label;
        if (auto* props = dbus::as<dbus::Dict>(s->fields[1]))
            for (const dbus::Dict_Entry& pe : props->entries) {
                auto key = dbus::as_string(pe.key);
                if (!key) continue;
                const dbus::Value& v = dbus::unwrap(pe.value);
                auto text = dbus::as_string(v);
                auto* flag = dbus::as<bool>(v);
                if (*key == "label") {
                    label = text ? std::string(*text) : std::string();
                } else if (*key == "enabled") {
                    if (flag) en.enabled = *flag;
                } else if (*key == "visible") {
                    if (flag) visible = *flag;
                } else if (*key == "icon-name") {
                    en.icon = text ? std::string(*text) : std::string();
                } else if (*key == "type") {
                    if (text) en.separator = *text == "separator";
                } else if (*key == "children-display") {
                    if (text && *text == "submenu") en.submenu = true;
                } else if (*key == "toggle-type") {
                    if (text && *text == "radio") en.toggle = Tray_Toggle::Radio;
                    if (text && *text == "checkmark") en.toggle = Tray_Toggle::Check;
                } else if (*key == "toggle-state") {
                    // Only 1 means checked; 0 and any other state read as unchecked.
                    if (auto* st = dbus::as<std::int32_t>(v)) en.checked = *st == 1;
                }
            }
        if (auto* kids = dbus::as<dbus::Array>(s->fields[2]); kids && !kids->items.empty()) en.submenu = true;
        if (!visible) continue;
        en.label = menu_label(label);
        out.push_back(std::move(en));
    }
    return true;
}

void pump_menu_fetch(Tray_Pump& p, const Pump_Item& item, std::int32_t parent, bool about_to_show, bool opening,
                     int depth) {
    if (!p.conn) return;
    // Goes out before GetLayout so that the application can fill the menu first; the bus delivers
    // messages from one sender to one receiver in order.
    if (about_to_show) {
        dbus::Message m = menu_call(item, "AboutToShow", {dbus::Value(parent)});
        m.flags |= dbus::No_Reply_Expected;
        (void)dbus::send(*p.conn, m);
    }
    // The 1 limits the answer to direct children, and the empty list of property names asks for
    // all properties.
    dbus::Message m = menu_call(
        item, "GetLayout", {dbus::Value(parent), dbus::Value(std::int32_t(1)), dbus::Array{.sig = "s", .items = {}}});
    auto* ctx = new Menu_Fetch{&p, item.id, parent, depth, opening};
    if (!dbus::call_async(*p.conn, m, on_layout, ctx)) delete ctx;
}

// Entry 0, the root, goes with "opened" and "closed"; a click names the picked entry. The data is
// an empty string and the timestamp 0.
void pump_menu_event(Tray_Pump& p, const Pump_Item& item, std::int32_t entry, std::string_view event) {
    if (!p.conn) return;
    dbus::Message m = menu_call(item, "Event",
                                {dbus::Value(entry), dbus::Value(std::string(event)),
                                 dbus::variant(dbus::Value(std::string())), dbus::Value(std::uint32_t(0))});
    m.flags |= dbus::No_Reply_Expected;
    (void)dbus::send(*p.conn, m);
}

void on_layout_updated(dbus::Connection&, const dbus::Message& m, void* user) {
    Tray_Pump& p = *static_cast<Tray_Pump*>(user);
    if (!p.open_menu || m.body.size() < 2) return;
    Pump_Item* item = pump_find(p, p.open_menu);
    if (!item || item->owner.empty() || m.sender != item->owner || m.path != item->menu) return;
    // The second argument is the parent whose children changed. AboutToShow is left out, since it
    // can itself make an application send this signal again.
    pump_menu_fetch(p, *item, i32_of(m.body[1]), false, false, 0);
}

}  // namespace tanvo_shell
