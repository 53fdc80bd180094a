// The run loop: start-up, the turn and shut-down.
#include <dlfcn.h>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory_resource>
#include <string_view>
#include <utility>

#include "gpu/renderer.hpp"
#include "gpu/start_log.hpp"
#include "platform/wayland/wayland.hpp"
#include "platform/x11/x11.hpp"
#include "sys/atspi/atspi.hpp"
#include "veska/a11y/events.hpp"
#include "veska/a11y/objects.hpp"
#include "veska/input/input_dispatch.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/run/autohide.hpp"
#include "veska/run/exit_status.hpp"
#include "veska/run/file_io.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/gpu_reset.hpp"
#include "veska/surface/legible.hpp"
#include "veska/surface/popup.hpp"
#include "veska/surface/slots.hpp"
#include "veska/surface/surface.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/widgets/chrome.hpp"

namespace veska {

Runtime::Runtime() = default;
Runtime::~Runtime() = default;

std::string_view name(Error e) {
    static constexpr std::string_view names[] = {"None",          "Invalid_Node", "Unbalanced_Scope",
                                                 "Out_Of_Memory", "Platform",     "Gpu",
                                                 "Text",          "Disconnected", "Already_Running"};
    auto i = static_cast<std::size_t>(e);
    return i < std::size(names) ? names[i] : "?";
}

int exit_status(Error e, std::string_view program) {
    if (e == Error::None || e == Error::Already_Running) return 0;  // the running one took the start
    const std::string_view n = name(e);
    std::fprintf(stderr, "%.*s: %.*s\n", int(program.size()), program.data(), int(n.size()), n.data());
    return 1;
}

namespace {

std::uint64_t monotonic_raw_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::uint64_t(ts.tv_sec) * 1'000'000'000u + std::uint64_t(ts.tv_nsec);
}

std::string_view env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string_view(v) : std::string_view();
}

// Folds a deadline candidate into the wait: −1 means none yet.
void fold(std::int32_t& t, double deadline, double now) {
    double d = std::max(deadline - now, 0.0);
    auto c = d >= double(INT32_MAX) ? INT32_MAX : std::int32_t(d);
    t = t < 0 ? c : std::min(t, c);
}

Surface_Ctx* surface_of(Runtime& rt, platform::Surface s) {
    for (auto& sc : rt.surfaces)
        if (sc->surface == s) return sc.get();
    return nullptr;
}

// Hands every message of q to `update` where it lies, and empties its box before the
// command `update` returned runs: commands may append to q (and move it), and what they
// append is handled in the same walk.
// One command record, the run's, serves every walk: most answers are None and leave it as
// it is, and one that ran is cleared at once, so what it held goes when it would have before.
bool update_queue(Runtime& rt, Msg_Queue& q) {
    if (q.empty()) return false;
    bool quit = false;
    Cmd_Core& c = rt.cmd_lent;
    for (std::size_t i = 0; i < q.size(); ++i) {
        Msg_Box& m = q[i];
        bool ours = m.ops == rt.app->msg_ops;  // else made for another message type
        if (ours) rt.app->update(rt.app->user, m, c);
        m.reset();
        if (!ours) continue;
        rt.updated = true;
        if (c.kind == Cmd_Kind::None) continue;
        if (!run_cmd(rt, c)) quit = true;
        c = Cmd_Core{};
    }
    q.clear();
    return quit;
}

// With no surface open the run goes on while the tray shows an icon or `keep_running` says so.
bool held(Runtime& rt) {
    return !rt.tray.empty() || (rt.app->keep_running && rt.app->keep_running(rt.app->user));
}

// Everything start-up built, in reverse: the same order serves failures and shut-down.
void teardown(Runtime& rt) {
    a11y_end(rt);
    for (auto& box : rt.posters) poster_detach(*box);
    rt.posters.clear();
    tray_shutdown(rt);
    // The listener posts into the mailbox, which wakes the backend: it ends first.
    if (rt.instance) instance_stop(rt.instance);
    // Writes asked for before the end (a save followed by quit) are finished first.
    io_settle(rt.io, 5000);
    io_stop(rt.io);
    jobs_shutdown(rt.jobs);
    secrets_shutdown(rt);
    canvases_shutdown(rt);  // its waiters hold the mailbox too
    mailbox_close(*rt.mailbox);
    sched_destroy(rt.sched, *rt.backend);
    rt.subs = {};
    while (!rt.surfaces.empty()) surface_close(rt, rt.surfaces.size() - 1);
    rt.surface_descs.clear();
    rt.msgs.clear();
    desktop_lists_free();
}

// The renderer and text engine of a run on the system's own backend. Both must stay
// where they are while they live.
struct Own_Stack {
    gpu::Renderer gpu;
    Text_Engine text;
    std::pmr::memory_resource* mem = std::pmr::get_default_resource();
};

void own_hooks(Run_Hooks& h, Own_Stack& own) {
    h.gpu_user = &own;
    h.gpu_init = [](void* u, std::span<const char* const> ext) -> std::expected<void, std::string> {
        std::vector<std::string_view> names(ext.begin(), ext.end());
        return gpu::init(static_cast<Own_Stack*>(u)->gpu, names);
    };
    // The run's own renderer is not made again (a program runs once): its idle device is left
    // to the process's end, which frees it at once.
    h.gpu_destroy = [](void* u) { gpu::destroy_at_end(static_cast<Own_Stack*>(u)->gpu); };
    h.text_user = &own;
    h.text_init = [](void* u) {
        auto& o = *static_cast<Own_Stack*>(u);
        return text_engine_init(o.text, o.mem);
    };
    h.text_destroy = [](void* u) { text_engine_destroy(static_cast<Own_Stack*>(u)->text); };
}

