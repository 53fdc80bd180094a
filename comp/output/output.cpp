// Outputs: arrival and removal, the first mode, the displays file, the layout kept
// anchored at 0,0, workspaces on outputs, and the runtime state files.
#include "apps/screens/outputs.hpp"
#include "comp/effects/backdrop.hpp"
#include "comp/server/config.hpp"
#include "comp/protocols/ext_workspace.hpp"
#include "comp/ipc/ipc_command.hpp"
#include "comp/output/mirror.hpp"
#include "comp/server/power.hpp"
#include "comp/server/server.hpp"
#include "sys/files/natural.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace comp {

// While this is set, output_command leaves out normalize_output_layout. A profile is applied one
// command at a time, and a shift between two of its lines would move the outputs already placed.
bool g_applying_profile;
// True while set_dpms keeps the screens dark. outputs_rescue_lockout checks it so that screens
// darkened on purpose are not taken for a lock-out.
bool g_dpms_off;
// While set, set_dpms turns a request for off into one for on.
bool g_dpms_inhibit;

namespace {

// Gives an empty string when there is no runtime directory; the functions that write state files
// take that as a sign to write nothing.
std::string runtime_path(const char* name) {
    const std::string rt = xdg::runtime_dir();
    if (rt.empty()) return {};
    return rt + "/" + name;
}

// What needs the output record runs before it is freed. The steps after that work on the whole
// server, with the output already off the list, so none of them can pick it again.
void output_destroy(wl_listener* l, void*) {
    tanvo_output* o = wl_container_of(l, o, destroy);
    tanvo_server* s = o->server;
    mirror_output_gone(o);
    stop_output_children(s, o);
    // Destroying a layer surface can unlink it from this list, so the loop must hold the next
    // element beforehand.
    tanvo_layer_surface *ls, *tmp;
    wl_list_for_each_safe(ls, tmp, &s->layer_surfaces, link) {
        if (ls->layer_surface->output == o->wlr_output) {
            ls->layer_surface->output = nullptr;
            wlr_layer_surface_v1_destroy(ls->layer_surface);
        }
    }
    // The workspace itself survives. Having no output now, it can be given by rehome_outputs to a
    // lit output that shows none.
    if (o->current_ws) o->current_ws->output = nullptr;
    repaint_output_removed(o);
    wallpaper_output_gone(o);
    // The listeners are embedded in the record freed below; one left attached would have a later
    // signal call into freed memory.
    for (wl_listener* x : {&o->frame, &o->request_state, &o->commit, &o->destroy}) listener_detach(x);
    wl_list_remove(&o->link);
    std::free(o);
    if (s->shutting_down) return;
    // The order matters: first some screen has to be lit, then the layout is closed up, and only
    // then can workspaces be handed to lit outputs. The displays profile may rearrange all of
    // that, so panels and desktops come after it.
    outputs_rescue_lockout(s);
    layout_close_gaps(s);
    rehome_outputs(s);
    displays_autoapply(s);
    reconcile_panels(s);
    if (g_config.s.desktop_icons) respawn_desktops_all(s);
    write_outputs_file(s);
    ipc_broadcast(s, 3);
}

// The backend asks for a new state, for example when the window of a nested session is resized.
// The state is committed as it came, then layers and wallpaper are fitted to the resulting size.
void output_request_state(wl_listener* l, void* data) {
    tanvo_output* o = wl_container_of(l, o, request_state);
    auto* ev = static_cast<wlr_output_event_request_state*>(data);
    wlr_output_commit_state(o->wlr_output, ev->state);
    arrange_layers(o->server, o);
    set_wallpaper(o, false, false);
    ipc_broadcast(o->server, 3);
}

void output_commit(wl_listener* l, void* data) {
    window_facts_changed();  // a frame drawn, or the output changed
    tanvo_output* o = wl_container_of(l, o, commit);
    auto* ev = static_cast<wlr_output_event_commit*>(data);
    wlr_output* wo = o->wlr_output;
    // This runs on every commit, which works because both calls do nothing when the global is
    // already in the wanted state. An output that is dark through set_dpms has user_disabled
    // false, so neither branch applies to remove its global; only an output disabled by the user
    // loses it.
    if ((!o->user_disabled || wo->enabled) && wo->width > 0 && wo->height > 0)
        wlr_output_create_global(wo, o->server->display);
    else if (o->user_disabled && !wo->enabled)
        wlr_output_destroy_global(wo);
    // A gamma table is lost when an output is switched off; put it back once it is on.
    if (ev && (ev->state->committed & WLR_OUTPUT_STATE_ENABLED) && wo->enabled)
        if (auto* g = wlr_gamma_control_manager_v1_get_control(o->server->gamma_mgr, wo)) {
            // This commit raises the commit signal again and so re-enters the handler. It ends
            // there, because the nested state carries a gamma table but not the enabled bit tested
            // above.
            wlr_output_state st;
            wlr_output_state_init(&st);
            if (wlr_gamma_control_v1_apply(g, &st) && wlr_output_test_state(wo, &st)) wlr_output_commit_state(wo, &st);
            wlr_output_state_finish(&st);
        }
}

// Compares each output's box with the one recorded in laid_out and moves the windows by the
// difference. An output going from x 1920 to x 2560 gives dx 640, and the windows on its current
// workspace move right by 640.
int follow_layout_now(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    // Cleared before anything else, so a layout change made during this pass can queue another
    // one.
    s->layout_follow_idle = nullptr;
    if (s->shutting_down) return 0;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o)) {
            // Dropping the record makes the first pass after the output is lit again store the new
            // box without moving windows by a stale difference.
            o->laid_out_ok = false;
            continue;
        }
        wlr_box box;
        output_box(o, &box);
        if (!o->laid_out_ok) {
            o->laid_out = box;
            o->laid_out_ok = true;
            continue;
        }
        if (box.x == o->laid_out.x && box.y == o->laid_out.y && box.width == o->laid_out.width &&
            box.height == o->laid_out.height)
            continue;
        // A change of size alone gives 0,0 here: the windows stay where they are and only the
        // layers are arranged again.
        int dx = box.x - o->laid_out.x, dy = box.y - o->laid_out.y;
        o->laid_out = box;
        if ((dx || dy) && o->current_ws) {
            tanvo_toplevel* t;
            wl_list_for_each(t, &o->current_ws->toplevels, ws_link) {
                // Scene position and float_geo are both in layout coordinates, so both need the
                // same shift or they would disagree afterwards.
                wlr_scene_node_set_position(&t->scene_tree->node, t->scene_tree->node.x + dx,
                                            t->scene_tree->node.y + dy);
                t->float_geo.x += dx;
                t->float_geo.y += dy;
            }
            wlr_log(WLR_INFO, "tanvo-comp: %s moved by %d,%d: its windows went with it", o->wlr_output->name, dx, dy);
        }
        arrange_layers(s, o);
    }
    wallpaper_all(s, false);
    return 0;
}

}  // namespace

