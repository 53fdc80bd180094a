// Recovery files: the whole text of a modified document written two seconds after its last
// edit, and work left behind by an editor that no longer runs taken back when its project
// opens again. A file found is deleted only once its text is in a document.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>
#include <format>

#include "apps/veska_code/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/job.hpp"

namespace veska_code {

namespace {

// Writes modified documents to files named after process and document id, and brings back those of
// editors that have gone. Recovery_Tick leads to recovery_write, which queues the write or, for an
// unmodified document, deletes the file. On the way back recovery_scan collects a project's
// records, recovery_take matches them to documents, and recovery_pending puts the text in once it
// is told whether the file could be read. The pending fields of Doc carry a record between those
// last two.
constexpr std::size_t recovery_file_max = std::size_t(1) << 30;

struct Write_Work {
    std::string path, contents;
};

void write_work(veska::Job& j) {
    auto w = veska::job_take<Write_Work>(j);
    if (!w) return;
    // A unique temporary per write, so two writes in flight never mix.
    (void)files::write_atomic(w->path, w->contents, {.mode = 0600, .follow_link = false});
}

std::string read_link(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n <= 0 ? std::string() : std::string(buf, std::size_t(n));
}

// Left by an editor that is no longer running (not by this process, nor another live editor).
bool orphaned(const State& s, std::string_view file_name) {
    const std::size_t dash = file_name.find('-');
    if (dash == std::string_view::npos) return false;
    long long pid = 0;
    const auto [end, ec] = std::from_chars(file_name.data(), file_name.data() + dash, pid);
    // The part before the dash must be a number to its last character: "1234-7" gives pid 1234,
    // "12x-7" is left alone.
    if (ec != std::errc() || end != file_name.data() + dash) return false;
    if (pid == s.pid && pid > 0) return false;
    if (pid > 0) {
        // The pid may belong to some other program by now, so a live process counts as an editor
        // only if it runs the same executable. If this process can't read its own link, the file
        // is left alone.
        const std::string theirs = read_link(std::format("/proc/{}/exe", pid));
        if (!theirs.empty()) {
            const std::string mine = read_link("/proc/self/exe");
            if (mine.empty() || mine == theirs) return false;
        }
    }
    return true;
}

// Untitled work: a new untitled tab holding the text as one undoable edit, written to a
// recovery file of this process at once.
Cmd place_untitled(State& s, Win& w, std::string_view name, std::string_view text) {
    Doc& d = doc_add(s, w, "", false);
    // The old name is kept only if no other tab of the window has it; otherwise the fresh untitled
    // name stays.
    if (!name.empty() && !std::any_of(w.docs.begin(), w.docs.end(), [&](const auto& o) {
            return o.get() != &d && o->name == name;
        }))
        d.name = name;
    veska::document_replace(&d.text, {0, 0}, {0, 0}, text, d.text.version + 1);
    d.restored = true;
    return recovery_write(s, w, d);
}

}  // namespace

// Empty when there is no state directory, and callers then do nothing. A failure to create the
// folder is not reported here.
std::string recovery_dir() {
    const std::string state = state_dir();
    if (state.empty()) return {};
    const std::string dir = join(state, "recovery");
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string recovery_text(std::string_view project, std::string_view path, std::string_view name,
                          std::string_view text) {
    // recovery_parse ends each header value at the next newline, hence the escaping. The text goes
    // last and raw, as it runs to the end of the file.
    return std::format("project\t{}\npath\t{}\nname\t{}\n\n{}", line_escape(project), line_escape(path), line_escape(name), text);
}

std::optional<Found_Work> recovery_parse(std::string_view bytes) {
    Found_Work f;
    static constexpr std::string_view keys[] = {"project", "path", "name"};
    std::string* values[] = {&f.project, &f.path, &f.name};
    for (int i = 0; i < 3; ++i) {
        const std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) return std::nullopt;
        const std::string_view line = bytes.substr(0, nl);
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || line.substr(0, tab) != keys[i]) return std::nullopt;
        *values[i] = line_unescape(line.substr(tab + 1));
        bytes.remove_prefix(nl + 1);
    }
    // Only the blank line's own newline is taken off, so text that begins with an empty line keeps
    // it.
    if (!bytes.starts_with('\n')) return std::nullopt;
    f.text = std::string(bytes.substr(1));
    return f;
}

