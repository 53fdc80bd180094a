/*
 * Builds the shelf's items from the settings, the program database and the compositor's window
 * list, and decides whether a window covers the shelf's place. Questions to the compositor go
 * through ask, and their JSON replies become windows, visible workspaces and the output's
 * position. refresh_overlap reads what refresh_ws_cache stored, so the cache has to be filled
 * first. The items point into d.apps by index, so that list and the items are replaced together in
 * rebuild_items.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/icons.hpp"
#include "apps/json/json.hpp"
#include "apps/morrin_dock/shelf/shelf.hpp"
#include "comp/ipc/ipc.hpp"

namespace morrin_dock {

namespace {

bool exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// No link, no reply and an empty reply all come back as nullopt. A longer reply is cut to cap - 1
// bytes, which is the length by which fetch_windows recognises a full one.
std::optional<std::string> ask(Dock& d, std::uint32_t type, std::size_t cap) {
    if (!d.links.request) return std::nullopt;
    auto reply = d.links.request(type, {});
    if (!reply || reply->empty()) return std::nullopt;
    if (reply->size() > cap - 1) reply->resize(cap - 1);
    return reply;
}

// The pointer is into the list d.apps holds and must not be kept past a change of that list.
const appdb::App* app_of(const Dock& d, const Dock_Item& it) {
    if (!it.has_app || !d.apps || it.app < 0 || std::size_t(it.app) >= d.apps->apps.size()) return nullptr;
    return &d.apps->apps[std::size_t(it.app)];
}

// Name, icon and database entry of an app id.
void fill_app(const Dock& d, Dock_Item& it, std::string_view id) {
    auto at = d.apps ? appdb::app_for_id(*d.apps, id) : std::nullopt;
    it.has_app = at.has_value();
    // 0 is a valid index as well as the fallback, so has_app must be asked before app is used.
    it.app = at.value_or(0);
    const appdb::App* app = app_of(d, it);
    it.name = app ? app->name : std::string(id);
    // The entry's own icon is preferred; otherwise one is looked up by id at the largest size the
    // dock will draw.
    it.icon = app && !app->icon_path.empty() ? app->icon_path
                                             : appdb::resolve_icon(appdb::icon_places(), id, drawn_icon_px(d));
}

}  // namespace

bool running_only(const Dock_Item& it) {
    return !it.pinned && !it.launcher && !it.overview;
}

// Text nested deeper than 64 levels is turned away before it is parsed. Anything but an array
// gives an empty list, entries that are not objects are skipped, and a window without a rect keeps
// the default position and size.
std::vector<Window> parse_windows(std::string_view text) {
    std::vector<Window> out;
    if (!json::nesting_within(text, 64)) return out;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_arr(root)) return out;
    std::size_t i = 0, n = 0;
    yyjson_val* w = nullptr;
    yyjson_arr_foreach(root, i, n, w) {
        if (!yyjson_is_obj(w)) continue;
        Window win;
        win.id = json::integer(w, "id");
        win.skip = json::boolean(w, "skip");
        win.app_id = json::str(w, "app_id");
        win.title = json::str(w, "title");
        win.focused = json::boolean(w, "focused");
        win.fullscreen = json::boolean(w, "fullscreen");
        win.minimized = json::boolean(w, "minimized");
        win.urgent = json::boolean(w, "urgent");
        win.output = json::str(w, "output");
        win.ws = json::integer(w, "ws");
        yyjson_val* rect = yyjson_obj_get(w, "rect");
        if (yyjson_is_obj(rect)) {
            win.x = json::integer(rect, "x");
            win.y = json::integer(rect, "y");
            win.width = json::integer(rect, "width");
            win.height = json::integer(rect, "height");
        }
        out.push_back(std::move(win));
    }
    return out;
}

std::vector<Window> fetch_windows(Dock& d) {
    auto reply = ask(d, comp::ZVO_MSG_GET_WINDOWS, window_list_cap);
    if (!reply) return {};
    // The flag limits the warning to one per Dock, since the list is fetched again and again.
    if (reply->size() >= window_list_cap - 1 && !d.warned_trunc) {
        d.warned_trunc = true;
        std::fprintf(stderr, "tanvo-dock: window list filled the IPC buffer — some windows may be missing from the shelf\n");
    }
    return parse_windows(*reply);
}

// Picks the picture by icon size: 38 takes 36, 48 takes 44 and 53 or more takes 64.
std::string branding_picture(const Dock& d, bool light) {
    const char* size = d.cfg.icon_px < 39 ? "36" : d.cfg.icon_px < 53 ? "44" : "64";
    return d.launcher_dir + "/branding-brisle-" + size + (light ? "-light" : "") + ".png";
}

// Icons are loaded for the largest size they reach, so that magnifying does not blur them: 48 at
// mag_max 1.5 needs 72. The result is at least 36.
int drawn_icon_px(const Dock& d) {
    const float cell = float(d.cfg.icon_px) * (d.cfg.magnify ? std::max(d.cfg.mag_max, 1.0f) : 1.0f);
    return std::max(int(std::ceil(cell)), 36);
}

// `given` saves a second request when the caller already has the windows; null means fetch them.
// Every index or reference into d.items from before the call is stale afterwards.
void rebuild_items(Dock& d, const std::vector<Window>* given) {
    d.items.clear();
    auto list = appdb::apps();
    // A stamp of 0 or a list that does not suit the icon size leads to a scan. The list must be
    // fetched again after it, because `list` still holds the earlier one.
    if (list->stamp == 0 || appdb::outdated(*list, drawn_icon_px(d))) {
        appdb::scan_apps(drawn_icon_px(d));
        list = appdb::apps();
    }
    d.apps = list;
    std::vector<Window> fetched;
    if (!given) {
        fetched = fetch_windows(d);
        given = &fetched;
    }
    const std::vector<Window>& windows = *given;

    std::string picture = branding_picture(d, false);
    // Without its picture file the launcher button is left out; leading_buttons therefore looks at
    // the items and not at a fixed count.
    if (exists(picture))
        d.items.push_back(Dock_Item{.id = std::string(launcher_id), .name = "Tanvo", .icon = picture, .launcher = true});
    if (d.cfg.overview_btn)
        d.items.push_back(Dock_Item{.id = std::string(overview_id), .name = "Overview", .overview = true});

    // Pins come before the windows so that a window joins its pin's item below. A pin with no
    // installed program is shown only if some window matches it, so there can be fewer pinned
    // items than cfg.pins entries.
    for (const std::string& pin : d.cfg.pins) {
        Dock_Item it{.id = pin, .pinned = true};
        fill_app(d, it, pin);
        if (!it.has_app) {
            bool seen = std::any_of(windows.begin(), windows.end(),
                                    [&](const Window& w) { return appdb::ids_match(w.app_id, pin); });
            if (!seen) continue;
        }
        d.items.push_back(std::move(it));
    }

    for (const Window& w : windows) {
        if (w.skip) continue;
        // An empty my_output filters nothing, so windows of all outputs are shown.
        if (!d.cfg.all_workspaces && !d.my_output.empty() && w.output != d.my_output) continue;
        // A window without an app id is grouped by its title instead.
        const std::string& key = w.app_id.empty() ? w.title : w.app_id;
        auto target = std::find_if(d.items.begin(), d.items.end(),
                                   [&](const Dock_Item& it) { return appdb::ids_match(it.id, key); });
        if (target == d.items.end()) {
            Dock_Item it{.id = key};
            fill_app(d, it, key);
            // Without an entry, the window's title names it, as on the panel's taskbar.
            it.name = appdb::window_app_name(*d.apps, w.app_id, w.title);
            d.items.push_back(std::move(it));
            // push_back may move the whole vector, so the iterator is taken anew.
            target = d.items.end() - 1;
        }
        target->running = true;
        // windows and titles run in parallel: the same index in both means the same window, so
        // they must grow together.
        target->windows.push_back(w.id);
        target->titles.push_back(w.title.empty() ? target->name : w.title);
        if (w.focused) {
            target->focused = true;
            target->focused_window = w.id;
        }
        if (w.urgent) target->urgent = true;
    }
}

// The cache and the origin are reset first. If the compositor does not answer, no workspace counts
// as visible and refresh_overlap finds no overlap, while output_w and output_h keep their earlier
// values.
void refresh_ws_cache(Dock& d) {
    d.vis_cache.clear();
    d.origin_x = d.origin_y = 0;
    if (auto reply = ask(d, comp::ZVO_MSG_GET_WORKSPACES, small_reply_cap); reply && json::nesting_within(*reply, 64)) {
        json::Doc doc(*reply);
        std::size_t i = 0, n = 0;
        yyjson_val* ws = nullptr;
        if (yyjson_is_arr(doc.root())) yyjson_arr_foreach(doc.root(), i, n, ws) {
                if (!yyjson_is_obj(ws) || !json::boolean(ws, "visible")) continue;
                if (!d.my_output.empty() && json::str(ws, "output") != d.my_output) continue;
                d.vis_cache.push_back(json::integer(ws, "num"));
            }
    }
    if (auto reply = ask(d, comp::ZVO_MSG_GET_OUTPUTS, small_reply_cap); reply && json::nesting_within(*reply, 64)) {
        json::Doc doc(*reply);
        std::size_t i = 0, n = 0;
        yyjson_val* out = nullptr;
        if (yyjson_is_arr(doc.root())) yyjson_arr_foreach(doc.root(), i, n, out) {
                if (!yyjson_is_obj(out) || !json::boolean(out, "active")) continue;
                if (!d.my_output.empty() && json::str(out, "name") != d.my_output) continue;
                yyjson_val* rect = yyjson_obj_get(out, "rect");
                if (yyjson_is_obj(rect)) {
                    d.origin_x = json::integer(rect, "x");
                    d.origin_y = json::integer(rect, "y");
                    d.output_w = json::integer(rect, "width");
                    d.output_h = json::integer(rect, "height");
                }
                // The first active output that matches is enough; with my_output empty that is
                // simply the first active one.
                break;
            }
    }
}

void refresh_overlap(Dock& d, bool force, const std::vector<Window>* given) {
    if (d.cfg.vis != Visibility::Intellihide) return;
    std::int64_t now = d.now();
    // Unforced calls less than 700 units of d.now() after the last check return at once and leave
    // d.overlap as it was.
    if (!force && now - d.overlap_check < 700) return;
    d.overlap_check = now;
    bool overlap = false;
    if (!d.items.empty()) {
        std::vector<Window> fetched;
        if (!given) {
            fetched = fetch_windows(d);
            given = &fetched;
        }
        // The area tested is the shelf's place at rest, not where reveal has moved it. Otherwise
        // hiding the shelf would end the overlap, bring it back and start over.
        const float L = shelf_len0(d), W = float(d.width), H = float(d.height), I = float(d.cfg.icon_px),
                    E = d.cfg.edge_inset;
        float ax0 = 0, ax1 = 0, ay0 = 0, ay1 = 0;
        switch (d.cfg.edge) {
            case Dock_Edge::Bottom:
                // I + 28 equals band_thick at the bottom, and I + 30 at the sides. With 48 px
                // icons, no inset and a height of 1080 the area runs from 1080 - 10 - 76 = 994
                // down to 1080, the gap at the edge included.
                ax0 = (W - L) / 2, ax1 = (W + L) / 2, ay0 = H - E - 10 - (I + 28), ay1 = H - E;
                break;
            case Dock_Edge::Left:
                ax0 = 0, ax1 = I + 40, ay0 = (H - L) / 2, ay1 = (H + L) / 2;
                break;
            case Dock_Edge::Right:
                ax0 = W - 10 - (I + 30), ax1 = W, ay0 = (H - L) / 2, ay1 = (H + L) / 2;
                break;
        }
        for (const Window& w : *given) {
            if (!d.my_output.empty() && w.output != d.my_output) continue;
            if (std::find(d.vis_cache.begin(), d.vis_cache.end(), w.ws) == d.vis_cache.end()) continue;
            if (w.minimized) continue;
            // A fullscreen window on a visible workspace counts without a look at its rectangle.
            if (w.fullscreen) {
                overlap = true;
                break;
            }
            // Window positions are global, the shelf's are relative to its output: x = 2000 on an
            // output starting at 1920 is 80 here. The comparisons are strict, so a window that
            // merely touches the area does not overlap it.
            const double x = double(w.x - d.origin_x), y = double(w.y - d.origin_y);
            if (x < ax1 && x + double(w.width) > ax0 && y < ay1 && y + double(w.height) > ay0) {
                overlap = true;
                break;
            }
        }
    }
    // A redraw is asked for only when the answer changes.
    if (overlap != d.overlap) d.dirty = true;
    d.overlap = overlap;
}

}  // namespace morrin_dock
