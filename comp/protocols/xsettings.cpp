// The XSETTINGS manager: a window of its own on the window manager's X connection (so it
// lives exactly as long as Xwayland and keeps no X client of its own that would hold a lazy
// Xwayland up) owns the _XSETTINGS_S0 selection, says so with a MANAGER message on the root
// window, and keeps the settings in its _XSETTINGS_SETTINGS property.
//
// Another manager is never pushed aside: one that holds the selection when Xwayland is ready
// keeps it (its window is watched, and the selection is taken once it is gone), and one that
// takes the selection over, as a manager may, is left to it in the same way. Whenever the
// selection is free (its owner let it go, its window or its client went: XFixes says each),
// it is taken back. The manager's own window destroyed by another X client is made again and
// the selection taken back.
#include "comp/protocols/xsettings.hpp"

#include "apps/conf/conf.hpp"
#include "comp/server/server.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <sys/inotify.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace comp {

namespace {

// GTK's XSETTINGS names for the settings.ini keys the export writes, and whether each is a
// number.
struct Ini_Name {
    std::string_view key, name;
    bool number;
};
constexpr Ini_Name ini_names[] = {
    {"gtk-theme-name", "Net/ThemeName", false},
    {"gtk-icon-theme-name", "Net/IconThemeName", false},
    {"gtk-font-name", "Gtk/FontName", false},
    {"gtk-cursor-theme-name", "Gtk/CursorThemeName", false},
    {"gtk-cursor-theme-size", "Gtk/CursorThemeSize", true},
    {"gtk-xft-antialias", "Xft/Antialias", true},
    {"gtk-xft-hinting", "Xft/Hinting", true},
    {"gtk-xft-hintstyle", "Xft/HintStyle", false},
    {"gtk-xft-rgba", "Xft/RGBA", false},
    {"gtk-decoration-layout", "Gtk/DecorationLayout", false},
    {"gtk-recent-files-enabled", "Gtk/RecentFilesEnabled", true},
};

std::optional<std::int32_t> ini_number(std::string_view v) {
    if (v == "true" || v == "TRUE") return 1;
    if (v == "false" || v == "FALSE") return 0;
    std::int32_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc{} || end != v.data() + v.size()) return std::nullopt;
    return n;
}

void put8(std::string& out, std::uint8_t v) {
    out.push_back(char(v));
}
void put16(std::string& out, std::uint16_t v) {
    out.append(reinterpret_cast<const char*>(&v), 2);
}
void put32(std::string& out, std::uint32_t v) {
    out.append(reinterpret_cast<const char*>(&v), 4);
}
void put_padded(std::string& out, std::string_view bytes) {
    out.append(bytes);
    out.append((4 - bytes.size() % 4) % 4, '\0');
}

}  // namespace

std::vector<Xsetting> xsettings_from_gtk_ini(std::string_view text) {
    std::vector<Xsetting> out;
    for (const files::Ini_Line& line : files::ini_parse(text)) {
        if (line.section != "Settings") continue;
        auto it = std::ranges::find(ini_names, line.key, &Ini_Name::key);
        if (it == std::end(ini_names)) continue;
        Xsetting x{.name = std::string(it->name), .value = std::string(line.value)};
        if (it->number) {
            auto n = ini_number(line.value);
            if (!n) continue;
            x.value = *n;
        }
        // A key given twice: the last one holds, as GTK reads the file.
        auto same = std::ranges::find(out, x.name, &Xsetting::name);
        if (same != out.end())
            same->value = std::move(x.value);
        else
            out.push_back(std::move(x));
    }
    return out;
}

bool xsettings_update(Xsettings& x, std::vector<Xsetting> now) {
    const std::uint32_t next = x.serial + 1;
    bool changed = now.size() != x.list.size();
    for (Xsetting& n : now) {
        auto old = std::ranges::find(x.list, n.name, &Xsetting::name);
        if (old != x.list.end() && old->value == n.value) {
            n.serial = old->serial;
        } else {
            n.serial = next;
            changed = true;
        }
    }
    if (!changed) return false;
    x.serial = next;
    x.list = std::move(now);
    return true;
}

std::string xsettings_property(const Xsettings& x) {
    std::string out;
    put8(out, std::endian::native == std::endian::little ? 0 : 1);  // LSBFirst, MSBFirst
    out.append(3, '\0');
    put32(out, x.serial);
    put32(out, std::uint32_t(x.list.size()));
    for (const Xsetting& s : x.list) {
        const std::string* text = std::get_if<std::string>(&s.value);
        put8(out, text ? 1 : 0);  // String, Integer
        put8(out, 0);
        put16(out, std::uint16_t(std::min<std::size_t>(s.name.size(), 0xffff)));
        put_padded(out, std::string_view(s.name).substr(0, 0xffff));
        put32(out, s.serial);
        if (text) {
            put32(out, std::uint32_t(text->size()));
            put_padded(out, *text);
        } else {
            put32(out, std::uint32_t(std::get<std::int32_t>(s.value)));
        }
    }
    return out;
}

