// The Apps pane's state and messages: default applications read and set through gio, the
// terminal in defaults.conf, and what runs at login in autostart.conf and the autostart folder.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <unordered_set>

#include "apps/appdb/appdb.hpp"
#include "apps/conf/conf.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

namespace {

using conf::trim;

// The first type in each list is the one list_now asks gio about; apps_default_job sets them all.
// Choosing a browser therefore sets https, http and text/html, while the pane shows the handler of
// https.
constexpr std::string_view WEB[] = {"x-scheme-handler/https", "x-scheme-handler/http", "text/html"};
constexpr std::string_view MAIL[] = {"x-scheme-handler/mailto"};
constexpr std::string_view FOLDERS[] = {"inode/directory"};
constexpr std::string_view TEXT[] = {"text/plain"};
constexpr std::string_view IMAGES[] = {"image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp"};
constexpr std::string_view MUSIC[] = {"audio/mpeg", "audio/flac", "audio/x-wav", "audio/ogg"};
constexpr std::string_view VIDEO[] = {"video/mp4", "video/x-matroska", "video/webm"};

// Used by startup_text when the old file has no comments to keep. Both lines start with "# ", so
// the next save reads them as comments and carries them over instead of adding them again.
constexpr std::string_view header =
    "# What Tanvo starts when you log in (Settings ▸ Apps & Startup).\n"
    "# One command a line; a # against a command switches it off.\n";

constexpr std::string_view autostart_key = "X-GNOME-Autostart-enabled";

// Listings are numbered as they begin, so the one that read gio last is the one shown.
std::atomic<int> listings_begun{0};

// A comment line of autostart.conf, trimmed: "#" and then a blank, or "#" alone.
bool comment_line(std::string_view t) {
    return t.starts_with('#') && (t.size() == 1 || t[1] == ' ' || t[1] == '\t');
}

// The key of a desktop-entry line: the trimmed text before its first "="; none without
// one or when it comes first.
std::optional<std::string_view> entry_key(std::string_view line) {
    // "Name = Foo" gives "Name". A translated line such as "Name[de]=Foo" gives "Name[de]", a
    // different key, so it is never taken for the plain name.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    return trim(line.substr(0, eq));
}

std::string startup_path(const State& s) {
    return s.conf_dir + "/autostart.conf";
}

std::string defaults_path(const State& s) {
    return s.conf_dir + "/defaults.conf";
}

// Builds a whole listing by running gio once per kind, which is slow, so it is called from jobs.
// Handlers come out in the order of DEFAULT_KINDS, and terminal_names runs parallel to terminals.
Apps_Listed list_now(const appdb::App_List& apps) {
    Apps_Lists out;
    // Taken before gio is asked. A listing that began earlier but finishes later has the lower
    // number, and take_listing can tell it is older.
    const int seq = ++listings_begun;
    for (const Default_Kind& k : DEFAULT_KINDS) out.handlers.push_back(handlers_for(k.types[0], apps));
    out.terminals = terminals_installed();
    for (const std::string& t : out.terminals) {
        auto at = appdb::app_for_id(apps, t);
        // A terminal without a known desktop entry is shown by its program name.
        out.terminal_names.push_back(at ? apps.apps[std::size_t(*at)].name : t);
    }
    return Apps_Listed{carry(std::move(out)), seq};
}

// Bounds check for indexes carried by messages. A negative index fails before the conversion to an
// unsigned type, and an empty list accepts none.
bool inside(int index, std::size_t size) {
    return index >= 0 && std::size_t(index) < size;
}

// Puts a finished listing in the pane unless a newer one is already there: once listing 4 has been
// shown, a late listing 3 is dropped.
void take_listing(Apps_Pane& p, const Apps_Listed& m) {
    auto lists = take_carried<Apps_Lists>(m.lists);
    if (!lists || m.seq < p.list_seen) return;
    p.list_seen = m.seq;
    p.handlers = std::move(lists->handlers);
    p.terminals = std::move(lists->terminals);
    p.terminal_names = std::move(lists->terminal_names);
    // One index is used for both lists, so if their lengths differ the names fall back to the
    // program names.
    if (p.terminal_names.size() != p.terminals.size()) p.terminal_names = p.terminals;
    // What gio reports replaces earlier choices. The first handler of each kind counts as the
    // chosen one, and a kind without handlers gets an empty id.
    p.chosen_ids.assign(default_kind_count, std::string());
    for (std::size_t k = 0; k < default_kind_count && k < p.handlers.size(); ++k)
        if (!p.handlers[k].empty()) p.chosen_ids[k] = p.handlers[k][0].id;
    p.handlers_known = true;
}

// A change of autostart.conf that waited for a dialog is read now, before the dialog's
// answer is applied to the list.
void catch_up(State& s) {
    if (s.apps.startup_stale) apps_startup_load(s);
}

// While either dialog is open the list must not be reloaded. A startup_drop below zero means no
// removal is being asked about.
bool dialog_open(const Apps_Pane& p) {
    return p.startup_add_open || p.startup_drop >= 0;
}

}  // namespace

