// Safety copies: an OpenRaster file and a small description beside it, written a minute
// after the last change while the picture has unsaved changes, removed once it is saved or
// let go; after a crash the next start offers the copies no running instance owns.
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "apps/json/write.hpp"
#include "apps/veska_paint/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_paint {

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path, std::size_t limit) {
    bool ok = false;
    std::string text = files::read_small_file(path, limit, &ok);
    return ok ? text : std::string();
}

std::string trim_line(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void remove_pair(const std::string& copy) {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove(copy + ".json", ec);
}

}  // namespace

std::string recovery_dir() {
    const std::string state = conf::state_dir();
    return state.empty() ? std::string() : state + "/paint";
}

std::string recovery_path() {
    const std::string dir = recovery_dir();
    return dir.empty() ? std::string() : dir + "/recovery-" + std::to_string(::getpid()) + ".ora";
}

void recovery_forget() {
    const std::string path = recovery_path();
    if (!path.empty()) remove_pair(path);
}

std::string local_time(std::int64_t seconds) {
    if (seconds < 1) return {};
    static constexpr const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char out[64];
    std::snprintf(out, sizeof out, "%02d:%02d, %d %s %d", tm.tm_hour, tm.tm_min, tm.tm_mday, months[tm.tm_mon % 12],
                  tm.tm_year + 1900);
    return out;
}

std::vector<Recovery_Entry> recovery_find() {
    std::vector<Recovery_Entry> out;
    const std::string dir = recovery_dir();
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    const std::string own = std::to_string(::getpid());
    const std::string own_comm = trim_line(read_text("/proc/self/comm", 256));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::uint64_t moved = 0;
    for (std::string name : names) {
        if (name.size() <= 8 || !name.starts_with("recovery-") || !name.ends_with(".ora")) continue;
        const std::string pid = name.substr(9, name.size() - 13);
        if (pid == own) {
            // A leftover of an earlier process that had this one's id: set aside under a name
            // of its own, so that this process's first document does not delete it.
            for (;;) {
                const std::string fresh = "recovery-" + own + "-" + std::to_string(++moved) + ".ora";
                if (fs::exists(dir + "/" + fresh, ec)) continue;
                fs::rename(dir + "/" + name, dir + "/" + fresh, ec);
                if (!ec) {
                    fs::rename(dir + "/" + name + ".json", dir + "/" + fresh + ".json", ec);
                    name = fresh;
                }
                break;
            }
        } else {
            bool ok = false;
            const std::string comm = trim_line(files::read_small_file("/proc/" + pid + "/comm", 256, &ok));
            if (ok && !pid.empty() && pid.find('/') == std::string::npos && comm == own_comm) continue;  // running
        }
        Recovery_Entry r;
        r.file = dir + "/" + name;
        json::Doc note(read_text(r.file + ".json", 64 * 1024));
        yyjson_val* root = note.root();
        r.name = json::str(root, "name");
        if (r.name.empty()) r.name = "Untitled";
        r.path = json::str(root, "path");
        r.when = local_time(json::integer(root, "when_"));
        out.push_back(std::move(r));
    }
    return out;
}

Cmd autosave_tick(State& s, std::int64_t number) {
    if (!s.doc || number != s.autosave_gen) return {};
    // A save or an earlier copy is being read back from the graphics card: this copy follows it.
    if (s.saving) return veska::delay<Msg>(50, Msg{msg::Autosave_Tick{number}});
    if (imagecore::is_clean(*s.doc) || imagecore::current_serial(*s.doc) == s.autosaved_at) return {};
    const std::string path = recovery_path();
    if (path.empty()) return {};
    std::error_code ec;
    fs::create_directories(recovery_dir(), ec);
    if (!fs::is_directory(recovery_dir(), ec)) return {};
    std::string note = "{\"name\":";
    json::write_string(note, s.doc_name);
    note += ",\"path\":";
    json::write_string(note, s.doc_path);
    note += ",\"when_\":" + std::to_string(std::int64_t(std::time(nullptr))) + "}";
    (void)files::write_atomic(path + ".json", note, {.mode = 0600, .follow_link = false});
    return save_to(s, path, std::nullopt, true);
}