// Accepts null and answers false for it.
bool output_enabled(tanvo_output* o) { return o && o->wlr_output->enabled; }

// The box is all zero for a null or disabled output, and the layout gives an empty one for an
// output it does not hold. Callers that place things therefore test width and height first.
void output_box(tanvo_output* o, wlr_box* box) {
    *box = {};
    if (o && o->wlr_output->enabled) wlr_output_layout_get_box(o->server->output_layout, o->wlr_output, box);
}

tanvo_output* output_of(tanvo_server* s, wlr_output* wo) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (o->wlr_output == wo) return o;
    return nullptr;
}

tanvo_output* output_at(tanvo_server* s, double x, double y) {
    wlr_output* wo = wlr_output_layout_output_at(s->output_layout, x, y);
    return wo ? output_of(s, wo) : nullptr;
}

// With the pointer over no output this falls back to the head of the list, lit or not;
// server_new_output inserts there, so that is normally the newest output. Null comes back only
// when there are no outputs.
tanvo_output* current_output(tanvo_server* s) {
    if (tanvo_output* o = output_at(s, s->cursor->x, s->cursor->y)) return o;
    if (wl_list_empty(&s->outputs)) return nullptr;
    tanvo_output* o = wl_container_of(s->outputs.next, o, link);
    return o;
}

void output_frame(wl_listener* l, void*) {
    tanvo_output* o = wl_container_of(l, o, frame);
    // The frame listener is attached in server_new_output before the scene output is created, so a
    // frame event may find none.
    if (!o->scene_output) return;
    repaint_frame_event(o);
}

