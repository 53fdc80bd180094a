// The program: its command line, the state it starts with, its preferences file, its one
// window and its subscriptions.
#include <cstdlib>
#include <filesystem>

#include "apps/cmdline/cmdline.hpp"
#include "apps/conf/conf.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_paint {

namespace {

// A global because init takes no arguments; main must set it before veska::run.
std::string command_picture;  // what the command line named, read once by init

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}
Msg window_changed(const veska::Ev<veska::Window_State>& ev) {
    return msg::Window_Changed{ev.value};
}
Msg gpu_opened(const veska::Ev<veska::Gpu>& ev) {
    return msg::Gpu_Ready{ev.value};
}

// Carriage returns go too, so a preferences file with Windows line endings still parses.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A variable that is unset and one that is empty give the same result, and callers treat both as
// missing.
std::string env_or(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// The first argument that doesn't begin with "-", leaving out the program's own name; empty if
// there is none. A file whose name begins with a dash has to be given as "./-name".
std::string open_argument(std::span<const std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (!args[i].starts_with("-")) return args[i];
    return {};
}

std::string prefs_path() {
    std::string base = env_or("XDG_CONFIG_HOME");
    if (base.empty()) base = env_or("HOME") + "/.config";
    return base + "/tanvo/paint.conf";
}

// Reads "key = value" lines. Only the word "true" turns a setting on; any other value, or a key
// without "=", turns it off. Unknown keys and the heading line are passed over, a key that is
// absent keeps its default from Prefs, and the last of several equal keys wins.
Prefs prefs_parse(std::string_view text) {
    Prefs p;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. Without this case npos + 1 would wrap to 0, and the
        // loop would read the same text for ever.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        std::size_t eq = line.find('=');
        std::string_view key = trim(line.substr(0, eq));
        bool on = eq != std::string_view::npos && trim(line.substr(eq + 1)) == "true";
        if (key == "rulers") p.rulers = on;
        if (key == "pixel_grid") p.pixel_grid = on;
        if (key == "task_bar") p.task_bar = on;
    }
    return p;
}

// Writes the whole file anew, so lines a user added are not kept. The key names must match those
// in prefs_parse. Returns false if the file couldn't be written.
bool prefs_save(const State& s) {
    auto word = [](bool b) { return b ? "true" : "false"; };
    std::string text = std::string("# Tanvo Paint\nrulers = ") + word(s.rulers) +
                       "\npixel_grid = " + word(s.pixel_grid) + "\ntask_bar = " + word(s.task_bar) + "\n";
    const std::string path = prefs_path();
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, the write below fails and reports
    // it.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    return files::write_atomic(path, text).has_value();
}

State init() {
    State s;
    bool ok = false;
    // A missing or unreadable file isn't an error; the program starts with the defaults.
    std::string conf = files::read_small_file(prefs_path(), 64 * 1024, &ok);
    Prefs p = ok ? prefs_parse(conf) : Prefs{};
    s.rulers = p.rulers;
    s.pixel_grid = p.pixel_grid;
    s.task_bar = p.task_bar;
    s.theme = veskatheme::tanvo_theme();
    s.theme_key = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    // Only noted here, not opened: init returns a state and no command.
    s.open_pending = command_picture;
    // A test's start may shorten the minute before a safety copy (to no less than 100 ms).
    if (auto ms = conf::whole_number(env_or("TQ_PAINT_AUTOSAVE_MS")); ms && *ms >= 100) s.autosave_ms = *ms;
    return s;
}

// Asks for the GPU as the first command; the answer comes back to update as Gpu_Ready.
Cmd start(State&) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Gpu_Open)};
    c.core.on_gpu = veska::handler_fn(gpu_opened);
    return c;
}

// A document with unsaved changes gets a dot after its name, as in "cat.png •", followed by a dash
// and the program's name. Without a document there is no dot.
std::string window_title(const State& s) {
    const bool changed = s.doc && !imagecore::is_clean(*s.doc);
    return ostel::ucd::display_file_name(s.doc_name) + (changed ? " \u2022" : "") + " \u2014 " + std::string(app_name);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d;
    d.tag = 1;
    d.kind = platform::Surface_Kind::Window;
    d.title = window_title(s);
    d.size = {1280, 820};
    // Closing the window arrives as a message, which gives update the chance to ask about unsaved
    // changes.
    veska::set_on_close(d, Msg{msg::Close_Ask{}});
    d.on_window_state = veska::handler_fn(window_changed);
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    // The timer is listed only while there is a selection outline to animate or one is being
    // drawn, so an idle window isn't woken. The numbers 1 and 2 tell the two subscriptions apart.
    if (!s.ants.empty() || s.selecting) out.push_back(veska::every<Msg>(150, Msg{msg::Ants_Tick{}}, 2));
}

// Runs in one of two ways. Started with "--paint-open" and at least two more arguments, it is the
// helper and returns without touching the window or the preferences; otherwise it is the program
// itself. The helper's test must stay first, or the flag's arguments would be taken for a picture
// to open.
int main(int argc, char** argv) {
    // The opening child: the picture read in this process and handed back on standard output.
    if (argc >= 4 && std::string_view(argv[1]) == "--paint-open")
        return imagecore::helper_main(std::vector<std::string>(argv + 2, argv + argc));
    command_picture = open_argument(std::vector<std::string>(argv, argv + argc));
    // What isn't a picture's file is refused at once, before a window opens on a new canvas.
    if (const auto path = uri::argument_path(command_picture); path && !cmdline::named_file("tanvo-paint", *path))
        return 1;
    // The app below holds a pointer to this theme, so it has to live until veska::run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = app_name,
        .app_id = app_id,
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .has_on_gpu_reset = true,
        .on_gpu_reset = Msg{msg::Gpu_Reset{}},
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-paint");
}

}  // namespace veska_paint