// Theme icons the loader finished are packed once per turn; the nodes showing them repaint.
void icons_tick(Runtime& rt) {
    bool early = rt.text && rt.text->theme_icons && std::exchange(rt.text->theme_icons->taken_early, false);
    if (!theme_icons_take(rt.text) && !early) return;
    for (auto& sc : rt.surfaces) {
        if (sc->ui->tree.text != rt.text) continue;
        theme_icons_dirty(sc->ui->tree);
        sc->frame_wanted = true;
    }
}

}  // namespace

double loop_now(const Runtime& rt) {
    if (rt.hooks.now_ms) return rt.hooks.now_ms(rt.hooks.clock_user);
    std::uint64_t ns = monotonic_raw_ns() - rt.start_ns;
    return double(ns / 1'000'000'000u) * 1000.0 + double(ns % 1'000'000'000u) / 1e6;
}

namespace {

// Views built on this thread when the accessibility step last looked at the trees.
thread_local std::uint64_t a11y_views_seen = 0;

std::uint64_t views_built(const Runtime& rt) {
    std::uint64_t n = 0;
    for (auto& sc : rt.surfaces) n += sc->views;
    return n;
}

}  // namespace

std::int32_t wait_time(const Runtime& rt) {
    std::int32_t t = -1;
    double now = loop_now(rt);
    for (auto& sc : rt.surfaces)
        if (sc->ui && sc->ui->tree.wake_at_ms > 0) fold(t, sc->ui->tree.wake_at_ms, now);
    double e = 0;
    if (sched_next(rt.sched, e) && e - now < double(INT32_MAX)) fold(t, e, now);  // far deadlines wait for a later turn
    if (!rt.msgs.empty()) t = 0;
    for (auto& sc : rt.surfaces)
        if (sc->ui && !sc->ui->msgs.empty()) t = 0;
    // Gpu_Open commands waiting for a host that can now be made (the device made ahead was
    // taken after this turn's canvas step) are answered in the next turn, not at the next event.
    if (!rt.gpu_waiting.empty() && canvas_host_ready(rt)) t = 0;
    if (rt.gpu_lost && (t < 0 || t > 250)) t = 250;
    if (rt.presents_held && (t < 0 || t > 4)) t = 4;  // looked at again until drawn
    if (rt.gpu_rehearsal_at > 0) fold(t, rt.gpu_rehearsal_at, now);
    for (auto& sc : rt.surfaces)  // a moved popup is drawn 50 ms later if its configure does not come
        if (double at = popups_wait_until(*sc); at > 0) fold(t, at, now);
    // A tree built since the accessibility step looked is compared in the next turn at once,
    // so readers hear of a change without waiting for the next event.
    if (a11y_running() && views_built(rt) != a11y_views_seen) t = 0;
    // An announcement waiting for its turn wakes the loop when it is due.
    if (a11y_running())
        if (double at = a11y_announce_due(); at >= 0) fold(t, at, now);
    return t;
}

void mail_drain(Runtime& rt) {
    // The list the last drain emptied, taken out so that a drain inside a delivery starts
    // with a list of its own.
    std::vector<Mail> mail = std::move(rt.mail_taken);
    mail.clear();
    mailbox_take_into(*rt.mailbox, mail);
    for (Mail& m : mail) {
        if (m.item.index() == 0) {
            if (!m.msg.empty()) rt.msgs.push_back(std::move(m.msg));
        } else if (auto* done = mail_item<std::shared_ptr<Job>>(m)) {
            if (*done) job_end(rt.jobs, *done, rt.msgs);
        } else if (auto* file = mail_item<std::shared_ptr<File_Op>>(m)) {
            if (*file) file_deliver(**file, rt.msgs);
        } else if (auto* relaunch = mail_item<std::shared_ptr<Relaunch>>(m)) {
            if (!*relaunch) continue;
            // The later start's user is shown the window they asked for: the first window is
            // raised with that start's token; a relaunch handler then opens what it names.
            rt.activations.push_back({0, (*relaunch)->token});
            activations_run(rt);
            handler_deliver(rt.app->on_relaunch, **relaunch, 0, rt.msgs);
        } else if (auto* picture = mail_item<std::shared_ptr<Picture_Op>>(m)) {
            if (Picture_Op* p = picture->get())
                handler_deliver(p->on_image, Pasted_Image{p->image, p->mime, p->data, p->ok}, 0, rt.msgs);
        } else if (auto* secret = mail_item<std::shared_ptr<Secret_Op>>(m)) {
            if (*secret) secret_deliver(rt, *secret);
        } else if (auto* canvas = mail_item<Canvas_Mail>(m)) {
            if (!rt.canvas_host) continue;
            if (canvas->batch) canvas_host_take(*rt.canvas_host, canvas->batch);
            canvas_done_deliver(*rt.canvas_host, rt.msgs);
        }
    }
    mail.clear();
    rt.mail_taken = std::move(mail);
}

