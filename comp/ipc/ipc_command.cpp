// The command language of the IPC socket: one line of words, executed on the event loop.
// Failures, unknown windows and outputs and refusals reach the reply through ipc_fail.
#include "comp/ipc/ipc_command.hpp"

#include "comp/input/seat_inject.hpp"
#include "comp/input/test_input.hpp"
#include "comp/ipc/ipc.hpp"
#include "comp/ipc/words.hpp"
#include "comp/output/capture.hpp"
#include "comp/output/mirror.hpp"
#include "comp/output/screen_labels.hpp"
#include "comp/server/config.hpp"
#include "comp/server/log.hpp"
#include "comp/server/server.hpp"
#include "comp/server/session.hpp"
#include "sys/xdg/folders/folders.hpp"

#include <drm_fourcc.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace comp {

namespace {

using Words = std::vector<const char*>;

// A window without an app id counts as one with empty text, so the strcmp calls in each_selected
// and ipc_window never receive null.
const char* app_of(tanvo_toplevel* t) {
    const char* a = tl_app_id(t);
    return a ? a : "";
}

// Writes `out` only on success, so a caller's default or earlier value survives a refused word.
// The bounds must themselves fit an int, because the cast afterwards checks nothing.
bool to_int(const char* text, long lo, long hi, int* out) {
    long v;
    if (!whole_number(text, lo, hi, &v)) return false;
    *out = static_cast<int>(v);
    return true;
}

// A missing word is null instead of a read past the end, so commands can ask for an argument
// before they have checked how many there are. Index 0 is the command word itself.
const char* arg(const Words& w, std::size_t i) { return i < w.size() ? w[i] : nullptr; }


// Window operations take "id:N" (one window) or "app:APP" (each window of it).
void each_selected(tanvo_server* s, const char* sel, zvo_winop op, int arg_num) {
    // The command dispatcher lets `close`, `float` and `minimize` through without an argument;
    // this is where the missing window is reported.
    if (!sel) {
        ipc_fail("no window named");
        return;
    }
    if (std::strncmp(sel, "id:", 3) == 0) {
        int id;
        tanvo_toplevel* t = to_int(sel + 3, 0, INT_MAX, &id) ? toplevel_by_id(s, static_cast<std::uint32_t>(id)) : nullptr;
        if (t)
            apply_winop(t, op, arg_num);
        else
            ipc_fail("no window %s", sel);
        return;
    }
    if (std::strncmp(sel, "app:", 4) != 0) {
        ipc_fail("%s names no window (id:N or app:APP)", sel);
        return;
    }
    std::vector<std::uint32_t> ids;  // by id: an operation may reorder or end windows
    tanvo_toplevel* t;
    wl_list_for_each(t, &s->toplevels, link) if (std::strcmp(app_of(t), sel + 4) == 0) ids.push_back(t->id);
    // With no match the text is set and the loop below runs zero times. With matches, each id is
    // looked up again just before its operation, so no window pointer is held across an operation
    // that could end it.
    if (ids.empty()) ipc_fail("no window of %s", sel + 4);
    for (std::uint32_t id : ids) apply_winop(toplevel_by_id(s, id), op, arg_num);
}

// Tells whether a window's place and size are its own to change. Full screen and maximized refuse
// on any workspace; tiling refuses only if the workspace tiles and the window itself isn't
// floating there. A window with no workspace passes. The failure text is already set when this
// returns false.
bool floating_only(tanvo_toplevel* t) {
    if (t->fullscreen) {
        ipc_fail("the window is full screen");
        return false;
    }
    if (t->maximized) {
        ipc_fail("the window is maximized");
        return false;
    }
    if (t->workspace && t->workspace->layout == TANVO_LAYOUT_TILING && !t->floating) {
        ipc_fail("the window is tiled");
        return false;
    }
    return true;
}

// Everything is checked before the window is touched: the window, the two numbers, its state, and
// for a resize the range. The bare returns are not silent, since ipc_window and floating_only have
// set the failure text by then.
void resize_or_position(tanvo_server* s, const Words& w, bool resize) {
    tanvo_toplevel* t = ipc_window(s, arg(w, 1));
    if (!t) return;
    int a, b;
    // The full int range is accepted at this point because a position may be negative; the limits
    // for a size apply only in the resize branch below.
    if (!to_int(arg(w, 2), INT_MIN, INT_MAX, &a) || !to_int(arg(w, 3), INT_MIN, INT_MAX, &b)) {
        ipc_fail("%s needs two numbers", w[0]);
        return;
    }
    if (!floating_only(t)) return;
    if (resize) {
        if (a < 1 || a > 16384 || b < 1 || b > 16384) {
            ipc_fail("%d \xc3\x97 %d isn't a size a window can be", a, b);
            return;
        }
        t->want_w = a;
        t->want_h = b;
        tl_set_size(t, a, b);
    } else {
        tl_move(t, a, b);
    }
    // A window placed by numbers no longer sits where snapping put it, so the mark goes before the
    // new geometry is saved.
    t->snapped = false;
    const Box box = tl_box(t);
    // For a resize the asked size is stored, not the one tl_box reports, so the saved geometry
    // doesn't depend on whether the window has taken the new size yet. A window at 100,50 resized
    // to 800 by 600 is saved as {100, 50, 800, 600}; a move keeps the box's size.
    t->float_geo = {box.x, box.y, resize ? a : box.width, resize ? b : box.height};
    if (!resize) place_remember(t);
    ipc_broadcast(s, 2);
}

// Workspace N of the nine; null with the failure text for anything else.
tanvo_workspace* ws_named(tanvo_server* s, const char* text) {
    int n;
    // The range check comes before the lookup, so workspace_by_num is asked for 1 to 9 only. A
    // null text gives the message "no workspace named", any other refused text is quoted as it was
    // typed.
    tanvo_workspace* ws = to_int(text, 1, 9, &n) ? workspace_by_num(s, n) : nullptr;
    if (!ws) ipc_fail("no workspace %s (workspaces are 1 to 9)", text ? text : "named");
    return ws;
}

// The number of arguments after the command word lies in lo..hi; else the failure text
// `usage`.
bool takes(const Words& w, std::size_t lo, std::size_t hi, const char* usage) {
    // The list must hold at least the command word, or the subtraction would wrap round;
    // ipc_run_command returns early on an empty line, which keeps this true. For "move id:5 3" n
    // is 2.
    const std::size_t n = w.size() - 1;
    if (n >= lo && n <= hi) return true;
    // The usage goes in as an argument and not as the format, so a percent sign in it would be
    // printed and not interpreted.
    ipc_fail("%s", usage);
    return false;
}

// ---- outputs ----

int lit_outputs(tanvo_server* s) {
    int n = 0;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) n += output_enabled(o);
    return n;
}