// Brings a new output up in stages: a working mode, the record and its listeners, a place in the
// layout and scene, a workspace, and last the displays profile with panels, dock and state files,
// which need all the earlier stages.
void server_new_output(wl_listener* l, void* data) {
    tanvo_server* s = wl_container_of(l, s, new_output);
    auto* wo = static_cast<wlr_output*>(data);
    wlr_output_init_render(wo, s->allocator, s->renderer);
    wlr_output_state st;
    wlr_output_state_init(&st);
    wlr_output_state_set_enabled(&st, true);
    bool chosen = false;
    // The preferred mode is tried first, then the listed modes in order until the backend accepts
    // one. If none passes, a custom mode is built from the size the output already has, or
    // 1280x720 when it has none; refresh 0 asks for no particular rate.
    if (wlr_output_mode* pref = wlr_output_preferred_mode(wo)) {
        wlr_output_state_set_mode(&st, pref);
        chosen = wlr_output_test_state(wo, &st);
    }
    if (!chosen) {
        wlr_output_mode* m;
        wl_list_for_each(m, &wo->modes, link) {
            wlr_output_state_set_mode(&st, m);
            if (wlr_output_test_state(wo, &st)) {
                chosen = true;
                break;
            }
        }
    }
    if (!chosen) {
        int w = wo->width, h = wo->height;
        if (w < 1 || h < 1) w = 1280, h = 720;
        wlr_output_state_set_custom_mode(&st, w, h, 0);
    }
    wlr_output_commit_state(wo, &st);
    wlr_output_state_finish(&st);
    // Committed apart from the mode, so an output that refuses adaptive sync still keeps the mode
    // set above.
    if (g_config.s.vrr) {
        wlr_output_state vs;
        wlr_output_state_init(&vs);
        wlr_output_state_set_adaptive_sync_enabled(&vs, true);
        if (!wlr_output_commit_state(wo, &vs))
            wlr_log(WLR_INFO, "tanvo-comp: adaptive sync %s not accepted on %s", "on", wo->name);
        wlr_output_state_finish(&vs);
    }
    if (s->xcursor_mgr) wlr_xcursor_manager_load(s->xcursor_mgr, wo->scale);

    // Zeroed memory gives null for current_ws and false for user_disabled and mirroring.
    // output_destroy releases it with free, so it must stay a C allocation.
    auto* o = static_cast<tanvo_output*>(std::calloc(1, sizeof(tanvo_output)));
    o->server = s;
    o->wlr_output = wo;
    o->panel_pid = o->dock_pid = o->desktop_pid = -1;
    listen(&wo->events.frame, &o->frame, output_frame);
    repaint_output_added(o);
    listen(&wo->events.request_state, &o->request_state, output_request_state);
    listen(&wo->events.destroy, &o->destroy, output_destroy);
    ext_workspace_output_added(s, o);
    wl_list_insert(&s->outputs, &o->link);
    wlr_output_layout_output* lo = wlr_output_layout_add_auto(s->output_layout, wo);
    o->scene_output = wlr_scene_output_create(s->scene, wo);
    wlr_scene_output_layout_add_output(s->scene_layout, lo, o->scene_output);
    listen(&wo->events.commit, &o->commit, output_commit);
    // With the box recorded now, the pass queued by the layout change finds no difference, and
    // later moves are measured from here.
    output_box(o, &o->laid_out);
    o->laid_out_ok = true;
    o->usable = o->laid_out;

    // During startup no workspace is handed out here; order_startup_outputs does it once the
    // outputs are known and sorted, so the order in which they were detected does not decide who
    // gets which.
    if (!s->outputs_starting)
        if (tanvo_workspace* ws = pick_workspace_for_output(s, o, nullptr)) output_set_current(o, ws);
    refresh_workspace_visibility(s);
    if (s->locked) lock_fill_output(s, o);
    set_wallpaper(o, false, false);
    wlr_log(WLR_INFO, "tanvo-comp: output %s online", wo->name);
    displays_autoapply(s);
    reconcile_panels(s);
    spawn_dock_for_output(s, o);
    if (g_config.s.desktop_icons) respawn_desktops_all(s);
    write_outputs_file(s);
    ipc_broadcast(s, 3);
}

// Shows a workspace on an output, swapping when another output already shows it. If A shows 1 and
// B shows 2, asking for 2 on A leaves 2 on A and 1 on B. If A showed nothing, B is left without a
// workspace. The links current_ws and output must always change in pairs.
void output_set_current(tanvo_output* o, tanvo_workspace* ws) {
    if (!o || !ws || o->current_ws == ws) return;
    tanvo_workspace* old = o->current_ws;
    tanvo_output* other = ws->output;
    o->current_ws = ws;
    ws->output = o;
    // Remembers the output by name, which outlives the record when the output is unplugged;
    // order_startup_outputs compares against this name. A workspace that is merely hidden keeps
    // its last one.
    std::snprintf(ws->pref_output, sizeof ws->pref_output, "%s", o->wlr_output->name);
    if (other && other != o) {
        other->current_ws = old;
        if (old) {
            old->output = other;
            std::snprintf(old->pref_output, sizeof old->pref_output, "%s", other->wlr_output->name);
        }
    } else if (old) {
        old->output = nullptr;
    }
    refresh_workspace_visibility(o->server);
    arrange_workspace(ws);
    if (old) arrange_workspace(old);
    // In a swap both workspaces stay visible, each on its new output, so the switch animation runs
    // only when the new one was hidden.
    if (!other || other == o) anim_ws_start(o->server, old, ws, o);
    ipc_broadcast(o->server, 1);
}

// Built-in panels sort before other connectors, so eDP-1 comes before DP-1 although plain text
// order would reverse them. Within either group natural_less decides.
bool output_starts_before(std::string_view a, std::string_view b) {
    auto built_in = [](std::string_view n) {
        return n.starts_with("eDP") || n.starts_with("LVDS") || n.starts_with("DSI");
    };
    if (built_in(a) != built_in(b)) return built_in(a);
    return files::natural_less(a, b);
}