namespace {

// The tree takes in its engine's new fonts, and its surface is built and drawn again.
void fonts_changed(Surface_Ctx& sc) {
    tree_fonts_changed(sc.ui->tree);
    want_view(sc, std::source_location::current());
    sc.frame_wanted = true;
}

bool families_moved(const Tree& t) {
    const Text_Engine& e = *t.text;
    return t.ui_family != e.ui_family || t.mono_family != e.mono_family || t.role_family != e.role_family;
}

}  // namespace

void fonts_tick(Runtime& rt) {
    // Each engine once, the run's own first: a finished font scan or family load changes
    // every tree using it.
    Text_Engine* seen[8] = {};
    std::size_t n = 0;
    auto take = [&](Text_Engine* e) {
        if (!e || std::find(seen, seen + n, e) != seen + n || n == std::size(seen)) return;
        seen[n++] = e;
        if (!fonts_take(*e)) return;
        for (auto& sc : rt.surfaces)
            if (sc->ui->tree.text == e) fonts_changed(*sc);
    };
    take(rt.text);
    for (auto& sc : rt.surfaces) take(sc->ui->tree.text);
    // A family choice made since a tree last took its fonts in (a theme naming others).
    for (auto& sc : rt.surfaces) {
        Tree& t = sc->ui->tree;
        if (t.text && t.text_ops == &text_engine_ops && t.text->ok && families_moved(t)) fonts_changed(*sc);
    }
}

void surface_ticks(Runtime& rt) {
    for (auto& sc : rt.surfaces) {
        Ui& ui = *sc->ui;
        std::size_t pending = ui.tree.timers.size();
        bool moving = anim_tick(ui, rt.now_ms);
        exits_complete(ui);
        if (moving || ui.tree.timers.size() < pending) sc->frame_wanted = true;
    }
}

void turn_ticks(Runtime& rt) {
    fonts_tick(rt);
    icons_tick(rt);
    rt.now_ms = loop_now(rt);
    sched_tick(rt);
    memory_watch_tick(rt.memory, rt.now_ms);
    surface_ticks(rt);
}

void a11y_begin(Runtime& rt) {
    if (env("VESKA_A11Y") == "0") return;
    bool debug = env("VESKA_A11Y_DEBUG") == "1";
    auto ok = a11y_start(rt.app->title);
    if (!ok) {
        if (debug) std::fprintf(stderr, "veska/a11y: off: %s\n", ok.error().c_str());
        return;
    }
    platform::Backend& b = *rt.backend;
    int fd = a11y_fd();
    if (fd < 0) return;
    if (b.watch_fd) {
        b.watch_fd(b, fd, true);
        rt.a11y_watched = fd;
    } else if (debug) {
        std::fputs("veska/a11y: the backend cannot poll us; a reader's questions wait for the next frame\n", stderr);
    }
}

namespace {

// A reader's request on a node of a surface, carried out as the user's would be; the
// surface is built and drawn again whatever came of it.
bool surface_act(void* data, Node n, A11y_Act kind) {
    Surface_Ctx& sc = *static_cast<Surface_Ctx*>(data);
    bool ok = false;
    switch (kind) {
        case A11y_Act::Click:
            ok = click(*sc.ui, n);
            if (ok) sc.reader_click = std::chrono::steady_clock::now();
            break;
        case A11y_Act::Focus:
            ok = set_focus(*sc.ui, n, true);
            break;
        case A11y_Act::Caret_Moved:
        case A11y_Act::Changed:
            ok = true;
            break;
    }
    want_view(sc);
    sc.frame_wanted = true;
    return ok;
}

void backend_wake(void* data) {
    platform::Backend& b = *static_cast<platform::Backend*>(data);
    if (b.wake) b.wake(b);
}

// This turn's windows for readers: every open surface but applets, in opening order.
void a11y_window_list(Runtime& rt) {
    std::vector<A11y_Window> list;
    std::span<const Known_Surface> placed = known_surfaces();
    for (auto& sc : rt.surfaces) {
        if (sc->kind == platform::Surface_Kind::Applet || !sc->ui) continue;
        A11y_Window w{.ui = sc->ui.get(), .title = sc->desc.title, .place = sc->desc.place};
        auto at = std::ranges::find_if(placed, [&](const Known_Surface& k) { return k.tag == sc->desc.tag; });
        if (sc->platform_kind == platform::Surface_Kind::Layer && at != placed.end()) {
            w.origin = {std::int32_t(at->rect.x), std::int32_t(at->rect.y)};
            w.has_origin = true;
        }
        w.active = sc->keyboard_surface != platform::Surface::None;
        w.act = surface_act;
        w.act_data = sc.get();
        if (rt.backend->wake) {
            w.wake = backend_wake;
            w.wake_data = rt.backend;
        }
        list.push_back(std::move(w));
    }
    a11y_windows(std::move(list));
}

}  // namespace

namespace {

// X's modifier mask, which the registry matches its listeners' masks against, with Num Lock as
// the readers' own bit.
std::uint32_t x_modifiers(platform::Mods m) {
    using platform::Mod;
    std::uint32_t x = 0;
    if (m.has(Mod::Shift)) x |= 1u << 0;
    if (m.has(Mod::Caps_Lock)) x |= 1u << 1;
    if (m.has(Mod::Ctrl)) x |= 1u << 2;
    if (m.has(Mod::Alt)) x |= 1u << 3;
    if (m.has(Mod::Num_Lock)) x |= atspi::num_lock_bit;
    if (m.has(Mod::Super)) x |= 1u << 6;
    return x;
}

}  // namespace

