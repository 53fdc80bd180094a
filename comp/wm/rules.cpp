// Window rules applied to a mapping window, and remembered places: where a remembered
// window is recorded when it moves or closes, and where it goes back to.
#include "comp/server/config.hpp"
#include "comp/wm/places.hpp"
#include "comp/server/server.hpp"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace comp {

// Flags go straight into the window, while the workspace number and fullscreen wish are returned
// for the caller to carry out. Without an app id or a matching rule the window stays untouched and
// the wish keeps its defaults.
Rule_Wish config_apply_rules(tanvo_toplevel* t, const char* app_id) {
    Rule_Wish wish;
    if (!app_id || !*app_id) return wish;
    const app_rule* r = rule_for(g_config, app_id);
    if (!r) return wish;
    // A negative value means the rule has no opinion, so the window keeps the floating state it
    // came with.
    if (r->floating >= 0) t->floating = r->floating == 1;
    t->no_shadow = r->noshadow;
    t->no_round = r->noround;
    // This flag and remember are OR-ed, so a value set earlier survives a rule that does not ask
    // for it; the plain assignments around them overwrite.
    t->skip_taskbar |= r->skiptaskbar;
    t->rule_follow = r->follow;
    t->remember |= r->remember;
    t->place = r->place;
    wish.ws_num = r->ws_num;
    wish.fullscreen = r->fs;
    return wish;
}

// Missing strings are passed as empty ones, which place_key refuses, so a window without an app id
// never gets a place.
bool place_name(tanvo_toplevel* t, std::string* app, std::string* key) {
    if (t->kind == ZVO_XWL || !t->xdg_toplevel) return false;
    const char* id = t->xdg_toplevel->app_id;
    const char* title = t->xdg_toplevel->title;
    return place_key(id ? id : "", title ? title : "", t->tag ? t->tag : "", app, key);
}

namespace {

tanvo_output* output_by_name(tanvo_server* s, std::string_view name) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (name == o->wlr_output->name) return o;
    return nullptr;
}

bool remembered_app(const char* app_id) {
    if (!app_id) return false;
    for (const app_rule& r : g_config.s.rules)
        if (r.remember && rule_matches(r.app_id, app_id)) return true;
    return false;
}

}  // namespace

// The size half of a restore; place_restore only moves. On false w and h are left unwritten, also
// when the output the place was recorded on is gone.
bool place_size_for(tanvo_toplevel* t, int* w, int* h) {
    if (!t->xdg_toplevel || !remembered_app(t->xdg_toplevel->app_id)) return false;
    std::string app, key;
    if (!place_name(t, &app, &key)) return false;
    places_load();
    const Place* pl = place_find(g_places, app, key);
    if (!pl || !output_by_name(t->server, pl->output)) return false;
    *w = pl->w;
    *h = pl->h;
    return true;
}

bool place_restore(tanvo_toplevel* t) {
    if (!t->remember || !t->floating) return false;
    std::string app, key;
    if (!place_name(t, &app, &key)) return false;
    places_load();
    Place* pl = place_find(g_places, app, key);
    tanvo_output* o = pl ? output_by_name(t->server, pl->output) : nullptr;
    if (!o || !output_enabled(o)) return false;
    wlr_box box;
    output_box(o, &box);
    // An output whose usable area is still empty counts with its full box.
    wlr_box u = o->usable.width > 0 && o->usable.height > 0 ? o->usable : box;
    const Box b = tl_box(t);
    // Stored positions are relative to the output: x 100 on an output starting at 1920 gives 2020
    // before the fit. The size is the window's present one, not the stored one.
    const Box fit = float_fit({u.x, u.y, u.width, u.height}, {box.x + pl->x, box.y + pl->y, b.width, b.height},
                              t->ssd ? titlebar_h() : 0);
    if (o->current_ws && o->current_ws != t->workspace) toplevel_set_workspace(t, o->current_ws);
    tl_move(t, fit.x, fit.y);
    // Updates the age in memory only; it reaches the file with the next places_save.
    pl->used = std::time(nullptr);
    return true;
}