// Ends the startup phase: lays the lit, non-mirroring outputs side by side from 0,0, then gives
// them workspaces. Outputs 1920 and 2560 wide land at x 0 and 1920. Clearing outputs_starting
// first lets outputs that arrive later take a workspace directly.
void order_startup_outputs(tanvo_server* s) {
    s->outputs_starting = false;
    std::vector<tanvo_output*> outs;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (output_enabled(o) && !o->mirroring) outs.push_back(o);
    std::ranges::sort(outs, output_starts_before,
                      [](tanvo_output* x) { return std::string_view(x->wlr_output->name); });
    int x = 0;
    for (tanvo_output* out : outs) {
        wlr_box b;
        output_box(out, &b);
        if (b.x != x || b.y != 0) wlr_output_layout_add(s->output_layout, out->wlr_output, x, 0);
        x += b.width;
    }
    // First the workspaces that prefer an output (workspaces.conf's output=), then the rest.
    for (tanvo_output* out : outs) {
        // The pick may be a workspace that does not prefer this output. The name check leaves such
        // a pick for the second loop, so it cannot take a workspace that a later output in this
        // loop prefers.
        tanvo_workspace* ws = pick_workspace_for_output(s, out, nullptr);
        if (ws && std::strcmp(ws->pref_output, out->wlr_output->name) == 0) output_set_current(out, ws);
    }
    for (tanvo_output* out : outs)
        if (!out->current_ws)
            if (tanvo_workspace* ws = pick_workspace_for_output(s, out, nullptr)) output_set_current(out, ws);
    refresh_workspace_visibility(s);
}

// Gives a workspace to each lit output that shows none and mirrors nothing. A hidden workspace
// with windows comes first, so windows from a removed or disabled output become visible again.
// output_set_current marks each pick as shown, which keeps the next output from taking the same
// one.
void rehome_outputs(tanvo_server* s) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o) || o->mirroring || o->current_ws) continue;
        tanvo_workspace* pick = nullptr;
        tanvo_workspace* ws;
        wl_list_for_each(ws, &s->workspaces, link) if (!ws->output && !wl_list_empty(&ws->toplevels)) {
            pick = ws;
            break;
        }
        if (!pick) pick = pick_workspace_for_output(s, o, nullptr);
        if (pick) output_set_current(o, pick);
    }
    refresh_workspace_visibility(s);
}

// The key the settings program writes for a screen, made by the one definition of it.
void output_token_id(tanvo_output* o, char* out, std::size_t n) {
    // Missing make, model or serial count as empty text and a missing name as "?". The key is cut
    // to fit n bytes; the callers here pass 256.
    wlr_output* w = o->wlr_output;
    const std::string key = screens::identity_key(w->make ? w->make : "", w->model ? w->model : "",
                                                  w->serial ? w->serial : "", w->name ? w->name : "?");
    std::snprintf(out, n, "%s", key.c_str());
}

// Two passes, so that a connector name on any output wins over an identity key on an earlier one.
// Disabled outputs are found too, which is what lets a command enable them.
tanvo_output* resolve_output(tanvo_server* s, const char* name) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (std::strcmp(o->wlr_output->name, name) == 0) return o;
    wl_list_for_each(o, &s->outputs, link) {
        char tok[256];
        output_token_id(o, tok, sizeof tok);
        if (std::strcmp(tok, name) == 0) return o;
    }
    return nullptr;
}

// The setting may hold a connector name or an identity key. When it is unset, or the chosen output
// is dark or absent, the first lit output stands in; null means none is lit.
tanvo_output* resolve_primary_output(tanvo_server* s) {
    tanvo_output* o;
    if (!g_config.s.primary.empty()) {
        wl_list_for_each(o, &s->outputs, link) {
            if (!output_enabled(o)) continue;
            char tok[256];
            output_token_id(o, tok, sizeof tok);
            if (g_config.s.primary == o->wlr_output->name || g_config.s.primary == tok) return o;
        }
    }
    wl_list_for_each(o, &s->outputs, link) if (output_enabled(o)) return o;
    return nullptr;
}

// Folds the output's state and the caller's flag into one number for cheap comparison. Scale
// enters in thousandths, 1.25 as 1250, so finer differences are not seen. The lowest bit is forced
// on, so the result is never 0.
std::uint64_t output_state_sig(tanvo_output* o, std::uint64_t flag) {
    wlr_output* w = o->wlr_output;
    std::uint64_t v[6] = {w->enabled ? 1u : 0u, static_cast<std::uint64_t>(w->width),
                          static_cast<std::uint64_t>(w->height), static_cast<std::uint64_t>(w->scale * 1000),
                          static_cast<std::uint64_t>(w->transform), flag};
    std::uint64_t h = 0x14650fb0739d0383ULL;
    for (std::uint64_t x : v) {
        h ^= x;
        h *= 0x100000001b3ULL;
    }
    return h | 1;
}