// A kind's position here is its index in Apps_Open, handlers and chosen_ids, so all of them depend
// on this order. The two texts are what the pane shows; the types are what gio gets.
const std::array<Default_Kind, default_kind_count> DEFAULT_KINDS = {{
    {"Web pages", "Links you click in other apps open here.", WEB},
    {"Email", "A mailto: link opens here.", MAIL},
    {"Folders", "What opens when something asks for a folder.", FOLDERS},
    {"Text files", "Plain text, and anything a bit like it.", TEXT},
    {"Images", "Photos and pictures.", IMAGES},
    {"Music", "Audio files.", MUSIC},
    {"Video", "Films and clips.", VIDEO},
}};

// The programs looked for, in the order terminals_installed returns them.
const std::array<std::string_view, 6> TERMINALS = {"tanvo-console", "kitty",          "alacritty",
                                                   "foot",          "gnome-terminal", "xterm"};

// ---- default applications ----

std::vector<Handler> handlers_of_gio(std::string_view output, const appdb::App_List& apps) {
    // Picks the desktop ids out of the output of "gio mime" without relying on its wording, which
    // is translated: the last word of a line counts if it ends in ".desktop". A line ending in
    // "org.gnome.gedit.desktop" gives "org.gnome.gedit"; headings don't match.
    std::vector<Handler> out;
    std::unordered_set<std::string> seen;
    each_line(output, Line_Cr::Drop, [&](std::string_view line) {
        line = trim(line);
        std::size_t space = line.rfind(' ');
        std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
        constexpr std::string_view suffix = ".desktop";
        if (word.size() < 8 || !word.ends_with(suffix)) return;
        word.remove_suffix(suffix.size());
        // The bare word ".desktop" passes the length check and leaves nothing once its ending is
        // cut.
        if (word.empty()) return;
        std::string lower(word);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        // gio names the default first and then lists it again among the others. Keeping the first
        // mention leaves the default at the front, where take_listing expects it. Ids differing
        // only in ASCII case count as one.
        if (!seen.insert(std::move(lower)).second) return;
        Handler h{std::string(word), std::string(word)};
        if (auto at = appdb::app_for_id(apps, word)) h.name = apps.apps[std::size_t(*at)].name;
        out.push_back(std::move(h));
    });
    return out;
}

std::vector<Handler> handlers_for(std::string_view type, const appdb::App_List& apps) {
    // The type is quoted for the shell, and input comes from /dev/null so the command can't sit
    // waiting for the terminal.
    return handlers_of_gio(capture("gio mime " + sh_quote(type) + " </dev/null"), apps);
}

std::vector<std::string> terminals_installed() {
    std::vector<std::string> out;
    for (std::string_view t : TERMINALS)
        if (program_exists(t)) out.emplace_back(t);
    return out;
}

// Generation 0 takes the app list as it is. Any other, such as the 1 that apps_list passes, first
// scans again if the application folders have changed or the list is outdated.
void apps_list_job(veska::Job& job) {
    if (job_gen(job) != 0) {
        std::shared_ptr<const appdb::App_List> now = appdb::apps();
        if (now->dirs != appdb::app_dirs() || appdb::outdated(*now, 0)) appdb::scan_apps(0);
    }
    // The list this listing names its handlers from stays whole while it is held, whatever
    // scans run meanwhile; the pane gets names, not the list.
    std::shared_ptr<const appdb::App_List> apps = appdb::apps();
    veska::job_post(job, Msg{list_now(*apps)});
}

