// Recovery files: two seconds after the typing stops, a document's unsaved text goes to a
// file of its own in the state folder, and files left by a run that ended without saving
// are offered back at the next start.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <format>
#include <mutex>
#include <unordered_map>

#include "apps/veska_editor/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/job.hpp"

namespace veska_editor {

namespace {

constexpr std::string_view header = "tanvo-editor-recovery 1\n";
constexpr std::size_t recovery_file_max = std::size_t(1) << 31;

// Between writes on job threads and removals on the loop thread: the files removed since
// they were last queued, which a late write must not bring back.
std::mutex g_recovery_lock;
std::unordered_map<std::string, bool> g_recovery_dropped;

// This run's part of every name: the boot, the process and its start time, so that a
// later run with the same process id (after a reboot, in a container) names other files.
const std::string& run_tag() {
    static const std::string tag = [] {
        std::string boot = files::read_small_file("/proc/sys/kernel/random/boot_id", 64);
        boot.erase(std::remove_if(boot.begin(), boot.end(), [](char c) { return c == '-' || c == '\n'; }),
                   boot.end());
        if (boot.size() > 12) boot.resize(12);
        std::uint64_t started = 0;
        if (auto st = procfs::read_process_stat(procfs::self)) started = st->start_time;
        return std::format("{}-{}-{}", boot.empty() ? "0" : boot, ::getpid(), started);
    }();
    return tag;
}

std::string candidate(const std::string& dir, std::int64_t id, int n) {
    return n == 0 ? std::format("{}/{}-{}.recovery", dir, run_tag(), id)
                  : std::format("{}/{}-{}-{}.recovery", dir, run_tag(), id, n);
}

// A header value with CR, LF and "%" escaped, so no value can add a line of its own.
std::string header_value(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else if (c == '\r')
            out += "%0D";
        else
            out += c;
    }
    return out;
}

std::string_view mode_name(Mode m) {
    switch (m) {
        case Mode::Markdown:
            return "Markdown";
        case Mode::Code:
            return "Code";
        case Mode::Text:
            break;
    }
    return "Text";
}

// What a recovery file is made of; the job puts it together, so the loop thread only
// copies the text out of the document.
struct Write_Work {
    std::string file, path, name;
    Mode mode = Mode::Text;
    std::string text;
    std::int64_t time = 0;
};

void write_work(veska::Job& j) {
    auto w = veska::job_take<Write_Work>(j);
    if (!w) return;
    const std::string contents = recovery_text(w->path, w->name, w->mode, w->text, w->time);
    std::lock_guard lock(g_recovery_lock);
    auto it = g_recovery_dropped.find(w->file);
    if (it != g_recovery_dropped.end() && it->second) return;
    (void)files::write_atomic(w->file, contents, files::Write_Options{.mode = 0600, .follow_link = false});
}

struct Probe_Work {
    std::int64_t id = 0;
    std::string path;
};

// The encoding, line ending and stamp a restored document's file has, so that saving it
// keeps the file's form.
void probe_work(veska::Job& j) {
    auto w = veska::job_take<Probe_Work>(j);
    if (!w) return;
    textfile::Loaded l = textfile::load(w->path, true);
    veska::job_post(j, Msg{msg::Probed{w->id, l.problem == textfile::Problem::None, l.format, l.stamp, l.print}});
}

}  // namespace

std::string recovery_dir() {
    const std::string state = editor_state_dir();
    if (state.empty()) return {};
    const std::string dir = state + "/recovery";
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
    return dir;
}