// The output command of a displays-file line: words after "output NAME".
bool output_command(tanvo_server* s, tanvo_output* o, const char* const* w, int n) {
    // Handles one setting per call: w[0] names it and the following words are its values. The
    // change is collected in st and committed once, after which the layout, layers and workspace
    // are brought in line with the result.
    if (!o || n < 1) return false;
    wlr_output_state st;
    wlr_output_state_init(&st);
    bool ok = true;
    if (std::strcmp(w[0], "enable") == 0) {
        o->user_disabled = false;
        wlr_output_state_set_enabled(&st, true);
    } else if (std::strcmp(w[0], "disable") == 0) {
        o->user_disabled = true;
        wlr_output_state_set_enabled(&st, false);
    } else if (std::strcmp(w[0], "mode") == 0 && n >= 2) {
        int mw = 0, mh = 0;
        double hz = 0;
        if (std::sscanf(w[1], "%dx%d@%lf", &mw, &mh, &hz) < 2 || mw < 1 || mh < 1) ok = false;
        else {
            wlr_output_mode* found = nullptr;
            wlr_output_mode* m;
            wl_list_for_each(m, &o->wlr_output->modes, link) {
                // Modes store their refresh in millihertz. The tolerance of half a hertz lets a
                // request for 60 match a mode of 59940, and the first match in the list wins.
                if (m->width == mw && m->height == mh &&
                    (hz <= 0 || std::fabs(m->refresh / 1000.0 - hz) < 0.5)) {
                    found = m;
                    break;
                }
            }
            if (found) wlr_output_state_set_mode(&st, found);
            else wlr_output_state_set_custom_mode(&st, mw, mh, static_cast<int>(hz * 1000));
        }
    } else if (std::strcmp(w[0], "position") == 0 && n >= 3) {
        // This acts on the layout directly and leaves st empty, so no commit follows. An output
        // that is off is taken out of the layout again further down.
        wlr_output_layout_add(s->output_layout, o->wlr_output, std::atoi(w[1]), std::atoi(w[2]));
    } else if (std::strcmp(w[0], "scale") == 0 && n >= 2) {
        double sc = std::atof(w[1]);
        // Both limits are allowed. Text without a number reads as 0 and is refused by the lower
        // one.
        if (sc < 0.25 || sc > 10) ok = false;
        else wlr_output_state_set_scale(&st, static_cast<float>(sc));
    } else if (std::strcmp(w[0], "transform") == 0 && n >= 2) {
        // The index is cast straight to wl_output_transform, so the order must match that enum:
        // "normal" is 0, "270" is 3 and "flipped-270" is 7.
        static const char* names[] = {"normal", "90", "180", "270", "flipped", "flipped-90", "flipped-180",
                                      "flipped-270"};
        int t = -1;
        for (int i = 0; i < 8; ++i)
            if (std::strcmp(w[1], names[i]) == 0) t = i;
        if (t < 0) ok = false;
        else wlr_output_state_set_transform(&st, static_cast<wl_output_transform>(t));
    } else {
        ok = false;
    }
    if (ok && (st.committed & WLR_OUTPUT_STATE_ENABLED) && !st.enabled) {
        // The last lit output is never switched off.
        int lit = 0;
        tanvo_output* x;
        wl_list_for_each(x, &s->outputs, link) lit += x != o && output_enabled(x);
        if (lit == 0) ok = false;
    }
    if (ok && st.committed) ok = wlr_output_commit_state(o->wlr_output, &st);
    wlr_output_state_finish(&st);
    if (ok) {
        // Only enabled outputs stay in the layout. Removal discards the layout entry, so an output
        // coming back gets a new one, and its scene output has to be tied to that or it would not
        // follow its position.
        bool in_layout = wlr_output_layout_get(s->output_layout, o->wlr_output) != nullptr;
        if (!o->wlr_output->enabled && in_layout) wlr_output_layout_remove(s->output_layout, o->wlr_output);
        else if (o->wlr_output->enabled && !in_layout) {
            wlr_output_layout_output* lo = wlr_output_layout_add_auto(s->output_layout, o->wlr_output);
            wlr_scene_output_layout_add_output(s->scene_layout, lo, o->scene_output);
        }
        if (!g_applying_profile) normalize_output_layout(s);
        arrange_layers(s, o);
        // The workspace is released, not moved; it stays hidden until something such as
        // rehome_outputs shows it again.
        if (!output_enabled(o) && o->current_ws) {
            o->current_ws->output = nullptr;
            o->current_ws = nullptr;
            refresh_workspace_visibility(s);
        }
    }
    return ok;
}

namespace {

// One bracketed section of displays.conf: its lines split into words, and the distinct output
// names they mention, used to match the section against what is connected.
struct Profile {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> names;
};

// Splits at blanks and line ends; runs of them count as one and a blank line gives no words.
// "output eDP-1 scale 2" becomes four words.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::strchr(" \t\r\n", line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !std::strchr(" \t\r\n", line[j])) ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

}  // namespace

