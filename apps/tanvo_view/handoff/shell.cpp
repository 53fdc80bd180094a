/*
 * Starts outside programs detached from the viewer and reports whether they could be started. Both
 * launch and launch_line end in start, going through tanvo-launch when it is on the search path;
 * that tool takes one command line, so launch quotes and joins its words first. The two jobs build
 * on launch: edit_work posts a Done each time it has input, reveal_work only on failure.
 */
#include "apps/tanvo_view/handoff/shell.hpp"

#include <memory>

#include "apps/tanvo_view/core/state.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace tanvo_view {

namespace {

bool start(std::vector<std::string> argv) {
    spawn::Options o{.argv = std::move(argv),
                     .input = spawn::Input::Null,
                     .out = spawn::Output::Null,
                     .err = spawn::Output::Null,
                     .new_session = true};
    return spawn::start_detached(o).has_value();
}

}  // namespace

bool tool_exists(std::string_view name) { return !spawn::find_in_path(name).empty(); }

bool launch(std::vector<std::string> argv) {
    if (argv.empty()) return false;
    if (tool_exists("tanvo-launch")) {
        std::string line;
        // Quoting keeps each word whole: a path such as /p/a b.png stays one argument once the
        // line is split again.
        for (const std::string& w : argv) line += (line.empty() ? "" : " ") + spawn::sh_quote(w);
        return launch_line(std::move(line));
    }
    return start(std::move(argv));
}

bool launch_line(std::string line) {
    if (tool_exists("tanvo-launch")) return start({"tanvo-launch", std::move(line)});
    return start(spawn::sh_argv(line));
}

std::string_view mime_for(std::string_view path) {
    // The dot is looked for only after the last slash, so a folder like /p.d/ does not lend its
    // ending to a file without one.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    const std::string ext = ostel::ucd::lower_case(name.substr(dot));
    static constexpr std::pair<std::string_view, std::string_view> table[] = {
        {".png", "image/png"},   {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},   {".jpe", "image/jpeg"},
        {".jfif", "image/jpeg"}, {".gif", "image/gif"},   {".webp", "image/webp"},   {".bmp", "image/bmp"},
        {".avif", "image/avif"}, {".heic", "image/heif"}, {".heif", "image/heif"},   {".tif", "image/tiff"},
        {".tiff", "image/tiff"}, {".svg", "image/svg+xml"}};
    for (auto [e, mime] : table)
        if (e == ext) return mime;
    return "application/octet-stream";
}

void edit_work(veska::Job& job) {
    std::unique_ptr<Handoff_Job> in = veska::job_take<Handoff_Job>(job);
    if (!in) return;
    msg::Done done;
    // Checked first because launch may only report that tanvo-launch started, which would hide a
    // missing tanvo-paint.
    if (!tool_exists("tanvo-paint"))
        done = {"Tanvo Paint isn't installed", true};
    else if (launch({"tanvo-paint", in->path}))
        done = {"Opening in Paint", false};
    else
        done = {"Paint couldn't be started", true};
    veska::job_post(job, Msg{std::move(done)});
}

void reveal_work(veska::Job& job) {
    std::unique_ptr<Handoff_Job> in = veska::job_take<Handoff_Job>(job);
    if (!in) return;
    std::vector<std::string> argv;
    if (tool_exists("tanvo-files")) {
        argv = {"tanvo-files", "--select", in->path};
    } else {
        const std::size_t slash = in->path.rfind('/');
        // Only the folder is opened here, without selecting the file: /p/a.png gives /p, a.png
        // gives the current folder, and /a.png keeps one character, the root.
        argv = {"xdg-open", slash == std::string::npos ? std::string(".") : in->path.substr(0, std::max<std::size_t>(slash, 1))};
    }
    if (!launch(std::move(argv))) veska::job_post(job, Msg{msg::Done{"Its folder couldn't be opened", true}});
}

}  // namespace tanvo_view