bool transform_named(const char* t, wl_output_transform* out) {
    // The position in this table is the protocol's value: "normal" is 0, "270" is 3 and
    // "flipped-90" is 5, as in wl_output_transform. Reordering the names would turn screens the
    // wrong way.
    static const char* names[] = {"normal", "90", "180", "270", "flipped", "flipped-90", "flipped-180", "flipped-270"};
    for (int i = 0; i < 8; ++i)
        if (t && std::strcmp(t, names[i]) == 0) {
            *out = static_cast<wl_output_transform>(i);
            return true;
        }
    return false;
}

struct Mode_Ask {
    int w = 0, h = 0;
    int rate = 0;  // millihertz, 0 when not given
};

// "WxH", or with a rate "WxH@R" or "WxH@RHz": each size 1..16384, the rate 1..1000 Hz in
// whole hertz or with up to three decimals ("59.940"), so a 59.94 Hz mode can be named
// where 60 Hz is offered too.
bool mode_named(const char* t, Mode_Ask* out) {
    if (!t) return false;
    // Reads one unsigned number and moves p past it. The digit test comes first because strtol
    // would also accept leading blanks and a sign; errno is cleared so that an overflow can be
    // told from a valid result.
    auto number = [](const char*& p, long lo, long hi, long* v) {
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        errno = 0;
        *v = std::strtol(p, &end, 10);
        p = end;
        return errno == 0 && *v >= lo && *v <= hi;
    };
    const char* p = t;
    long w, h, r = 0;
    // The tests run left to right and stop at the first failure. If the text ends where the x
    // should be, p steps past the terminator, but the function returns at once and never reads
    // there.
    if (!number(p, 1, 16384, &w) || *p++ != 'x' || !number(p, 1, 16384, &h)) return false;
    if (*p == '@') {
        ++p;
        long hz;
        // Zero whole hertz is let through here because the range is judged on the full value
        // later: "0.5" becomes 500 millihertz and is refused there, as is "1000.001", which
        // becomes 1000001.
        if (!number(p, 0, 1000, &hz)) return false;
        r = hz * 1000;
        if (*p == '.') {
            ++p;
            // The first decimal is worth 100 millihertz, the next 10, the last 1. "59.94" gives
            // 59000 + 900 + 40 = 59940, the same as "59.940".
            long scale = 100;
            int digits = 0;
            for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
                // A fourth decimal is refused rather than dropped, so a rate is never silently
                // rounded to another one.
                if (digits == 3) return false;
                r += (*p - '0') * scale;
                scale /= 10;
            }
            // A point with nothing after it, as in "60.", is not a rate.
            if (digits == 0) return false;
        }
        if (r < 1000 || r > 1000000) return false;
        // The suffix matches only if it is all that remains, so p then stands at the end of the
        // text. Anything else left over, such as "hz" in small letters or a second suffix, fails
        // the next test, and `out` is still unwritten.
        if (!std::strcmp(p, "Hz")) p += 2;
    }
    if (*p) return false;
    *out = {static_cast<int>(w), static_cast<int>(h), static_cast<int>(r)};
    return true;
}

// The first mode of that size, or with a rate the one nearest it (the earlier of two as
// near); else a custom mode.
void set_mode(wlr_output_state* st, tanvo_output* o, const Mode_Ask& ask) {
    wlr_output_mode* best = nullptr;
    wlr_output_mode* m;
    wl_list_for_each(m, &o->wlr_output->modes, link) {
        if (m->width != ask.w || m->height != ask.h) continue;
        // Without a rate the list order decides, so the search stops at the first mode of that
        // size.
        if (!ask.rate) {
            best = m;
            break;
        }
        // Asked for 59940 with modes at 60000 and 59940, the distances are 60 and 0 and the second
        // wins. The nearest rate is taken however far away it is: 144 Hz asked of a size offered
        // only at 60 Hz sets 60 Hz. A custom mode is used only when no listed mode has the size.
        if (!best || std::abs(m->refresh - ask.rate) < std::abs(best->refresh - ask.rate)) best = m;
    }
    if (best)
        wlr_output_state_set_mode(st, best);
    else
        wlr_output_state_set_custom_mode(st, ask.w, ask.h, ask.rate);
}

// Pushes an output that overlaps another out of it along the shorter way, at most 16 times.
void push_apart(tanvo_server* s, tanvo_output* o) {
    // The box is read anew each round, since moving clear of one output can land this one on
    // another. The limit ends the search where the pushes would otherwise go back and forth
    // between neighbours.
    for (int round = 0; round < 16; ++round) {
        wlr_box a;
        output_box(o, &a);
        if (a.width <= 0) return;
        tanvo_output* other = nullptr;
        wlr_box b{}, meet;
        tanvo_output* x;
        wl_list_for_each(x, &s->outputs, link) {
            if (x == o || !output_enabled(x)) continue;
            output_box(x, &b);
            if (wlr_box_intersection(&meet, &a, &b)) {
                other = x;
                break;
            }
        }
        if (!other) return;
        // Each value is how far this output would have to move in that direction for the edges to
        // just touch. With 1920x1080 screens, this one at 1800,0 and the other at 0,0, up and down
        // are both 1080, left is 3720 and right is 120, so it moves right to x = 1920.
        const int up = a.y + a.height - b.y, down = b.y + b.height - a.y;
        const int left = a.x + a.width - b.x, right = b.x + b.width - a.x;
        int nx = a.x, ny = a.y;
        // The vertical way is taken only if strictly shorter, and a tie within an axis goes up or
        // left. Two 1920x1080 screens on the same spot give 1080 against 1920, so this one goes up
        // by 1080.
        if (std::min(up, down) < std::min(left, right))
            ny = down < up ? a.y + down : a.y - up;
        else
            nx = right < left ? a.x + right : a.x - left;
        // Adding an output that is already in the layout moves it, and gives it a fixed place
        // instead of an automatic one.
        wlr_output_layout_add(s->output_layout, o->wlr_output, nx, ny);
    }
}