std::vector<Found_Work> recovery_scan(const State& s, std::string_view folder) {
    std::vector<Found_Work> out;
    const std::string dir = recovery_dir();
    if (dir.empty()) return out;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string_view n = e->d_name;
            if (n != "." && n != ".." && !n.ends_with(".tmp")) names.emplace_back(n);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting gives the same records the same order each time.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (!orphaned(s, n)) continue;
        bool ok = false;
        const std::string file = join(dir, n);
        const std::string bytes = files::read_small_file(file, recovery_file_max, &ok);
        if (!ok) continue;
        std::optional<Found_Work> f = recovery_parse(bytes);
        // Records of other projects stay on disk for when those open.
        if (!f || f->project != folder) continue;
        f->file = file;
        out.push_back(std::move(*f));
    }
    return out;
}

void recovery_delete(Doc& d) {
    if (d.recovery_path.empty()) return;
    ::unlink(d.recovery_path.c_str());
    d.recovery_path.clear();
}

Cmd recovery_write(State& s, Win& w, Doc& d) {
    if (!doc_modified(d)) {
        recovery_delete(d);
        return {};
    }
    if (d.recovery_path.empty()) {
        const std::string dir = recovery_dir();
        if (dir.empty()) return {};
        // orphaned reads the pid back later, and the id keeps documents of one process apart.
        // Stored in the document, the path makes later writes replace the same file.
        d.recovery_path = std::format("{}/{}-{}", dir, s.pid, d.id);
    }
    return veska::job<Msg>(write_work,
                           Write_Work{d.recovery_path, recovery_text(w.folder, d.path, d.name, veska::document_text(d.text))},
                           veska::Handler<veska::Job_Done>{});
}

Cmd recovery_take(State& s, Win& w, std::vector<Found_Work> found) {
    Cmd out;
    for (Found_Work& f : found) {
        Doc* d = f.path.empty() ? nullptr : doc_open_in(w, f.path);
        // A second record for a document that already waits for one comes back on its own.
        if (d && d->pending_text) d = nullptr;
        // The file need not exist as long as its folder does; with both gone, the work goes to an
        // untitled tab.
        if (!d && !f.path.empty() && (is_file(f.path) || is_dir(folder_of(f.path)))) {
            d = &doc_add(s, w, f.path, false);
            out = then(std::move(out), load_job(*d, w.folder, false));
        }
        if (d) {
            // The text waits here for recovery_pending, since the document may still be loading;
            // the found file stays on disk until then.
            d->pending_text = std::move(f.text);
            d->pending_from = std::move(f.file);
            d->pending_name = std::move(f.name);
            continue;
        }
        out = then(std::move(out), place_untitled(s, w, f.name, f.text));
        ::unlink(f.file.c_str());
    }
    return out;
}

Cmd recovery_pending(State& s, Win& w, Doc& d, bool ok) {
    if (!d.pending_text) return {};
    std::string text = std::move(*d.pending_text);
    // Cleared before the text is placed, so a second call finds nothing and can't place it twice.
    d.pending_text.reset();
    const std::string from = std::exchange(d.pending_from, {});
    const std::string name = std::exchange(d.pending_name, {});
    Cmd out;
    if (!ok) {
        // The file could not be read: the work goes to an untitled tab rather than away.
        out = place_untitled(s, w, name, text);
    } else if (text != veska::document_text(d.text)) {
        doc_set_text(d, text);
        d.restored = true;
        d.preview = false;
        out = recovery_write(s, w, d);
    }
    if (!from.empty()) ::unlink(from.c_str());
    return out;
}

Cmd recovery_update(State& s, Msg& m) {
    if (auto* t = std::get_if<msg::Recovery_Tick>(&m)) {
        Doc* d = doc_find(s, t->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        // An edit made after the tick was set has changed the version, so a tick for version 12
        // does nothing at version 14.
        if (!d || !w || std::int64_t(d->text.version) != t->version) return {};
        return recovery_write(s, *w, *d);
    }
    if (auto* k = std::get_if<msg::Restored_Keep>(&m)) {
        if (Doc* d = doc_find(s, k->id)) d->restored = false;
        return {};
    }
    if (auto* u = std::get_if<msg::Restored_Undo>(&m)) {
        Doc* d = doc_find(s, u->id);
        Win* w = d ? win_find(s, d->win) : nullptr;
        if (!d || !w) return {};
        d->restored = false;
        // A document with a path goes back to its file; an untitled one has none, so its tab
        // closes and doc_remove deletes the recovery file.
        if (!d->path.empty()) return load_job(*d, w->folder, true);
        doc_remove(*w, *d);
        return save_later(*w);
    }
    return {};
}

}  // namespace veska_code