namespace {

enum class Holding : std::uint8_t { Nothing, Asking_Time, Selection, Other_Manager };

struct Manager {
    Xsettings settings;
    std::string ini_path;
    int inotify = -1;
    wl_event_source *watch = nullptr, *start = nullptr;
    // What belongs to the running Xwayland; reset when it is ready again.
    tanvo_server* server = nullptr;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0, window = 0, other = 0;
    xcb_atom_t selection = 0, property = 0, manager = 0;
    std::uint8_t xfixes_event = 0;  // XFixes' first event code; 0 without XFixes
    Holding holding = Holding::Nothing;
};
Manager g_xs;

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The connection while Xwayland is the one it was made for; null once it has gone.
xcb_connection_t* live_conn() {
    Manager& m = g_xs;
    if (!m.server || !m.server->xwayland) return nullptr;
    xcb_connection_t* c = wlr_xwayland_get_xwm_connection(m.server->xwayland);
    return c && c == m.conn ? c : nullptr;
}

void write_property(xcb_connection_t* c) {
    Manager& m = g_xs;
    std::string bytes = xsettings_property(m.settings);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m.window, m.property, m.property, 8, std::uint32_t(bytes.size()),
                        bytes.data());
}

void take_selection(xcb_connection_t* c);

// Sends what was asked outside the window manager's own handling of events. Waiting for a
// reply there may have read events off the connection that the window manager then hears of
// only once the connection has more to read: one more reply gives it that.
void flush_outside_events(xcb_connection_t* c) {
    xcb_discard_reply(c, xcb_get_input_focus(c).sequence);
    xcb_flush(c);
}

xcb_window_t selection_owner(xcb_connection_t* c) {
    auto* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, g_xs.selection), nullptr);
    xcb_window_t owner = r ? r->owner : xcb_window_t(XCB_NONE);
    std::free(r);
    return owner;
}

// Waits for the manager that holds the selection to go; false when none holds it.
bool watch_owner(xcb_connection_t* c) {
    Manager& m = g_xs;
    for (xcb_window_t owner = selection_owner(c); owner != XCB_NONE;) {
        // The window manager may listen on that window already: its mask is kept.
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, owner), nullptr);
        if (a) {
            const std::uint32_t mask = a->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            std::free(a);
            xcb_change_window_attributes(c, owner, XCB_CW_EVENT_MASK, &mask);
        }
        // It may have gone between the questions: asked again once the mask is set.
        xcb_window_t now = selection_owner(c);
        if (a && now == owner) {
            m.other = owner;
            m.holding = Holding::Other_Manager;
            return true;
        }
        owner = now;
    }
    return false;
}

void stand_aside(xcb_connection_t* c, const char* why) {
    Manager& m = g_xs;
    if (m.window) xcb_destroy_window(c, m.window);
    m.window = 0;
    if (watch_owner(c)) {
        wlr_log(WLR_ERROR, "tanvo-comp: another XSETTINGS manager %s _XSETTINGS_S0; X programs follow it until it ends",
                why);
    } else {
        take_selection(c);
    }
    xcb_flush(c);
}

// A window of the manager's own, its property written: the property's change brings the
// server's time, which the selection is then taken with (the selection rules want a real one).
void take_selection(xcb_connection_t* c) {
    Manager& m = g_xs;
    m.other = 0;
    m.window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c, 0, m.window, m.root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    write_property(c);
    m.holding = Holding::Asking_Time;
}

