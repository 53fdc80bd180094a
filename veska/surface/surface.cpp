// Declared surfaces reconciled with the open ones every turn: opened, updated by what
// changed, closed; the capability fallbacks; activations and the list of screens.
#include "veska/surface/surface.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gpu/renderer.hpp"
#include "veska/input/clipboard.hpp"
#include "veska/input/input.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/slots.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/widgets/chrome.hpp"

namespace veska {

namespace pf = platform;
using pf::Surface_Kind;

// The table is indexed by the enum's value, so its order must follow the enum's; a value past the
// end gives "?".
std::string_view name(Surface_Change c) {
    static constexpr std::string_view names[] = {"Title",      "Backdrop", "Kind",  "Transparent", "Decoration",
                                                 "Resizable",  "Layer",    "Size",  "Output",      "Input",
                                                 "Applet",     "Shape",    "Hide",  "Fullscreen"};
    auto i = std::size_t(c);
    return i < std::size(names) ? names[i] : "?";
}

// Writes the changes in enum order for the warnings, for example ".Kind, .Transparent". The loop
// ends at Fullscreen, so a change added after it would not be printed.
std::string changes_text(Surface_Changes s) {
    std::string out;
    for (unsigned i = 0; i <= unsigned(Surface_Change::Fullscreen); ++i) {
        if (!s.has(Surface_Change(i))) continue;
        if (!out.empty()) out += ", ";
        out += '.';
        out += name(Surface_Change(i));
    }
    return out;
}

std::string_view name(Surface_Kind k) {
    static constexpr std::string_view names[] = {".Window", ".Layer", ".Lock", ".Applet"};
    auto i = std::size_t(k);
    return i < std::size(names) ? names[i] : "?";
}

namespace {

unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

bool hiding(const Surface_Desc& d) { return d.hide.mode != Hide_Mode::Never; }

// The placement sent to the backend (layer_placement_sent): no exclusive zone while the
// surface auto-hides, no margin on the edge it waits at.
pf::Layer_Placement placement_sent(const Surface_Desc& d, std::uint8_t at_edge = 4) {
    return layer_placement_sent(d.layer, hiding(d), at_edge);
}

// Per axis: the size last sent for a filled axis (64 when none yet), else the declared one.
pf::Vec2 layer_size_sent(const Surface_Frame& f) {
    pf::Vec2 s{};
    // 64 is a stand-by size for a filled axis: the size the surface opens with in surface_resolve
    // is the same, so both agree until a measured size has been sent.
    s[0] = f.fill_w ? (f.layer_sent[0] > 0 ? f.layer_sent[0] : 64) : f.layer_size[0];
    s[1] = f.fill_h ? (f.layer_sent[1] > 0 ? f.layer_sent[1] : 64) : f.layer_size[1];
    return s;
}

// The size of the named screen less the margins of each axis, at least 1; (0, 0) when
// no screen is known.
pf::Vec2 screen_size_for(const Runtime& rt, std::string_view screen, const pf::Layer_Placement& p) {
    const Screen* s = screen_of(screen, rt.screens);
    if (!s) return {};
    // Margins 1 and 3 come off the width, 0 and 2 off the height: a screen of 1920 by 1080 with
    // margins of 10 all round gives 1900 by 1060.
    float w = float(s->size[0]) - float(p.margins[1]) - float(p.margins[3]);
    float h = float(s->size[1]) - float(p.margins[0]) - float(p.margins[2]);
    return {std::max(w, 1.0f), std::max(h, 1.0f)};
}

// The window of an application that declares no surfaces, written over `d` (the title
// keeps its storage, so a steady loop does not allocate it again at every pass).
void default_window(const App_Core& app, Surface_Desc& d) {
    std::string title = std::move(d.title);
    d = Surface_Desc{};
    title.assign(app.title);
    d.title = std::move(title);
    // The default size applies only when both axes are 0; an application that gives one of them
    // has its size passed on as it is.
    d.size = app.size[0] == 0 && app.size[1] == 0 ? pf::Vec2{800, 600} : app.size;
    d.min_size = app.min_size;
    d.max_size = app.max_size;
    d.maximized = app.maximized;
    d.on_close = app.on_close;
    d.on_window_state = app.on_window_state;
}

std::string_view app_id_of(const Runtime& rt) {
    return rt.app->app_id.empty() ? std::string_view("veska.app") : std::string_view(rt.app->app_id);
}

bool open_tag(const Runtime& rt, std::uint64_t tag) {
    return std::ranges::any_of(rt.surfaces, [&](auto& sc) { return sc->desc.tag == tag; });
}

bool screen_named(const Runtime& rt, std::string_view n) {
    return std::ranges::any_of(rt.screens, [&](const Screen& s) { return s.name == n; });
}

// Frees the GPU side of a surface: its target, or its drawable when no target holds it.
void gpu_release(Runtime& rt, Surface_Ctx& sc) {
    // Resets both handles after the removal, so nothing here keeps pointing at them. Callers run
    // it before they destroy the platform surface, on which the drawable was made.
    if (!rt.renderer) return;
    auto vk = VkSurfaceKHR(sc.drawable.surface);
    gpu::target_remove(*rt.renderer, sc.frame.target, sc.drawable.ok ? vk : VK_NULL_HANDLE);
    sc.frame.target = gpu::Target{};
    sc.drawable = {};
}

// A drawable for a new platform surface; true also when there is no renderer to draw with.
bool drawable_for(Runtime& rt, pf::Surface s, pf::Vk_Surface& out) {
    // Cleared first, so a failure or a missing renderer never leaves the caller with the handle of
    // an earlier surface.
    out = {};
    if (!rt.renderer) return true;
    pf::Backend& b = *rt.backend;
    if (!b.drawable_create) return false;
    out = b.drawable_create(b, s, rt.renderer->inst);
    return out.ok;
}

// Whether a surface of this description draws see-through (its target's kind).
bool see_through(const Runtime& rt, const Surface_Desc& d) {
    return d.transparent && rt.backend->caps.has(pf::Cap::Transparent);
}

// Copies what drawing needs out of the context, so the surface handle, description, kind and edge
// must be set before it is called. Later changes to the copied fields have to be written to the
// frame as well, as surface_update does.
void frame_fill(Runtime& rt, Surface_Ctx& sc) {
    Surface_Frame& f = sc.frame;
    const Surface_Desc& d = sc.desc;
    f.ui = sc.ui.get();
    f.renderer = rt.renderer;
    f.host = rt.renderer ? page_host_of(*rt.renderer) : Page_Host{};
    f.target = {};
    f.backend = rt.backend;
    f.surface = sc.surface;
    f.scale = 1;
    f.transparent = see_through(rt, d);
    f.debug_events = !env_value("VESKA_DEBUG_EVENTS").empty();
    f.debug_frames = !env_value("VESKA_DEBUG_FRAMES").empty();
    f.app_clear = d.clear ? *d.clear : rt.app->clear;
    f.epoch_ns = rt.start_ns;
    f.input_areas = d.input_areas;
    f.backdrop_areas = d.backdrop_areas;
    f.applet = sc.kind == Surface_Kind::Applet;
    f.edge = sc.edge;
    f.edge_known = sc.edge_known;
    f.fill_w = d.kind == Surface_Kind::Layer && d.size[0] == -1;
    f.fill_h = d.kind == Surface_Kind::Layer && d.size[1] == -1;
    f.layer_size = d.size;
    // A pointer, not a copy: the frame sees later changes to the placement. It stays valid because
    // the context lives on the heap and does not move when rt.surfaces grows.
    f.placement = &sc.desc.layer;
    if (sc.kind == Surface_Kind::Layer && (f.fill_w || f.fill_h))
        f.screen_size = screen_size_for(rt, d.layer_output, d.layer);
}

// The window hook of a surface: window actions, the close request and rolling up, on the
// backend of the surface's frame.
bool window_act(void* user, pf::Surface s, pf::Window_Act a, std::uint8_t edges, Vec2 pos) {
    pf::Backend& b = *static_cast<Surface_Frame*>(user)->backend;
    return b.surface_act && b.surface_act(b, s, a, pf::Window_Edges::from_bits(edges), {pos.x, pos.y});
}

void window_close(void* user, pf::Surface s) {
    pf::Backend& b = *static_cast<Surface_Frame*>(user)->backend;
    if (b.surface_post_close) b.surface_post_close(b, s);
}

// Rolling up asks for the height down to the title bar and keeps the size it had; rolling
// down asks for that size again, then lets the user size the window freely.
bool window_roll(void* user, pf::Surface s, bool up, float height) {
    Surface_Frame& f = *static_cast<Surface_Frame*>(user);
    pf::Backend& b = *f.backend;
    if (!b.surface_set_size) return false;
    // A nonzero saved size is the mark of being rolled up; there is no separate flag, so the size
    // must be zeroed when rolling down.
    bool rolled = f.unrolled[0] != 0 || f.unrolled[1] != 0;
    if (up) {
        // A second roll up is refused, since it would save the rolled height as the one to return
        // to. So is a height that would not make the window shorter.
        if (rolled || !(height > 0 && height < f.size[1])) return false;
        f.unrolled = f.size;
        b.surface_set_size(b, s, {f.size[0], height});
        return true;
    }
    if (!rolled) return false;
    // Takes the present width with the saved height: a window of 800 by 600 that was rolled up and
    // then widened to 900 comes back as 900 by 600.
    b.surface_set_size(b, s, {f.size[0], f.unrolled[1]});
    b.surface_set_size(b, s, {0, 0});
    f.unrolled = {};
    return true;
}

// The focused field's description, as the backend's input method takes it.
void ime_request(void* backend, pf::Surface s, const Ime_Info& i) {
    // ime_set is called without a test because surface_open installs this hook only when the
    // backend has it.
    pf::Backend& b = *static_cast<pf::Backend*>(backend);
    pf::Ime_Request r{s,        i.on,          i.purpose,
                      i.hints,  i.surrounding, i.cursor,
                      i.anchor, i.cause,       {i.caret.x, i.caret.y, i.caret.w, i.caret.h}};
    b.ime_set(b, &r);
}

// The edge alone cannot say that there is none, as an unknown one is stored as the default value,
// so readers must look at edge_known first. The Ui gets the optional itself.
void edge_take(Surface_Ctx& sc) {
    auto e = layer_edge(sc.desc.layer);
    sc.edge = e.value_or(pf::Edge{});
    sc.edge_known = e.has_value();
    if (sc.ui) sc.ui->surface_edge = e;
}

// Opens one declaration; false when the backend refused (it is tried again next turn).
bool surface_open(Runtime& rt, const Surface_Desc& d) {
    // The steps are: resolve the description against what the backend can do, make the platform
    // surface and its drawable, then build the context and wire its hooks. The context joins
    // rt.surfaces last, so a failure on the way leaves no half-made entry.
    pf::Backend& b = *rt.backend;
    pf::Surface_Desc pd = surface_resolve(d, b.caps, app_id_of(rt));
    // Only a parent that is already open is found. With none, the window opens without a parent.
    if (pd.kind == Surface_Kind::Window && d.parent)
        for (auto& sc : rt.surfaces)
            if (sc->desc.tag == *d.parent && sc->surface != pf::Surface::None) {
                pd.parent = sc->surface;
                break;
            }
    std::optional<pf::Vec2i> position = pd.kind == Surface_Kind::Window ? d.position : std::nullopt;
    if (position && !rt.screens.empty()) {
        // A window never opens with its title bar off every screen.
        std::int64_t x = std::int64_t((*position)[0]) + 48, y = std::int64_t((*position)[1]) + 16;
        // The point tested lies 48 right of and 16 below the position. At (1900, 100) on a single
        // screen of 1920 by 1080 it is (1948, 116), which is outside, so the position is dropped.
        // The sums are made in 64 bits, so an extreme position cannot overflow.
        bool on = std::ranges::any_of(rt.screens, [&](const Screen& s) {
            return x >= s.pos[0] && x < std::int64_t(s.pos[0]) + s.size[0] && y >= s.pos[1] &&
                   y < std::int64_t(s.pos[1]) + s.size[1];
        });
        if (!on) position.reset();
    }
    pf::Surface s = b.surface_create ? b.surface_create(b, pd) : pf::Surface::None;
    if (s == pf::Surface::None) {
        std::fprintf(stderr, "veska: surface_create failed (tag %llu, %.*s)\n", ull(d.tag),
                     int(name(d.kind).size()), name(d.kind).data());
        return false;
    }
    // The device still being made ahead makes this window's pipelines (the first surface's
    // word counts): told now, before the drawable, whose making waits in the Vulkan loader
    // until that device is made.
    if (rt.renderer) gpu::prepare_window(*rt.renderer, see_through(rt, d));
    // An opaque window opened while that device is still being made shows its first frame
    // from memory, drawn on the CPU, and gets its drawable once the device is there.
    bool ahead = rt.renderer && gpu::prepare_running(*rt.renderer) && pd.kind == Surface_Kind::Window &&
                 !see_through(rt, d) && b.surface_show_pixels;
    pf::Vk_Surface drawable;
    // A window opened ahead keeps an empty drawable here and gets its real one in
    // surface_device_take. For the others a failure destroys the new platform surface again, as no
    // context owns it yet.
    if (!ahead && !drawable_for(rt, s, drawable)) {
        std::fputs("veska: the backend gave no drawable for the surface\n", stderr);
        if (b.surface_destroy) b.surface_destroy(b, s);
        return false;
    }
    auto sc = std::make_unique<Surface_Ctx>();
    sc->desc = d;
    sc->desc.position = position;
    sc->surface = s;
    // Both hold the kind really opened, which can differ from desc.kind: a .Layer declaration on a
    // backend without layer shell is a Window here. Code that calls the backend has to test
    // platform_kind.
    sc->kind = sc->platform_kind = pd.kind;
    sc->drawable = drawable;
    sc->blur = pd.backdrop == pf::Backdrop::Blur;
    sc->ui = std::make_unique<Ui>();
    sc->ui->surface_tag = d.tag;
    Tree& t = sc->ui->tree;
    Input_State& in = input_of(*sc->ui);
    // The hook holds the platform handle by value, so surface_reopen has to replace it when the
    // surface is made again.
    if (b.ime_set) in.ime.hook = {&b, s, ime_request};
    in.ime.all_secret = d.keys_secret;
    t.popup_candidate = t.popup_shown = popup_candidate;
    t.clipboard = clipboard_hooks(b);
    Window_Chrome& chrome = chrome_of(*sc->ui);
    // The hook keeps a pointer to the frame inside the context. That works because the context is
    // held by a unique_ptr: moving it into rt.surfaces leaves the frame where it is.
    chrome.hook = {&sc->frame, s, window_act, window_close, window_roll};
    chrome.is_window = pd.kind == Surface_Kind::Window;
    chrome.has_window = chrome.is_window && pd.client_decorations;
    in.drag_hooks = drag_hooks_of(b, s);
    in.drag_hooks.scale = sc->scale;
    t.locale = {rt.locale.decimal, rt.locale.thousands};
    t.debug_damage = !env_value("VESKA_DEBUG_DAMAGE").empty();
    t.debug_bounds = !env_value("VESKA_DEBUG_BOUNDS").empty();
    if (static bool said = false; t.debug_bounds && !said) {
        said = true;
        std::fprintf(stderr, "veska/bounds: on: every node is checked to draw inside what a repaint of it clears\n");
    }
    if (rt.text) text_engine_attach(t, *rt.text);
    mark_layout_dirty(t, t.root);
    // Must come before frame_fill, which copies the edge into the frame.
    if (sc->kind == Surface_Kind::Layer) edge_take(*sc);
    frame_fill(rt, *sc);
    sc->frame.ahead = ahead;
    surface_theme_open(rt, *sc);
    sc->entered_ms = surface_clock_ms(sc->frame);
    sc->view_wanted = true;
    sc->view_why = std::source_location::current();
    rt.surfaces.push_back(std::move(sc));
    return true;
}

// Reopens a layer surface on another screen; false when that failed (the surface stays).
bool surface_reopen(Runtime& rt, Surface_Ctx& sc, const Surface_Desc& d) {
    // The new surface and its drawable are made before anything of the old one is released, so on
    // failure the old one goes on untouched. The Ui is kept, so the state in its tree survives the
    // move.
    pf::Backend& b = *rt.backend;
    pf::Surface_Desc pd = surface_resolve(d, b.caps, app_id_of(rt));
    pf::Surface s = b.surface_create ? b.surface_create(b, pd) : pf::Surface::None;
    if (s == pf::Surface::None) {
        std::fprintf(stderr, "veska: surface %llu: could not reopen it on \"%s\"\n", ull(d.tag),
                     d.layer_output.c_str());
        return false;
    }
    pf::Vk_Surface drawable;
    if (!drawable_for(rt, s, drawable)) {
        if (b.surface_destroy) b.surface_destroy(b, s);
        return false;
    }
    gpu_release(rt, sc);
    slots_release(sc, b);  // the new surface makes its slots again
    if (b.surface_destroy && sc.surface != pf::Surface::None) b.surface_destroy(b, sc.surface);
    // A frame asked of the old surface ends with it. Both flags are cleared so that the new
    // surface can ask for its own.
    sc.frame.frame_asked = false;
    sc.frame_pending = false;
    sc.surface = sc.frame.surface = s;
    chrome_of(*sc.ui).hook.surface = s;
    if (Ime& ime = input_of(*sc.ui).ime; ime.hook.set) {
        ime.hook.surface = s;
        ime.sent = {};  // the new surface hears the whole description again
        ime.sent_text.clear();
    }
    sc.drawable = drawable;
    sc.frame.size_px = {};
    // These are the fields the caller compares for a reopen; storing them keeps the next turn from
    // seeing the same change and reopening again.
    sc.desc.layer = d.layer;
    sc.desc.layer_output = d.layer_output;
    sc.desc.size = d.size;
    want_view(sc);
    return true;
}

// The flag limits this to one message per surface, whichever reason comes first, even if the
// declared size keeps changing.
void warn_size(Surface_Ctx& sc, const char* why) {
    if (sc.size_warned) return;
    sc.size_warned = true;
    std::fprintf(stderr, "veska: surface %llu: %s, so its own size was not asked for\n", ull(sc.desc.tag), why);
}

// Sends the placement and size together from the present state, including the edge the surface
// waits at. `report` is true only for a change the application declared; resends made for other
// reasons fail silently.
void send_layer(Runtime& rt, Surface_Ctx& sc, bool report) {
    pf::Backend& b = *rt.backend;
    pf::Layer_Placement p = placement_sent(sc.desc, edge_waited_at(sc.frame));
    bool ok = b.surface_set_layer && b.surface_set_layer(b, sc.surface, p, layer_size_sent(sc.frame));
    if (!ok && report)
        std::fprintf(stderr, "veska: surface %llu: this backend cannot change a layer surface's placement live\n",
                     ull(sc.desc.tag));
}

}  // namespace

// Does nothing for a layer declaration that was opened as a window.
void surface_layer_resend(Runtime& rt, Surface_Ctx& sc) {
    if (sc.platform_kind == Surface_Kind::Layer) send_layer(rt, sc, false);
}

// Also checks that the backend call exists, which lets surface_keyboard_release call it without a
// test of its own.
bool surface_keyboard_releasable(const Runtime& rt, const Surface_Ctx& sc) {
    const pf::Backend& b = *rt.backend;
    if (sc.platform_kind == Surface_Kind::Layer) return sc.desc.layer.keyboard == 2 && b.surface_set_layer;
    return sc.platform_kind == Surface_Kind::Applet && sc.desc.applet_keyboard == pf::Applet_Keyboard::On_Demand &&
           b.surface_set_applet;
}

void surface_keyboard_release(Runtime& rt, Surface_Ctx& sc) {
    pf::Backend& b = *rt.backend;
    if (!surface_keyboard_releasable(rt, sc)) return;
    if (sc.platform_kind == Surface_Kind::Layer) {
        pf::Layer_Placement p = placement_sent(sc.desc, edge_waited_at(sc.frame));
        // Only this copy is altered. The description keeps the declared keyboard setting, which
        // surface_keyboard_restore sends again.
        p.keyboard = 0;
        // The flag takes the backend's answer, so a refused release is not followed by a restore.
        sc.keyboard_released = b.surface_set_layer(b, sc.surface, p, layer_size_sent(sc.frame));
    } else {
        sc.keyboard_released =
            b.surface_set_applet(b, sc.surface, {applet_token_of(sc.desc), pf::Applet_Keyboard::None});
    }
}

void surface_keyboard_restore(Runtime& rt, Surface_Ctx& sc) {
    if (!sc.keyboard_released) return;
    sc.keyboard_released = false;
    pf::Backend& b = *rt.backend;
    if (sc.platform_kind == Surface_Kind::Layer)
        send_layer(rt, sc, false);
    else if (sc.platform_kind == Surface_Kind::Applet && b.surface_set_applet)
        b.surface_set_applet(b, sc.surface, {applet_token_of(sc.desc), sc.desc.applet_keyboard});
}

namespace {

// Each change handled is also written into sc.desc, which is what the next turn compares with;
// leaving that out would send the same change every turn. Most branches test platform_kind, since
// a fallback window cannot take layer or applet calls.
void surface_update(Runtime& rt, Surface_Ctx& sc, const Surface_Desc& d) {
    pf::Backend& b = *rt.backend;
    // These fields are not compared by surface_changes, so they are copied every turn, before the
    // early return.
    sc.desc.on_close = d.on_close;
    sc.desc.on_window_state = d.on_window_state;
    sc.desc.place = d.place;  // for readers alone
    Surface_Changes ch = surface_changes(sc.desc, d);
    if (ch.empty()) return;
    using C = Surface_Change;
    std::uint64_t tag = sc.desc.tag;
    if (ch.has(C::Title)) {
        sc.desc.title = d.title;
        if (b.surface_set_title) b.surface_set_title(b, sc.surface, sc.desc.title);
    }
    if (ch.has(C::Backdrop)) {
        sc.desc.backdrop = d.backdrop;
        sc.desc.backdrop_areas = d.backdrop_areas;
        sc.frame.backdrop_areas = d.backdrop_areas;
        surface_glass_sync(rt, sc);
        want_view(sc);
    }
    if (ch.has(C::Input)) {
        sc.desc.input_areas = d.input_areas;
        sc.frame.input_areas = d.input_areas;
        sc.frame_wanted = true;
    }
    if (ch.has(C::Shape)) {
        sc.desc.shape = d.shape;
        glass_paint(sc, rt.app->clear);  // a rounded bar paints its own glass
        sc.frame_wanted = true;
    }
    if (ch.has(C::Fullscreen)) {
        sc.desc.fullscreen = d.fullscreen;
        if (sc.platform_kind == Surface_Kind::Window &&
            !(b.surface_set_fullscreen && b.surface_set_fullscreen(b, sc.surface, d.fullscreen)))
            std::fprintf(stderr, "veska: surface %llu: this backend cannot ask for the whole screen\n", ull(tag));
    }
    if (ch.has(C::Hide)) {
        // Read before the new rule overwrites it. The placement depends on whether the surface
        // hides at all, so it is sent again only when that switches, not when other details of the
        // rule change.
        bool was = hiding(sc.desc);
        sc.desc.hide = d.hide;
        if (sc.platform_kind == Surface_Kind::Layer && was != hiding(sc.desc)) send_layer(rt, sc, false);
        glass_paint(sc, rt.app->clear);  // so does one that slides away
        sc.frame_wanted = true;
    }
    if (ch.has(C::Applet) && sc.platform_kind == Surface_Kind::Applet) {
        sc.desc.applet_keyboard = d.applet_keyboard;
        pf::Applet_Settings as{applet_token_of(sc.desc), d.applet_keyboard};
        if (!(b.surface_set_applet && b.surface_set_applet(b, sc.surface, as)))
            std::fprintf(stderr, "veska: surface %llu: this backend cannot change an applet's keyboard setting live\n",
                         ull(tag));
    }
    if (ch.has(C::Size) && d.kind == Surface_Kind::Window) {
        sc.desc.size = d.size;
        // A size with a zero or negative axis asks for nothing, so it is stored without a request
        // or a warning.
        bool positive = d.size[0] > 0 && d.size[1] > 0;
        if (!b.surface_set_size) {
            if (positive) warn_size(sc, "this backend cannot size a window");
        } else if (sc.fullscreen || sc.maximized || sc.tiled) {
            if (positive) warn_size(sc, "the desktop is sizing this window (maximised, full screen or tiled)");
        } else if (positive) {
            // The request is cut to the screen the window is on: 3000 by 900 on a screen of 1920
            // by 1080 asks for 1920 by 900. With no such name known, screen_of gives the largest
            // screen.
            pf::Vec2 s = d.size;
            if (const Screen* on = screen_of(sc.on_output, rt.screens)) {
                if (on->size[0] > 0) s[0] = std::min(s[0], float(on->size[0]));
                if (on->size[1] > 0) s[1] = std::min(s[1], float(on->size[1]));
            }
            b.surface_set_size(b, sc.surface, s);
            b.surface_set_size(b, sc.surface, {0, 0});  // the user may resize again
        }
    }
    bool layer = d.kind == Surface_Kind::Layer;
    if (ch.has(C::Output) && layer && sc.platform_kind == Surface_Kind::Layer) {
        // A reopen carries the new layer and size as well, so the branch below is skipped. When it
        // fails, the stored output stays the old one and the next turn tries again; setting Kind
        // makes the one-time warning below appear.
        if (!surface_reopen(rt, sc, d)) ch.set(C::Kind);
    } else if (layer && (ch.has(C::Layer) || ch.has(C::Size))) {
        sc.desc.layer = d.layer;
        sc.desc.size = d.size;
        Surface_Frame& f = sc.frame;
        f.layer_size = d.size;
        bool fw = d.size[0] == -1, fh = d.size[1] == -1;
        // A size sent under the other fill mode no longer applies. Clearing it makes
        // layer_size_sent fall back to 64 for a filled axis until a new one is sent.
        if (fw != f.fill_w || fh != f.fill_h) f.layer_sent = {};
        f.fill_w = fw;
        f.fill_h = fh;
        f.layer_measured = {};
        // Uses the screen the surface is known to be on, and the declared name only until that is
        // known.
        f.screen_size = screen_size_for(rt, sc.on_output.empty() ? sc.desc.layer_output : sc.on_output, d.layer);
        sc.frame_wanted = true;
        send_layer(rt, sc, true);
        if (sc.platform_kind == Surface_Kind::Layer) {
            bool known = sc.edge_known;
            pf::Edge e = sc.edge;
            edge_take(sc);
            f.edge = sc.edge;
            f.edge_known = sc.edge_known;
            // The view can depend on the edge, so it is built again only when the edge or its
            // being known has changed.
            if (known != sc.edge_known || e != sc.edge) want_view(sc);
        }
    }
    Surface_Changes fixed;
    // These four are never copied into sc.desc, so they show up as changes every turn; sc.warned
    // keeps each from being reported more than once.
    for (C c : {C::Kind, C::Transparent, C::Decoration, C::Resizable})
        if (ch.has(c) && !sc.warned.has(c)) fixed.set(c), sc.warned.set(c);
    if (!fixed.empty())
        std::fprintf(stderr, "veska: surface %llu: %s cannot change while it is open; give it a new tag to reopen it\n",
                     ull(tag), changes_text(fixed).c_str());
}

}  // namespace

// The token in the description wins over the environment. The result may point into `d`, so it
// must not outlive it.
std::string_view applet_token_of(const Surface_Desc& d) {
    return d.applet_token.empty() ? env_value("TANVO_APPLET_TOKEN") : std::string_view(d.applet_token);
}

// Turns a declaration into what this backend can open. Kinds it lacks become plain windows, and
// transparency and backdrop are dropped without the matching capability. It changes no state, so
// surface_open and surface_reopen resolve in the same way.
pf::Surface_Desc surface_resolve(const Surface_Desc& d, pf::Caps caps, std::string_view app_id) {
    pf::Surface_Desc p;
    p.title = d.title;
    p.app_id = app_id;
    if (d.kind == Surface_Kind::Lock) {
        p.kind = Surface_Kind::Lock;
        // A lock surface takes only its title, application id and screen; size, placement and
        // transparency keep their defaults.
        p.lock_output = d.output;
        return p;
    }
    p.client_decorations = d.client_decoration;
    p.fixed = d.fixed_size;
    p.layer = placement_sent(d);
    p.output = d.layer_output;
    p.transparent = d.transparent && caps.has(pf::Cap::Transparent);
    switch (d.kind) {
        case Surface_Kind::Window:
            p.kind = Surface_Kind::Window;
            p.size = d.size;
            // The minimum is applied last and so wins over the maximum: a size of 500 with a
            // maximum of 400 and a minimum of 450 ends at 450. A limit of 0 means none, and a
            // fixed-size window keeps its declared size.
            if (!d.fixed_size)
                for (int i = 0; i < 2; ++i) {
                    if (d.max_size[i] > 0 && d.max_size[i] < p.size[i]) p.size[i] = d.max_size[i];
                    if (d.min_size[i] > 0 && d.min_size[i] > p.size[i]) p.size[i] = d.min_size[i];
                }
            p.min_size = d.min_size;
            p.max_size = d.max_size;
            p.fullscreen = d.fullscreen;
            p.maximized = d.maximized;
            break;
        case Surface_Kind::Layer:
            if (caps.has(pf::Cap::Layer_Shell)) {
                p.kind = Surface_Kind::Layer;
                p.size = d.size;
                // -1 marks an axis to be filled. It starts at 64 and gets its real size once the
                // frame has worked it out.
                for (float& v : p.size)
                    if (v == -1) v = 64;
            } else {
                // Without layer shell the surface becomes a window with its own decorations. A
                // filled or unset axis has no meaning there, so it takes 800 or 600.
                p.kind = Surface_Kind::Window;
                p.client_decorations = true;
                p.size = {d.size[0] > 0 ? d.size[0] : 800, d.size[1] > 0 ? d.size[1] : 600};
            }
            break;
        case Surface_Kind::Applet:
        default: {
            std::string_view token = applet_token_of(d);
            // An applet needs both the capability and a token. Without either it opens as an
            // opaque window, 240 by 48 where no size is declared.
            if (caps.has(pf::Cap::Applets) && !token.empty()) {
                p.kind = Surface_Kind::Applet;
                p.applet_token = token;
                p.applet_keyboard = d.applet_keyboard;
                p.size = d.size;
                // Follows the capability alone: the `transparent` field of the declaration is not
                // looked at for an applet.
                p.transparent = caps.has(pf::Cap::Transparent);
                return p;  // backdrop none
            }
            p.kind = Surface_Kind::Window;
            p.transparent = false;
            p.size = {d.size[0] > 0 ? d.size[0] : 240, d.size[1] > 0 ? d.size[1] : 48};
            return p;
        }
    }
    // Tests p.transparent, not the declared wish, because a backdrop behind an opaque surface
    // would not be seen. If neither case holds, the backdrop keeps its default.
    if (d.backdrop == pf::Backdrop::Blur && p.transparent && caps.has(pf::Cap::Backdrop_Blur))
        p.backdrop = pf::Backdrop::Blur;
    else if (d.backdrop == pf::Backdrop::Measure && p.transparent && caps.has(pf::Cap::Backdrop_Luminance))
        p.backdrop = pf::Backdrop::Measure;
    return p;
}

// Returns positions, not tags: `open` indexes the declared list and `close` the open one, both
// rising. Open {1, 2} against declared {2, 3} gives open = {1} and close = {0}. A tag declared
// twice would be listed twice, so sync_surfaces removes repeats first.
Surface_Diff surface_diff(std::span<const std::uint64_t> open_tags, std::span<const std::uint64_t> declared_tags) {
    Surface_Diff d;
    for (std::size_t i = 0; i < declared_tags.size(); ++i)
        if (std::ranges::find(open_tags, declared_tags[i]) == open_tags.end()) d.open.push_back(i);
    for (std::size_t i = 0; i < open_tags.size(); ++i)
        if (std::ranges::find(declared_tags, open_tags[i]) == declared_tags.end()) d.close.push_back(i);
    return d;
}

// `a` is the description in force and `b` the new one. Fields that matter for one kind only are
// compared when `b` is of that kind, so a stray layer field on a window causes no change.
Surface_Changes surface_changes(const Surface_Desc& a, const Surface_Desc& b) {
    using C = Surface_Change;
    Surface_Changes c;
    c.set(C::Title, a.title != b.title);
    c.set(C::Backdrop, a.backdrop != b.backdrop || a.backdrop_areas != b.backdrop_areas);
    c.set(C::Kind, a.kind != b.kind);
    c.set(C::Transparent, a.transparent != b.transparent);
    c.set(C::Decoration, a.client_decoration != b.client_decoration);
    c.set(C::Resizable, a.fixed_size != b.fixed_size);
    c.set(C::Input, a.input_areas != b.input_areas);
    c.set(C::Shape, !(a.shape.radius == b.shape.radius) || a.shape.square.bits != b.shape.square.bits);
    c.set(C::Hide, !(a.hide == b.hide));
    c.set(C::Fullscreen, a.fullscreen != b.fullscreen);
    if (b.kind == Surface_Kind::Layer) {
        const auto &p = a.layer, &q = b.layer;
        c.set(C::Layer, p.layer != q.layer || p.anchors != q.anchors || p.exclusive_zone != q.exclusive_zone ||
                            p.keyboard != q.keyboard || p.margins != q.margins || p.exclusive_edge != q.exclusive_edge);
        c.set(C::Output, a.layer_output != b.layer_output);
    }
    if (b.kind == Surface_Kind::Window || b.kind == Surface_Kind::Layer) c.set(C::Size, a.size != b.size);
    if (b.kind == Surface_Kind::Applet) c.set(C::Applet, a.applet_keyboard != b.applet_keyboard);
    return c;
}

std::optional<pf::Edge> layer_edge(const pf::Layer_Placement& p) {
    using E = pf::Edge;
    bool t = p.anchors.has(E::Top), b = p.anchors.has(E::Bottom), l = p.anchors.has(E::Left),
         r = p.anchors.has(E::Right);
    // Anchored at a corner, one vertical and one horizontal edge are equally possible, so a single
    // exclusive edge has to decide. Top and Left with Left exclusive gives Left; with none or
    // several exclusive there is no answer.
    if (t != b && l != r) {
        int n = 0;
        E only{};
        for (E e : {E::Top, E::Bottom, E::Left, E::Right})
            if (p.exclusive_edge.has(e)) ++n, only = e;
        if (n == 1) return only;
        return std::nullopt;
    }
    // A pair of opposite anchors cancels out: Top, Left and Right give Top. All four anchors, or
    // none, give no edge.
    if (t != b) return t ? E::Top : E::Bottom;
    if (l && !r) return E::Left;
    if (r && !l) return E::Right;
    return std::nullopt;
}

// A name that is empty or not found gives the largest screen by area, and the first listed among
// equals. The pointer goes into `screens`, so it is good only until that list is refilled. Null is
// returned only for an empty list.
const Screen* screen_of(std::string_view name, std::span<const Screen> screens) {
    if (screens.empty()) return nullptr;
    if (!name.empty())
        for (const Screen& s : screens)
            if (s.name == name) return &s;
    const Screen* best = &screens[0];
    auto area = [](const Screen& s) { return std::int64_t(s.size[0]) * std::int64_t(s.size[1]); };
    for (const Screen& s : screens)
        if (area(s) > area(*best)) best = &s;
    return best;
}

// The second half of opening a window ahead of the device: it makes the drawable surface_open left
// out and configures the frame with it. The fault returned tells the caller which step failed.
gpu::Target_Fault surface_device_take(Runtime& rt, Surface_Ctx& sc) {
    sc.frame.ahead = false;
    if (!drawable_for(rt, sc.surface, sc.drawable)) return gpu::Target_Fault::Drawable;
    return frame_configure(sc.frame, sc.drawable, {}, {}, 0);
}

// Popups go first, as they hang on this surface, then the GPU side and the slots, and the platform
// surface last. The erase ends the life of `sc` and moves later entries down by one, so callers
// that close several go from the back.
void surface_close(Runtime& rt, std::size_t i) {
    if (i >= rt.surfaces.size()) return;
    Surface_Ctx& sc = *rt.surfaces[i];
    popups_close_all(rt, sc);
    gpu_release(rt, sc);
    pf::Backend& b = *rt.backend;
    slots_release(sc, b);
    if (b.surface_destroy && sc.surface != pf::Surface::None) b.surface_destroy(b, sc.surface);
    rt.surfaces.erase(rt.surfaces.begin() + std::ptrdiff_t(i));
}

// Works in three steps: collect the declarations, drop those that may not be open now, then
// compare tags to close, open and update. It returns true while a surface is open or a declaration
// is held back, so waiting for a screen or an unlock does not look like having nothing left.
bool sync_surfaces(Runtime& rt) {
    auto& ds = rt.surface_descs;
    // The default window is made from the app's fixed fields alone: once it is open, and
    // while no lock or close of the user's can take it away, it is declared as it stands.
    if (!rt.app->surfaces && rt.surfaces.size() == 1 && rt.lock_state == 0 && !rt.surfaces[0]->closed &&
        rt.surfaces[0]->platform_kind == Surface_Kind::Window)
        return true;
    if (rt.app->surfaces) {
        // The list is a member that is cleared and filled again, so its storage is reused from
        // turn to turn.
        ds.clear();
        rt.app->surfaces(rt.app->user, ds);
    } else {
        ds.resize(1);
        default_window(*rt.app, ds[0]);
    }
    bool held = false;

    // The first declaration of a tag stays. The inner loop runs from the back, so an erase does
    // not shift the entries still to be checked.
    for (std::size_t i = 0; i < ds.size(); ++i)
        for (std::size_t j = ds.size(); j-- > i + 1;)
            if (ds[j].tag == ds[i].tag) {
                std::fprintf(stderr, "veska: surfaces: tag %llu declared twice; the second is ignored\n",
                             ull(ds[i].tag));
                ds.erase(ds.begin() + std::ptrdiff_t(j));
            }

    for (std::size_t i = ds.size(); i-- > 0;) {
        if (ds[i].kind != Surface_Kind::Applet) continue;
        auto it = rt.closed_applets.find(ds[i].tag);
        // A closed applet stays closed as long as it is declared with the token it was closed
        // under; a different token lets it open again.
        if (it != rt.closed_applets.end() && it->second == applet_token_of(ds[i]))
            ds.erase(ds.begin() + std::ptrdiff_t(i));
    }

    for (std::size_t i = rt.surfaces.size(); i-- > 0;) {
        Surface_Ctx& sc = *rt.surfaces[i];
        if (sc.platform_kind != Surface_Kind::Lock) continue;
        auto it = std::ranges::find_if(ds, [&](const Surface_Desc& d) { return d.tag == sc.desc.tag; });
        // A lock surface cannot change its kind or screen in place. Closing it before the tags are
        // collected makes the comparison see its tag as not open, so it is opened afresh in this
        // same turn.
        if (it != ds.end() && (it->kind != Surface_Kind::Lock || it->output != sc.desc.output)) surface_close(rt, i);
    }

    bool locked = rt.lock_state != 0;
    if (!locked) rt.lock_wait_said = rt.lock_no_screen_said = false;  // told again at the next lock
    for (std::size_t i = 0; i < ds.size();) {
        const Surface_Desc& d = ds[i];
        bool drop = false;
        if (d.kind != Surface_Kind::Lock) {
            // Under a lock, surfaces already open stay declared and go on; only new ones are held
            // back.
            if (locked && !open_tag(rt, d.tag)) {
                drop = true;
                if (!rt.lock_wait_said)
                    std::fprintf(stderr,
                                 "veska: surfaces: the session is locked: surface %llu (%.*s) waits for "
                                 "unlock_session; only .Lock surfaces open until then\n",
                                 ull(d.tag), int(name(d.kind).size()), name(d.kind).data());
                rt.lock_wait_said = true;
            }
        } else if (!locked) {
            // Once the session is unlocked, lock declarations are dropped, and the comparison
            // below then closes the lock surfaces still open.
            drop = true;
        } else if (d.output.empty()) {
            drop = true;
            if (!rt.lock_no_screen_said)
                std::fprintf(stderr,
                             "veska: surfaces: .Lock surface %llu names no screen (`output`); it covers one, by its "
                             "name in outputs()\n",
                             ull(d.tag));
            rt.lock_no_screen_said = true;
        } else {
            // Looks only at entries before i, which have already passed this filter, so the first
            // lock surface for a screen is the one that stays.
            for (std::size_t j = 0; j < i; ++j)
                if (ds[j].kind == Surface_Kind::Lock && ds[j].output == d.output) {
                    drop = true;
                    std::fprintf(stderr, "veska: surfaces: .Lock surfaces %llu and %llu both cover \"%s\"; the second "
                                 "is ignored\n",
                                 ull(ds[j].tag), ull(d.tag), d.output.c_str());
                    break;
                }
        }
        if (drop) {
            held = true;
            ds.erase(ds.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }

    // Needs a backend that can list its screens. A surface whose named screen is gone drops out
    // here and so is closed below; it opens again when the screen returns.
    if (rt.backend->outputs)
        for (std::size_t i = ds.size(); i-- > 0;) {
            const Surface_Desc& d = ds[i];
            bool needs = (d.kind == Surface_Kind::Layer && !d.layer_output.empty()) || d.kind == Surface_Kind::Lock;
            std::string_view screen = d.kind == Surface_Kind::Lock ? d.output : d.layer_output;
            if (needs && !screen_named(rt, screen)) {
                held = true;
                ds.erase(ds.begin() + std::ptrdiff_t(i));
            }
        }

    auto& open_tags = rt.surface_tags[0];
    auto& declared_tags = rt.surface_tags[1];
    open_tags.clear();
    declared_tags.clear();
    // Room for a few windows' tags at the first sync, so that a later one allocates nothing.
    if (open_tags.capacity() < 8) open_tags.reserve(8);
    if (declared_tags.capacity() < 8) declared_tags.reserve(8);
    for (auto& sc : rt.surfaces) open_tags.push_back(sc->desc.tag);
    for (auto& d : ds) declared_tags.push_back(d.tag);
    Surface_Diff diff = surface_diff(open_tags, declared_tags);
    // From the highest index down, because each close shifts the entries after it and would make
    // the remaining indices wrong.
    for (std::size_t k = diff.close.size(); k-- > 0;) surface_close(rt, diff.close[k]);
    // Surfaces the user closed go as well (the application still declares them).
    for (std::size_t i = rt.surfaces.size(); i-- > 0;)
        if (rt.surfaces[i]->closed) surface_close(rt, i);

    // New surfaces are added at the end, so this count marks the older ones. The new ones were
    // just made from the same declarations and need no update.
    std::size_t before = rt.surfaces.size();
    for (std::size_t i : diff.open) surface_open(rt, ds[i]);
    for (std::size_t k = 0; k < before; ++k) {
        Surface_Ctx& sc = *rt.surfaces[k];
        auto it = std::ranges::find_if(ds, [&](const Surface_Desc& d) { return d.tag == sc.desc.tag; });
        if (it != ds.end()) surface_update(rt, sc, *it);
    }
    return !rt.surfaces.empty() || held;
}

// A request waits in the list until its surface is open, so an activation may arrive before the
// surface it names. Tag 0 stands for the first surface declared as a window. A request that found
// its surface is removed even if the backend cannot activate.
void activations_run(Runtime& rt) {
    pf::Backend& b = *rt.backend;
    for (std::size_t i = 0; i < rt.activations.size();) {
        const Runtime::Activation& a = rt.activations[i];
        Surface_Ctx* to = nullptr;
        for (auto& sc : rt.surfaces)
            if (a.tag == 0 ? sc->desc.kind == Surface_Kind::Window : sc->desc.tag == a.tag) {
                to = sc.get();
                break;
            }
        if (!to) {
            ++i;
            continue;
        }
        if (b.surface_activate) b.surface_activate(b, to->surface, a.token);
        rt.activations.erase(rt.activations.begin() + std::ptrdiff_t(i));
    }
}

namespace {

// A copy of the screens for callers that have no Runtime at hand. It is per thread, so it is
// filled only on the thread that ran outputs_take.
thread_local std::vector<Screen> known;

}  // namespace

std::span<const Screen> known_outputs() { return known; }

// Both lists are emptied first, so without a backend or any outputs they end empty and not stale.
// Spans and pointers taken from them earlier must not be used after this call.
void outputs_take(Runtime& rt) {
    rt.screens.clear();
    known.clear();
    if (!rt.backend || !rt.backend->outputs) return;
    for (const pf::Output& o : rt.backend->outputs(*rt.backend))
        rt.screens.push_back({std::string(o.name), std::string(o.description), o.pos, o.size, false, o.refresh_mhz});
    if (rt.screens.empty()) return;
    // The variable names the primary screen and overrides the choice below; a name that matches no
    // screen is ignored.
    std::string_view want = env_value("VESKA_PRIMARY_OUTPUT");
    Screen* primary = nullptr;
    if (!want.empty())
        for (Screen& s : rt.screens)
            if (s.name == want) {
                primary = &s;
                break;
            }
    if (!primary) {
        primary = &rt.screens[0];
        for (Screen& s : rt.screens) {
            // The leftmost screen wins, then the topmost, then the first by name, so the choice
            // does not depend on the order the backend lists them in. Of screens at (1920, 0) and
            // (0, 0) it is the second.
            auto key = [](const Screen& x) { return std::tie(x.pos[0], x.pos[1], x.name); };
            if (key(s) < key(*primary)) primary = &s;
        }
    }
    primary->primary = true;
    // Copied only after the primary mark is set, so known_outputs shows it too.
    known = rt.screens;
}

}  // namespace veska