// Picks the profile in displays.conf that fits the connected outputs and runs its lines as
// commands. With no output, no readable file or no fitting profile it returns early and the
// present setup stays.
void displays_autoapply(tanvo_server* s) {
    std::vector<tanvo_output*> connected;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) if (o->wlr_output->name && connected.size() < 16) connected.push_back(o);
    if (connected.empty()) return;
    bool ok = false;
    std::string text = files::read_small_file(config_dir(g_login_mode) + "/displays.conf", config_file_max, &ok);
    if (!ok) return;
    std::vector<Profile> profiles;
    // A line starting with a bracket opens a new profile, and lines before the first one are
    // ignored. A profile keeps at most 64 lines and 16 names.
    conf::each_line(text, config_dialect, [&](std::string_view t) {
        if (t.front() == '[') {
            profiles.emplace_back();
            return;
        }
        if (profiles.empty() || profiles.back().lines.size() >= 64) return;
        auto w = words_of(std::string(t));
        if (w.empty()) return;
        Profile& p = profiles.back();
        if (w[0] == "output" && w.size() >= 2 && p.names.size() < 16) {
            bool have = false;
            for (auto& n : p.names) have |= n == w[1];
            if (!have) p.names.push_back(w[1]);
        }
        p.lines.push_back(std::move(w));
    });
    auto known = [&](const std::string& name) { return resolve_output(s, name.c_str()) != nullptr; };
    const Profile* chosen = nullptr;
    int chosen_enables = 0;
    // A profile fits when it names every connected output, enables at least one, and enables none
    // that is absent. With only eDP-1 connected, a profile that also enables HDMI-A-1 is passed
    // over. Among those that fit, the one with the fewest enables wins, and the earlier one on a
    // tie.
    for (const Profile& p : profiles) {
        bool all_named = true;
        for (tanvo_output* c : connected) {
            char tok[256];
            output_token_id(c, tok, sizeof tok);
            bool named = false;
            for (auto& n : p.names) named |= n == c->wlr_output->name || n == tok;
            all_named &= named;
        }
        int enables = 0;
        bool enables_ok = true;
        for (auto& l : p.lines)
            if (l.size() >= 3 && l[2] == "enable") {
                ++enables;
                enables_ok &= known(l[1]);
            }
        if (!all_named || !enables_ok || enables == 0) continue;
        if (!chosen || enables < chosen_enables) {
            chosen = &p;
            chosen_enables = enables;
        }
    }
    if (!chosen) return;
    wlr_log(WLR_INFO, "tanvo-comp: displays: applying profile enabling %d of %d connected output(s)", chosen_enables,
            static_cast<int>(connected.size()));
    std::vector<std::vector<std::string>> lines = chosen->lines;
    // The minimums start at 0, so only negative positions cause a shift. Positions -1920 and 0
    // become 0 and 1920. Doing this on the words beforehand sends each output to its final place
    // at once.
    long minx = 0, miny = 0;
    for (auto& l : lines)
        for (std::size_t i = 0; i + 2 < l.size(); ++i)
            if (l[i] == "position") {
                minx = std::min(minx, std::atol(l[i + 1].c_str()));
                miny = std::min(miny, std::atol(l[i + 2].c_str()));
            }
    if (minx < 0 || miny < 0) {
        long dx = minx < 0 ? -minx : 0, dy = miny < 0 ? -miny : 0;
        for (auto& l : lines)
            for (std::size_t i = 0; i + 2 < l.size(); ++i)
                if (l[i] == "position") {
                    l[i + 1] = std::to_string(std::atol(l[i + 1].c_str()) + dx);
                    l[i + 2] = std::to_string(std::atol(l[i + 2].c_str()) + dy);
                }
        wlr_log(WLR_INFO, "tanvo-comp: displays: anchored profile to 0,0 (shifted by %ld,%ld)", dx, dy);
    }
    // Each line as the output command it is, every setting on it applied; the screens it
    // turns on first, so switching one off is never refused for leaving none lit.
    g_applying_profile = true;
    for (bool enabling : {true, false})
        for (auto& l : lines) {
            if (l.size() < 3 || l[0] != "output" || !resolve_output(s, l[1].c_str())) continue;
            // The first round takes the lines without "disable", the second those with it.
            if ((std::find(l.begin() + 2, l.end(), "disable") == l.end()) != enabling) continue;
            std::string line;
            for (const std::string& word : l) line += (line.empty() ? "" : " ") + word;
            ipc_run_command(s, line.data());
        }
    g_applying_profile = false;
    // The commands may have released workspaces from disabled outputs and lit others that show
    // none, so workspaces are handed out once the whole profile is in place.
    rehome_outputs(s);
    tanvo_workspace* ws;
    wl_list_for_each(ws, &s->workspaces, link) if (ws->output) arrange_workspace(ws);
    reconcile_docks(s);
}

