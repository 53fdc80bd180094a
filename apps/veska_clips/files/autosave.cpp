// Safety copies: while the project has unsaved changes a copy of it is written on a job a
// few seconds after the last edit; copies left by runs that did not close are offered back
// at the next start.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/textfile/textfile.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/videocore/file/file.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips {

namespace fs = std::filesystem;

namespace {

// The job gets its own copies of all it needs, so the work never reads State while the editor goes
// on changing it. `project` is empty for a project that was never saved.
struct Autosave_Job {
    std::string folder, path, text, project;
};

void autosave_work(veska::Job& j) {
    auto a = veska::job_take<Autosave_Job>(j);
    if (!a) return;
    std::error_code ec;
    fs::create_directories(a->folder, ec);
    // The ".for" note, holding the path of the project the copy belongs to, is written only once
    // the copy itself is on disk.
    if (textfile::save(a->path, a->text, textfile::Format{}).problem == textfile::Save_Problem::None)
        (void)files::write_atomic(a->path + ".for", a->project);
}

// Sent however the job ended, so the busy flag is always cleared.
Msg autosave_ended(const veska::Ev<veska::Job_Done>&) {
    return msg::Autosaved{};
}

// Errors go into `ec` and are dropped: a copy may have no ".for" beside it, and a file already
// gone is as good as removed.
void remove_copy(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(path + ".for", ec);
}

std::string read_name(const std::string& path) {
    bool ok = false;
    const std::string text = files::read_small_file(path, 4096, &ok);
    return ok ? std::string(conf::trim(text)) : std::string{};
}

// Whether the process `pid` runs this same program.
bool runs_the_editor(long pid) {
    // A pid with no readable entry in /proc counts as gone. The name is compared as well because
    // the system reuses pids: a copy left by 4121 must still be offered when 4121 is now some
    // other program.
    bool ok = false;
    const std::string theirs = files::read_small_file(std::format("/proc/{}/comm", pid), 4096, &ok);
    if (!ok) return false;
    return std::string(conf::trim(theirs)) == read_name("/proc/self/comm");
}

// The kinds listed here don't hold a safety copy back. Every other kind does, including one added
// to the enum later, so a copy isn't taken halfway through a drag.
bool drag_holds_edit(Drag_Kind d) {
    return d != Drag_Kind::None && d != Drag_Kind::Scrub && d != Drag_Kind::Maybe_Box && d != Drag_Kind::Box &&
           d != Drag_Kind::Bar;
}

}  // namespace

std::string autosave_dir() {
    return xdg::data_home() + "/tanvo/clips/autosave";
}

// `serial` is the history version the delay was started for. If it was 7 and the history is now at
// 8, this call does nothing, so a run of quick edits ends in one copy.
Cmd autosave(State& s, std::int64_t serial) {
    const std::int64_t v = s.history.version;
    // Once closing, a delay still on its way would leave a copy behind a normal close.
    if (s.quitting || serial != v || v == s.saved_version || drag_holds_edit(s.drag)) return {};
    // One job at a time: two could write the same path at once. The request is remembered and
    // autosaved() makes it again when the running job ends.
    if (s.autosaving) {
        s.autosave_again = true;
        return {};
    }
    const std::string folder = autosave_dir();
    // The name is made once and reused until autosave_drop() clears it, so later copies replace
    // the earlier one. Process 4121 starts with "4121-1.clips"; recovery_find() reads the pid back
    // from the part before the dash.
    if (s.autosave_path.empty())
        s.autosave_path = std::format("{}/{}-{}.clips", folder, ::getpid(), ++s.autosave_count);
    // The path given here has to match the one recover_pick() hands to load_text(): the project's
    // own path, or the copy's path when there is none.
    auto text = videocore::save_text(s.project, s.project_path.empty() ? s.autosave_path : s.project_path);
    if (!text) return {};
    // Set only after the last early return. Only autosaved() clears it, so setting it without
    // starting a job would block every later copy.
    s.autosaving = true;
    return veska::job<Msg>(autosave_work, Autosave_Job{folder, s.autosave_path, std::move(*text), s.project_path},
                           veska::handler_fn<Msg>(autosave_ended));
}