// One setting of an `output` line, read before anything is applied.
struct Output_Step {
    // Tells which of the fields below count; the others keep their defaults. It has no default of
    // its own, so a new setting in output_steps has to set it before the step is kept.
    enum Kind : std::uint8_t { Enable, Disable, Transform, Scale, Position, Mode, Mirror } kind;
    wl_output_transform transform = WL_OUTPUT_TRANSFORM_NORMAL;
    double scale = 1;
    int x = 0, y = 0;
    Mode_Ask mode;
    tanvo_output* mirror_screen = nullptr;    // mirror this output,
    tanvo_toplevel* mirror_window = nullptr;  // or this window; neither: mirroring off
};

constexpr const char* mirror_usage = "output mirror takes window ID, output NAME, screen NAME or off";

// The source of a `mirror` setting of output `o`; false with the failure told to the user.
bool mirror_step(const Words& w, std::size_t* i, tanvo_output* o, Output_Step* st) {
    tanvo_server* s = o->server;
    // The caller's index moves past exactly the words used, so parsing goes on with the next
    // setting: after "mirror window 12 scale 2" it stands at "scale". Running past the end does no
    // harm, as arg gives null there.
    const char* what = arg(w, (*i)++);
    // Both source pointers stay null, which is how ipc_output_command recognises that mirroring is
    // to end.
    if (what && !std::strcmp(what, "off")) return true;
    const bool window = what && !std::strcmp(what, "window");
    const bool screen = what && (!std::strcmp(what, "output") || !std::strcmp(what, "screen"));
    // An unknown kind of source and a known kind without its name both leave this null, so one
    // usage message serves both.
    const char* name = window || screen ? arg(w, (*i)++) : nullptr;
    if (!name) {
        TLOG(WLR_ERROR, "IPC output mirror: expected 'window <id>', 'output <name>' or 'off'");
        ipc_fail("%s", mirror_usage);
        return false;
    }
    // Puts the same text on the desktop and into the reply, and returns false so that a check can
    // refuse in one statement.
    auto refuse = [](const char* why) {
        comp_notify("Displays", why);
        ipc_fail("%s", why);
        return false;
    };
    if (screen) {
        st->mirror_screen = resolve_output(s, name);
        if (!st->mirror_screen) {
            TLOG(WLR_ERROR, "IPC output mirror: no screen '%s'", name);
            return refuse("Mirror: no such screen");
        }
        if (st->mirror_screen == o) return refuse("Can't mirror a screen onto itself");
        return true;
    }
    int id = 0;
    // The window is a plain number here, without the "id:" that the window commands take, and it
    // starts at 1. A window that has no surface counts as not there, since it has nothing to
    // mirror.
    st->mirror_window = to_int(name, 1, INT_MAX, &id) ? toplevel_by_id(s, static_cast<std::uint32_t>(id)) : nullptr;
    if (!st->mirror_window || !tl_surface(st->mirror_window)) {
        TLOG(WLR_ERROR, "IPC output mirror: no window '%s'", name);
        return refuse("Mirror: no such window");
    }
    // A window whose workspace is on no output, or that has no workspace, is not on this screen
    // and is accepted.
    if (st->mirror_window->workspace && st->mirror_window->workspace->output == o)
        return refuse("Can't mirror a window onto its own screen");
    return true;
}

constexpr const char* output_usage =
    "output NAME, then enable, disable, transform T, scale S, position X Y, mode WxH[@RHz] or mirror SOURCE";

// The settings of the line after the output's name; false with the failure text when one
// of them is not one the output takes.
bool output_steps(const Words& w, tanvo_output* o, std::vector<Output_Step>* steps) {
    if (w.size() < 3) {
        ipc_fail("%s", output_usage);
        return false;
    }
    // Each branch advances i past its own arguments, so one line can hold several settings: in
    // "output NAME mode 1920x1080 scale 1.5" the loop sees index 2, then 4. Nothing is applied
    // during this pass, so a mistake in the last setting leaves the output as it was.
    for (std::size_t i = 2; i < w.size();) {
        const char* sub = w[i++];
        Output_Step st{};
        if (!std::strcmp(sub, "enable") || !std::strcmp(sub, "disable")) {
            st.kind = !std::strcmp(sub, "enable") ? Output_Step::Enable : Output_Step::Disable;
        } else if (!std::strcmp(sub, "transform")) {
            st.kind = Output_Step::Transform;
            if (!transform_named(arg(w, i++), &st.transform)) {
                ipc_fail(
                    "output transform takes normal, 90, 180, 270, flipped, flipped-90, flipped-180 or flipped-270");
                return false;
            }
        } else if (!std::strcmp(sub, "scale")) {
            st.kind = Output_Step::Scale;
            const char* v = arg(w, i++);
            char* end = nullptr;
            // `end` stops at the first character not read, so "1.5x" is refused by what is left
            // over. isfinite is needed besides the two bounds because NaN compares false with both
            // and would slip through.
            st.scale = v ? std::strtod(v, &end) : 0;
            // A scale of zero, below a quarter, above ten or not a number would break the layout.
            if (!v || !*v || *end || !std::isfinite(st.scale) || st.scale < 0.25 || st.scale > 10) {
                ipc_fail("output scale takes a number from 0.25 to 10");
                return false;
            }
        } else if (!std::strcmp(sub, "position")) {
            st.kind = Output_Step::Position;
            const bool ok = to_int(arg(w, i), -65536, 65536, &st.x) && to_int(arg(w, i + 1), -65536, 65536, &st.y);
            i += 2;
            if (!ok) {
                ipc_fail("output position takes two numbers from -65536 to 65536");
                return false;
            }
        } else if (!std::strcmp(sub, "mode")) {
            st.kind = Output_Step::Mode;
            if (!mode_named(arg(w, i++), &st.mode)) {
                ipc_fail("output mode takes WxH or WxH@RHz, sizes from 1 to 16384");
                return false;
            }
        } else if (!std::strcmp(sub, "mirror")) {
            st.kind = Output_Step::Mirror;
            if (!mirror_step(w, &i, o, &st)) return false;
        } else {
            TLOG(WLR_ERROR, "IPC output: unhandled '%s %s'", o->wlr_output->name, sub);
            ipc_fail("output has no setting called %s (%s)", sub, output_usage);
            return false;
        }
        steps->push_back(st);
    }
    return true;
}