bool a11y_key_taken(Runtime& rt, const platform::Ev_Key& k) {
    if (!a11y_keys_heard()) return false;
    Popup_Owner owner = surface_owning(rt, k.surface);
    if (!owner.sc || !owner.sc->ui) return false;
    // A key that types into a password field, or into a surface whose typing is a secret (a lock
    // screen), is not offered at all: its keysym and keycode would tell the character to every
    // client of the accessibility bus as well as its text.
    const bool secret_surface = owner.sc->desc.keys_secret || owner.sc->platform_kind == platform::Surface_Kind::Lock;
    if (!k.text.empty() && (secret_surface || focus_is_password(*owner.sc->ui))) return false;
    atspi::Key_Event e{.pressed = k.pressed,
                       .keysym = k.native,
                       .keycode = k.code,
                       .modifiers = x_modifiers(k.mods),
                       .time_ms = std::int32_t(std::int64_t(loop_now(rt)) & INT32_MAX)};
    platform::Backend& b = *rt.backend;
    using platform::Mod;
    if (!k.text.empty()) {
        e.text = k.text;
        e.is_text = !k.mods.has(Mod::Ctrl) && !k.mods.has(Mod::Alt) && !k.mods.has(Mod::Super);  // typed
    } else if (b.key_name) {
        e.text = b.key_name(b, k.native, std::pmr::get_default_resource());
    }
    // The reader may ask about the windows while the key waits: they are this moment's.
    a11y_window_list(rt);
    return a11y_offer_key(e);
}

void a11y_turn(Runtime& rt) {
    if (!a11y_running()) return;
    a11y_window_list(rt);
    a11y_views_seen = views_built(rt);
    a11y_events(rt.now_ms);
    if (!a11y_pump()) a11y_end(rt);
}

void a11y_end(Runtime& rt) {
    // The descriptor leaves the wait before it is closed: a closed or hung-up descriptor
    // left in the set would end every wait at once.
    platform::Backend& b = *rt.backend;
    if (rt.a11y_watched >= 0 && b.watch_fd) b.watch_fd(b, rt.a11y_watched, false);
    rt.a11y_watched = -1;
    a11y_stop();
}

namespace {

// What became of making a surface's target: a fault ends the program when no target was ever
// made, else the surface stays open without drawing (the next configure tries again).
void target_made(Runtime& rt, Surface_Ctx& sc, gpu::Target_Fault why) {
    if (why != gpu::Target_Fault::None) {
        if (rt.target_made) {
            target_warn_surface(sc, why);
        } else {
            target_fail_surface(sc, why);
            rt.gpu_failed = true;
            rt.running = false;
        }
    } else if (std::uint32_t(sc.frame.target) != 0) {
        rt.target_made = true;
    }
}

// The surfaces that waited for the device made ahead get their targets once it is there, and
// are drawn whole at once (the device's frame after the one shown from memory).
void ahead_surfaces_take(Runtime& rt) {
    if (!rt.renderer || gpu::prepare_running(*rt.renderer)) return;
    for (auto& sc : rt.surfaces) {
        if (!sc->frame.ahead) continue;
        target_made(rt, *sc, surface_device_take(rt, *sc));
        sc->frame.repaint_all = true;
        if (sc->configured) sc->redraw_now = true;
    }
}

bool ahead_surfaces(const Runtime& rt) {
    return std::ranges::any_of(rt.surfaces, [](auto& sc) { return sc->frame.ahead; });
}

}  // namespace

void turn_end(Runtime& rt) {
    if (rt.renderer) {
        const bool large_upload = gpu::staging_age(*rt.renderer);
        // Also looked at again while a surface waits for the device made ahead, and while a
        // large upload buffer waits for its frame to be drawn before it is freed.
        rt.presents_held = gpu::presents_send(*rt.renderer) || ahead_surfaces(rt) || large_upload;
    }
    rt.scratch.release();
    rt.turns++;
}

namespace {
void view_build(Runtime& rt, Surface_Ctx& sc);
}  // namespace

void want_view(Surface_Ctx& sc, std::source_location why) {
    if (sc.view_wanted) return;
    sc.view_wanted = true;
    sc.view_why = why;
}