Cmd autosaved(State& s) {
    s.autosaving = false;
    // These were dropped while the job was still writing. With the job over, nothing can put them
    // back.
    for (const std::string& p : s.autosave_doomed) remove_copy(p);
    s.autosave_doomed.clear();
    // The delay that asked is already spent, so the current version is passed in its place; the
    // other checks in autosave() still apply.
    if (!std::exchange(s.autosave_again, false)) return {};
    return autosave(s, s.history.version);
}

void autosave_drop(State& s) {
    s.autosave_again = false;
    if (s.autosave_path.empty()) return;
    // A running job could write the file again after a removal, so the path waits in
    // `autosave_doomed` until autosaved() runs.
    if (s.autosaving)
        s.autosave_doomed.push_back(std::move(s.autosave_path));
    else
        remove_copy(s.autosave_path);
    // Needed after the move as well, which leaves the string with unspecified contents. An empty
    // path makes the next copy take a new number.
    s.autosave_path.clear();
}

void recovery_find(State& s) {
    const std::string folder = autosave_dir();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // This also passes over the ".clips.for" notes, which are read together with their copy
        // below.
        if (name.size() < 6 || !name.ends_with(".clips")) continue;
        const std::size_t dash = name.find('-');
        if (dash == 0 || dash == std::string::npos) continue;
        const auto pid = conf::whole_number(name.substr(0, dash));
        if (!pid || *pid == ::getpid() || *pid <= 0) continue;
        // A copy whose editor is still running belongs to that editor and must not be offered
        // here.
        if (runs_the_editor(long(*pid))) continue;
        Recovery_Entry e;
        e.path = folder + "/" + name;
        bool ok = false;
        e.project = files::read_small_file(e.path + ".for", 1 << 16, &ok);
        // Without a readable note the copy is treated as one of a project that was never saved.
        if (!ok) e.project.clear();
        std::error_code tec;
        const auto t = fs::last_write_time(e.path, tec);
        if (!tec)
            e.saved_at = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::clock_cast<std::chrono::system_clock>(t).time_since_epoch())
                             .count();
        s.recovery.push_back(std::move(e));
    }
    // recover_pick() and recover_later() both work on the front entry, so this order is the order
    // in which copies are offered.
    std::stable_sort(s.recovery.begin(), s.recovery.end(),
                     [](const Recovery_Entry& a, const Recovery_Entry& b) { return a.saved_at > b.saved_at; });
}

Cmd recover_pick(State& s, bool bring) {
    if (s.recovery.empty()) return {};
    Recovery_Entry e = std::move(s.recovery.front());
    s.recovery.erase(s.recovery.begin());
    Cmd out;
    if (bring) {
        videocore::Project p;
        const std::string& from = e.project.empty() ? e.path : e.project;
        bool ok = false;
        const std::string text = files::read_small_file(e.path, std::size_t(textfile::max_file_size), &ok);
        if (ok && videocore::load_text(text, from, p) == videocore::Load_Status::Ok) {
            project_reset(s, std::move(p), e.project);
            // Has to come after project_reset(), which sets 0. With -1 the project no longer
            // matches its fresh history and counts as unsaved.
            s.saved_version = -1;
            out = say(s, "Brought back. Save it (Ctrl+S) to keep it.");
        } else {
            out = say(s, "That safety copy couldn't be read.");
        }
    }
    remove_copy(e.path);
    return out;
}

// Only the list entry goes. The file stays on disk, so recovery_find() can offer it again at a
// later start.
void recover_later(State& s) {
    if (!s.recovery.empty()) s.recovery.erase(s.recovery.begin());
}

}  // namespace veska_clips