// Moves the live layout so that no output has a negative position; a layout already at or beyond
// 0,0 is left alone. Outputs at -1920 and 0 end at 0 and 1920, and the windows move by the same
// 1920.
void normalize_output_layout(tanvo_server* s) {
    int minx = 0, miny = 0;
    bool any = false;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        wlr_box b;
        output_box(o, &b);
        if (b.width <= 0 || b.height <= 0) continue;
        // The first output supplies the starting minimum; disabled ones were skipped above because
        // their empty box at 0,0 says nothing about the layout.
        minx = any ? std::min(minx, b.x) : b.x;
        miny = any ? std::min(miny, b.y) : b.y;
        any = true;
    }
    if (!any || (minx >= 0 && miny >= 0)) return;
    int dx = minx < 0 ? -minx : 0, dy = miny < 0 ? -miny : 0;
    wl_list_for_each(o, &s->outputs, link) {
        wlr_box b;
        output_box(o, &b);
        if (b.width <= 0 || b.height <= 0) continue;
        wlr_output_layout_add(s->output_layout, o->wlr_output, b.x + dx, b.y + dy);
    }
    tanvo_toplevel* t;
    // Every window moves, on hidden workspaces too, since the whole coordinate space shifts;
    // follow_layout_now moves only those on an output's current workspace.
    wl_list_for_each(t, &s->xdg_all, all_link) {
        wlr_scene_node_set_position(&t->scene_tree->node, t->scene_tree->node.x + dx, t->scene_tree->node.y + dy);
        t->float_geo.x += dx;
        t->float_geo.y += dy;
    }
    // Recording the new boxes here is essential: the layout changes above can queue
    // follow_layout_now, which would otherwise see the same shift and move the windows a second
    // time.
    wl_list_for_each(o, &s->outputs, link) {
        if (!output_enabled(o)) continue;
        arrange_layers(s, o);
        output_box(o, &o->laid_out);
        o->laid_out_ok = true;
    }
    wlr_log(WLR_INFO, "tanvo-comp: anchored live layout to 0,0 (shifted by %d,%d)", dx, dy);
}

// For callers that cannot wait for the event loop. A queued pass is cancelled first, so it does
// not run again afterwards.
void output_follow_layout_now(tanvo_server* s) {
    if (s->layout_follow_idle) wl_event_source_remove(s->layout_follow_idle);
    follow_layout_now(s);
}

// Several layout changes in a row lead to one pass, run when the event loop is next idle. An idle
// source fires once and is then freed by the event loop, which is why the pass only forgets the
// pointer and does not remove it.
void output_follow_layout(wl_listener* l, void*) {
    tanvo_server* s = wl_container_of(l, s, layout_follow);
    if (s->shutting_down || s->layout_follow_idle) return;
    s->layout_follow_idle = wl_event_loop_add_idle(s->loop, [](void* d) { follow_layout_now(d); }, s);
}

// When outputs exist but none is lit, all of them are enabled again, overriding the user's choice
// to disable them.
void outputs_rescue_lockout(tanvo_server* s) {
    if (g_dpms_off) return;  // dark on purpose; lighting up again rescues
    int lit = 0, all = 0;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        ++all;
        lit += output_enabled(o);
    }
    if (lit > 0 || all == 0) return;
    wlr_log(WLR_INFO, "tanvo-comp: no screen would be lit \xe2\x80\x94 switching every screen back on");
    const char* enable[] = {"enable"};
    wl_list_for_each(o, &s->outputs, link) {
        o->user_disabled = false;
        output_command(s, o, enable, 1);
    }
}

namespace {

// A failed commit is logged and not reported back; set_dpms copes by looking at which outputs are
// lit afterwards.
void commit_power(tanvo_output* o, bool on) {
    wlr_output_state st;
    wlr_output_state_init(&st);
    wlr_output_state_set_enabled(&st, on);
    // An output without a current mode has nothing to light up with, so it gets its preferred one.
    if (on && !o->wlr_output->current_mode && !wl_list_empty(&o->wlr_output->modes))
        if (wlr_output_mode* m = wlr_output_preferred_mode(o->wlr_output)) wlr_output_state_set_mode(&st, m);
    if (!wlr_output_commit_state(o->wlr_output, &st))
        wlr_log(WLR_ERROR, "tanvo-comp: %s could not be switched %s", o->wlr_output->name, on ? "on" : "off");
    wlr_output_state_finish(&st);
}

}  // namespace

// Switches all screens dark or lit together. Going dark leaves user_disabled untouched, so
// lighting up can tell the screens the user had disabled from those that were only asleep.
void set_dpms(tanvo_server* s, bool on) {
    if (!on && g_dpms_inhibit) on = true;  // inhibited: off never darkens, and lights up dark screens
    if (on == !g_dpms_off) return;
    tanvo_output* o;
    if (on) {
        // Must be cleared before the rescue below, which does nothing while it is set.
        g_dpms_off = false;
        // The user's own choices come first; the lock-out rescue only helps when none of them is lit.
        wl_list_for_each(o, &s->outputs, link) if (!o->user_disabled) commit_power(o, true);
        outputs_rescue_lockout(s);
        wl_list_for_each(o, &s->outputs, link) {
            if (!output_enabled(o)) continue;
            arrange_layers(s, o);
            wlr_output_schedule_frame(o->wlr_output);
        }
        wallpaper_all(s, true);
    } else {
        wl_list_for_each(o, &s->outputs, link) if (!o->user_disabled && output_enabled(o)) commit_power(o, false);
        g_dpms_off = true;
    }
    ipc_broadcast(s, 3);
}

