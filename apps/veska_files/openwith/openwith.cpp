// Opening files with applications: the application list, Open With, and the probe that
// decides what opening a file means, with the run question's queue and answers.
#include "apps/veska_files/openwith/openwith.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "apps/appdb/appdb.hpp"
#include "apps/appdb/defaults.hpp"
#include "apps/appdb/exec.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/run/run.hpp"
#include "veska/picture/image.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_files {

namespace {

// Slow work runs in jobs that are handed their input and report back by message, and
// openwith_update applies those messages to the State. For Open With, ow_start fills the chooser
// with what is known, and later the application list, the file's type and the icons each refine
// the rows. For plain opening, open_probe has probe_file classify the path, and open_probed then
// launches it, opens it as a document or queues a question that run_answer settles. Rows and
// s.app_icons both refer to applications by their index in s.apps.
constexpr std::uint64_t icon_job_tag = 10;

void apps_work(veska::Job& job) {
    appdb::scan_apps(open_with_icon_px);
    veska::job_post(job, Msg(msg::Apps_Ready{}));
}

// gio answers in the C locale, so its lines read the same everywhere
std::vector<std::string> gio(std::vector<std::string> args) {
    std::vector<std::string> argv = {"env", "LC_ALL=C", "gio"};
    for (std::string& a : args) argv.push_back(std::move(a));
    return capture_argv(std::move(argv), 5);
}

// The index is looked up in lower case, so callers may pass ids in whatever case gio reports them.
std::optional<std::int64_t> app_at(const appdb::App_List& list, std::string_view id) {
    auto it = list.index.find(ostel::ucd::lower_case(id));
    if (it == list.index.end()) return std::nullopt;
    return std::int64_t(it->second);
}

struct Ow_Probe {
    std::string target;
    std::int64_t win = 0;
};

// Posts an answer even when the type is unknown, with the type and the recommendations left empty.
// The target goes along so that the receiver can tell whether the chooser still shows the same
// file.
void ow_probe_work(veska::Job& job) {
    std::unique_ptr<Ow_Probe> p = veska::job_take<Ow_Probe>(job);
    if (!p) return;
    const std::string mime = mime_of(p->target);
    std::vector<std::string> rec;
    if (!mime.empty()) {
        std::string answer;
        // capture_argv hands back separate lines, while type_ids parses one text, so the line ends
        // are put back.
        for (const std::string& line : gio({"mime", mime})) answer.append(line).push_back('\n');
        rec = type_ids(answer, *appdb::apps(), mime);
    }
    veska::job_post(job, Msg(msg::Open_With_Info{std::move(p->target), mime, std::move(rec), p->win}));
}

// The icons of listed applications, read off the loop; one App_Icon_Ready each.
struct Icon_Want {
    std::vector<std::pair<std::int64_t, std::string>> files;
};

// A picture that can't be decoded is posted as null, which leaves the entry in s.app_icons present
// but empty, so it isn't requested again.
void app_icons_work(veska::Job& job) {
    std::unique_ptr<Icon_Want> want = veska::job_take<Icon_Want>(job);
    if (!want) return;
    for (const auto& [index, file] : want->files) {
        std::shared_ptr<veska::Image> img;
        if (auto pic = picdecode::decode_here(file, 56); pic && pic->width >= 1 && pic->height >= 1)
            if (auto one = veska::image_from_rgba(pic->width, pic->height, pic->pixels))
                img = std::make_shared<veska::Image>(std::move(*one));
        veska::job_post(job, Msg(msg::App_Icon_Ready{index, std::move(img)}));
    }
}

// The icons of the chooser's rows that were never asked for, from the pictures the
// application scan found for them (as the launcher shows them).
Cmd ow_icons_for(State& s, const Window& w) {
    if (!s.apps) return {};
    auto want = std::make_unique<Icon_Want>();
    for (const std::int64_t at : w.ow_rows) {
        if (s.app_icons.contains(at)) continue;
        s.app_icons[at] = nullptr;  // asked once for the life of the program
        const std::string& file = s.apps->apps[std::size_t(at)].icon_path;
        // An application without an icon file is still marked above, so later rebuilds pass over
        // it at once.
        if (!file.empty()) want->files.emplace_back(at, file);
    }
    if (want->files.empty()) return {};
    return app_icons_load(std::move(want->files), icon_job_tag);
}

// Fills st as a side effect and follows symbolic links. One execute bit, whether for owner, group
// or others, is enough; it doesn't test whether this user may run the file.
bool has_exec_bit(const std::string& path, struct stat& st) {
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// Program or Script from the first bytes of an executable file; Document otherwise.
Open_Kind kind_by_content(const std::string& path) {
    struct stat st{};
    if (!has_exec_bit(path, st)) return Open_Kind::Document;
    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the stat,
    // and O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return Open_Kind::Document;
    char head[4] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // A short read is allowed for: the ELF mark needs all four bytes, the script mark only two, so
    // a file holding just "#!" is still a Script.
    if (n == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return Open_Kind::Program;
    if (n >= 2 && head[0] == '#' && head[1] == '!') return Open_Kind::Script;
    return Open_Kind::Document;
}

// Lists the user's data folder, the Flatpak export folders and then XDG_DATA_DIRS, with the usual
// defaults for variables that are unset or empty. Empty and relative entries of XDG_DATA_DIRS are
// dropped: "/usr/share::lib" adds only "/usr/share".
std::vector<std::string> data_folders() {
    std::vector<std::string> out;
    const char* home = std::getenv("HOME");
    const char* data = std::getenv("XDG_DATA_HOME");
    const std::string user = data && *data ? std::string(data) : std::string(home ? home : "") + "/.local/share";
    out.push_back(user);
    out.push_back(user + "/flatpak/exports/share");
    out.push_back("/var/lib/flatpak/exports/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view rest = dirs && *dirs ? std::string_view(dirs) : std::string_view("/usr/local/share:/usr/share");
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view one = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (one.starts_with('/')) out.emplace_back(one);
    }
    return out;
}

// A Document falls through both branches and nothing happens. Paths are quoted because the command
// lines are shell text, and a program is given its own folder as the second argument.
void run_probed(Open_Kind kind, const std::string& path) {
    if (kind == Open_Kind::Program || kind == Open_Kind::Script)
        (void)launch_app(spawn::sh_quote(path), parent_of(path));
    else if (kind == Open_Kind::Launcher)
        (void)launch_app("gio launch " + spawn::sh_quote(path) + " </dev/null", "");
}

struct Probe_Job {
    std::string path;
    bool as_document = false;
    std::int64_t win = 0;
};

void open_probe_work(veska::Job& job) {
    std::unique_ptr<Probe_Job> p = veska::job_take<Probe_Job>(job);
    if (!p) return;
    Probed r = probe_file(p->path, p->as_document);
    veska::job_post(job, Msg(msg::Open_Probed{std::move(p->path), std::move(r.name), std::move(r.command), r.kind,
                                              r.trusted, p->win}));
}

// Documents go to the default application's command and, if there is none or it fails to launch,
// to the desktop's opener. Everything else either runs at once or waits in the window's queue for
// an answer.
Cmd open_probed(State& s, msg::Open_Probed& m) {
    Window& w = *s.win;
    if (m.kind != Open_Kind::Document) {
        if (m.trusted) {
            run_probed(m.kind, m.path);
            return {};
        }
        // A tick left over from earlier must not apply to a new question. With a question already
        // waiting, the tick belongs to that one and stays.
        if (w.run_queue.empty()) w.run_trust = false;
        w.run_queue.push_back({std::move(m.path), std::move(m.name), m.kind});
        return {};
    }
    if (!m.command.empty() && launch_app(m.command, "")) return {};
    // the desktop's own opener, which refuses a path that would read as an option
    return veska::open_path<Msg>(m.path);
}

// Choosers opened before the list arrived have no rows yet, so every window with an open one is
// rebuilt here, not just the current window.
Cmd apps_ready(State& s) {
    s.apps = appdb::apps();
    s.apps_ready = true;
    Cmd icons;
    for (const auto& w : s.windows)
        if (w->ow_open) {
            ow_rebuild(s, *w);
            icons = veska::batch(std::move(icons), ow_icons_for(s, *w));
        }
    return icons;
}

}  // namespace

// Callers mark the indices in s.app_icons before calling, since nothing here checks for icons
// already requested. Each file comes back as its own App_Icon_Ready.
Cmd app_icons_load(std::vector<std::pair<std::int64_t, std::string>> files, std::uint64_t tag) {
    auto want = std::make_unique<Icon_Want>();
    want->files = std::move(files);
    return veska::job<Msg>(app_icons_work, veska::job_data(std::move(want)), {}, tag);
}

Cmd apps_load() {
    return veska::job<Msg>(apps_work, veska::Job_Data{}, {});
}

bool launch_with(const appdb::App& app, const std::string& path) {
    const std::optional<std::string> line = appdb::open_command(app, path);
    if (!line || line->empty()) return false;
    return launch_app(*line, "");
}

// Merges gio's ids with those of the application list, gio's first, in lower case and without
// repeats. If gio names Foo and Bar and the list names bar and baz, the result is foo, bar, baz.
std::vector<std::string> type_ids(std::string_view gio_answer, const appdb::App_List& list, std::string_view mime) {
    std::vector<std::string> out;
    auto add = [&](std::string_view id) {
        std::string low = ostel::ucd::lower_case(id);
        if (std::find(out.begin(), out.end(), low) == out.end()) out.push_back(std::move(low));
    };
    for (const std::string& id : appdb::gio_mime_ids(gio_answer)) add(id);
    for (const std::string& id : appdb::type_app_ids(list, mime)) add(id);
    return out;
}

// Works on a single selected file and ignores folders. The chooser opens at once with empty
// recommendations, and Open_With_Info brings the type and the recommended ids later.
Cmd ow_start(State& s) {
    Window& w = *s.win;
    const File_Entry* e = single_selected(s);
    if (!e || e->is_dir) return {};
    w.ow_open = true;
    w.ow_always = false;
    w.ow_target = e->target.empty() ? join(w.path, e->name) : e->target;
    w.ow_mime.clear();
    w.ow_rec.clear();
    veska::text_set(w.ow_filter, "");
    // Must follow the resets above, since the rebuild reads the filter and the recommendations.
    ow_rebuild(s, w);
    Cmd probe = veska::job<Msg>(ow_probe_work, Ow_Probe{w.ow_target, w.id}, {});
    if (!s.apps_ready) return veska::batch(apps_load(), std::move(probe));
    return veska::batch(std::move(probe), ow_icons_for(s, w));
}

// Recomputes the rows from the filter, the recommendations and the list, and selects the first
// row, or none if there are no rows. Without a filter the recommended applications lead: with four
// applications and recommendations at 2 and 0, the rows are 2, 0, 1, 3 and ow_rec_rows is 2. With
// a filter there is no recommended part, only name matches in list order.
void ow_rebuild(const State& s, Window& w) {
    w.ow_rows.clear();
    w.ow_rec_rows = 0;
    veska::selection_set(w.ow_sel, -1);
    ++w.ow_sel.version;
    if (!s.apps_ready || !s.apps) return;
    const appdb::App_List& list = *s.apps;
    const std::string filter = ostel::ucd::lower_case(ostel::ucd::trim_white_space(veska::text_view(w.ow_filter)));
    std::vector<bool> listed(list.apps.size(), false);
    if (filter.empty())
        for (const std::string& id : w.ow_rec)
            if (auto at = app_at(list, id); at && !listed[std::size_t(*at)]) {
                listed[std::size_t(*at)] = true;
                w.ow_rows.push_back(*at);
                ++w.ow_rec_rows;
            }
    // An empty filter is found in every name, so this same loop appends all the applications not
    // yet listed.
    for (std::size_t i = 0; i < list.apps.size(); ++i)
        if (!listed[i] && list.apps[i].name_lower.find(filter) != std::string::npos) w.ow_rows.push_back(std::int64_t(i));
    if (!w.ow_rows.empty()) veska::selection_set(w.ow_sel, 0);
}

Cmd ow_launch(State& s, std::int64_t row) {
    Window& w = *s.win;
    // A negative row stands for the current selection. If nothing is selected the cursor is
    // negative too, and the next check returns.
    if (row < 0) row = w.ow_sel.cursor;
    if (!w.ow_open || !s.apps || row < 0 || std::size_t(row) >= w.ow_rows.size()) return {};
    const appdb::App& app = s.apps->apps[std::size_t(w.ow_rows[std::size_t(row)])];
    (void)launch_with(app, w.ow_target);
    // The default can only be set once the probe has delivered the type; until then the tick has
    // no effect.
    if (w.ow_always && !w.ow_mime.empty())
        (void)spawn_shell("gio mime " + spawn::sh_quote(w.ow_mime) + " " + spawn::sh_quote(app.id + ".desktop") +
                              " </dev/null >/dev/null 2>&1",
                          "");
    w.ow_open = false;
    if (is_virtual(w.path)) return {};
    return recent_job(w.ow_target);
}

// Reads the attribute that run_answer writes when the user ticks the trust box. A missing answer
// or a value other than "true" counts as false.
bool is_trusted(const std::string& path) {
    for (std::string_view line : gio({"info", "-a", "metadata::trusted", path}))
        if (line.size() > 17 && line.starts_with("metadata::trusted:"))
            return ostel::ucd::trim_white_space(line.substr(18)) == "true";
    return false;
}

// The slash after "applications" keeps out siblings such as "/usr/share/applications-old/".
// Trailing slashes of the folder are removed first, as "/usr/share/" would otherwise yield a
// double slash that matches no ordinary path.
bool in_applications_dir(std::string_view path) {
    for (std::string folder : data_folders()) {
        while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
        if (path.starts_with(folder + "/applications/")) return true;
    }
    return false;
}

// Decides in order: launcher by its suffix, then program or script by content, then document with
// the default application's command. as_document skips the first two, so a script can be opened in
// an editor. An empty command is a normal result and leaves the choice to open_probed.
Probed probe_file(const std::string& path, bool as_document) {
    Probed r;
    const Open_Kind by_content = kind_by_content(path);
    if (!as_document) {
        if (path.size() >= 8 && path.ends_with(".desktop")) {
            r.kind = Open_Kind::Launcher;
            bool ok = false;
            const std::string text = files::read_small_file(path, std::size_t(1) << 20, &ok);
            r.name = ok ? launcher_name(text) : std::string();
            if (r.name.empty()) {
                r.name = base_name(path);
                // Drops the 8 characters of ".desktop", so "files.desktop" is shown as "files".
                r.name.resize(r.name.size() - std::min<std::size_t>(r.name.size(), 8));
            }
            char real[PATH_MAX];
            // Both the path as given and the path with links resolved may lie in an application
            // folder. The gio call comes last, as it starts a process and is needed only when the
            // folder checks fail.
            r.trusted = in_applications_dir(path) || (::realpath(path.c_str(), real) && in_applications_dir(real)) ||
                        is_trusted(path);
            return r;
        }
        if (by_content != Open_Kind::Document) {
            r.kind = by_content;
            r.trusted = is_trusted(path);
            return r;
        }
    }
    const std::string mime = mime_of(path);
    std::string stem;
    if (!mime.empty()) {
        const std::vector<std::string> lines = gio({"mime", mime});
        if (!lines.empty()) {
            const std::string_view first = lines.front();
            if (first.size() > 22 && first.starts_with("Default application for") && first.ends_with(".desktop")) {
                // The id is the last word of the line: one ending in " Org.Foo.desktop" gives
                // "org.foo", the lower-case form the index uses.
                std::string_view id = first.substr(first.rfind(' ') + 1);
                id.remove_suffix(8);
                stem = ostel::ucd::lower_case(id);
            }
        }
    }
    if (stem.empty()) return r;
    // The process's application list, or one read now where none was (the desktop's icons
    // read none for Open With) or the application folders changed since.
    std::shared_ptr<const appdb::App_List> list = appdb::apps();
    // The fresh list serves this probe alone and doesn't replace s.apps, whose indices the rows
    // and icons depend on.
    if (list->stamp == 0 || list->dirs != appdb::app_dirs() || appdb::outdated(*list, 0))
        list = std::make_shared<const appdb::App_List>(appdb::scan(appdb::app_dirs(), 0));
    if (auto at = app_at(*list, stem); at && !list->apps[std::size_t(*at)].exec_raw.empty())
        r.command = appdb::open_command(list->apps[std::size_t(*at)], path).value_or("");
    return r;
}

Cmd open_probe(std::string path, bool as_document, std::int64_t win) {
    return veska::job<Msg>(open_probe_work, Probe_Job{std::move(path), as_document, win}, {});
}

// Answers the question at the front of the queue and removes it whatever the action, so the next
// one comes up. An action other than Open or Run just drops the file.
Cmd run_answer(State& s, Run_Action a) {
    Window& w = *s.win;
    if (w.run_queue.empty()) return {};
    Run_Ask ask = std::move(w.run_queue.front());
    w.run_queue.erase(w.run_queue.begin());
    const bool trust = w.run_trust;
    // Cleared for the next question in the queue, which must start without the tick.
    w.run_trust = false;
    // Probing again with as_document set keeps the file from being classified as runnable and
    // asked about once more.
    if (a == Run_Action::Open) return open_probe(std::move(ask.path), true, w.id);
    if (a == Run_Action::Run) {
        if (trust)
            (void)spawn_shell("gio set -t string " + spawn::sh_quote(ask.path) +
                                  " metadata::trusted true </dev/null >/dev/null 2>&1",
                              "");
        run_probed(ask.kind, ask.path);
    }
    return {};
}

Cmd openwith_update(State& s, Msg& m) {
    Window& w = *s.win;
    switch (m.tag()) {
        case Msg_Tag::Apps_Ready: {
            // Must come first: it sets s.apps and s.apps_ready, without which launchers_apps_ready
            // finds no match and icons_refresh only marks itself pending again.
            Cmd rows = apps_ready(s);
            if (s.icons_pending) return veska::batch(std::move(rows), launchers_apps_ready(s), icons_refresh(s));
            return veska::batch(std::move(rows), launchers_apps_ready(s));
        }
        case Msg_Tag::Open_With_Start:
            return ow_start(s);
        case Msg_Tag::Open_With_Info: {
            auto& info = m.as<Msg_Tag::Open_With_Info>();
            // The answer may arrive after the chooser was closed or opened for another file, and
            // would then put the wrong type and recommendations in place.
            if (!w.ow_open || info.target != w.ow_target) return {};
            w.ow_mime = std::move(info.mime);
            w.ow_rec = std::move(info.rec);
            ow_rebuild(s, w);
            return ow_icons_for(s, w);
        }
        case Msg_Tag::Open_With_Filter:
            ow_rebuild(s, w);
            return ow_icons_for(s, w);
        case Msg_Tag::Open_With_Pick:
            // Rows may have been rebuilt since the click, so the index is checked against the
            // current ones.
            if (const std::int64_t row = m.as<Msg_Tag::Open_With_Pick>().row;
                w.ow_open && row >= 0 && std::size_t(row) < w.ow_rows.size())
                veska::selection_set(w.ow_sel, row);
            return {};
        case Msg_Tag::Open_With_Launch:
            return ow_launch(s, m.as<Msg_Tag::Open_With_Launch>().row);
        case Msg_Tag::Open_With_Always:
            w.ow_always = m.as<Msg_Tag::Open_With_Always>().on;
            return {};
        case Msg_Tag::Open_With_Close:
            w.ow_open = false;
            return {};
        case Msg_Tag::App_Icon_Ready: {
            auto& r = m.as<Msg_Tag::App_Icon_Ready>();
            s.app_icons[r.index] = std::move(r.img);
            return {};
        }
        case Msg_Tag::Launcher_Ready:
            return launcher_ready(s, m.as<Msg_Tag::Launcher_Ready>());
        case Msg_Tag::Open_Probed:
            return open_probed(s, m.as<Msg_Tag::Open_Probed>());
        case Msg_Tag::Run_Answer:
            return run_answer(s, m.as<Msg_Tag::Run_Answer>().action);
        case Msg_Tag::Run_Trust:
            w.run_trust = m.as<Msg_Tag::Run_Trust>().on;
            return {};
        default:
            return {};
    }
}

}  // namespace veska_files