// The layout places screens that were never given a place after those that were, again at
// every change: the others are pinned where they are, so a position moves only its screen.
// Every place is taken before the first pin, since each pin lays the rest out again.
void pin_auto_placed(tanvo_server* s, tanvo_output* moving) {
    std::vector<std::pair<tanvo_output*, wlr_box>> pins;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        if (o == moving || !output_enabled(o)) continue;
        wlr_output_layout_output* lo = wlr_output_layout_get(s->output_layout, o->wlr_output);
        // Outputs with a fixed place already stay put and need no pin. A pinned one counts as
        // fixed from then on, so later position settings pass it over here.
        if (!lo || !lo->auto_configured) continue;
        wlr_box b;
        output_box(o, &b);
        pins.emplace_back(o, b);
    }
    for (auto& [out, b] : pins) wlr_output_layout_add(s->output_layout, out->wlr_output, b.x, b.y);
}

// Works in three stages: read the whole line, make sure it doesn't darken the last screen, then
// apply the settings in the order given. Repairs that depend on the final state, such as overlaps,
// workspaces, windows and layers, come once after the loop and not after each setting.
void ipc_output_command(tanvo_server* s, const Words& w) {
    const char* name = arg(w, 1);
    tanvo_output* o = name ? resolve_output(s, name) : nullptr;
    if (!o) {
        TLOG(WLR_ERROR, "IPC output: unknown output '%s'", name ? name : "");
        ipc_fail("no output %s", name ? name : "named");
        return;
    }
    std::vector<Output_Step> steps;
    if (!output_steps(w, o, &steps)) return;
    // The last lit display is never switched off; the line is then refused whole.
    bool lit = output_enabled(o);
    // A rehearsal: `lit` follows what the output would be as the line proceeds, without touching
    // it. With one lit screen, "disable" leaves 1 - 1 = 0 and is refused, even if "enable" follows
    // later in the line. With two lit it leaves 1 and passes. Disabling an output that is already
    // dark needs no check.
    for (const Output_Step& st : steps) {
        if (st.kind == Output_Step::Enable) lit = true;
        if (st.kind != Output_Step::Disable) continue;
        if (lit && lit_outputs(s) - output_enabled(o) < 1) {
            TLOG(WLR_ERROR, "IPC output: refusing to disable only display '%s'", o->wlr_output->name);
            comp_notify("Displays", "Can't disable the only display");
            ipc_fail("%s is the only display; it stays on", o->wlr_output->name);
            return;
        }
        lit = false;
    }
    bool rehome = false;
    for (const Output_Step& step : steps) {
        // Each setting gets its own state and its own commit, so one the hardware refuses doesn't
        // take the others down with it. Position and mirror settings leave the state uncommitted;
        // it is released at the end of the round all the same.
        wlr_output_state st;
        wlr_output_state_init(&st);
        switch (step.kind) {
            case Output_Step::Enable:
            case Output_Step::Disable: {
                const bool enable = step.kind == Output_Step::Enable;
                wlr_output_state_set_enabled(&st, enable);
                // Read before the commit, because turning the output off clears current_ws further
                // down and the answer would be lost.
                const bool had_ws = o->current_ws != nullptr;
                wlr_output_commit_state(o->wlr_output, &st);
                // The user's choice is recorded only if the output really took it; after a failed
                // commit the old mark stays.
                if (o->wlr_output->enabled == enable) o->user_disabled = !enable;
                // Layout membership follows what the output is now, not what was asked, and is
                // changed only if the two disagree. A repeated "enable" therefore doesn't add the
                // output twice.
                const bool in_layout = wlr_output_layout_get(s->output_layout, o->wlr_output) != nullptr;
                if (!o->wlr_output->enabled && in_layout) {
                    wlr_output_layout_remove(s->output_layout, o->wlr_output);
                } else if (o->wlr_output->enabled && !in_layout) {
                    // The scene output has to be tied to the new layout entry, or the scene would
                    // not follow the output's position. The entry can be null when the layout
                    // couldn't make one.
                    wlr_output_layout_output* lo = wlr_output_layout_add_auto(s->output_layout, o->wlr_output);
                    if (lo) wlr_scene_output_layout_add_output(s->scene_layout, lo, o->scene_output);
                }
                // Both ends of the link are cleared together: neither may point at the other once
                // the output is dark. The workspace then has no screen until rehome_outputs runs
                // after the loop.
                if (!o->wlr_output->enabled && o->current_ws) {
                    o->current_ws->output = nullptr;
                    o->current_ws = nullptr;
                }
                rehome = rehome || !enable || !had_ws;
                break;
            }
            case Output_Step::Transform:
                wlr_output_state_set_transform(&st, step.transform);
                wlr_output_commit_state(o->wlr_output, &st);
                break;
            case Output_Step::Scale:
                wlr_output_state_set_scale(&st, static_cast<float>(step.scale));
                wlr_output_commit_state(o->wlr_output, &st);
                cursor_apply_theme(s);
                break;
            case Output_Step::Position:
                // A dark output has no place in the layout, and adding it here would give it one.
                // In a line that also turns the output on, "enable" therefore has to stand before
                // "position".
                if (output_enabled(o)) {
                    pin_auto_placed(s, o);
                    wlr_output_layout_add(s->output_layout, o->wlr_output, step.x, step.y);
                }
                break;
            case Output_Step::Mode:
                set_mode(&st, o, step.mode);
                wlr_output_commit_state(o->wlr_output, &st);
                break;
            case Output_Step::Mirror:
                if (step.mirror_screen)
                    mirror_screen(o, step.mirror_screen);
                else if (step.mirror_window)
                    mirror_window(o, step.mirror_window);
                else
                    mirror_disable(o, true);
                break;
        }
        wlr_output_state_finish(&st);
    }
    // While a profile is being applied, overlaps are left alone here and the normalizing below is
    // skipped too, so screens may overlap in passing until their own lines have run.
    if (!g_applying_profile && output_enabled(o)) push_apart(s, o);
    // Looks at every lit output and not just the one named, since a change to one can leave
    // another without a workspace. This also catches cases in which no enable or disable ran.
    bool lacking = false;
    tanvo_output* x;
    wl_list_for_each(x, &s->outputs, link) lacking = lacking || (output_enabled(x) && !x->current_ws);
    if (rehome || lacking) {
        rehome_outputs(s);
        cursor_rebase(s);
    }
    // Windows go with their screens first; arranged before that, they would count as left
    // off the screen, be brought back onto it, and then be moved once more.
    output_follow_layout_now(s);
    if (output_enabled(o)) arrange_layers(s, o);
    mirror_refresh(o);
    if (!g_applying_profile) {
        normalize_output_layout(s);
        reconcile_docks(s);
    }
    ipc_broadcast(s, 3);
}