// Sets the chosen app for each type of the kind, one after another, and then lists again. The pane
// ends up showing what gio now reports, not merely what was asked for.
void apps_default_job(veska::Job& job) {
    auto input = job_input<Apps_Default>(job);
    if (!input) return;
    const std::string desktop = sh_quote(input->id + ".desktop");
    for (const std::string& type : input->types) run_wait("gio mime " + sh_quote(type) + " " + desktop + " </dev/null");
    std::shared_ptr<const appdb::App_List> apps = appdb::apps();
    veska::job_post(job, Msg{list_now(*apps)});
}

// ---- what runs at login ----

bool conf_yes(std::string_view value) {
    // Only these three spellings count, in lower case: "True", "on" and an empty value all mean
    // no.
    value = trim(value);
    return value == "1" || value == "yes" || value == "true";
}

// Reads the commands of autostart.conf. "foo --bar" is on, and "#foo --bar" is the same command
// switched off. "# foo" is a comment because of the blank, so it isn't listed.
std::vector<Startup_Entry> startup_parse(std::string_view text) {
    std::vector<Startup_Entry> out;
    each_line(text, [&](std::string_view line) {
        std::string_view t = trim(line);
        if (t.empty() || comment_line(t)) return;
        bool on = true;
        if (t.starts_with('#')) {
            on = false;
            t.remove_prefix(1);
        }
        // Runs after the leading "#" is gone, so the next "#" starts a trailing note: "#foo --bar
        // # note" gives "foo --bar", switched off. A line with nothing before the note is skipped.
        std::string_view command = trim(t.substr(0, t.find('#')));
        if (!command.empty()) out.push_back({std::string(command), {}, {}, on});
    });
    return out;
}

// Writes the file anew: comments from the old text first, then the entries in list order. Comments
// that stood between commands therefore move to the top, while blank lines, lone "#" lines and
// notes after a command are not kept.
std::string startup_text(std::string_view old_text, const std::vector<Startup_Entry>& entries) {
    std::string out;
    each_line(old_text, [&](std::string_view line) {
        std::string_view t = trim(line);
        if (t.size() > 1 && comment_line(t)) (out += t) += '\n';
    });
    if (out.empty()) out = header;
    for (const Startup_Entry& e : entries) {
        if (trim(e.command).empty()) continue;
        // No blank after the "#", or startup_parse would read the line back as a comment and the
        // command would vanish from the list.
        if (!e.on) out += '#';
        (out += e.command) += '\n';
    }
    return out;
}

// Reads one desktop file of the autostart folder. The first non-empty Name wins. Either a true
// Hidden or an autostart key that isn't true switches the entry off, and no later line switches it
// on again.
Startup_Entry startup_desktop_entry(std::string_view text, std::string_view file_name, std::string path) {
    Startup_Entry e;
    e.path = std::move(path);
    bool named = false;
    each_line(text, [&](std::string_view line) {
        auto key = entry_key(line);
        if (!key) return;
        std::string_view value = trim(line.substr(line.find('=') + 1));
        if (*key == "Name" && !named && !value.empty()) {
            e.name = value;
            named = true;
        } else if (*key == "Hidden" && conf_yes(value)) {
            e.on = false;
        } else if (*key == autostart_key && !conf_yes(value)) {
            e.on = false;
        }
    });
    if (!named) {
        // Without a name the file's own is shown, less its ending. The caller must pass a name
        // that ends in ".desktop", as remove_suffix doesn't check; apps_startup_load filters for
        // this.
        file_name.remove_suffix(std::string_view(".desktop").size());
        e.name = file_name;
    }
    return e;
}

// Returns the desktop file's text with the autostart key set. "Name=X", "Hidden=true" switched on
// becomes "Name=X", "X-GNOME-Autostart-enabled=true". Hidden lines go, since a true one would keep
// the entry off whatever the key says.
std::string startup_switched(std::string_view text, bool on) {
    const std::string line = std::string(autostart_key) + (on ? "=true\n" : "=false\n");
    std::string out;
    bool written = false;
    // Each line gets its newline back below, so the last one is taken off first and switching back
    // and forth doesn't add blank lines at the end.
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (!text.empty())
        each_line(text, [&](std::string_view l) {
            auto key = entry_key(l);
            if (key && *key == "Hidden") return;
            if (key && *key == autostart_key) {
                // The first such line is replaced where it stands and any repeats are dropped,
                // leaving one key in the file.
                if (!written) out += line;
                written = true;
                return;
            }
            (out += l) += '\n';
        });
    // A file without the key gets it as its last line, and an empty text comes out as this line
    // alone.
    if (!written) out += line;
    return out;
}

