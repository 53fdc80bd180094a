/*
 * Finds the applications that can open a picture and starts the chosen one. open_with_start marks
 * the path as asked for and hands a job to open_with_work, which asks gio for the type and then
 * for the handlers, reads their desktop entries and posts the list together with its path. When
 * gio gives no type, the file's ending decides, and when it can't be run for the handlers, appdb's
 * own scan does. launch_work later runs a finished command line.
 */
#include "apps/tanvo_view/handoff/open_with.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/defaults.hpp"
#include "apps/tanvo_view/handoff/shell.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_view {

namespace {

// Each line of the text, a trailing CR dropped and white space trimmed.
template <class F>
void each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        f(ostel::ucd::trim_white_space(line));
    }
}

// gio's answer, or none when it could not be run (missing, or stopped at the deadline).
std::optional<std::string> gio_output(std::vector<std::string> argv) {
    auto r = spawn::run({.argv = std::move(argv), .out = spawn::Output::Capture, .err = spawn::Output::Null},
                        std::chrono::seconds(gio_seconds));
    // The exit code is not looked at, so a gio that ran but knows no handler gives an empty list
    // and does not set off the fallback scan.
    if (!r || r->exit.timed_out) return std::nullopt;
    return std::move(r->out);
}

bool exit_ok(const std::vector<std::string>& argv, std::string& out) {
    auto r = spawn::run({.argv = argv, .out = spawn::Output::Capture, .err = spawn::Output::Null},
                        std::chrono::seconds(gio_seconds));
    // Stricter than gio_output: a type is read only from a run that ended normally with code 0.
    if (!r || !r->exit.exited || r->exit.code != 0) return false;
    out = std::move(r->out);
    return true;
}

}  // namespace

std::string gio_content_type(std::string_view output) {
    constexpr std::string_view label = "standard::content-type:";
    std::string type;
    bool found = false;
    each_line(output, [&](std::string_view line) {
        // The first line with a value wins; a bare label is no longer than the label itself and is
        // skipped.
        if (found || line.size() <= label.size() || !line.starts_with(label)) return;
        type = ostel::ucd::trim_white_space(line.substr(label.size()));
        found = true;
    });
    return type;
}

std::vector<Open_App> open_with_apps(const std::string& path) {
    std::string info, type;
    if (exit_ok({"gio", "info", "-a", "standard::content-type", "--", path}, info)) type = gio_content_type(info);
    if (type.empty()) {
        type = mime_for(path);
        // The catch-all type says nothing about the file, so it counts as no type.
        if (type == "application/octet-stream") type.clear();
    }
    std::vector<Open_App> out;
    // gio finds the user's entries under XDG_DATA_HOME: look there first too.
    std::vector<std::string> dirs = appdb::app_dirs();
    const std::string own = xdg::data_home() + "/applications";
    // Put in front only when missing, which avoids looking in the same folder twice.
    if (std::ranges::find(dirs, own) == dirs.end()) dirs.insert(dirs.begin(), own);
    const std::optional<std::string> handlers = gio_output({"gio", "mime", "--", type});
    // without gio: the defaults of the mimeapps.list files, then every entry naming the type
    for (const std::string& id : handlers ? appdb::gio_mime_ids(*handlers)
                                          : appdb::type_app_ids(appdb::scan(dirs, 0), type)) {
        // Leaves the viewer itself out, whatever the case of its id.
        if (ostel::ucd::lower_case(id) == app_id) continue;
        for (const std::string& dir : dirs) {
            const std::string file = dir + "/" + id + ".desktop";
            struct stat st{};
            if (::stat(file.c_str(), &st) != 0) continue;
            if (auto app = appdb::parse_desktop(file, 0))
                out.push_back({.name = app->name, .icon = app->icon, .exec = app->exec_raw, .terminal = app->terminal});
            // The first folder holding the id ends the search even when its entry gave no
            // application, so a user's entry masks a system one with the same id.
            break;
        }
    }
    return out;
}

Cmd open_with_start(State& s) {
    const std::string& path = current_path(s);
    // The path is recorded when the job is made, so a second call for the same picture starts
    // nothing, whether the list is ready or still awaited.
    if (path.empty() || path == s.open_with_path) return {};
    s.open_with_path = path;
    // The old list belongs to another picture and is emptied before the new job is made.
    s.open_with_apps.clear();
    s.open_with_ready = false;
    return veska::job<Msg>(open_with_work, Open_With_Job{path}, {});
}

void open_with_work(veska::Job& job) {
    std::unique_ptr<Open_With_Job> in = veska::job_take<Open_With_Job>(job);
    if (!in) return;
    // Must come before the next line, which moves the path into the message.
    std::vector<Open_App> apps = open_with_apps(in->path);
    veska::job_post(job, Msg{msg::Open_With_Apps{std::move(in->path), std::move(apps)}});
}

void launch_work(veska::Job& job) {
    std::unique_ptr<Launch_Job> in = veska::job_take<Launch_Job>(job);
    if (!in) return;
    const bool started = launch(spawn::sh_argv(in->line));
    // Success means only that the process could be started, not that the application opened the
    // picture.
    veska::job_post(job,
                    Msg{msg::Done{started ? "Opening in " + in->name : in->name + " couldn't be started", !started}});
}

}  // namespace tanvo_view
