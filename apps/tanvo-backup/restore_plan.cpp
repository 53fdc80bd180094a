// restore-all's apps: the user's Flatpak apps at once, everything needing root through
// the restore plan and tanvo-restore-apps, whose step and report lines are shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/pkgnames/pkgnames.hpp"
#include "apps/tanvo-backup/restore_all.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/prefix/prefix.hpp"
#include "sys/spawn/spawn.hpp"

namespace backuptool {

using pkgnames::flatpak_word;

namespace {

using json::str;
using json::strs;

// Calls `fn` on the objects in the array at `key`, in order. yyjson gives null for a missing key
// and its loop makes no pass over null or a value that isn't an array, so an absent list simply
// yields nothing; elements of another type are skipped.
template <class Fn>
void each_obj(yyjson_val* obj, const char* key, Fn fn) {
    yyjson_val* a = yyjson_obj_get(obj, key);
    std::size_t i, n;
    yyjson_val* el;
    yyjson_arr_foreach(a, i, n, el) {
        if (yyjson_is_obj(el)) fn(el);
    }
}

// The casts matter: std::isspace is undefined for a negative char, which a byte of UTF-8 can be.
// The end is cut first, so `start` stops at the size at the latest and blank text comes back
// empty.
std::string trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t start = 0;
    while (start < s.size() && std::isspace(static_cast<unsigned char>(s[start]))) ++start;
    return s.substr(start);
}

// A program's standard output, run by argv; its exit status in `code`. What it says on
// standard error goes to `log_fd` when that is open.
std::string run_argv(const std::vector<std::string>& argv, int* code = nullptr, int log_fd = -1) {
    spawn::Options o;
    o.argv = argv;
    o.out = spawn::Output::Capture;
    // Standard error is kept out of the returned text, since the callers below read that text line
    // by line as data.
    o.err = log_fd >= 0 ? spawn::Output::Fd : spawn::Output::Null;
    o.err_fd = log_fd;
    auto r = spawn::run(o, std::chrono::minutes(30));
    // -1 covers both a program that gave no result and one that didn't end by exiting, so a test
    // against 0 catches these with the ordinary failures.
    if (code) *code = r && r->exit.exited ? r->exit.code : -1;
    // The output is returned whatever the exit status. A program that couldn't run gives empty
    // text, which the readers below take as nothing installed.
    return r ? r->out : std::string();
}

// Does nothing for a negative descriptor, so callers log without checking whether the log could be
// opened.
void log_line(int fd, const std::string& text) {
    if (fd < 0) return;
    const std::string l = text + "\n";
    // write() may take just part of the line, so the loop goes on from what was taken. An
    // interrupted call is repeated; another error drops the rest of the line without a word, as a
    // failing log mustn't stop the restore.
    for (std::size_t at = 0; at < l.size();) {
        const ssize_t n = ::write(fd, l.data() + at, l.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += std::size_t(n);
    }
}

// The packages dpkg has installed, by name, and by name and architecture for those of
// another one than the computer's own.
std::set<std::string> installed_packages(std::string_view own_arch) {
    std::set<std::string> out;
    // One line for each package dpkg knows, with its name, a colon and architecture where dpkg
    // adds them, a space and the status. Packages removed with their configuration left are listed
    // too, hence the test of the status below.
    const std::string text = run_argv({"dpkg-query", "-W", "-f", "${binary:Package} ${db:Status-Status}\n"});
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        // A last line without a newline ends at the text's end; `at` then becomes size + 1 and the
        // loop stops.
        if (nl == std::string::npos) nl = text.size();
        const std::string_view line(text.data() + at, nl - at);
        at = nl + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos || line.substr(space + 1) != "installed") continue;
        std::string name(line.substr(0, space));
        // The names must be spelled as make_plan spells them, or the lookup in apps_wanted misses.
        // With own_arch "amd64", "libc6:amd64" becomes "libc6", while "libc6:i386" keeps its
        // architecture.
        if (const std::size_t colon = name.find(':');
            colon != std::string::npos && std::string_view(name).substr(colon + 1) == own_arch)
            name.resize(colon);
        out.insert(std::move(name));
    }
    return out;
}

// The Flatpak applications of an installation ("--user", "--system") by id.
std::set<std::string> installed_flatpaks(const char* installation) {
    std::set<std::string> out;
    const std::string text = run_argv({"flatpak", "list", installation, "--app", "--columns=application"});
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string id = trim(text.substr(at, nl - at));
        at = nl + 1;
        if (!id.empty()) out.insert(std::move(id));
    }
    return out;
}

}  // namespace