std::string autostart_dir() {
    return xdg::config_home() + "/autostart";
}

// Replaces both startup lists from disk, so indexes taken before the call may point at other
// entries afterwards. It also clears startup_stale, as nothing is left to catch up on.
void apps_startup_load(State& s) {
    Apps_Pane& p = s.apps;
    p.startup = startup_parse(files::read_small_file(startup_path(s), conf::settings_file_max));
    p.startup_theirs.clear();
    p.startup_stale = false;
    namespace fs = std::filesystem;
    const std::string dir = autostart_dir();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string file = it->path().filename().string();
        // A file called just ".desktop" is left out, since it would have no name to fall back on.
        if (!file.ends_with(".desktop") || file.size() == std::string_view(".desktop").size()) continue;
        bool ok = false;
        std::string text = files::read_small_file(it->path().string(), conf::settings_file_max, &ok);
        // A file that can't be read is left out; parsing its empty text would show an entry with
        // made-up settings.
        if (!ok) continue;
        p.startup_theirs.push_back(startup_desktop_entry(text, file, dir + "/" + file));
    }
    // Sorted by name so the rows don't follow the folder's unspecified order. Equal names stay in
    // the order they were found.
    std::ranges::stable_sort(p.startup_theirs, {}, &Startup_Entry::name);
}

void apps_startup_save(State& s) {
    const std::string path = startup_path(s);
    std::error_code ec;
    std::filesystem::create_directories(s.conf_dir, ec);
    // The old text is read only for its comments; the commands come from the pane's list, which
    // must therefore be up to date before a save.
    const std::string old = files::read_small_file(path, conf::settings_file_max);
    if (auto r = files::write_atomic(path, startup_text(old, s.apps.startup)); !r)
        std::fprintf(stderr, "tanvo-settings: couldn't write %s: %s\n", path.c_str(),
                     files::error_text(r.error()).c_str());
}

// Runs as a job and reads the file afresh, changing just the switch and keeping other edits made
// since the pane loaded it.
void apps_switch_theirs(veska::Job& job) {
    auto input = job_input<Apps_Switch>(job);
    if (!input) return;
    bool ok = false;
    std::string text = files::read_small_file(input->path, conf::settings_file_max, &ok);
    // Without this, a failed read would go on as an empty text and the whole desktop file would be
    // replaced by a single line.
    if (!ok) return;
    if (auto r = files::write_atomic(input->path, startup_switched(text, input->on)); !r)
        std::fprintf(stderr, "tanvo-settings: couldn't write %s: %s\n", input->path.c_str(),
                     files::error_text(r.error()).c_str());
}

// ---- the pane ----

void apps_load(State& s) {
    s.apps.terminal = conf::get(defaults_path(s), "terminal").value_or(std::string());
    apps_startup_load(s);
    s.apps.apps_loaded = true;
}

Cmd apps_list(State&) {
    // A generation other than 0 makes apps_list_job check whether the app list needs a new scan.
    return veska::job<Msg>(apps_list_job, gen_data(1), {});
}

