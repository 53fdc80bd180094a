// The places that are not folders of this computer, listed like folders: the recently used
// files, the network, what gio lists of a URI, and the folders inside archives.
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "apps/launchsearch/recent.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"

namespace veska_files {

namespace {

// gio's standard output, empty when it failed to start or was cut off at the deadline.
std::string run_gio(std::vector<std::string> argv, std::chrono::milliseconds deadline,
                    const std::atomic<bool>* stop) {
    // Only standard output comes back, since the parsers below expect gio's lines and nothing
    // else.
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.new_group = true;  // a hanging helper it started goes with it
    o.cancel = stop;
    auto r = spawn::run(o, deadline);
    // The exit code is not looked at, so lines printed before an error still count. Callers can't
    // tell a failure from an empty folder: both give an empty string.
    if (!r || r->exit.timed_out || r->exit.cancelled) return {};
    return std::move(r->out);
}

// Waits `ns` nanoseconds, going on after an interruption for the time that remains.
void pause_for(long ns, const std::atomic<bool>* stop) {
    // nanosleep refuses a tv_nsec of a full second or more, hence the split: 1'199'999'999 becomes
    // 1 s and 199'999'999 ns.
    timespec left{ns / 1'000'000'000, ns % 1'000'000'000};
    // nanosleep writes the unslept time back into `left`, so each further round sleeps just the
    // rest. The stop flag is read before every sleep.
    while (!stopped(stop) && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A line with n tabs gives n + 1 fields, and an empty line gives one empty field. The fields are
// views into `line`, whose text must outlive them.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

File_Entry folder_entry(std::string name, std::string target) {
    File_Entry e;
    // The lower-case name is made first, because the next line moves `name` away.
    e.name_lower = lower_name(name);
    e.name = std::move(name);
    e.is_dir = true;
    e.target = std::move(target);
    return e;
}

}  // namespace

// Stats each recent file anew, so size, time and kind are those of now and not of when the file
// was opened.
std::vector<File_Entry> recent_entries() {
    std::vector<File_Entry> out;
    for (launchsearch::Recent_File& r : launchsearch::recent_files(recent_most)) {
        struct stat st{};
        // A file that was deleted or can't be reached since then is left out of the list.
        if (::stat(r.path.c_str(), &st) != 0) continue;
        File_Entry e;
        e.name = std::string(base_name(r.path));
        e.name_lower = lower_name(e.name);
        e.is_dir = S_ISDIR(st.st_mode);
        e.size = st.st_size;
        // Nanoseconds since the epoch, the same unit parse_gio_list fills in.
        e.mtime = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        // The path is moved out last, after the name has been taken from it.
        e.target = std::move(r.path);
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<File_Entry> parse_net_servers(std::string_view out) {
    constexpr std::string_view key = "standard::target-uri=";
    std::vector<File_Entry> servers;
    while (!out.empty()) {
        const std::size_t nl = out.find('\n');
        const std::string_view line = out.substr(0, nl);
        // A last line without a newline empties `out`, which ends the loop.
        out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
        for (std::string_view f : split_tabs(line))
            if (f.starts_with(key) && f.size() > key.size()) {
                const std::string u(f.substr(key.size()));
                servers.push_back(folder_entry(pretty_uri(u), "uri:" + u));
            }
    }
    return servers;
}

// Shares from build_network come first and need no gio, so they are listed even when discovery
// gives nothing. The call may block for two deadlines and the pause between them.
std::vector<File_Entry> network_entries(const std::atomic<bool>* stop, std::chrono::milliseconds deadline) {
    std::vector<File_Entry> out;
    for (Side_Entry& share : build_network()) out.push_back(folder_entry(std::move(share.label), std::move(share.path)));
    const std::vector<std::string> ask = {"gio", "list", "-a", "standard::target-uri", "network:///"};
    std::vector<File_Entry> servers = parse_net_servers(run_gio(ask, deadline, stop));
    if (servers.empty() && !stopped(stop)) {
        pause_for(1'199'999'999, stop);  // discovery may not have answered yet
        if (!stopped(stop)) servers = parse_net_servers(run_gio(ask, deadline, stop));
    }
    for (File_Entry& e : servers) out.push_back(std::move(e));
    return out;
}

std::vector<File_Entry> parse_gio_list(std::string_view uri, std::string_view out) {
    std::string base(uri);
    while (base.ends_with('/') && !base.ends_with("//")) base.pop_back();
    std::vector<File_Entry> entries;
    while (!out.empty()) {
        const std::size_t nl = out.find('\n');
        const std::string_view line = out.substr(0, nl);
        out = nl == std::string_view::npos ? std::string_view() : out.substr(nl + 1);
        // name, size, "(type)", then attributes; a name may hold a tab, so the fields are
        // found from the "(type)" one.
        const std::vector<std::string_view> f = split_tabs(line);
        std::size_t type_at = f.size();
        // Searched from the end, and not below index 2, since a name and a size must come before
        // the type. For the fields "a", "b", "12", "(regular)" type_at is 3.
        for (std::size_t i = f.size(); i-- > 2;)
            if (f[i].size() > 2 && f[i].front() == '(' && f[i].back() == ')') {
                type_at = i;
                break;
            }
        if (type_at == f.size()) continue;
        std::string name(f[0]);
        // Puts the tabs back between the parts of the name: in that example fields 0 and 1 join
        // and field 2 is the size.
        for (std::size_t i = 1; i + 1 < type_at; ++i) name += "\t" + std::string(f[i]);
        if (name.empty() || name == "." || name == "..") continue;
        File_Entry e;
        e.name = name;
        e.name_lower = lower_name(name);
        e.is_dir = f[type_at] == "(directory)" || f[type_at] == "(mountable)";
        // strtoll gives 0 for text without digits, and a negative size is raised to 0.
        e.size = std::max<std::int64_t>(0, std::strtoll(std::string(f[type_at - 1]).c_str(), nullptr, 10));
        for (std::size_t i = type_at + 1; i < f.size(); ++i) {
            if (f[i].starts_with("time::modified="))
                e.mtime = std::strtoll(std::string(f[i].substr(15)).c_str(), nullptr, 10) * 1'000'000'000;
            if (f[i] == "standard::is-hidden=TRUE") e.hidden = true;
        }
        // The name is encoded because a raw "%", "#" or "?" in it would change the meaning of the
        // URI. e.name keeps the readable form.
        e.target = "uri:" + base + (base.ends_with('/') ? "" : "/") + uri::percent_encode(name);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool bare_smb_server(std::string_view uri) {
    if (!uri.starts_with("smb://")) return false;
    std::string_view host = uri.substr(6);
    if (host.ends_with('/')) host.remove_suffix(1);
    return !host.empty() && host.find('/') == std::string_view::npos;
}

// Lists, and when nothing came back mounts the location and lists again. A folder that really is
// empty takes this way too, so the call may last three deadlines.
Uri_Listing uri_entries(const std::string& uri, const std::atomic<bool>* stop, std::chrono::milliseconds deadline) {
    // The URI is one argument of gio's own: no shell reads it.
    const std::vector<std::string> ask = {"gio", "list", "-h", "-a", "standard::is-hidden,time::modified", "--", uri};
    Uri_Listing r;
    r.entries = parse_gio_list(uri, run_gio(ask, deadline, stop));
    if (r.entries.empty() && !stopped(stop)) {
        // The -a of gio mount logs in as the anonymous user. Its output is not needed: the second
        // listing shows whether it worked.
        run_gio({"gio", "mount", "-a", "--", uri}, deadline, stop);
        if (!stopped(stop)) r.entries = parse_gio_list(uri, run_gio(ask, deadline, stop));
    }
    r.needs_auth = r.entries.empty() && bare_smb_server(uri);
    return r;
}

// Fills `done` by the prefix of its path. `l` refers to done.path itself, so the path must stay
// unchanged until the end. A path with none of these prefixes leaves `done` as it came.
void list_virtual(msg::Loaded& done, const Gio_Deadlines& gio, const std::atomic<bool>* stop) {
    const std::string& l = done.path;
    if (l == "recent://") {
        done.entries = recent_entries();
    } else if (l == "network://") {
        done.entries = network_entries(stop, gio.network);
    } else if (l.starts_with("uri:")) {
        Uri_Listing u = uri_entries(l.substr(4), stop, gio.uri);
        done.entries = std::move(u.entries);
        done.needs_auth = u.needs_auth;
        // The message is set only when no password is to be asked for, so `err` and `needs_auth`
        // are not both set here.
        if (done.entries.empty() && !done.needs_auth) done.err = "Nothing here, or the location needs a password.";
    } else if (l.starts_with("archive:/")) {
        archive_entries(l, done.entries, done.err);
    }
}

}  // namespace veska_files
