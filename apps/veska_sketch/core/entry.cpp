// Start-up: the first drawing (the argument, the last path, the scratch drawing or a fresh
// one), the window, the subscriptions, toasts and the process entry.
#include <cstdio>
#include <cstdlib>

#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_sketch/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace veska_sketch {

// main sets this from SKETCH_DEBUG, and only the exact text "1" turns it on: "true" or "10" leaves
// it false.
bool g_debug = false;

namespace {

// The command line without the program name. The application record's init takes no arguments, so
// main fills this before veska::run and init_from_args reads it from here.
std::vector<std::string> g_args;

Msg gpu_ready(const veska::Ev<veska::Gpu>& e) {
    return msg::Gpu_Ready{e.value};
}
Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}
Msg window_changed(const veska::Ev<veska::Window_State>& e) {
    return msg::Window_Scale{e.value.scale};
}

State init_from_args() {
    return init(g_args);
}

}  // namespace

// Tries the possible first drawings in order and returns at the first that loads, so later choices
// are reached only when the earlier ones are absent or failed. Settings are read first because
// last_path and the recent files come from them.
State init(std::span<const std::string> args) {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    bool ok = false;
    // Reads at most 1 MiB. When the read fails, the settings keep their defaults, and the empty
    // last_path then leads on to the scratch drawing.
    std::string text = files::read_small_file(sketch_dir() + "/settings.json", 1 << 20, &ok);
    if (ok) s.settings = settings_read(text);
    s.renaming = s.deleting = -1;
    s.export_paper = true;
    // The drawing named on the command line; when it does not load, a toast says why and
    // the scratch drawing opens under its own name, never the last drawing in its place.
    if (!args.empty() && !args[0].empty()) {
        // When the argument can't be turned into a path, l is only a placeholder and the toast
        // below takes its text from p.error() instead of the load result.
        const auto p = uri::argument_path(args[0]);
        Loaded l = p ? doc_load(*p) : Loaded{};
        if (p && l.result == Load_Result::Loaded) {
            adopt(s, std::move(l.doc), l.brush, *p);
            recents_promote(s.settings.recent_files, *p);
            return s;
        }
        toast(s, p ? load_failure(*p, l.result) : uri::argument_error_text(args[0], p.error()), true);
    } else if (!s.settings.last_path.empty()) {
        // A last drawing that no longer loads adds no toast here, unlike a failed argument;
        // control falls through to the scratch drawing.
        Loaded l = doc_load(s.settings.last_path);
        if (l.result == Load_Result::Loaded) {
            const std::string p = s.settings.last_path;
            adopt(s, std::move(l.doc), l.brush, p);
            recents_promote(s.settings.recent_files, p);
            return s;
        }
    }
    // Both outcomes adopt with an empty path, which marks the drawing as the scratch one.
    Loaded l = doc_load(untitled_path());
    if (l.result == Load_Result::Loaded)
        adopt(s, std::move(l.doc), l.brush, "");
    else
        adopt(s, doc_new(), default_brush(), "");
    return s;
}

// Asks for the GPU; the answer comes back through gpu_ready as a Gpu_Ready message.
Cmd start(State&) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Gpu_Open)};
    c.core.on_gpu = veska::handler_fn(gpu_ready);
    return c;
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    std::string name = s.path.empty() ? std::string("Untitled") : std::string(base_name(s.path));
    veska::Surface_Desc d{.tag = 1, .title = std::format("{} — Sketch", name), .size = {1280, 800}};
    // Closing the window arrives as a message, so file_message can save the drawing before it
    // issues the quit command.
    veska::set_on_close(d, Msg{msg::Close{}});
    d.on_window_state = veska::handler_fn(window_changed);
    out.push_back(std::move(d));
}

// The list follows from the state: the autosave timer is present only while there are unsaved
// changes, and the render timer only while a first or fresh render is due, so an idle, saved
// drawing keeps just the file watch.
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    if (s.dirty) out.push_back(veska::every<Msg>(30'000, Msg{msg::Autosave{}}, 2));
    if (s.gpu_ready && (s.stale || s.renders == 0)) out.push_back(veska::every<Msg>(50, Msg{msg::Render_Tick{}}, 3));
}

// Drops every canvas and the record of what they showed. It needs s.gpu.host to be still the host
// that owns them.
Cmd gpu_reset(State& s) {
    veska::Canvas_Host* h = s.gpu.host;
    for (auto* m : {&s.layer_canvases, &s.back_canvases}) {
        // The handles must be destroyed before the map is cleared, since clearing alone would lose
        // them.
        for (auto& [id, c] : *m) veska::canvas_destroy(h, c);
        m->clear();
    }
    s.redrawing = false;
    for (veska::Canvas* c : {&s.live_canvas, &s.export_canvas, &s.export_scratch}) {
        veska::canvas_destroy(h, *c);
        *c = 0;
    }
    s.export_path.clear();  // the export that was rendering is dropped
    s.shown_size = {0, 0};
    s.live_rect = {};
    s.live = false;
    // Marks the canvases for redrawing; subscriptions then asks for render ticks again while
    // gpu_ready is set.
    s.stale = true;
    return {};
}

// The serial is raised before use, so the first toast gets id 1 and later ones don't reuse an id
// that a Toast_Done may still name.
void toast(State& s, std::string_view text, bool error) {
    s.toasts.push_back({.id = ++s.toast_serial, .text = std::string(text), .error = error});
}

int main(int argc, char** argv) {
    const char* debug = std::getenv("SKETCH_DEBUG");
    g_debug = debug && std::string_view(debug) == "1";
    // std::min keeps the range valid when argc is 0: it is then empty instead of starting past its
    // end.
    g_args.assign(argv + std::min(argc, 1), argv + argc);
    // What isn't a drawing's file is refused at once, before a window opens on the scratch one.
    if (!g_args.empty() && !g_args[0].empty())
        if (const auto p = uri::argument_path(g_args[0]); p && !cmdline::named_file("tanvo-sketch", *p)) return 1;
    // The application record holds a pointer to this theme, so it must live until veska::run
    // returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Sketch",
        .app_id = "tanvo-sketch",
        .init = init_from_args,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    veska::Error e = veska::run(app);
    if (e != veska::Error::None) std::fprintf(stderr, "tanvo-sketch: %.*s\n", int(name(e).size()), name(e).data());
    return 0;
}

}  // namespace veska_sketch