std::string recovery_claim(std::int64_t id) {
    const std::string dir = recovery_dir();
    if (dir.empty()) return {};
    for (int n = 0; n < 100; ++n) {
        std::string name = candidate(dir, id, n);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

std::string recovery_text(std::string_view path, std::string_view name, Mode mode, std::string_view text,
                          std::int64_t time) {
    return std::format("{}path={}\nname={}\nmode={}\ntime={}\n\n{}", header, header_value(path), header_value(name),
                       mode_name(mode), time, text);
}

std::optional<Recovered> recovery_parse(std::string_view data) {
    if (!data.starts_with(header)) return std::nullopt;
    data.remove_prefix(header.size());
    const std::size_t blank = data.starts_with('\n') ? 0 : data.find("\n\n");
    if (blank == std::string_view::npos) return std::nullopt;
    std::string_view keys = blank == 0 ? std::string_view() : data.substr(0, blank + 1);
    Recovered r;
    r.text = data.substr(blank == 0 ? 1 : blank + 2);
    while (!keys.empty()) {
        const std::size_t nl = keys.find('\n');
        std::string_view line = keys.substr(0, nl);
        keys.remove_prefix(nl == std::string_view::npos ? keys.size() : nl + 1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "path") {
            r.path = uri::percent_decode(v);
        } else if (k == "name") {
            r.name = uri::percent_decode(v);
        } else if (k == "time") {
            std::int64_t t = 0;
            std::from_chars(v.data(), v.data() + v.size(), t);
            r.time = t;
        } else if (k == "mode") {
            if (v == "Text") r.mode = Mode::Text;
            if (v == "Markdown") r.mode = Mode::Markdown;
            if (v == "Code") r.mode = Mode::Code;
        }
    }
    // A path that is not absolute, or that a NUL would cut short, names no file.
    if (!r.path.starts_with("/") || r.path.find('\0') != std::string::npos) r.path.clear();
    if (r.name.empty()) r.name = r.path.empty() ? "Untitled" : std::string(base_name(r.path));
    return r;
}

std::vector<Recovered> recovery_scan() {
    std::vector<Recovered> out;
    const std::string dir = recovery_dir();
    if (dir.empty()) return out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n.size() < 9 || !n.ends_with(".recovery")) continue;
        const std::string file = dir + "/" + std::string(n);
        bool ok = false;
        std::string data = files::read_small_file(file, recovery_file_max, &ok);
        if (!ok) continue;
        // A name taken by a run that ended before writing to it holds nothing to offer.
        if (data.empty()) {
            ::unlink(file.c_str());
            continue;
        }
        if (auto r = recovery_parse(data)) {
            r->file = file;
            out.push_back(std::move(*r));
        }
    }
    ::closedir(d);
    std::ranges::stable_sort(out, {}, &Recovered::time);
    return out;
}

void recovery_drop(Doc& d) {
    if (d.recovery_path.empty()) return;
    {
        std::lock_guard lock(g_recovery_lock);
        ::unlink(d.recovery_path.c_str());
        g_recovery_dropped.try_emplace(d.recovery_path, true);
    }
    d.recovery_path.clear();
    d.recovery_version = 0;
}

Cmd recovery_write(Doc& d) {
    if (!doc_edited(d)) {
        recovery_drop(d);
        return {};
    }
    if (d.document.version == d.recovery_version && !d.recovery_path.empty()) return {};
    if (d.recovery_path.empty()) d.recovery_path = recovery_claim(d.id);
    if (d.recovery_path.empty()) return {};
    d.recovery_version = d.document.version;
    {
        std::lock_guard lock(g_recovery_lock);
        g_recovery_dropped.erase(d.recovery_path);
    }
    return veska::job<Msg>(write_work,
                           Write_Work{d.recovery_path, d.path, d.name, d.mode, veska::document_text(d.document),
                                      std::int64_t(std::time(nullptr))},
                           veska::Handler<veska::Job_Done>{});
}

Cmd restore(State& s, bool yes) {
    std::vector<Recovered> items = std::move(s.recovered);
    s.recovered.clear();
    if (!yes) {
        for (const Recovered& r : items) ::unlink(r.file.c_str());
        return {};
    }
    std::vector<Cmd> cmds;
    const std::string dir = recovery_dir();
    for (Recovered& r : items) {
        if (!r.path.empty() && std::ranges::any_of(s.docs, [&](const auto& d) { return d->path == r.path; }))
            continue;
        if (s.docs.size() == 1 && doc_blank(*s.docs[0])) {
            doc_retire(s, std::move(s.docs[0]));
            s.docs.clear();
            s.active = -1;
        }
        Doc& d = doc_add(s, r.path, r.text, r.mode);
        if (r.path.empty()) d.name = r.name;
        d.saved_version = 0;
        d.saved_print = {};  // the file's text is not known here
        d.from_recovery = !r.path.empty();
        // The old file takes this run's name for the document; nothing is replaced.
        for (int n = 0; !dir.empty() && n < 100; ++n) {
            const std::string name = candidate(dir, d.id, n);
            if (::renameat2(AT_FDCWD, r.file.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
                d.recovery_path = name;
                d.recovery_version = d.document.version;
                break;
            }
            if (errno != EEXIST) break;
        }
        if (!r.path.empty())
            cmds.push_back(veska::job<Msg>(probe_work, Probe_Work{d.id, r.path}, veska::Handler<veska::Job_Done>{}));
        ++d.count_gen;
        cmds.push_back(veska::delay<Msg>(0, Msg{msg::Count_Tick{d.id, d.count_gen}}));
    }
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (Cmd& c : cmds) out.core.cmds.push_back(std::move(c.core));
    return out;
}

}  // namespace veska_editor