void dispatch_event(Runtime& rt, const platform::Event& e) {
    platform::Backend& b = *rt.backend;
    // The lists are taken before the subscriptions hear of the change.
    if (std::holds_alternative<platform::Ev_Toplevels>(e)) toplevels_take(&b);
    if (std::holds_alternative<platform::Ev_Workspaces>(e)) workspaces_take(&b);
    sched_event(rt.sched, e, rt.now_ms, rt.msgs);  // watches, frames and list changes
    cmd_event(rt, e);                              // answers to commands
    if (popup_event(rt, e)) return;                // configures, frames and dismissals of popups
    if (auto* c = std::get_if<platform::Ev_Configure>(&e)) {
        Surface_Ctx* sc = surface_of(rt, c->surface);
        if (!sc) return;
        Tree& t = sc->ui->tree;
        // A window the desktop sizes does not stay rolled up.
        platform::Vec2& unrolled = sc->frame.unrolled;
        if ((unrolled[0] != 0 || unrolled[1] != 0) && (c->maximized || c->fullscreen || c->tiled)) unrolled = {};
        Window_Chrome& chrome = chrome_of(*sc->ui);
        if (bool rolled = unrolled[0] != 0 || unrolled[1] != 0; rolled != chrome.rolled) {
            chrome.rolled = rolled;
            roll_inert(*sc->ui, rolled);
            want_view(*sc);
        }
        if (c->size[0] > 0 && c->size[1] > 0 && c->size != sc->size) {
            // A new size lays the existing tree out again at once; it does not rebuild the
            // view by itself, but the views that depend on their size (the rows a list
            // builds, a table's columns) see it after this batch and ask for one then.
            sc->size = c->size;
            mark_layout_dirty(t, t.overlay);
            mark_layout_dirty(t, t.root);
            layout(*sc->ui, view_size(*sc));
        }
        if (c->scale > 0 && c->scale != sc->scale) {
            sc->scale = c->scale;
            input_of(*sc->ui).drag_hooks.scale = c->scale;
            want_view(*sc);
        }
        if (c->fullscreen != sc->fullscreen || c->maximized != sc->maximized || c->tiled != sc->tiled) {
            sc->fullscreen = c->fullscreen;
            sc->maximized = c->maximized;
            sc->tiled = c->tiled;
            want_view(*sc);
        }
        chrome.maximized = sc->maximized;
        chrome.fullscreen = sc->fullscreen;
        chrome.tiled = sc->tiled;
        chrome.size = {sc->size[0], sc->size[1]};
        sc->configured = true;
        // A first view is built and laid out (its text shaped) before the surface's target is
        // made, which waits for the device and pipeline still being made ahead.
        if (std::uint32_t(sc->frame.target) == 0 && sc->view_wanted && sc->views == 0) {
            view_build(rt, *sc);
            if (rt.renderer && rt.renderer->ahead && !sc->frame.ahead) frame_rehearse(sc->frame, c->scale);
        }
        target_made(rt, *sc, frame_configure(sc->frame, sc->drawable, c->size, c->size_px, c->scale));
        sc->frame_wanted = true;
        if (b.surface_ack_configure) b.surface_ack_configure(b, c->surface);
    } else if (auto* sl = std::get_if<platform::Ev_Slot>(&e)) {
        slot_event(rt, *sl);
    } else if (auto* cl = std::get_if<platform::Ev_Close>(&e)) {
        Surface_Ctx* sc = surface_of(rt, cl->surface);
        if (!sc) return;
        if (rt.debug_events)
            std::fprintf(stderr, "veska/events: surface %u (tag %llu) closed by the %s\n", unsigned(sc->surface),
                         static_cast<unsigned long long>(sc->desc.tag),
                         cl->reason == platform::Close_Reason::User ? "User" : "Compositor");
        if (cl->reason == platform::Close_Reason::Compositor) {
            // Taken away: the surface goes and the run goes on.
            auto it = std::ranges::find_if(rt.surfaces, [&](auto& p) { return p.get() == sc; });
            surface_close(rt, std::size_t(it - rt.surfaces.begin()));
        } else if (!sc->desc.on_close.empty()) {
            sc->ui->msgs.push_back(sc->desc.on_close);  // the application decides in `update`
        } else {
            rt.running = false;
        }
    } else if (auto* fe = std::get_if<platform::Ev_Focus>(&e)) {
        surface_focus_event(rt, *fe);
    } else if (auto* bd = std::get_if<platform::Ev_Backdrop>(&e)) {
        surface_backdrop_event(rt, *bd);
    } else if (auto* bm = std::get_if<platform::Ev_Backdrop_Map>(&e)) {
        surface_backdrop_map_event(rt, *bm);
    } else if (auto* r = std::get_if<platform::Ev_Redraw>(&e)) {
        Surface_Ctx* sc = surface_of(rt, r->surface);
        if (!sc) return;
        sc->frame_pending = false;
        sc->frame.frame_asked = false;
        sc->redraw_now = true;
    } else if (auto* th = std::get_if<platform::Ev_Theme>(&e)) {
        desktop_theme_take(rt, *th);
        theme_icons_use(rt.text, th->icon_theme);
        apply_theme(rt);
    } else if (std::holds_alternative<platform::Ev_Outputs>(e)) {
        outputs_take(rt);
    } else if (auto* so = std::get_if<platform::Ev_Surface_Output>(&e)) {
        if (Surface_Ctx* sc = surface_of(rt, so->surface)) sc->on_output = so->output;
    } else if (auto* tr = std::get_if<platform::Ev_Tray>(&e)) {
        tray_event(rt, *tr);
    } else if (auto* q = std::get_if<platform::Ev_Quit>(&e)) {
        rt.running = false;
        if (q->lost) rt.disconnected = true;
    } else {
        input_event(rt, e);
    }
}

namespace {

thread_local std::uint64_t from_surface = 0;

}  // namespace

std::uint64_t msg_from() {
    return from_surface;
}

void update_runtime_queue_first(Runtime& rt) {
    rt.updated = false;
    rt.quit_first = update_queue(rt, rt.msgs) || rt.quit_first;
    rt.updated_first = rt.updated || rt.updated_first;
}