// The one output made by `virtual-output`, or null. The listener below is linked exactly while
// this is set.
tanvo_output* g_virtual_output;
wl_listener g_virtual_destroy;

// Runs however the output ends, by `virtual-output off`, `debug-destroy-output` or the backend, so
// the pointer never outlives it. The listener has to leave the signal's list here, as the same
// object is linked again for the next virtual output.
void virtual_output_gone(wl_listener*, void*) {
    wl_list_remove(&g_virtual_destroy.link);
    g_virtual_output = nullptr;
}

void virtual_output(tanvo_server* s, const Words& w) {
    constexpr const char* usage = "virtual-output WxH (320x240 to 7680x4320) | virtual-output off";
    if (!takes(w, 0, 1, usage)) return;
    if (!s->headless) {
        ipc_fail("virtual outputs need the headless backend");
        return;
    }
    const char* v = arg(w, 1);
    // Destroying the output emits its destroy signal before the call returns, so
    // virtual_output_gone has already cleared the pointer by then. Without a virtual output this
    // does nothing.
    auto drop = [&] {
        if (g_virtual_output) wlr_output_destroy(g_virtual_output->wlr_output);
    };
    if (!v || !std::strcmp(v, "off") || !std::strcmp(v, "destroy")) {
        drop();
        return;
    }
    Mode_Ask size;
    // mode_named also accepts a rate, but these outputs run at a fixed one, so "1280x720@60" is
    // refused although "1280x720" is fine.
    if (!mode_named(v, &size) || size.rate || size.w < 320 || size.w > 7680 || size.h < 240 || size.h > 4320) {
        ipc_fail("%s", usage);
        return;
    }
    // The old output goes only after the new size has passed its checks, so a mistyped size keeps
    // it. If making the new one fails after this, there is none.
    drop();
    wlr_output* wo = wlr_headless_add_output(s->headless, static_cast<unsigned>(size.w), static_cast<unsigned>(size.h));
    if (!wo) {
        ipc_fail("the virtual output could not be made");
        return;
    }
    tanvo_output* o;
    // The backend announces the new output while it is being added, so the compositor's own record
    // of it is looked for in the list by its wlr_output. If there is no such record, no mode is
    // set and nothing is remembered.
    wl_list_for_each(o, &s->outputs, link) if (o->wlr_output == wo) {
        wlr_output_state st;
        wlr_output_state_init(&st);
        // The rate is in millihertz: 60000 is 60 Hz.
        wlr_output_state_set_custom_mode(&st, size.w, size.h, 60000);
        wlr_output_commit_state(wo, &st);
        wlr_output_state_finish(&st);
        g_virtual_output = o;
        g_virtual_destroy.notify = virtual_output_gone;
        wl_signal_add(&wo->events.destroy, &g_virtual_destroy);
    }
    TLOG(WLR_INFO, "virtual output %dx%d@60 created", size.w, size.h);
}

// ---- the rest ----

void capture_probe(tanvo_server* s, const char* sel) {
    // Only writes to the log what kind of buffer the window last committed; the window is left
    // unchanged. A malformed selector fails the command, but a window that is absent or has drawn
    // nothing is a finding and goes to the log alone.
    int id = 0;
    if (!sel || std::strncmp(sel, "id:", 3) != 0 || !to_int(sel + 3, 0, INT_MAX, &id)) {
        ipc_fail("capture-probe id:N");
        return;
    }
    tanvo_toplevel* t = toplevel_by_id(s, static_cast<std::uint32_t>(id));
    wlr_buffer* b = t && t->xdg_toplevel && t->xdg_toplevel->base->surface->buffer
                        ? &t->xdg_toplevel->base->surface->buffer->base
                        : nullptr;
    if (!b) {
        TLOG(WLR_INFO, "capture-probe id=%u: no committed buffer (window absent or nothing drawn yet)",
             static_cast<unsigned>(id));
        return;
    }
    wlr_dmabuf_attributes d;
    // The attributes are borrowed from the buffer, their descriptors included, so nothing is
    // closed here.
    if (wlr_buffer_get_dmabuf(b, &d)) {
        // A DRM format code is four ASCII letters with the first in the lowest byte: 0x34325258
        // reads as "XR24". The fifth byte ends the string.
        const char fourcc[5] = {static_cast<char>(d.format), static_cast<char>(d.format >> 8),
                                static_cast<char>(d.format >> 16), static_cast<char>(d.format >> 24), 0};
        wlr_log(WLR_INFO,
                "capture-probe id=%u app='%s': DMABUF ok \xe2\x80\x94 %dx%d format=%s(0x%08x) modifier=0x%016llx "
                "planes=%d stride0=%u  \xe2\x86\x92 FAST PATH viable",
                static_cast<unsigned>(id), app_of(t), d.width, d.height, fourcc, d.format,
                static_cast<unsigned long long>(d.modifier), d.n_planes, d.stride[0]);
    } else {
        wlr_log(WLR_INFO,
                "capture-probe id=%u app='%s': NOT a dmabuf (shm/other) \xe2\x80\x94 needs the composite-render path",
                static_cast<unsigned>(id), app_of(t));
    }
}