// Lists may have been replaced since the rows were drawn, so each index a message carries is
// checked before use, and one that no longer fits is ignored.
Cmd apps_update(State& s, Msg& m) {
    Apps_Pane& p = s.apps;
    switch (m.kind()) {
        case Msg_Kind::Apps_Listed:
            take_listing(p, std::get<Apps_Listed>(m));
            return {};
        case Msg_Kind::Apps_Open: {
            const auto [kind, index] = std::get<Apps_Open>(m);
            // Before the first listing arrives handlers is empty, so the kind is checked against
            // it as well as against the fixed count.
            if (!inside(kind, default_kind_count) || !inside(kind, p.handlers.size()) ||
                !inside(index, p.handlers[std::size_t(kind)].size()))
                return {};
            const Handler& h = p.handlers[std::size_t(kind)][std::size_t(index)];
            p.chosen_ids.resize(default_kind_count);
            // Shown at once, ahead of the job. The listing the job posts later sets it to what gio
            // then reports.
            p.chosen_ids[std::size_t(kind)] = h.id;
            const Default_Kind& k = DEFAULT_KINDS[std::size_t(kind)];
            // The job gets its own copies of the id and types, so a listing that replaces
            // p.handlers meanwhile can't affect it.
            Apps_Default d{h.id, std::vector<std::string>(k.types.begin(), k.types.end())};
            return veska::job<Msg>(apps_default_job, std::move(d), {});
        }
        case Msg_Kind::Apps_Term: {
            const int index = std::get<Apps_Term>(m).index;
            if (!inside(index, p.terminals.size())) return {};
            p.terminal = p.terminals[std::size_t(index)];
            std::error_code ec;
            std::filesystem::create_directories(s.conf_dir, ec);
            const std::string path = defaults_path(s);
            if (auto r = conf::replace_keys(path, {"terminal"}, "terminal = " + p.terminal + "\n"); !r)
                std::fprintf(stderr, "tanvo-settings: couldn't write %s: %s\n", path.c_str(),
                             files::error_text(r.error()).c_str());
            return {};
        }
        case Msg_Kind::Apps_Startup: {
            const auto [index, on] = std::get<Apps_Startup>(m);
            if (!inside(index, p.startup.size())) return {};
            p.startup[std::size_t(index)].on = on;
            apps_startup_save(s);
            return {};
        }
        case Msg_Kind::Apps_Their: {
            const auto [index, on] = std::get<Apps_Their>(m);
            if (!inside(index, p.startup_theirs.size())) return {};
            Startup_Entry& e = p.startup_theirs[std::size_t(index)];
            // The row changes at once and the file is written in a job, unlike the pane's own
            // commands, which are saved here directly.
            e.on = on;
            return veska::job<Msg>(apps_switch_theirs, Apps_Switch{e.path, on}, {});
        }
        case Msg_Kind::Apps_Add: {
            const bool open = std::get<Apps_Add>(m).open;
            p.startup_add_open = open;
            if (open)
                veska::text_set(p.startup_add, "");
            else
                catch_up(s);
            return {};
        }
        case Msg_Kind::Apps_Added: {
            const std::string command(trim(veska::text_view(p.startup_add)));
            p.startup_add_open = false;
            // Must come before the push: reading the file replaces the list, and a command added
            // earlier would be lost. In this order the new command joins the newest list, and the
            // save keeps both.
            catch_up(s);
            if (command.empty()) return {};
            p.startup.push_back({command, {}, {}, true});
            apps_startup_save(s);
            return {};
        }
        case Msg_Kind::Apps_Drop: {
            const int index = std::get<Apps_Drop>(m).index;
            if (inside(index, p.startup.size())) {
                p.startup_drop = index;
                // The command is kept beside its index because the file may change while the
                // question is open. An index outside the list, such as -1, closes the question
                // instead.
                p.drop_command = p.startup[std::size_t(index)].command;
            } else {
                p.startup_drop = -1;
                catch_up(s);
            }
            return {};
        }
        case Msg_Kind::Apps_Drop_Do: {
            if (!inside(p.startup_drop, p.startup.size())) return {};
            std::size_t at = std::size_t(p.startup_drop);
            p.startup_drop = -1;
            if (p.startup_stale) {
                // The file changed under the question: the command asked about is removed
                // where it now stands, and nothing when it is gone.
                apps_startup_load(s);
                // The old position is tried first, which picks the right one among equal commands.
                // If b was asked about at 1 in a, b, c and the file now holds x, a, b, position 1
                // holds a, so the search finds b at 2.
                if (at >= p.startup.size() || p.startup[at].command != p.drop_command) {
                    auto it = std::ranges::find(p.startup, p.drop_command, &Startup_Entry::command);
                    if (it == p.startup.end()) return {};
                    at = std::size_t(it - p.startup.begin());
                }
            }
            p.startup.erase(p.startup.begin() + std::ptrdiff_t(at));
            apps_startup_save(s);
            return {};
        }
        case Msg_Kind::Apps_Changed:
            // Reloading now would shift the entries under the open question, so the change is only
            // noted, and catch_up or Apps_Drop_Do reads it later.
            if (dialog_open(p))
                p.startup_stale = true;
            else
                apps_startup_load(s);
            return {};
        default:
            return {};
    }
}

// Nothing waits to be written: apps_update saves each change, or starts its job, as the message is
// handled.
void apps_flush(State&) {}

}  // namespace veska_settings