void update_step(Runtime& rt) {
    rt.updated = std::exchange(rt.updated_first, false);
    bool quit = std::exchange(rt.quit_first, false);
    if (update_queue(rt, rt.msgs)) quit = true;
    for (std::size_t i = 0; i < rt.surfaces.size(); ++i) {
        from_surface = rt.surfaces[i]->desc.tag;
        if (update_queue(rt, rt.surfaces[i]->ui->msgs)) quit = true;
        from_surface = 0;
    }
    canvases_step(rt);
    if (!rt.updated) return;
    for (auto& sc : rt.surfaces)
        if (!sc->view_wanted) {
            sc->view_wanted = true;
            sc->view_why.reset();
        }
    // After a quit every queued message still reached `update`; the tray follows the
    // state, the surfaces are left as they are, activations and subscriptions follow.
    tray_sync(rt);
    if (quit || !rt.running) {
        rt.running = false;
    } else {
        bool open = sync_surfaces(rt);
        if (!open && !held(rt)) rt.running = false;
    }
    activations_run(rt);
    sync_subs(rt);
}

namespace {

// Builds a surface's view and lays it out.
void view_build(Runtime& rt, Surface_Ctx& sc) {
    if (!rt.app->view) {
        if (!rt.no_view_said)
            std::fputs(
                "veska: a surface was declared but this app has no `view` proc; its window will stay empty\n",
                stderr);
        rt.no_view_said = true;
        sc.view_wanted = false;
        return;
    }
    if (rt.debug_events)
        std::fprintf(stderr, "veska/events: surface %u view built again: %s\n", unsigned(sc.surface),
                     sc.view_why ? loc_text(*sc.view_why).c_str() : "messages");
    Ui& ui = *sc.ui;
    ui.tree.now_ms = rt.now_ms;
    ui.locale = &rt.locale;
    if (ui.tree.locale.decimal != rt.locale.decimal) ui.tree.locale.decimal = rt.locale.decimal;
    if (ui.tree.locale.thousands != rt.locale.thousands) ui.tree.locale.thousands = rt.locale.thousands;
    input_view_begin(ui);
    build_begin(ui);
    rt.app->view(rt.app->user, ui);
    build_close(ui);
    // Laid out before the upkeep, which scrolls to and measures what the view built.
    layout(ui, view_size(sc));
    after_view(rt, sc);
    if (Window_Chrome& c = chrome_of(ui); c.rolled) roll_inert(ui, true);  // what the view built is inert too
    ui.in_view = false;
    for (const Diag& d : ui.tree.diags)
        std::fprintf(stderr, "veska: %s:%d: %s\n", d.loc.file_name(), int(d.loc.line()), d.msg.c_str());
    ui.tree.diags.clear();
    // A view built again the same as before changed nothing on its surface, which then
    // stays as it is: no frame, and no commit of its own.
    if (sc.views == 0 || tree_has_dirt(ui.tree)) sc.frame_wanted = true;
    sc.views++;
    sc.view_wanted = false;
}

}  // namespace

void view_pass(Runtime& rt) {
    for (auto& sc : rt.surfaces)
        if (sc->view_wanted) view_build(rt, *sc);
}

void frame_stage(Runtime& rt) {
    platform::Backend& b = *rt.backend;
    ahead_surfaces_take(rt);
    for (auto& sc : rt.surfaces) {
        Ui& ui = *sc->ui;
        if (ui.tree.wake_at_ms > 0 && rt.now_ms >= ui.tree.wake_at_ms) sc->frame_wanted = true;
        autohide_step(rt, *sc);
        // The screen the surface shows on (the one it was declared on until the backend says)
        // bounds its popups.
        const std::string_view on_name = sc->on_output.empty() ? sc->desc.layer_output : sc->on_output;
        if (const Screen* on = screen_of(on_name, rt.screens)) {
            const Vec2 size{float(on->size[0]), float(on->size[1])};
            if (size != ui.tree.screen) {
                ui.tree.screen = size;
                mark_layout_dirty(ui.tree, ui.tree.overlay);
            }
        }
        bool dirty = sc->redraw_now || sc->frame_wanted;
        if (dirty || !sc->popups.empty()) popups_decide(rt, *sc);
        popups_draw_due(*sc);
        if (!sc->popups.empty() || (ui.tree.popups_on && dirty)) popup_pass(rt, *sc);
        // A window whose first frame is shown from memory draws its next once the device has
        // drawn that one (the loop looks again every few ms), hearing its input meanwhile.
        bool held = rt.renderer && gpu::frame_held(*rt.renderer, sc->frame.target);
        if (sc->redraw_now && !held) {
            // The compositor's callback came: draw, and while the tree animates ask for the next.
            sc->redraw_now = false;
            layout(ui, view_size(*sc));
            input_region_sync(*sc, b);
            blur_region_sync(*sc, b);
            slots_sync(*sc, b);
            if (std::uint32_t(sc->frame.target) != 0 || sc->frame.ahead) {
                do_frame(sc->frame);
                popups_follow(*sc);
                sc->frame_pending = sc->frame_pending || sc->frame.frame_asked;
            } else if (rt.hooks.draw && !rt.hooks.draw(rt.hooks.gpu_user, ui, sc->surface)) {
                rt.gpu_failed = true;
                rt.running = false;
                continue;
            }
            sc->frames++;
            sc->frame_wanted = ui.tree.anim_active;
        }
        if (sc->frame_wanted && sc->configured && !sc->frame_pending && b.surface_request_frame) {
            b.surface_request_frame(b, sc->surface);
            sc->frame_pending = true;
        }
    }
}