void server_gamma_set(wl_listener*, void* data) {
    auto* ev = static_cast<wlr_gamma_control_manager_v1_set_gamma_event*>(data);
    wlr_output_state st;
    wlr_output_state_init(&st);
    // The steps run in order and stop at the first that fails, so a table is committed only after
    // it passed the test. ev->control is null when a client's table was withdrawn, and then there
    // is no client to tell of a failure.
    if (!wlr_gamma_control_v1_apply(ev->control, &st) || !wlr_output_test_state(ev->output, &st) ||
        !wlr_output_commit_state(ev->output, &st)) {
        // A headless output has no screen to take the table: its captures show it instead
        // (gamma_apply_soft), so the table is kept.
        if (ev->control && !wlr_output_is_headless(ev->output)) wlr_gamma_control_v1_send_failed_and_destroy(ev->control);
    }
    wlr_output_state_finish(&st);
}

// Applies the gamma table to captured pixels in place, four bytes each, leaving the fourth
// untouched. Outputs with a real screen are skipped because their hardware applies the table.
void gamma_apply_soft(tanvo_server* s, tanvo_output* o, std::uint8_t* rgba, std::size_t pixels) {
    if (!wlr_output_is_headless(o->wlr_output)) return;
    wlr_gamma_control_v1* g = wlr_gamma_control_manager_v1_get_control(s->gamma_mgr, o->wlr_output);
    if (!g || !g->table || g->ramp_size < 2) return;
    // The table holds three ramps of n 16-bit entries one after another. Each byte value is scaled
    // to the nearest entry and the entry reduced to 8 bits: with n 1024, value 128 reads entry
    // 514, and an entry of 32896 gives 128. Building the map first spares this arithmetic for each
    // pixel.
    const std::size_t n = g->ramp_size;
    std::uint8_t map[3][256];
    for (int c = 0; c < 3; ++c)
        for (std::size_t v = 0; v < 256; ++v)
            map[c][v] = static_cast<std::uint8_t>((g->table[c * n + (v * (n - 1) + 127) / 255] + 128u) / 257u);
    for (std::size_t i = 0; i < pixels; ++i)
        for (int c = 0; c < 3; ++c) rgba[i * 4 + c] = map[c][rgba[i * 4 + c]];
}

// Writes one tablet name per line; a tablet without a name leaves an empty line.
void write_tablets_file(tanvo_server* s) {
    std::string path = runtime_path("tanvo-tablets");
    if (path.empty()) return;
    std::string text;
    tanvo_input_dev* d;
    wl_list_for_each(d, &s->input_devs, link) if (d->device->type == WLR_INPUT_DEVICE_TABLET) text +=
        std::string(d->device->name ? d->device->name : "") + "\n";
    save_file(path, text);
}

// Lists connector names one per line in list order, disabled outputs included.
void write_outputs_file(tanvo_server* s) {
    std::string path = runtime_path("tanvo-outputs");
    if (path.empty()) return;
    std::string text;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) text += std::string(o->wlr_output->name) + "\n";
    save_file(path, text);
}

// Writes one line per device, its kind and name separated by a tab. A device type not handled in
// the switch is listed as a mouse.
void write_inputs_file(tanvo_server* s) {
    std::string path = runtime_path("tanvo-inputs");
    if (path.empty()) return;
    std::string text;
    tanvo_input_dev* d;
    wl_list_for_each(d, &s->input_devs, link) {
        const char* kind = "mouse";
        switch (d->device->type) {
        case WLR_INPUT_DEVICE_KEYBOARD: kind = "keyboard"; break;
        case WLR_INPUT_DEVICE_TOUCH: kind = "touchscreen"; break;
        case WLR_INPUT_DEVICE_TABLET: kind = "tablet"; break;
        case WLR_INPUT_DEVICE_TABLET_PAD: kind = "tablet-pad"; break;
        case WLR_INPUT_DEVICE_SWITCH: kind = "switch"; break;
        case WLR_INPUT_DEVICE_POINTER:
            // A pointer counts as a touchpad when it supports tapping with at least one finger.
            // The libinput test has to come first, because only such devices have the handle asked
            // for next.
            if (wlr_input_device_is_libinput(d->device) &&
                libinput_device_config_tap_get_finger_count(wlr_libinput_get_device_handle(d->device)) > 0)
                kind = "touchpad";
            break;
        }
        const char* name = d->device->name && *d->device->name ? d->device->name : "Unnamed device";
        text += std::string(kind) + "\t" + name + "\n";
    }
    save_file(path, text);
}

}  // namespace comp