void got_time(xcb_connection_t* c, xcb_timestamp_t time) {
    Manager& m = g_xs;
    xcb_set_selection_owner(c, m.window, m.selection, time);
    if (selection_owner(c) != m.window) {
        stand_aside(c, "took");
        return;
    }
    m.holding = Holding::Selection;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = m.root;
    ev.type = m.manager;
    ev.data.data32[0] = time;
    ev.data.data32[1] = m.selection;
    ev.data.data32[2] = m.window;
    xcb_send_event(c, 0, m.root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

// The other manager is gone or let the selection go: it is taken unless another holds it by
// now (the event may be older than a new owner), who is then watched in the same way.
void take_when_free(xcb_connection_t* c, const char* what) {
    if (!watch_owner(c)) {
        wlr_log(WLR_INFO, "tanvo-comp: %s; serving the desktop's settings", what);
        take_selection(c);
    }
    flush_outside_events(c);
}

// Events of the manager's own window, the selection and the other manager's window; the
// window manager sees every other event.
bool manager_event(xcb_generic_event_t* event) {
    Manager& m = g_xs;
    xcb_connection_t* c = m.ini_path.empty() ? nullptr : live_conn();
    if (!c) return false;
    const std::uint8_t type = event->response_type & 0x7f;
    if (m.xfixes_event && type == m.xfixes_event + XCB_XFIXES_SELECTION_NOTIFY) {
        auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (e->selection != m.selection) return false;
        // Taking it over is heard of as the selection's clear (while it holds it) or by the
        // other manager's window; only a free selection is news.
        if (m.holding == Holding::Other_Manager && e->owner == XCB_NONE)
            take_when_free(c, "the other XSETTINGS manager let _XSETTINGS_S0 go");
        else if (m.holding == Holding::Other_Manager)
            m.other = e->owner;
        return true;
    }
    switch (type) {
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            return m.window && e->window == m.window;  // not a window to manage
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (!m.window || e->window != m.window) return false;
            if (m.holding == Holding::Asking_Time) got_time(c, e->time);
            return true;
        }
        case XCB_SELECTION_CLEAR: {
            auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(event);
            if (!m.window || e->owner != m.window || e->selection != m.selection) return false;
            stand_aside(c, "took over");
            return true;
        }
        case XCB_SELECTION_REQUEST: {
            // Nothing is converted: the settings are read from the property.
            auto* e = reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (!m.window || e->owner != m.window) return false;
            xcb_selection_notify_event_t n{};
            n.response_type = XCB_SELECTION_NOTIFY;
            n.time = e->time;
            n.requestor = e->requestor;
            n.selection = e->selection;
            n.target = e->target;
            n.property = XCB_NONE;
            xcb_send_event(c, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
            return true;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (m.holding == Holding::Other_Manager && e->event == m.other && e->window == m.other) {
                take_when_free(c, "the other XSETTINGS manager ended");
                return true;
            }
            if (!m.window || e->window != m.window || e->event != m.root) return false;
            // Another X client destroyed the manager's own window (the selection went with
            // it): it is taken back as from a manager that ended.
            wlr_log(WLR_ERROR, "tanvo-comp: an X client destroyed the XSETTINGS window; taking _XSETTINGS_S0 back");
            m.window = 0;
            take_selection(c);
            flush_outside_events(c);
            return true;
        }
        default:
            return false;
    }
}

bool reread() {
    Manager& m = g_xs;
    std::string text = files::read_small_file(m.ini_path, conf::settings_file_max);
    return xsettings_update(m.settings, xsettings_from_gtk_ini(text));
}

void watch_folders() {
    Manager& m = g_xs;
    const std::string config = xdg::config_home();
    if (m.inotify < 0 || config.empty()) return;
    inotify_add_watch(m.inotify, config.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    inotify_add_watch(m.inotify, (config + "/gtk-3.0").c_str(),
                      IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR);
}

int ini_changed(int fd, std::uint32_t, void*) {
    alignas(inotify_event) char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
    watch_folders();  // the GTK folder may just have been made
    if (!reread()) return 0;
    if (xcb_connection_t* c = live_conn(); c && g_xs.window) {
        write_property(c);
        flush_outside_events(c);
    }
    return 0;
}

}  // namespace

bool xsettings_event(wlr_xwayland*, xcb_generic_event_t* event) {
    return manager_event(event);
}

void xsettings_init(tanvo_server* s) {
    Manager& m = g_xs;
    m.server = s;
    const std::string config = xdg::config_home();
    if (!s->xwayland || config.empty()) return;
    m.ini_path = config + "/gtk-3.0/settings.ini";
    m.inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m.inotify < 0) return;
    watch_folders();
    m.watch = wl_event_loop_add_fd(s->loop, m.inotify, WL_EVENT_READABLE, ini_changed, nullptr);
}

namespace {

// Runs once the window manager's own start (its cursor, its seat) has sent what it had, so
// that nothing else reads the manager's first events off the connection before they are heard.
void start_manager(void*) {
    Manager& m = g_xs;
    m.start = nullptr;
    m.conn = m.server && m.server->xwayland ? wlr_xwayland_get_xwm_connection(m.server->xwayland) : nullptr;
    if (!m.conn) return;
    xcb_connection_t* c = m.conn;
    m.root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    m.selection = intern(c, "_XSETTINGS_S0");
    m.property = intern(c, "_XSETTINGS_SETTINGS");
    m.manager = intern(c, "MANAGER");
    // The window manager asked for XFixes on this connection already.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    m.xfixes_event = xfixes && xfixes->present ? xfixes->first_event : 0;
    if (m.xfixes_event)
        xcb_xfixes_select_selection_input(c, m.root, m.selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    reread();
    if (watch_owner(c))
        wlr_log(WLR_ERROR,
                "tanvo-comp: another XSETTINGS manager holds _XSETTINGS_S0; X programs follow it until it ends");
    else
        take_selection(c);
    flush_outside_events(c);
}

}  // namespace

void xsettings_ready(tanvo_server* s) {
    Manager& m = g_xs;
    if (m.ini_path.empty()) return;
    m.conn = nullptr;
    m.window = m.other = 0;
    m.xfixes_event = 0;
    m.holding = Holding::Nothing;
    if (!m.start) m.start = wl_event_loop_add_idle(s->loop, start_manager, nullptr);
}

void xsettings_finish(tanvo_server*) {
    Manager& m = g_xs;
    if (m.watch) wl_event_source_remove(m.watch);
    if (m.start) wl_event_source_remove(m.start);
    if (m.inotify >= 0) ::close(m.inotify);
    m = Manager{};
}

}  // namespace comp