namespace {

bool is_typing(const platform::Event& e) {
    if (auto* k = std::get_if<platform::Ev_Key>(&e)) return k->pressed;
    return std::holds_alternative<platform::Ev_Text>(e);
}

// Keys typed ahead come in one batch. What an earlier key asked for (a message to
// `update`, a view, a menu it opened) is done before the next key is taken, so that key
// meets what the one before it opened or showed.
void typing_catch_up(Runtime& rt) {
    input_after_events(rt);
    bool work = !rt.msgs.empty();
    for (auto& sc : rt.surfaces) work = work || sc->view_wanted || (sc->ui && !sc->ui->msgs.empty());
    if (!work) return;
    update_step(rt);
    view_pass(rt);
}

}  // namespace

void run_turn(Runtime& rt) {
    platform::Backend& b = *rt.backend;
    std::int32_t t = wait_time(rt);
    if (t != 0 && rt.renderer) gpu::idle(*rt.renderer);  // about to wait: nothing to do for now
    std::span<const platform::Event> events;
    if (b.pump) events = b.pump(b, t);
    mail_drain(rt);
    turn_ticks(rt);
    // With no events to dispatch, the runtime queue's messages (mail, timers), which reach
    // `update` before the surfaces' anyway, go to it before the surfaces' upkeep: a reply to
    // a post leaves that much sooner, and the order of the updates stays as it was.
    if (events.empty() && !rt.msgs.empty()) update_runtime_queue_first(rt);
    bool typed = false;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const platform::Event& e = events[i];
        if (is_typing(e)) {
            if (typed && rt.running) typing_catch_up(rt);
            typed = true;
        }
        // A key a reader took is not the program's, nor the text it typed.
        if (auto* k = std::get_if<platform::Ev_Key>(&e); k && a11y_key_taken(rt, *k)) {
            if (k->pressed && i + 1 < events.size())
                if (auto* tx = std::get_if<platform::Ev_Text>(&events[i + 1]); tx && tx->surface == k->surface) ++i;
            continue;
        }
        dispatch_event(rt, e);
    }
    gpu_reset_step(rt);
    window_states(rt);
    input_after_events(rt);
    for (auto& sc : rt.surfaces) cursor_sync(*sc, b);
    platform_requests(rt);
    layer_places(rt);
    a11y_turn(rt);
    update_step(rt);
    view_pass(rt);
    for (auto& sc : rt.surfaces) cursor_sync(*sc, b);
    frame_stage(rt);
    toplevel_rects_report(rt);
    turn_end(rt);
}

