// The program's entry: the command line, the window and its title, the file watches,
// and programs started in the background.
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_editor/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/exit_status.hpp"
#include "veska/run/job.hpp"
#include "veska/run/subs.hpp"

namespace veska_editor {

namespace {

bool line_number(std::string_view a, std::int64_t& out) {
    if (a.size() < 2 || a[0] != '+') return false;
    std::int64_t n = 0;
    for (char c : a.substr(1)) {
        if (c < '0' || c > '9') return false;
        n = n > (INT64_MAX - 9) / 10 ? INT64_MAX : n * 10 + (c - '0');
    }
    out = n;
    return true;
}

Msg disk_changed_msg(const veska::Ev<veska::File_Change>& ev) {
    return msg::Disk_Changed{std::int64_t(ev.tag)};
}
Msg appearance_msg(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}
Msg region_msg(const veska::Ev<veska::File_Change>&) {
    return msg::Region_Changed{};
}
Msg project_changed_msg(const veska::Ev<veska::File_Change>&) {
    return msg::Project_Changed{};
}

void detached_work(veska::Job& j) {
    auto argv = veska::job_take<std::vector<std::string>>(j);
    if (!argv || argv->empty()) return;
    spawn::Options o;
    o.argv = std::move(*argv);
    o.input = spawn::Input::Null;
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    (void)spawn::start_detached(o);
}

}  // namespace

std::string file_url_path(std::string_view arg) {
    std::string_view rest = arg.substr(7);
    std::size_t slash = rest.find('/', 1);
    if (!rest.empty() && rest[0] != '/' && slash != std::string_view::npos) rest.remove_prefix(slash);
    std::string path = uri::percent_decode(rest);
    // A NUL would end the path early for every call that takes it: another file.
    if (path.find('\0') != std::string::npos) return {};
    return path;
}

Launch parse_command_line(std::span<const std::string> args, const std::string& cwd_given) {
    Launch l;
    std::string cwd = cwd_given;
    if (cwd.empty()) {
        std::error_code ec;
        cwd = std::filesystem::current_path(ec).string();
    }
    std::int64_t pending = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::int64_t n = 0;
        if (line_number(a, n)) {
            pending = n;
            continue;
        }
        if (a == "--new") {
            l.fresh = true;
            continue;
        }
        if (a == "--export") {
            l.export_asked = true;
            for (std::size_t k = i + 1; k < args.size() && k <= i + 2; ++k) l.export_args.push_back(args[k]);
            return l;
        }
        std::string path;
        if (a.starts_with("file://")) {
            path = file_url_path(a);
        } else if (a.starts_with("-")) {
            continue;
        } else if (a.starts_with("/") || cwd.empty()) {
            path = a;
        } else {
            path = (std::filesystem::path(cwd) / a).lexically_normal().string();
        }
        if (!path.empty()) {
            if (pending > 0) l.gotos.push_back(Goto{path, pending});
            l.paths.push_back(std::move(path));
        }
        pending = 0;
    }
    return l;
}

Launch& launch() {
    static Launch l;
    return l;
}

State init() {
    State s;
    s.settings = look_load();
    s.autosave = s.settings.autosave;
    s.theme = veskatheme::tanvo_theme();
    s.theme_desc = s.theme.name;
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    s.compositor_path = veskatheme::config_file({"tanvo", "compositor.conf"});
    const char* home = std::getenv("HOME");
    if (home && *home) s.region_path = std::string(home) + "/.config/tanvo/region.conf";
    takeover();
    doc_add(s, "", "", Mode::Text);
    s.recent = recent_load();
    s.positions = positions_parse(read_state_file("positions"));
    s.recovered = recovery_scan();
    return s;
}

namespace {
Cmd first_files(State& s) {
    const Launch& l = launch();
    for (const Goto& g : l.gotos) goto_note(s, g);
    if (!l.paths.empty()) {
        std::vector<std::string> files;
        std::string folder;
        for (const std::string& p : l.paths) {
            std::error_code ec;
            if (std::filesystem::is_directory(p, ec)) {
                if (folder.empty()) folder = p;
            } else {
                files.push_back(p);
            }
        }
        Cmd project = folder.empty() ? Cmd{} : project_open(s, folder);
        if (files.empty()) return project;
        return veska::batch(std::move(project), load_many_job(std::move(files), false, false, 0));
    }
    if (l.fresh) return {};
    // The files open at the last quit, in their order; those gone are passed over quietly.
    std::vector<std::string> session = session_parse(read_state_file("session"));
    if (session.empty()) return {};
    return load_many_job(std::move(session), false, true, 0);
}
}  // namespace

Cmd start(State& s) {
    return veska::batch(first_files(s), bus_listen(), spell_load_job(), style_load_job());
}

std::string window_title(const State& s) {
    const Doc* d = doc_active(s);
    if (!d) return "Text Editor";
    return std::format("{}{} \u2014 Text Editor", doc_edited(*d) ? "\u2022 " : "", d->name);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.running) return;
    veska::Surface_Desc d{.tag = 1, .title = window_title(s), .size = {window_width, window_height}};
    d.fullscreen = s.focus_on;
    veska::set_on_close(d, Msg{msg::Close_Requested{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_msg), 1));
    out.push_back(veska::watch_path<Msg>(s.compositor_path, veska::handler_fn(appearance_msg), 2));
    if (!s.region_path.empty()) out.push_back(veska::watch_path<Msg>(s.region_path, veska::handler_fn(region_msg), 3));
    if (!s.project.root.empty())
        out.push_back(veska::watch_path<Msg>(s.project.root, veska::handler_fn(project_changed_msg), 4));
    for (const auto& d : s.docs)
        if (!d->path.empty())
            out.push_back(veska::watch_path<Msg>(d->path, veska::handler_fn(disk_changed_msg), std::uint64_t(d->id)));
}

Cmd run_detached(std::vector<std::string> argv) {
    return veska::job<Msg>(detached_work, std::move(argv), veska::Handler<veska::Job_Done>{});
}

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    Launch l = parse_command_line(args);
    if (l.export_asked) {
        if (l.export_args.size() < 2) {
            std::fputs("usage: tanvo-editor --export <document> <file.html|.pdf|.docx>\n", stderr);
            return 2;
        }
        return export_command(absolute_path(l.export_args[0]), absolute_path(l.export_args[1]));
    }
    // What isn't a text's file or a folder is refused at once, here; with nothing else
    // named, the start ends.
    if (!cmdline::keep_named_files("tanvo-editor", l.paths, uri::Takes::Files_And_Folders) && !l.fresh) return 1;
    std::erase_if(l.gotos, [&](const Goto& g) { return std::ranges::find(l.paths, g.path) == l.paths.end(); });
    // An editor already running opens this start's files in its window.
    if (bus_start(l) == Bus_Start::Handed_Over) return 0;
    launch() = std::move(l);
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Text Editor",
        .app_id = "tanvo-editor",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-editor");
}

}  // namespace veska_editor