// The layer surfaces as JSON in the runtime folder (with their commits so far and the
// CLOCK_MONOTONIC milliseconds of the last eight, oldest first), written beside its name and renamed so a reader
// never sees half a file and no link in a shared folder is followed.
void dump_layers(tanvo_server* s) {
    const std::string runtime = xdg::runtime_dir();
    if (runtime.empty()) return;
    const char* rt = runtime.c_str();
    // Starts with no memory at all; with `cap` and `len` both 0 the first append takes the growing
    // path.
    strbuf b{};
    sb_append(&b, "[", 1);
    bool first = true;
    tanvo_layer_surface* l;
    wl_list_for_each(l, &s->layer_surfaces, link) {
        wlr_layer_surface_v1* ls = l->layer_surface;
        if (!first) sb_append(&b, ",", 1);
        first = false;
        // The lengths are counted by hand and must match the text, as 6 for {"ns": does. A changed
        // key needs a changed count, or the JSON is cut short or gains stray bytes.
        sb_append(&b, "{\"ns\":", 6);
        sb_jstr(&b, ls->namespace_ && *ls->namespace_ ? ls->namespace_ : "?");
        sb_append(&b, ",\"output\":", 10);
        sb_jstr(&b, ls->output && ls->output->name ? ls->output->name : "?");
        const int x = l->scene ? l->scene->tree->node.x : 0, y = l->scene ? l->scene->tree->node.y : 0;
        sb_appendf(&b, ",\"layer\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"mapped\":%s,\"commits\":%u",
                   static_cast<int>(ls->current.layer), x, y, ls->surface->current.width,
                   ls->surface->current.height, ls->surface->mapped ? "true" : "false", l->commits);
        // The times are read as a ring of eight, commit n in slot n % 8. After 11 commits this
        // starts at 3 and runs to 10, taking slots 3 to 7 and then 0 to 2, which is oldest first.
        // With 5 commits it starts at 0 and lists five.
        const std::uint32_t oldest = l->commits > 8 ? l->commits - 8 : 0;
        sb_append(&b, ",\"commit_ms\":[", 14);
        for (std::uint32_t n = oldest; n < l->commits; ++n)
            sb_appendf(&b, "%s%lld", n == oldest ? "" : ",", static_cast<long long>(l->commit_ms[n % 8]));
        sb_append(&b, "]}", 2);
    }
    // An append that failed anywhere above leaves `failed` set, and then nothing is written: an
    // older file stays whole instead of being replaced by broken JSON.
    sb_append(&b, "]\n", 2);
    // Private to the user (it names the windows' surfaces), and a link found in its place
    // is replaced, never written through.
    if (!b.failed)
        save_file(std::string(rt) + "/tanvo-layers.json", std::string_view(b.data, b.len),
                  {.mode = 0600, .follow_link = false});
    sb_free(&b);
}

void ipc_exit(tanvo_server* s) {
    char why[160];
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies the identity of the socket's peer, so the caller can't make it up. The
    // pid is 0 when the peer is not visible from this process's pid namespace. Not knowing who
    // asked doesn't stop the exit, it only shortens the reason.
    if (g_ipc_caller_fd >= 0 && getsockopt(g_ipc_caller_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0) {
        const std::string name = process_name(cred.pid);
        std::snprintf(why, sizeof why, "asked over IPC (exit) by %s, pid %d", name.c_str(), static_cast<int>(cred.pid));
    } else {
        std::snprintf(why, sizeof why, "asked over IPC (exit)");
    }
    quit_with_reason(s, why);
}

// The shell or a classic panel the compositor started opens a popup for a screen reader's
// action: its grab names no input the compositor saw, and is let be once. Any other program
// is refused, so no program can have its own popups, or the desktop's, take the keyboard.
void ipc_reader_popup(tanvo_server* s) {
    // Uses the same kernel credentials as ipc_exit but the other way round: here a caller that
    // can't be identified is refused. The pid is handed on, so the allowance is for that program.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (g_ipc_caller_fd < 0 || getsockopt(g_ipc_caller_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        !session_desktop_program(s, cred.pid)) {
        ipc_fail("only the shell or a panel the compositor started opens a popup for a reader");
        return;
    }
    popup_grab_expect_desktop(cred.pid);
}

// The list names what is allowed, so a new command is refused on a locked session until it is
// added here. Only the command word is compared, not its arguments: a listed command runs in all
// its forms.
bool runs_while_locked(const char* word) {
    for (const char* w : {"osd", "overview", "dump-layers", "capture-probe", "dpms", "exit", "identify", "output",
                          "virtual-output", "seat", "debug-destroy-output", "debug-input", "dictate-type", "lock"})
        if (!std::strcmp(word, w)) return true;
    return false;
}

}  // namespace

// Finds one window for the commands that act on a single one. Text without a prefix is taken as an
// app id, so "files" and "app:files" mean the same. A null result comes with its failure text set,
// so callers just return.
tanvo_toplevel* ipc_window(tanvo_server* s, const char* sel) {
    if (!sel || !*sel) {
        ipc_fail("no window named");
        return nullptr;
    }
    if (std::strncmp(sel, "id:", 3) == 0) {
        int id;
        tanvo_toplevel* t = to_int(sel + 3, 0, INT_MAX, &id) ? toplevel_by_id(s, static_cast<std::uint32_t>(id)) : nullptr;
        if (!t) ipc_fail("no window %s", sel);
        return t;
    }
    const char* app = std::strncmp(sel, "app:", 4) == 0 ? sel + 4 : sel;
    tanvo_toplevel* t;
    // If several windows share the app id, the first in the list is taken, unlike each_selected,
    // which acts on all of them.
    wl_list_for_each(t, &s->toplevels, link) if (std::strcmp(app_of(t), app) == 0) return t;
    ipc_fail("no window of %s", app);
    return nullptr;
}