Cmd autosave_again(State& s) {
    if (!s.doc || imagecore::is_clean(*s.doc) || imagecore::current_serial(*s.doc) == s.autosaved_at) return {};
    return veska::delay<Msg>(s.autosave_ms, Msg{msg::Autosave_Tick{s.autosave_gen}});
}

Cmd autosave_watch(State& s) {
    if (!s.doc) return {};
    const std::uint64_t serial = imagecore::current_serial(*s.doc);
    if (serial == s.seen_serial) return {};
    s.seen_serial = serial;
    if (imagecore::is_clean(*s.doc)) {
        recovery_forget();
        return {};
    }
    s.autosave_gen += 1;
    return veska::delay<Msg>(s.autosave_ms, Msg{msg::Autosave_Tick{s.autosave_gen}});
}

Cmd recover_pick(State& s, std::int64_t index) {
    std::vector<Recovery_Entry> list = std::move(s.recovery);
    s.recovery.clear();
    if (index >= 0 && index < std::int64_t(list.size())) {
        const Recovery_Entry& e = list[std::size_t(index)];
        s.recovering = e.file;
        s.recovering_name = e.name;
        s.recovering_path = e.path;
        return open_path(s, e.file);
    }
    if (index == -1)
        for (const Recovery_Entry& e : list) remove_pair(e.file);
    return {};
}

void recovery_take_over(State& s, const std::string& from) {
    imagecore::mark_saved(*s.doc, std::uint64_t{1} << 62);  // a serial no step has: unsaved
    s.autosaved_at = imagecore::current_serial(*s.doc);
    s.seen_serial = s.autosaved_at;
    const std::string to = recovery_path();
    std::error_code ec;
    if (!to.empty() && from != to) {
        fs::rename(from, to, ec);
        fs::rename(from + ".json", to + ".json", ec);
    }
    s.recovering.clear();
}

Cmd gpu_reset(State& s) {
    if (!s.doc) return {};
    imagecore::Document& d = *s.doc;
    const bool clean = imagecore::is_clean(d);
    const std::uint64_t serial = imagecore::current_serial(d);
    s.reset_size = d.size;
    s.reset_format = d.format;
    const std::string path = s.doc_path, from = s.opened_from, name = s.doc_name;
    s.xf_active = false;
    s.xf_reads = 0;
    s.drag = Canvas_Drag::None;
    s.saving.reset();
    s.copy_job.reset();
    s.doc.reset();
    const std::string copy = recovery_path();
    std::error_code ec;
    const bool has_copy = !copy.empty() && fs::exists(copy, ec);
    std::string reopen;
    if (clean && !path.empty()) {
        reopen = path;
        s.reset_note = "Paint opened your picture again as it was saved. Nothing was lost, but Undo starts afresh.";
    } else if (clean && !from.empty()) {
        reopen = from;
        s.reset_note = "Paint opened your picture again. Nothing was lost, but Undo starts afresh.";
    } else if (has_copy) {
        if (s.autosaved_at == serial) {
            s.reset_note = "Paint opened your picture again from its safety copy, as it was. Nothing was lost, but Undo starts afresh.";
        } else {
            struct stat st{};
            const std::string when = ::stat(copy.c_str(), &st) == 0 ? local_time(st.st_mtime) : std::string();
            s.reset_note = "Paint went back to your picture's safety copy from " + when + ". What you did after that was lost.";
        }
        // Set aside, so that making the reopened picture current does not delete it.
        reopen = copy + ".reset";
        fs::rename(copy, reopen, ec);
        fs::rename(copy + ".json", reopen + ".json", ec);
        s.recovering = reopen;
        s.recovering_name = name;
        s.recovering_path = path;
    } else if (!path.empty()) {
        reopen = path;
        s.reset_note = "Paint went back to your picture as it was last saved. What you did since was lost.";
    } else if (!from.empty()) {
        reopen = from;
        s.reset_note = "Paint went back to your picture as it was opened. What you did to it was lost.";
    } else {
        s.reset_note = "Your picture couldn't be kept: it hadn't been saved, or copied for safety, yet. This is a new one its size.";
        new_document(s, s.reset_size[0], s.reset_size[1], s.reset_format, false);
        return {};
    }
    return open_path(s, reopen, false);
}

}  // namespace veska_paint
