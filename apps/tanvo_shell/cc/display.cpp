/*
 * Turns what is clicked in the display popover into compositor commands and keeps the popover's
 * picture of screens, windows and saved layouts current. A Display_Event reaches the second
 * display_update, which edits Display_State and, where something must be sent or read, calls
 * display_load. That fills a Display_Job, display_work sends its commands and reads the state
 * back, and the first display_update swaps the result in whole. Each load gets a generation number
 * one higher than the last, which decides what result is too old to use and when the busy mark is
 * lifted.
 */
#include "apps/tanvo_shell/cc/display.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "apps/compipc/compipc.hpp"
#include "sys/files/atomic.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/json/json.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/screens/profiles.hpp"
#include "apps/tanvo_shell/bars/bars.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/launch.hpp"

namespace tanvo_shell {

using Cmd = veska::Cmd<Msg>;

namespace {

using Json = json::Doc;
using json::str;

std::string lower(std::string_view s) {
    std::string out(s);
    // Only ASCII letters change: 'A' (65) becomes 'a' (97), while the bytes of other UTF-8
    // characters pass through as they are.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return out;
}

// Sends one command; only a reply that says it succeeded counts as taken.
bool taken(const std::string& command) {
    auto c = compipc::connect();
    return c && compipc::command(*c, command).has_value();
}

}  // namespace

std::uint64_t screen_key(std::string_view name) {
    // Zero is kept free to mean "no screen": the view clears row_keys to 0, so a row that isn't
    // drawn can't match a screen here.
    std::uint64_t k = fnv1a(name);
    return k ? k : 1;
}

// Builds the steps from the target's present state, so an empty list means it is already as asked.
// A screen that is on and shows a window, set to Mirror from eDP-1, gets "mirror off" and then
// "mirror output eDP-1"; set to Extend it gets only "mirror off".
std::vector<std::string> display_commands(const Screen& self, const Screen& t, Display_Mode mode) {
    const std::string& T = t.name;
    bool mirroring = !t.mirror.empty();
    bool mirrors_self = t.mirror == "screen" && t.mirror_output == self.name;
    std::vector<std::string> out;
    switch (mode) {
        case Display_Mode::Mirror:
            if (mirrors_self) break;
            if (!t.active) {
                out.push_back("output " + T + " enable");
                if (mirroring) out.push_back("output " + T + " mirror off");
            } else if (mirroring) {
                out.push_back("output " + T + " mirror off");
            }
            out.push_back("output " + T + " mirror output " + self.name);
            break;
        case Display_Mode::Extend:
            if (t.active) {
                if (mirroring) out.push_back("output " + T + " mirror off");
            } else {
                if (mirroring) out.push_back("output " + T + " mirror off");
                out.push_back("output " + T + " enable");
            }
            break;
        case Display_Mode::Off:
            if (!t.active) break;
            if (mirroring) out.push_back("output " + T + " mirror off");
            out.push_back("output " + T + " disable");
            break;
    }
    return out;
}

std::string screen_label(const Screen& s) {
    // Compared in upper case so that "eDP-1" matches the prefix EDP.
    std::string up = upper(s.name);
    for (std::string_view p : {"EDP", "LVDS", "DSI"})
        if (up.starts_with(p)) return "Built-in display";
    std::string make(conf::trim(s.make)), model(conf::trim(s.model));
    if (model.empty()) return make.empty() ? s.name : make;
    // The make is left out when its first word is already in the model, whatever the case: make
    // "Acme Corp" with model "ACME 27" gives "ACME 27", but with model "P27" it gives "Acme Corp
    // P27".
    std::string word = make.substr(0, make.find(' '));
    if (!word.empty() && lower(model).find(lower(word)) == std::string::npos) return make + " " + model;
    return model;
}

const Screen* display_this(const State& s, std::uint64_t tag, std::span<const veska::Screen> screens) {
    const auto& list = s.display.current.screens;
    // A bar's screen that isn't in the last loaded list falls through to the choices below. Those
    // skip screens that mirror something, and the result is null when none is left.
    if (auto place = bar_of_surface(s, tag, screens); place && !place->screen.empty())
        for (const Screen& x : list)
            if (x.name == place->screen) return &x;
    for (const Screen& x : list)
        if (x.focused && x.active && x.mirror.empty()) return &x;
    for (const Screen& x : list)
        if (x.active && x.mirror.empty()) return &x;
    return nullptr;
}

bool screens_of(std::string_view reply, std::vector<Screen>& out) {
    auto outputs = screens::parse_outputs(reply);
    if (!outputs) return false;
    for (screens::Output& o : *outputs) {
        Screen sc{std::move(o.name), std::move(o.make), std::move(o.model), o.active, o.focused, {}, {}};
        // mirror_output is filled only for a copied screen; for a window it stays empty.
        if (o.mirror == screens::Mirror_Kind::Screen) sc.mirror = "screen", sc.mirror_output = std::move(o.mirror_of);
        if (o.mirror == screens::Mirror_Kind::Window) sc.mirror = "window";
        out.push_back(std::move(sc));
    }
    return true;
}

// A reply that isn't a JSON array gives an empty list, and elements that aren't objects are passed
// over. A missing id reads as 0 and a missing skip as false.
std::vector<Mirror_Window> mirror_windows_of(std::string_view reply) {
    std::vector<Mirror_Window> out;
    Json j(reply);
    if (!j.doc || !yyjson_is_arr(j.root())) return out;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(j.root(), i, n, o) {
        if (!yyjson_is_obj(o)) continue;
        out.push_back({yyjson_get_sint(yyjson_obj_get(o, "id")), str(o, "app_id"), str(o, "title"),
                       yyjson_get_bool(yyjson_obj_get(o, "skip"))});
    }
    return out;
}

Cmd display_load(State& s, std::vector<std::string> commands, std::string layout, bool want_windows, bool mark_busy) {
    Display_State& d = s.display;
    ++d.load_gen;
    auto job = std::make_unique<Display_Job>();
    job->gen = d.load_gen;
    bool changes = !commands.empty() || !layout.empty();
    job->commands = std::move(commands);
    job->layout = std::move(layout);
    // A result replaces the whole picture, windows included, so any load started while the window
    // picker is open must ask for them too or the picker's list would go empty.
    job->want_windows = want_windows || !d.picked.empty();
    job->conf_path = s.conf_dir + "/displays.conf";
    // Only loads that change something can mark the popover busy; a plain refresh leaves its
    // controls usable.
    if (mark_busy && changes) d.busy_gen = d.load_gen;
    return veska::job<Msg>(display_work, std::move(job), {}, job_display);
}

// Works from the Display_Job alone and never touches State; the result goes back as a message. A
// command that isn't taken is reported on stderr and the rest still go ahead, so the read back
// shows what really happened.
void display_work(veska::Job& job) {
    std::unique_ptr<Display_Job> d = veska::job_take<Display_Job>(job);
    if (!d) return;
    if (!d->layout.empty()) {
        bool ok = false;
        std::string text = files::read_small_file(d->conf_path, conf::settings_file_max, &ok);
        screens::Profiles p = ok ? screens::parse_profiles(text) : screens::Profiles{};
        // A name no longer in the file, or a file that can't be read, applies nothing, and the job
        // goes on to the read back.
        auto it = std::ranges::find(p.list, std::string_view(d->layout), &screens::Profile::name);
        if (it != p.list.end()) {
            // Only its output lines are commands; anything else in a section is never sent.
            for (const std::string& c : screens::profile_commands(*it))
                if (!taken(c)) std::fputs("tanvo-shell: the compositor didn't take a saved layout's line\n", stderr);
            // The applied layout moves to the top of the file, and one that is already first
            // causes no write.
            if (it != p.list.begin() &&
                !files::write_atomic(d->conf_path, screens::move_to_top(text, std::size_t(it - p.list.begin()))))
                std::fputs("tanvo-shell: couldn't save displays.conf's order\n", stderr);
        }
    }
    for (const std::string& c : d->commands)
        if (!taken(c)) std::fputs("tanvo-shell: the compositor didn't take a display change\n", stderr);
    Display_Loaded r{.gen = d->gen};
    if (auto reply = compipc::request(comp::ZVO_MSG_GET_OUTPUTS)) {
        r.ok = true;
        screens_of(*reply, r.screens);
    }
    if (d->want_windows)
        if (auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS)) r.windows = mirror_windows_of(*reply);
    // Read again after the possible reordering, so the list shows the layouts in their new order.
    bool ok = false;
    std::string text = files::read_small_file(d->conf_path, conf::settings_file_max, &ok);
    if (ok)
        for (const screens::Profile& sec : screens::parse_profiles(text).list)
            r.layouts.push_back({std::string(sec.name), screens::profile_commands(sec)});
    veska::job_post(job, Msg{std::move(r)});
}