void ipc_focus_toplevel(tanvo_server* s, tanvo_toplevel* t) {
    if (!t) return;
    // A workspace shown on no screen is first brought onto the current one, since focus would
    // otherwise go to a window nobody can see. This happens even for a window that isn't mapped
    // yet; only the focus itself waits for that.
    if (t->workspace && !t->workspace->output)
        if (tanvo_output* o = current_output(s)) output_set_current(o, t->workspace);
    if (t->mapped) focus_toplevel(t, true);
}

// The text of `osd`: at most this many bytes of UTF-8.
constexpr std::size_t osd_max_text = 4096;

// Chooses a command by its first word and runs it to the end before returning. Refusals are
// reported through ipc_fail, here or in the helpers. `text` has to be writable, as cutting it into
// words changes it.
void ipc_run_command(tanvo_server* s, char* text) {
    // The osd text is the rest of the line: taken before the line is cut into words.
    std::string osd_line;
    {
        const char* p = text;
        while (*p == ' ' || *p == '\t') ++p;
        // Reading p[3] is within the text because three characters have matched, so it is at worst
        // the terminator. The blank after the word is required, which keeps a longer word that
        // begins with these letters out. Spaces inside the message are kept, which the word list
        // could not do.
        if (!std::strncmp(p, "osd", 3) && (p[3] == ' ' || p[3] == '\t')) {
            p += 3;
            while (*p == ' ' || *p == '\t') ++p;
            osd_line = p;
            while (!osd_line.empty() && std::strchr(" \r\n", osd_line.back())) osd_line.pop_back();
        }
    }
    Words w = split_words(text);
    // A blank line is no command and no failure.
    if (w.empty()) return;
    const char* cmd = w[0];
    // Tested once, before any command is looked at, so no branch below needs to think of the lock.
    if (s->locked && !runs_while_locked(cmd)) {
        TLOG(WLR_INFO, "IPC '%s' refused while locked", cmd);
        ipc_fail("the session is locked");
        return;
    }
    auto is = [&](const char* word) { return std::strcmp(cmd, word) == 0; };
    // A word that takes no arguments.
    auto bare = [&] {
        // Sets the failure text itself, so the callers need no else branch.
        if (w.size() == 1) return true;
        ipc_fail("%s takes no arguments", cmd);
        return false;
    };
    if (is("workspace")) {
        if (!takes(w, 1, 1, "workspace N (1 to 9)")) return;
        if (tanvo_workspace* ws = ws_named(s, w[1])) goto_workspace(s, ws->num);
    } else if (is("focus")) {
        const char* sel = arg(w, 1);
        // Stricter than ipc_window, which would also take an app name: focus goes to one exact
        // window. The size is tested first, so the comparison never sees a null selector.
        if (w.size() != 2 || std::strncmp(sel, "id:", 3) != 0)
            ipc_fail("focus takes id:N");
        else if (tanvo_toplevel* t = ipc_window(s, sel))
            ipc_focus_toplevel(s, t);
    } else if (is("close") || is("float") || is("minimize")) {
        if (w.size() > 2) {
            ipc_fail("%s takes one window (id:N or app:APP)", cmd);
            return;
        }
        each_selected(s, arg(w, 1), is("close") ? ZVO_OP_CLOSE : is("float") ? ZVO_OP_FLOAT : ZVO_OP_MINIMIZE, 0);
    } else if (is("move")) {
        if (!takes(w, 2, 2, "move WINDOW N (a window, id:N or app:APP, and a workspace from 1 to 9)")) return;
        // The workspace is settled before any window is touched, so a wrong number moves none of
        // them.
        if (tanvo_workspace* ws = ws_named(s, w[2])) each_selected(s, w[1], ZVO_OP_MOVE, ws->num);
    } else if (is("resize") || is("position")) {
        // Only a surplus is refused here. Missing words are left to resize_or_position, which can
        // say whether the window or the numbers are lacking.
        if (w.size() > 4) {
            ipc_fail("%s takes a window and two numbers", cmd);
            return;
        }
        resize_or_position(s, w, is("resize"));
    } else if (is("move-workspace-to-output")) {
        if (!takes(w, 2, 2, "move-workspace-to-output N OUTPUT")) return;
        tanvo_workspace* ws = ws_named(s, w[1]);
        if (!ws) return;
        if (tanvo_output* o = resolve_output(s, w[2]))
            move_workspace_to_output(s, ws, o);
        else
            ipc_fail("no output %s", w[2]);
    } else if (is("ws-layout")) {
        constexpr const char* usage = "ws-layout N tiling|floating";
        if (!takes(w, 2, 2, usage)) return;
        tanvo_workspace* ws = ws_named(s, w[1]);
        if (!ws) return;
        const bool tiling = !std::strcmp(w[2], "tiling");
        if (!tiling && std::strcmp(w[2], "floating") != 0) {
            ipc_fail("%s", usage);
            return;
        }
        const int layout = tiling ? TANVO_LAYOUT_TILING : TANVO_LAYOUT_FLOATING;
        // Setting the layout a workspace already has is accepted and does nothing.
        if (ws->layout != layout) set_ws_layout(s, ws, layout);
    } else if (is("ws-tile-mode")) {
        constexpr const char* usage = "ws-tile-mode N master|grid|columns|monocle";
        if (!takes(w, 2, 2, usage)) return;
        tanvo_workspace* ws = ws_named(s, w[1]);
        if (!ws) return;
        // The position of a name is the mode's number, so "columns" is 2 and the order must follow
        // the TM_ values. An unknown name makes find_if stop at the end, which is TM_COUNT.
        static const char* const modes[TM_COUNT] = {"master", "grid", "columns", "monocle"};
        const int mode = static_cast<int>(
            std::find_if(modes, modes + TM_COUNT, [&](const char* m) { return !std::strcmp(m, w[2]); }) - modes);
        if (mode == TM_COUNT) {
            ipc_fail("%s", usage);
            return;
        }
        // Choosing a tile mode on a floating workspace also turns it to tiling. The mode is stored
        // after that switch, and the workspace is then arranged so that the new mode shows.
        if (ws->layout != TANVO_LAYOUT_TILING) set_ws_layout(s, ws, TANVO_LAYOUT_TILING);
        ws->tile_mode = mode;
        arrange_workspace(ws);
        ipc_broadcast(s, 1);
    } else if (is("output")) {
        ipc_output_command(s, w);
    } else if (is("virtual-output")) {
        virtual_output(s, w);
    } else if (is("debug-destroy-output")) {
        if (!takes(w, 1, 1, "debug-destroy-output NAME")) return;
        if (tanvo_output* o = resolve_output(s, w[1]))
            wlr_output_destroy(o->wlr_output);
        else
            ipc_fail("no output %s", w[1]);
    } else if (is("identify")) {
        constexpr const char* usage = "identify [SECONDS | off]";
        if (!takes(w, 0, 1, usage)) return;
        const char* v = arg(w, 1);
        // Used when no number is given. Any whole number that fits an int is passed on as it is,
        // zero and negative ones included.
        int secs = 4;
        if (v && !std::strcmp(v, "off"))
            screen_labels_remove();
        else if (v && !to_int(v, INT_MIN, INT_MAX, &secs))
            ipc_fail("%s", usage);
        else
            screen_labels_show(s, secs);
    } else if (is("dpms")) {
        const char* v = arg(w, 1);
        const bool known = !v || !std::strcmp(v, "on") || !std::strcmp(v, "off") || !std::strcmp(v, "inhibit") ||
                           !std::strcmp(v, "uninhibit");
        if (w.size() > 2 || !known) {
            ipc_fail("dpms [on | off | inhibit | uninhibit]");
        } else if (v && !std::strcmp(v, "uninhibit")) {
            // Only lifts the inhibition; the screens stay as they are until something else changes
            // them.
            g_dpms_inhibit = false;
        } else {
            if (v && !std::strcmp(v, "inhibit")) g_dpms_inhibit = true;
            // "on" and "inhibit" pass true; "off" and the bare command pass false. The inhibit
            // flag is set first, so it already holds when set_dpms runs.
            set_dpms(s, v && (!std::strcmp(v, "on") || !std::strcmp(v, "inhibit")));
        }
    } else if (is("seat")) {
        // The command word is dropped here, so the first word handed over is the subcommand. The
        // dictate commands get the whole list instead, since one function serves three words and
        // has to tell them apart.
        ipc_seat_command(s, Words(w.begin() + 1, w.end()));
    } else if (is("debug-input")) {
        ipc_debug_input(s, Words(w.begin() + 1, w.end()));
    } else if (is("dictate-state") || is("dictate-level") || is("dictate-type")) {
        ipc_dictate_command(s, w);
    } else if (is("osd")) {
        // Measured and drawn on the event loop: a short text, and one pango can read.
        if (osd_line.size() > osd_max_text)
            ipc_fail("the osd text is longer than %zu bytes", osd_max_text);
        else if (!valid_utf8(osd_line))
            ipc_fail("the osd text isn't UTF-8");
        else
            osd_show(s, osd_line.c_str());
    } else if (is("menu")) {
        const char* sub = arg(w, 1);
        int x = 0, y = 0;
        if (sub && !std::strcmp(sub, "close") && w.size() == 2) {
            menu_close(s);
        } else if (sub && !std::strcmp(sub, "open") && (w.size() == 2 || w.size() == 4)) {
            // Without coordinates the menu opens at the pointer.
            double px = s->cursor->x, py = s->cursor->y;
            if (w.size() == 4) {
                if (!to_int(w[2], -65536, 65536, &x) || !to_int(w[3], -65536, 65536, &y)) {
                    ipc_fail("menu open [X Y] | menu close");
                    return;
                }
                px = x;
                py = y;
            }
            if (!menu_open(s, px, py, 0, false)) ipc_fail("the menu can't open now");
        } else {
            ipc_fail("menu open [X Y] | menu close");
        }
    } else if (is("shortcuts")) {
        if (!bare()) return;
        // Flipped before the event goes out, so whatever the event leads to already sees the new
        // value.
        s->shortcuts_shown = !s->shortcuts_shown;
        ipc_broadcast(s, 8);
    } else if (is("launcher")) {
        if (bare()) ipc_broadcast(s, 4);
    } else if (is("capture-probe")) {
        if (w.size() > 2)
            ipc_fail("capture-probe id:N");
        else
            capture_probe(s, arg(w, 1));
    } else if (is("overview")) {
        if (bare()) overview_toggle(s);
    } else if (is("dump-layers")) {
        if (bare()) dump_layers(s);
    } else if (is("restart")) {
        // The session programs that read their settings only as they start, started again.
        const char* what = arg(w, 1);
        // The count is tested first because `what` is null when the word is missing.
        if (w.size() == 2 && !std::strcmp(what, "desktop-icons"))
            restart_desktops(s);
        else if (w.size() == 2 && !std::strcmp(what, "docks"))
            restart_docks(s);
        else
            ipc_fail("restart desktop-icons | docks");
    } else if (is("exit")) {
        if (bare()) ipc_exit(s);
    } else if (is("reader-popup")) {
        if (bare()) ipc_reader_popup(s);
    } else if (is("lock")) {
        // tanvo-lock's word (the idle lock, the lock before suspending): hidden at once.
        if (bare() && !lock_session_now(s, "asked by IPC"))
            ipc_fail(g_login_mode ? "the login screen has no session to lock"
                                  : "no screen locker (tanvo-locker or morrin-locker) is installed to unlock it");
    } else {
        // The log takes at most 255 bytes of the word, as its length is up to the sender.
        TLOG(WLR_ERROR, "unknown IPC command '%.*s'", 255, cmd);
        ipc_fail("no command called %s (tanvo-msg help lists them)", cmd);
    }
}

}  // namespace comp