void place_remember(tanvo_toplevel* t) {
    if (!t->remember) return;
    std::string app, key;
    if (!place_name(t, &app, &key)) return;
    // Layout 0 is the floating layout, so on such a workspace a window counts as free even without
    // its own floating flag.
    const bool tiled = t->workspace && t->workspace->layout != 0 && !t->floating && !t->fullscreen;
    if (tiled || t->maximized || t->fullscreen || t->snapped || !t->scene_tree) return;
    const Box b = tl_box(t);
    if (b.width <= 0 || b.height <= 0) return;
    tanvo_server* s = t->server;
    // The window's centre chooses the output. With outputs meeting at 1920, a window at x 1800 and
    // 400 wide has its centre at 2000, so it belongs to the second one and is stored with x -120.
    tanvo_output* o = output_at(s, b.x + b.width / 2.0, b.y + b.height / 2.0);
    if (!o) o = output_at(s, b.x, b.y);
    // Place::output holds 32 bytes, terminator included.
    if (!o || !o->wlr_output->name || std::strlen(o->wlr_output->name) > 31) return;
    wlr_box ob;
    output_box(o, &ob);
    places_load();
    if (place_record(g_places, app, key, o->wlr_output->name, b.x - ob.x, b.y - ob.y, b.width, b.height,
                     std::time(nullptr)))
        places_save();
}

namespace {

struct Last_Size {
    std::string app;
    int w = 0, h = 0;
};
std::vector<Last_Size> g_last_sizes;  // the most recently closed last
constexpr std::size_t last_sizes_max = 64;

const char* xdg_app(tanvo_toplevel* t) {
    if (t->kind == ZVO_XWL || !t->xdg_toplevel || !t->xdg_toplevel->app_id) return nullptr;
    return *t->xdg_toplevel->app_id ? t->xdg_toplevel->app_id : nullptr;
}

}  // namespace

// Keeps one size per app, in memory only. Removing the old entry before appending keeps the list
// ordered by age, so at 64 entries the front one is the oldest and gives way.
void last_size_remember(tanvo_toplevel* t) {
    const char* app = xdg_app(t);
    const bool tiled = t->workspace && t->workspace->layout != 0 && !t->floating;
    if (!app || tiled || t->maximized || t->fullscreen || t->snapped || !t->scene_tree) return;
    const Box b = tl_box(t);
    if (b.width <= 0 || b.height <= 0) return;
    std::erase_if(g_last_sizes, [&](const Last_Size& l) { return l.app == app; });
    if (g_last_sizes.size() >= last_sizes_max) g_last_sizes.erase(g_last_sizes.begin());
    g_last_sizes.push_back({app, b.width, b.height});
}

bool last_size_for(tanvo_toplevel* t, int* w, int* h) {
    const char* app = xdg_app(t);
    if (!app) return false;
    // Only for a window that will float: on a floating workspace, with no rule tiling it.
    tanvo_output* o = current_output(t->server);
    if (!o || !o->current_ws || o->current_ws->layout != 0) return false;
    if (const app_rule* r = rule_for(g_config, app); r && r->floating == 0) return false;
    auto it = std::ranges::find_if(g_last_sizes, [&](const Last_Size& l) { return l.app == app; });
    if (it == g_last_sizes.end()) return false;
    const Box u = output_usable_at(t->server, t->server->cursor->x, t->server->cursor->y);
    // The remembered height excludes the title bar, so its room comes off first: with 900 usable
    // pixels and a 30-pixel bar, a height of 1000 becomes 870.
    const int tb = t->ssd ? titlebar_h() : 0;
    *w = u.width > 0 ? std::min(it->w, u.width) : it->w;
    *h = u.height > 0 ? std::min(it->h, std::max(1, u.height - tb)) : it->h;
    return true;
}

}  // namespace comp