void display_pick_end(Display_State& d) {
    std::string().swap(d.picked);
}

Cmd display_update(State& s, Display_Loaded& r) {
    Display_State& d = s.display;
    if (d.have_loaded && r.gen < d.current.gen) return {};  // an older load came late
    d.current = std::move(r);
    d.have_loaded = true;
    // A newer load also lifts the mark: with busy_gen 5, a result of generation 6 clears it, and
    // generation 5 arriving later is dropped above.
    if (d.busy_gen != 0 && d.busy_gen <= d.current.gen) d.busy_gen = 0;
    // The picked screen may have been unplugged meanwhile, which would leave the picker without a
    // target.
    if (!d.picked.empty() &&
        std::ranges::none_of(d.current.screens, [&](const Screen& x) { return x.name == d.picked; }))
        display_pick_end(d);
    return {};
}

Cmd display_update(State& s, const Display_Event& e, std::uint64_t from, std::span<const veska::Screen> screens) {
    Display_State& d = s.display;
    auto find = [&](std::uint64_t key) -> const Screen* {
        for (const Screen& x : d.current.screens)
            if (screen_key(x.name) == key) return &x;
        return nullptr;
    };
    switch (e.kind) {
        case Display_Kind::Toggle:
            display_pick_end(d);
            // One surface at a time holds the popover: a second press on the same bar closes it, a
            // press on another bar moves it there.
            if (d.display_surface == from) {
                d.display_surface = 0;
                return {};
            }
            d.display_surface = from;
            ++d.display_opened;
            return display_load(s);
        case Display_Kind::Close:
            d.display_surface = 0;
            display_pick_end(d);
            return {};
        case Display_Kind::Pick_Close:
            display_pick_end(d);
            return {};
        case Display_Kind::Set: {
            const Screen* self = display_this(s, d.display_surface, screens);
            // The choosers send a row from 1 to 4, looked up in the keys the view stored when it
            // drew them; anything else goes by the screen's own key.
            std::uint64_t key = e.row >= 1 && e.row <= 4 ? d.row_keys[std::size_t(e.row - 1)] : e.screen;
            const Screen* target = find(key);
            if (!self || !target || target->name == self->name || d.busy_gen) return {};
            auto commands = display_commands(*self, *target, e.mode);
            if (commands.empty()) return {};
            return display_load(s, std::move(commands), {}, false, true);
        }
        case Display_Kind::Pick: {
            const Screen* target = find(e.screen);
            if (!target) return {};
            display_pick_end(d);
            d.picked = target->name;
            Cmd c = display_load(s, {}, {}, true);
            // Taken after display_load, which has just raised load_gen; the view waits for a
            // result at least this new before it lists windows.
            d.pick_gen = d.load_gen;
            return c;
        }
        case Display_Kind::Show_Window: {
            auto t = std::ranges::find(d.current.screens, d.picked, &Screen::name);
            if (d.picked.empty() || t == d.current.screens.end() || d.busy_gen) return {};
            std::vector<std::string> commands;
            if (!t->active) commands.push_back("output " + t->name + " enable");
            if (!t->mirror.empty()) commands.push_back("output " + t->name + " mirror off");
            // Here index is the compositor's window id, not a position in the list. It comes last,
            // once the screen is on and any earlier mirroring is ended.
            commands.push_back("output " + t->name + " mirror window " + std::to_string(e.index));
            display_pick_end(d);
            return display_load(s, std::move(commands), {}, false, true);
        }
        case Display_Kind::Layout:
            // The index was set when the list was drawn and the list may have been replaced since,
            // so its range is checked again.
            if (e.index < 0 || std::size_t(e.index) >= d.current.layouts.size() || d.busy_gen) return {};
            return display_load(s, {}, d.current.layouts[std::size_t(e.index)].name, false, true);
        case Display_Kind::Identify:
            return display_load(s, {"identify 4"});
        case Display_Kind::Settings:
            d.display_surface = 0;
            display_pick_end(d);
            return launch(settings_cmd("display", ""));
    }
    return {};
}

}  // namespace tanvo_shell