std::string names_text(const std::vector<std::string>& items) {
    constexpr std::size_t listed = 20;
    if (items.size() <= listed) return joined(items);
    std::vector<std::string> first(items.begin(), items.begin() + listed);
    // With 23 items the first 20 are joined and " and 3 more" follows; exactly 20 are still listed
    // in full.
    return joined(first) + format(" and %zu more", items.size() - listed);
}

namespace {

constexpr const char* apps_log_name = "tanvo-restore-apps.log";

}  // namespace

std::string apps_log_path() {
    return conf::state_path(apps_log_name);
}

int open_apps_log() {
    const int dir = conf::open_state_dir();
    struct stat owner{};
    // The owner is read from the open descriptor, not by path, so it belongs to the same folder
    // the openat calls below work in.
    if (dir < 0 || ::fstat(dir, &owner) != 0) {
        if (dir >= 0) ::close(dir);
        return -1;
    }
    // O_NOFOLLOW makes the open fail on a symbolic link. O_NONBLOCK makes it fail at once on a
    // FIFO without a reader, where it would otherwise wait for one.
    constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    // Opened without O_CREAT, so a log that is already there goes through the checks below before
    // it is used, and a new one is made in just one place.
    int fd = ::openat(dir, apps_log_name, flags);
    struct stat st{};
    // fstat looks at the file that was opened, not at whatever has the name by now. `st` is filled
    // only when the open succeeded, so the order of these tests matters.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != owner.st_uid) {
        // Anything else at its name (a link, a file of someone else's or with other names,
        // a FIFO) is never written into: a new log takes its place.
        if (fd >= 0 || errno != ENOENT) ::unlinkat(dir, apps_log_name, 0);
        if (fd >= 0) ::close(fd);
        // O_EXCL makes this fail if something has taken the name again since the unlink; the
        // result is then -1, and the restore goes on without a log.
        fd = ::openat(dir, apps_log_name, flags | O_CREAT | O_EXCL, 0600);
        // A file made by root belongs to root. It is handed to the folder's owner, or the next run
        // would find a different owner in the check above and replace the log. If that fails, no
        // log is used.
        if (fd >= 0 && ::geteuid() == 0 && ::fchown(fd, owner.st_uid, owner.st_gid) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::close(dir);
    // The flag belongs to the open file, which child processes share through their inherited
    // descriptors, so it has to be cleared here before one of them is started.
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // the installers write to it too
    return fd;
}

Apps_Wanted apps_wanted(const Manifest& m) {
    Apps_Wanted w;
    const std::set<std::string> user_apps = installed_flatpaks("--user");
    for (const auto& app : m.flatpaks) {
        if (app.installation != "user") continue;
        // These three become arguments of flatpak in restore_apps. An entry with a word that is
        // refused is dropped: it is neither counted as here nor named as wanted.
        if (!flatpak_word(app.id) || !flatpak_word(app.origin) || !flatpak_word(app.branch)) continue;
        if (user_apps.contains(app.id))
            ++w.here;
        else
            w.user.push_back(app);
    }
    // What needs an administrator: only what isn't installed already goes into the plan.
    const std::string own_arch = trim(run_argv({"dpkg", "--print-architecture"}));
    // The same own_arch goes to make_plan and installed_packages, because both use it to decide
    // when a name carries its architecture. dpkg ends its answer with a newline, so it is trimmed
    // first.
    w.plan = make_plan(m, own_arch);
    const std::set<std::string> packages = installed_packages(own_arch);
    const std::set<std::string> system_apps = installed_flatpaks("--system");
    // The increment is part of the condition: it runs only for an installed package, and its
    // result is above 0, so the whole is true and the package is erased. With `here` at 2, one
    // match makes it 3 and takes one package out.
    std::erase_if(w.plan.packages, [&](const std::string& p) { return packages.contains(p) && ++w.here; });
    std::erase_if(w.plan.flatpaks,
                  [&](const restoreplan::Flatpak& f) { return system_apps.contains(f.id) && ++w.here; });
    // `names` is built after the erasing, so it holds just what is still to be installed. Sources
    // and groups aren't in it.
    for (const auto& app : w.user) w.names.push_back(app.id);
    w.names.insert(w.names.end(), w.plan.packages.begin(), w.plan.packages.end());
    for (const auto& f : w.plan.flatpaks) w.names.push_back(f.id);
    return w;
}

std::optional<Manifest> parse_manifest(std::string_view json) {
    json::Doc doc(json, YYJSON_READ_ALLOW_INVALID_UNICODE);
    yyjson_val* root = doc.root();
    // Only a root that isn't an object fails, which includes text that couldn't be parsed, where
    // the root is null. Missing lists are left empty.
    if (!yyjson_is_obj(root)) return std::nullopt;
    Manifest m;
    m.arches = strs(root, "arches");
    m.groups = strs(root, "groups");
    each_obj(root, "apt", [&](yyjson_val* o) { m.apt.push_back({str(o, "name"), str(o, "arch")}); });
    each_obj(root, "sources", [&](yyjson_val* o) {
        // The braces fill the members by position, so they depend on the order of the struct's
        // fields; all are strings, and a swap would still compile. The keys start empty and are
        // filled from the nested array.
        Apt_Source s{str(o, "file"), str(o, "text"), {}};
        each_obj(o, "keys", [&](yyjson_val* k) { s.keys.push_back({str(k, "path"), str(k, "data")}); });
        m.sources.push_back(std::move(s));
    });
    each_obj(root, "remotes", [&](yyjson_val* o) { m.remotes.push_back({str(o, "name"), str(o, "installation")}); });
    each_obj(root, "flatpaks", [&](yyjson_val* o) {
        m.flatpaks.push_back({str(o, "id"), str(o, "origin"), str(o, "branch"), str(o, "installation")});
    });
    return m;
}

restoreplan::Plan make_plan(const Manifest& m, std::string_view own_arch) {
    using namespace restoreplan;
    Plan p;
    for (const auto& a : m.arches)
        if (arch_allowed(a)) p.arches.push_back(a);
    for (const auto& s : m.sources) {
        // Only the file's base name goes into the plan: "/etc/apt/sources.list.d/a.sources"
        // becomes "a.sources", and a name without a slash is taken whole.
        std::size_t slash = s.file.rfind('/');
        Source source{slash == std::string::npos ? s.file : s.file.substr(slash + 1), s.text, {}};
        for (const auto& k : s.keys) source.keys.push_back({k.path, k.data});
        // Each source is tested in a plan holding nothing else, so a refusal drops that source
        // alone and not the whole plan. Flatpaks and groups below are tested the same way.
        Plan one;
        one.sources.push_back(source);
        if (plan_refusal(one).empty()) p.sources.push_back(std::move(source));
    }
    for (const auto& pkg : m.apt) {
        // With own_arch "amd64", vim for "amd64", for "all" or with no architecture gives "vim";
        // libc6 for "i386" gives "libc6:i386". The rule is applied to the finished word, since
        // that is what the plan carries.
        std::string word =
            pkg.arch.empty() || pkg.arch == "all" || pkg.arch == own_arch ? pkg.name : pkg.name + ":" + pkg.arch;
        if (package_allowed(word)) p.packages.push_back(word);
    }
    for (const auto& f : m.flatpaks) {
        // The user's own apps are left to apps_wanted, which takes those whose installation is
        // "user".
        if (f.installation != "system" || !flatpak_word(f.origin) || !flatpak_word(f.id) || !flatpak_word(f.branch))
            continue;
        Plan one;
        // The order here is origin, id, branch, unlike Flatpak_App, which begins with the id.
        one.flatpaks.push_back({f.origin, f.id, f.branch});
        if (plan_refusal(one).empty()) p.flatpaks.push_back(one.flatpaks[0]);
    }
    for (const auto& g : m.groups) {
        Plan one;
        one.groups.push_back(g);
        if (plan_refusal(one).empty()) p.groups.push_back(g);
    }
    return p;
}

std::vector<std::string> sources_with_own_keys(const restoreplan::Plan& plan) {
    std::vector<std::string> out;
    // A key can be a file listed beside the source or a block written inside its text, so both are
    // looked at. A source is named once however many keys it has.
    for (const restoreplan::Source& s : plan.sources)
        if (!s.keys.empty() || s.text.find("-----BEGIN PGP PUBLIC KEY BLOCK-----") != std::string::npos)
            out.push_back(s.name);
    return out;
}

std::string own_keys_words(const std::vector<std::string>& names) {
    // `names` must not be empty: no names would take the plural sentence with nothing listed.
    // restore_apps checks this before calling.
    return names.size() == 1 ? "The software source " + names[0] +
                                   " brings its own signing key: what it offers would be trusted as the system's own "
                                   "software is."
                             : "The software sources " + names_text(names) +
                                   " bring their own signing keys: what they offer would be trusted as the "
                                   "system's own software is.";
}

int restore_apps(backupcore::Reader& reader, const backupcore::Snapshot& snap, bool for_another, bool system_asked) {
    say_out("4. Your apps…");
    auto id = backupcore::parse_id(snap.manifest);
    // A backup without a list is no failure and gives 0; a list that is there but can't be read
    // gives 1 below.
    if (!id) {
        say_out("   This backup didn't keep a list of apps.");
        return 0;
    }
    auto bytes = backupcore::read_object(reader, *id);
    // An object that can't be read and a text that isn't a manifest both end as nullopt, and so
    // share one message.
    auto manifest = bytes ? parse_manifest(backupcore::as_text(*bytes)) : std::nullopt;
    if (!manifest) {
        say_out("   The list of apps can't be read.");
        return 1;
    }
    const std::string log_path = apps_log_path();
    const int log_fd = log_path.empty() ? -1 : open_apps_log();
    // Closes the log on whichever return is taken, so the descriptor stays open for the installers
    // started below until this function ends.
    struct Log_Closer {
        int fd;
        ~Log_Closer() {
            if (fd >= 0) ::close(fd);
        }
    } log_closer{log_fd};
    log_line(log_fd, "Putting back the apps of the backup from " + when_text(snap.unix_time) + " (" + snap.host + ")");
    // Begins with a space so it can follow a finished sentence, and is empty without a log.
    // Printed alone it goes after two spaces, which makes the usual indent of three.
    const std::string see_log =
        log_fd >= 0 ? " What the installers said is in " + shown(log_path) + "." : std::string();

    Apps_Wanted wanted = apps_wanted(*manifest);
    if (wanted.here > 0) {
        const std::string here =
            format("%zu %s here already.", wanted.here, wanted.here == 1 ? "app was" : "apps were");
        say_out("   " + here);
        log_line(log_fd, here);
    }
    // Sources and groups aren't among the names, so a backup whose apps are all here already ends
    // at this point even if it lists some.
    if (wanted.names.empty()) {
        log_line(log_fd, "Nothing to install.");
        return 0;
    }
    const std::string these = names_text(wanted.names);
    say_out("   To install: " + these + ".");
    log_line(log_fd, "To install: " + these + ".");

    // The user's own Flatpak apps; as root in a home that isn't root's they would be root's there.
    std::vector<std::string> user_held;
    // Emptying `wanted.user` is what skips the remote and the installs below. `user_held` keeps
    // the names, and while it isn't empty the exit status is 1.
    if (for_another && !wanted.user.empty()) {
        for (const auto& app : wanted.user) user_held.push_back(app.id);
        wanted.user.clear();
        const std::string why =
            "Not installed, because as root they would be root's in a home that isn't root's own: " +
            names_text(user_held) + ". They come back when that home's user restores their apps.";
        say_out("   " + why);
        log_line(log_fd, why);
    }
    const Settings settings = read_settings();
    std::vector<std::string> user_failed;
    // The manifest keeps a remote's name but no address, so only flathub can be added, with the
    // host from the settings. --if-not-exists leaves a remote that is already set up as it is, and
    // nothing is added when no user app is wanted.
    if (!wanted.user.empty())
        for (const auto& r : manifest->remotes)
            if (r.installation == "user" && r.name == "flathub")
                (void)run_argv({"flatpak", "remote-add", "--user", "--if-not-exists", "flathub",
                                "https://" + settings.flathub_host + "/repo/flathub.flatpakrepo"},
                               nullptr, log_fd);
    // One flatpak run for each app, so one that fails doesn't hold back the others. In id//branch
    // the empty middle part is the architecture, which leaves flatpak to use its default. The code
    // stays -1 in the log if flatpak couldn't be run.
    for (const auto& app : wanted.user) {
        int code = -1;
        log_line(log_fd, "flatpak install --user " + app.origin + " " + app.id + "//" + app.branch);
        (void)run_argv(
            {"flatpak", "install", "--user", "--noninteractive", "-y", app.origin, app.id + "//" + app.branch}, &code,
            log_fd);
        log_line(log_fd, format("It ended with status %d.", code));
        say_out(format("   %s %s", app.id.c_str(), code == 0 ? "back" : "couldn't be installed"));
        if (code != 0) user_failed.push_back(app.id);
    }

    // What needs an administrator. Software sources come back with the apps installed from
    // them: alone they ask no password. As root the groups would be root's: they are left out.
    const bool as_root = ::geteuid() == 0;
    // Has to come before the plan is written out below, as the helper gets its groups from that
    // file.
    if (as_root) wanted.plan.groups.clear();
    const restoreplan::Plan& plan = wanted.plan;
    if (plan.packages.empty() && plan.flatpaks.empty()) {
        if (!user_failed.empty() && !see_log.empty()) say_out("  " + see_log);
        // Apps held back for another home's user still count as not restored, so the status is 1
        // even with nothing left for an administrator.
        return user_held.empty() ? 0 : 1;
    }
    // Built from the plan and not from `wanted.names`, which also holds the user's own apps; the
    // messages below are about the administrator's part alone.
    std::vector<std::string> admin = plan.packages;
    for (const auto& f : plan.flatpaks) admin.push_back(f.id);
    const std::string admin_names = names_text(admin);
    const std::vector<std::string> keyed = sources_with_own_keys(plan);
    // Said before the password is asked for, so the user can weigh it. When root asked for the
    // installation, the line further down names these sources instead, and they aren't announced
    // twice.
    if (!keyed.empty() && !(as_root && system_asked)) {
        say_out("   " + own_keys_words(keyed));
        log_line(log_fd, own_keys_words(keyed));
    }
    if (as_root && !system_asked) {
        // Their scripts would run as root, from a backup whoever made it, and as root no
        // password is asked that could stand for a yes: whatever HOME is, only when asked.
        std::vector<std::string> sources;
        for (const auto& src : plan.sources) sources.push_back(src.name);
        const std::string why =
            "Not installed, because this restore runs as root, which installs nothing from a backup unless asked: " +
            admin_names + (sources.empty() ? std::string() : ", and the software sources " + names_text(sources)) +
            ". Run it again with --install-system-apps to install them as root.";
        say_out("   " + why);
        log_line(log_fd, why);
        return 1;
    }
    // `why` has to end with a comma, because the sentence goes on: "There's no private runtime
    // folder for the plan, so these weren't installed: vim." It returns 1 so a caller can report
    // and leave in one statement.
    auto not_installed = [&](const std::string& why) {
        log_line(log_fd, why);
        say_out("   " + why + " so these weren't installed: " + admin_names + "." + see_log);
        return 1;
    };
    // Written beneath the runtime folder's descriptor (as root, one of root's alone): a link
    // at its name is replaced, never followed, and no one else can change it before the
    // helper reads it.
    constexpr const char* plan_name = "tanvo-restore-plan.json";
    // Takes the plan away on every return once it has been written. The helper still finds it,
    // since the child is waited for before this function ends. The destructor's body runs before
    // `folder` is destroyed, so the folder's members can still be used in it.
    struct Plan_File {
        Runtime_Folder folder = open_runtime_folder();
        bool written = false;
        ~Plan_File() {
            if (written) ::unlinkat(folder.fd, plan_name, 0);
        }
    } plan_file;
    if (plan_file.folder.fd < 0) return not_installed("There's no private runtime folder for the plan,");
    const std::string plan_path = backupcore::join(plan_file.folder.path, plan_name);
    // Mode 0600 with this process's own user and group: others can't read the plan, while the
    // helper can when it runs as root.
    plan_file.written =
        replace_at(plan_file.folder.fd, plan_name, restoreplan::plan_json(plan), 0600, ::geteuid(), ::getegid());
    if (!plan_file.written)
        return not_installed(
            format("The plan couldn't be written to %s (%s),", shown(plan_path).c_str(), std::strerror(errno)));
    if (!keyed.empty() && as_root && system_asked) {
        // Installed as root as asked: the sources whose keys apt will trust are named on a line
        // of their own before it begins.
        const std::string named =
            "Software sources with their own signing keys, whose software will be trusted as "
            "the system's own: " +
            names_text(keyed) + ".";
        say_out("   " + named);
        log_line(log_fd, named);
    }
    say_out(format("   %zu apt packages, %zu sources, %zu system Flatpaks — %s.", plan.packages.size(),
                   plan.sources.size(), plan.flatpaks.size(),
                   as_root ? "installing them as root, as asked" : "asking for your password to install them"));
    spawn::Options o;
    const std::string helper = [] {
        const char* v = std::getenv("TANVO_RESTORE_HELPER");
        return v ? std::string(v) : std::string();
    }();
    // The variable's value is run by the shell, so it may be a command with arguments; the plan's
    // path is quoted to stay one word. An empty value counts as unset, and pkexec then runs the
    // installed helper.
    if (!helper.empty())
        o.argv = spawn::sh_argv(helper + " " + spawn::sh_quote(plan_path));
    else
        o.argv = {"pkexec", prefix::libexec(prefix::restore_apps), plan_path};
    // Standard output carries the step and report lines read below, so what the installers say on
    // standard error is sent to the log and can't mix with them.
    o.out = spawn::Output::Capture;
    o.err = log_fd >= 0 ? spawn::Output::Fd : spawn::Output::Null;
    o.err_fd = log_fd;
    std::string command;
    for (const std::string& word : o.argv) command += (command.empty() ? "" : " ") + word;
    log_line(log_fd, "Running " + command);
    // Started and not run to its end, so that the steps can be shown while the helper is working.
    auto child = spawn::start(o);
    if (!child) {
        const spawn::Failure& f = child.error();
        // Only a failed lookup with ENOENT means the program is missing; other failures are given
        // in their own words.
        const std::string why = f.step == spawn::Step::Lookup && f.code == ENOENT
                                    ? o.argv[0] + " isn't installed"
                                    : o.argv[0] + ": " + spawn::failure_text(f);
        return not_installed("The installer couldn't be started (" + why + "),");
    }
    // After a successful fdopen the stream owns the descriptor, and fclose closes it. If fdopen
    // fails, the loop is skipped and the descriptor is closed directly, but the child is still
    // waited for.
    FILE* out = ::fdopen(child->out, "r");
    char buf[4096];
    bool reported = false, failures = false;
    while (out && std::fgets(buf, sizeof buf, out)) {
        std::string l(buf);
        while (!l.empty() && l.back() == '\n') l.pop_back();
        // Lines that begin with neither prefix are ignored. The 5 here and the 7 below are the
        // lengths of "step " and "report ", so what follows the space is used.
        if (l.size() >= 5 && l.starts_with("step ")) {
            say_out("   " + shown(l.substr(5)) + "…");
        } else if (l.size() >= 7 && l.starts_with("report ")) {
            // A report that can't be read leaves `reported` false, and the messages after the loop
            // then go by the exit status.
            if (auto rep = restoreplan::read_report(std::string_view(l).substr(7))) {
                reported = true;
                say_out(format("   %zu apps installed, %zu were here already.", rep->installed.size(),
                               rep->already.size()));
                if (!rep->unavailable.empty())
                    say_out("   Not available any more (download them yourself if you need them): " +
                            shown(joined(rep->unavailable)));
                std::vector<std::string> failed = rep->failed;
                failed.insert(failed.end(), rep->flatpaks_failed.begin(), rep->flatpaks_failed.end());
                if (!failed.empty()) say_out("   Couldn't be installed: " + shown(joined(failed)));
                if (!rep->unreachable.empty())
                    say_out(
                        "   Not installed, because their software sources couldn't be reached (is this computer "
                        "offline?): " +
                        shown(joined(rep->unreachable)));
                if (!rep->sources_added.empty())
                    say_out("   Software sources added back: " + shown(joined(rep->sources_added)));
                // Apps that aren't available any more don't count as failures; they are just
                // listed. This flag decides whether the log is pointed to, not the exit status.
                failures = !rep->failed.empty() || !rep->flatpaks_failed.empty() || !rep->unreachable.empty();
            }
        }
    }
    // The pipe is closed before the wait: a child still writing then gets an error instead of
    // blocking on a full pipe that is no longer read.
    if (out)
        std::fclose(out);
    else
        ::close(child->out);
    int status = 0;
    while (::waitpid(child->pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An end by signal becomes 128 plus its number, as shells give it: signal 9 is 137. It can't
    // be mistaken for pkexec's 126 or 127.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    log_line(log_fd, format("The installer ended with status %d.", code));
    if (!reported) {
        // pkexec's own answers: 126 the request was dismissed, 127 not allowed.
        if (code == 126)
            say_out("   Request dismissed: the password wasn't given, so these weren't installed: " + admin_names +
                    ".");
        else if (code == 127)
            say_out(
                "   Not authorized: installing apps needs an administrator, and this account isn't one, so "
                "these weren't installed: " +
                admin_names + "." + see_log);
        else
            say_out(format("   The installer stopped (status %d), so these weren't installed: ", code) + admin_names +
                    "." + see_log);
    } else if ((failures || !user_failed.empty()) && !see_log.empty()) {
        say_out("  " + see_log);
    }
    // 0 needs both a helper that ended with 0 and no apps held back for another home's user.
    return code == 0 && user_held.empty() ? 0 : 1;
}

}  // namespace backuptool
