/*
 * Turns a desktop id or a web address into a program with its arguments and starts it cut off from
 * the store. The two `*_argv` functions only decide, and return nullopt to refuse; the two job
 * functions take their request, ask one of them and pass an accepted result to `start`. The words
 * go on as a list and are not joined into a shell command.
 */
#include "apps/veska_store/launch/launch.hpp"

#include <memory>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/exec.hpp"
#include "apps/pkgnames/pkgnames.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// With no inherited streams and a session of its own, the program is tied neither to the store's
// terminal nor to its output.
void start(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.input = spawn::Input::Null;
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    o.new_session = true;
    (void)spawn::start_detached(o);
}

}  // namespace

bool desktop_id_word(std::string_view id) {
    return !id.empty() && id[0] != '.' && id[0] != '-' && pkgnames::plain_word(id, "._-", true);
}

std::optional<std::vector<std::string>> launch_argv(std::string_view desktop_id) {
    if (!desktop_id_word(desktop_id)) return std::nullopt;
    const appdb::App_List list = appdb::scan(appdb::app_dirs(), 0);
    // The index is asked in lower case, so "ORG.X.APP" finds org.x.App.
    auto it = list.index.find(lower(desktop_id));
    if (it == list.index.end()) return std::nullopt;
    const appdb::App& app = list.apps[static_cast<std::size_t>(it->second)];
    // The index can lead from "Other" to an entry with another id, so the id found is compared
    // again.
    if (lower(app.id) != lower(desktop_id)) return std::nullopt;  // a window class, not this entry
    if (!spawn::find_in_path("tanvo-launch").empty())
        return std::vector<std::string>{"tanvo-launch", app.id + ".desktop"};
    std::vector<std::string> argv = appdb::start_argv(app);
    if (argv.empty()) return std::nullopt;
    return argv;
}

std::optional<std::vector<std::string>> open_url_argv(std::string_view url) {
    std::string l = lower(url.substr(0, 8));
    if (!l.starts_with("https://") && !l.starts_with("http://")) return std::nullopt;
    return std::vector<std::string>{"xdg-open", std::string(url)};
}

void launch_work(veska::Job& job) {
    std::unique_ptr<Launch_Req> req = veska::job_take<Launch_Req>(job);
    if (!req) return;
    if (auto argv = launch_argv(req->text)) start(std::move(*argv));
}

void open_url_work(veska::Job& job) {
    std::unique_ptr<Launch_Req> req = veska::job_take<Launch_Req>(job);
    if (!req) return;
    if (auto argv = open_url_argv(req->text)) start(std::move(*argv));
}

}  // namespace veska_store