Error run_core(App_Core& app, const Run_Hooks& hooks) {
    if (!app.view && !app.surfaces)
        std::fputs(
            "veska: this app has no `view` proc, and with no `surfaces` proc it is about to open the default "
            "window. To run with no window at all — a tray-resident app — give a `surfaces` that appends "
            "nothing, and a `keep_running` to hold the run.\n",
            stderr);
    if (!app.update) {
        std::fputs("veska: this app has no `update` proc\n", stderr);
        return Error::Platform;
    }

    // The heap watch sees the whole run; its last report comes after everything else,
    // on every way out.
    struct Watch_Guard {
        Memory_Watch* w;
        std::pmr::memory_resource* before;
        ~Watch_Guard() {
            if (!w) return;
            std::pmr::set_default_resource(before);
            memory_watch_stop(w);
        }
    } watch{memory_watch_start(std::pmr::get_default_resource()), std::pmr::get_default_resource()};
    if (watch.w) std::pmr::set_default_resource(watch.w);
    // Single instance is claimed before anything else starts; the guard releases the
    // claim on every way out.
    struct Claim_Guard {
        Instance inst;
        ~Claim_Guard() { instance_stop(&inst); }
    } claim;
    if (app.single_instance) {
        std::vector<std::string> own;
        std::span<const std::string> args = hooks.args;
        if (args.empty()) args = own = process_args();
        const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
        if (instance_claim(&claim.inst, app.app_id.empty() ? app.title : app.app_id, args, token ? token : "") ==
            Claim::Handed)
            return Error::Already_Running;
    }
    malloc_keep_large_blocks_mapped();
    // The Wayland backend has no way to free its records; they live in this pool.
    std::pmr::unsynchronized_pool_resource backend_pool;
    platform::Backend* b = hooks.backend ? hooks.backend : default_backend(&backend_pool);
    if (!b) {
        std::fputs("veska: no platform backend for this OS yet\n", stderr);
        return Error::Platform;
    }
    Run_Hooks h = hooks;
    std::unique_ptr<Own_Stack> own;
    if (!hooks.backend && !hooks.gpu_init && !hooks.renderer && !hooks.text_init && !hooks.text) {
        own = std::make_unique<Own_Stack>();
        own_hooks(h, *own);
    }
    if (b->init) {
        auto ok = b->init(*b);
        if (!ok) {
            std::fprintf(stderr, "veska: platform init failed: %s\n", ok.error().c_str());
            return Error::Platform;
        }
        gpu::start_step("platform");
    }
    auto backend_down = [&] {
        if (b->shutdown) b->shutdown(*b);
    };
    if (h.gpu_init) {
        std::span<const char* const> ext;
        if (b->vk_instance_extensions) ext = b->vk_instance_extensions(*b);
        auto ok = h.gpu_init(h.gpu_user, ext);
        if (!ok) {
            std::fprintf(stderr, "veska: gpu init failed: %s\n", ok.error().c_str());
            backend_down();
            return Error::Gpu;
        }
        gpu::start_step("instance");
        if (own) {
            h.renderer = &own->gpu;
            // The device and the pipeline of an opaque window are made while the fonts load.
            gpu::prepare(own->gpu, VK_FORMAT_B8G8R8A8_SRGB);
        }
    }
    auto gpu_down = [&] {
        if (h.gpu_init && h.gpu_destroy) h.gpu_destroy(h.gpu_user);
    };
    if (h.text_init && !h.text_init(h.text_user)) {
        std::fputs("veska: fonts failed to load\n", stderr);
        gpu_down();
        backend_down();
        return Error::Text;
    }
    gpu::start_step("fonts");
    auto text_down = [&] {
        if (h.text && !own) {
            // A caller's engine outlives the run: its threads must not wake a backend that goes.
            if (h.text->theme_icons) {
                icon_loader_stop(h.text->theme_icons->loader);
                h.text->theme_icons->loader.wake = nullptr;
                h.text->theme_icons->loader.wake_user = nullptr;
            }
            font_scanner_stop(h.text->font_scanner);
            h.text->font_scanner.wake = nullptr;
            h.text->font_scanner.wake_user = nullptr;
        }
        if (h.text_init && h.text_destroy) h.text_destroy(h.text_user);
    };
    if (own) h.text = &own->text;

    Runtime rt;
    rt.app = &app;
    rt.hooks = h;
    rt.backend = b;
    rt.renderer = h.renderer;
    rt.text = h.text;
    rt.memory = watch.w;
    rt.start_ns = monotonic_raw_ns();
    rt.mailbox = std::make_shared<Mailbox>();
    rt.mailbox->wake = wake_backend;
    rt.mailbox->wake_user = b;
    auto finish = [&](Error e) {
        teardown(rt);
        text_down();
        gpu_down();
        backend_down();
        return e;
    };

    // The icon loader and the font scanner wake the loop when their results are ready;
    // the scan thread itself starts only when the font index needs one.
    if (rt.text) {
        if (rt.text->theme_icons && !rt.text->theme_icons->loader.thread.joinable())
            icon_loader_start(rt.text->theme_icons->loader, wake_backend, b);
        fonts_start(*rt.text, wake_backend, b);
    }
    rt.gpu_rehearsal_every = gpu_rehearsal_read(rt.gpu_rehearsal_at, loop_now(rt));
    platform::Ev_Theme desk = b->system_theme ? b->system_theme(*b) : platform::Ev_Theme{};
    desktop_theme_take(rt, desk);
    theme_icons_use(rt.text, desk.icon_theme);
    rt.locale = locale_of(b->locale ? b->locale(*b) : platform::Locale{});
    if (rt.text) rt.text->lang = rt.locale.tag;
    outputs_take(rt);
    toplevels_take(b);
    workspaces_take(b);

    if (app.init) app.init(app.user);
    if (claim.inst.fd >= 0) {
        rt.instance = &claim.inst;
        instance_listen(&claim.inst,
                        {rt.mailbox.get(), [](void* mb, std::vector<std::string> args, std::string token) {
                             auto r = std::make_shared<Relaunch>(Relaunch{std::move(args), std::move(token)});
                             mailbox_post(*static_cast<Mailbox*>(mb), Mail{.item = std::move(r)});
                         }});
    }
    tray_sync(rt);
    bool opened = sync_surfaces(rt);
    gpu::start_step("windows opened");
    if (!opened) {
        if (!rt.surface_descs.empty()) {
            std::fputs("veska: no surface could be opened\n", stderr);
            return finish(Error::Platform);
        }
        if (!held(rt)) return finish(Error::None);
    }
    activations_run(rt);
    sync_subs(rt);
    a11y_begin(rt);
    if (app.start) {
        Cmd_Core c = app.start(app.user);
        if (!run_cmd(rt, c)) return finish(Error::None);
    }
    // The first command locked the session: only lock surfaces open now.
    if (rt.lock_state != 0 && !sync_surfaces(rt) && !held(rt)) return finish(Error::None);

    rt.running = true;
    rt.debug_events = !env("VESKA_DEBUG_EVENTS").empty();
    do run_turn(rt);
    while (rt.running);
    return finish(rt.gpu_failed ? Error::Gpu : rt.disconnected ? Error::Disconnected : Error::None);
}

Backend_Kind backend_choice(std::string_view veska_backend, std::string_view wayland_display,
                            std::string_view display) {
    if (veska_backend == "wayland") return Backend_Kind::Wayland;
    if (veska_backend == "x11") return Backend_Kind::X11;
    if (!wayland_display.empty()) return Backend_Kind::Wayland;
    return display.empty() ? Backend_Kind::Wayland : Backend_Kind::X11;
}

platform::Backend* default_backend(std::pmr::memory_resource* alloc) {
    if (backend_choice(env("VESKA_BACKEND"), env("WAYLAND_DISPLAY"), env("DISPLAY")) == Backend_Kind::X11)
        return platform::x11::backend(alloc);
    return platform::wayland::backend(alloc);
}

void malloc_keep_large_blocks_mapped() {
    if (!env("MALLOC_MMAP_THRESHOLD_").empty()) return;  // the user's own setting wins
    if (env("GLIBC_TUNABLES").find("mmap_threshold") != std::string_view::npos) return;
    void* libc = dlopen("libc.so.6", RTLD_NOW);  // stays open for the life of the process
    if (!libc) return;
    auto mallopt = reinterpret_cast<int (*)(int, int)>(dlsym(libc, "mallopt"));
    if (mallopt) mallopt(-3, 131072);  // M_MMAP_THRESHOLD: 128 KiB blocks get their own mappings
}

}  // namespace veska
