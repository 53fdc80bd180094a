/*
 * Copies one archive member or one backup file into a new folder of its own and opens that copy
 * once it is there. The two entry points on the UI state split the location, make the folder,
 * start an Extract transfer and remember the expected path in s.peek_open under the job's id. The
 * transfer's worker then writes the items, reporting progress and its single end through the job
 * table. When the transfer has ended, peek_done takes the path out of the map by the same id and
 * opens it. The folder must exist before the transfer starts, since it is the transfer's
 * destination.
 */
#include "apps/veska_files/ops/take_out.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <format>
#include <limits>
#include <optional>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {

// Slashes at the end go first, so that a folder's location still has a name: "a/b/" gives "b".
// Text made only of slashes gives an empty name, which take_out_start refuses.
std::string member_name(std::string_view inner) {
    while (inner.ends_with('/')) inner.remove_suffix(1);
    const std::size_t slash = inner.rfind('/');
    return std::string(slash == std::string_view::npos ? inner : inner.substr(slash + 1));
}

// take_out_run calls this only when the result is neither Done nor Stopped, so the default case
// speaks for a result of writing the file.
std::string failure_words(Take_Out t, const std::string& name) {
    switch (t) {
        case Take_Out::Missing: return std::format("\u201c{}\u201d isn't in the archive any more.", name);
        case Take_Out::Not_A_File: return std::format("\u201c{}\u201d isn't a file.", name);
        case Take_Out::Locked: return std::format("\u201c{}\u201d is locked with a password.", name);
        case Take_Out::Unreadable: return "The archive can't be read.";
        default: return std::format("\u201c{}\u201d couldn't be written. Is the disk full?", name);
    }
}

// The item at `location` (a member or a backup's file) taken out into a new folder of
// its own by a transfer labelled `label`, and opened when that is done.
Cmd take_out_start(State& s, const std::string& location, const std::string& name, std::string label) {
    // The name becomes the last part of the path that is opened later, so "." or ".." would open
    // the new folder or its parent instead of a file.
    if (name.empty() || name == "." || name == "..") return {};
    ++s.peek_seq;
    // The process id keeps two running instances apart and the counter keeps two openings in one
    // instance apart, so two members with the same name never share a folder.
    const std::string folder = std::format("{}/{}-{}", peek_root(), ::getpid(), s.peek_seq);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        push_toast(s, "Can't take it out to open it: " + fsx::err_text(fsx::sys_error(ec.value())),
                   veska::Tone::Warning);
        return {};
    }
    Cmd started = start_transfer(s, FS_Op::Extract, {location}, folder, Conflict_Policy::Skip, std::move(label));
    // This has to come after start_transfer, which gives the job its id; peek_done finds the path
    // by that id.
    s.peek_open[s.next_job_id] = folder + "/" + name;
    return started;
}

// The backup's file a backup location names, as "backup://SNAPSHOT/PATH"; none for a
// backup's top or the list of backups.
std::optional<Bk_Split> backup_item(std::string_view location) {
    auto split = bk_split(location);
    if (!split || split->name.empty()) return std::nullopt;
    while (split->rest.starts_with('/')) split->rest.erase(0, 1);
    while (split->rest.ends_with('/')) split->rest.pop_back();
    // A rest of "/" is empty by now: it names the backup's top, not a file in it.
    if (split->rest.empty()) return std::nullopt;
    return split;
}

}  // namespace

std::string peek_root() {
    return xdg::cache_home() + "/tanvo-files/opened-from-archives";
}

Cmd arc_take_out(State& s, const std::string& location) {
    auto split = arc_split(location);
    if (!split || split->inner.empty()) return {};
    const std::string name = member_name(split->inner);
    return take_out_start(s, location, name, std::format("Opening \u201c{}\u201d", name));
}

Cmd bk_take_out_open(State& s, const std::string& location) {
    const auto split = backup_item(location);
    if (!split) return {};
    const std::string name = member_name(split->rest);
    return take_out_start(s, location, name,
                          std::format("Opening \u201c{}\u201d from {}", name, bk_label_of(s, split->name)));
}

void peek_tidy(std::int64_t now_ns) {
    const std::string root = peek_root();
    std::error_code ec;
    // With the error code passed, a root that doesn't exist yet gives an empty iteration rather
    // than an exception.
    for (const auto& e : std::filesystem::directory_iterator(root, ec)) {
        struct stat st{};
        // lstat looks at the entry itself, so a symbolic link to a folder is passed over and its
        // target is never removed.
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const std::int64_t changed = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        if (now_ns - changed >= 86'400'000'000'000) (void)fsx::remove_tree(e.path().string());
    }
}

// One source that is a whole archive makes the answer false for the entire transfer. take_out_run
// depends on this: it reads split->inner without testing split.
bool is_take_out(const Transfer_Args& a) {
    if (a.op != FS_Op::Extract || a.srcs.empty()) return false;
    for (const std::string& src : a.srcs) {
        auto split = arc_split(src);
        if ((!split || split->inner.empty()) && !backup_item(src)) return false;
    }
    return true;
}

void take_out_run(const Transfer_Args& a) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The transfer's own folder was made moments ago, so the tidying doesn't reach it.
    peek_tidy(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    _job_totals(a.id, std::int64_t(a.srcs.size()), 0);
    if (_job_gate(a.id)) {
        _job_finish(a.id, Job_State::Stopped, "");
        return;
    }
    for (const std::string& src : a.srcs) {
        const auto item = backup_item(src);
        const auto split = item ? std::nullopt : arc_split(src);
        const std::string name = member_name(item ? item->rest : split->inner), dest = a.dst + "/" + name;
        _job_add(a.id, 0, 0, name);
        bool stopped = false;
        std::string failed;
        if (item) {
            // read through the shared repository, whole: a copy for its application; a stop
            // or pause is heeded between chunks, so a long file can be stopped part way
            bool asked = false;
            // Once the gate has said stop, `asked` stays true and the gate isn't called again.
            // That is how a false from bk_write_to is told apart: stopped if asked, otherwise a
            // failed read.
            const auto gate = [&] { return asked = asked || _job_gate(a.id); };
            if (!bk_write_to(src, dest, std::numeric_limits<std::int64_t>::max(), false, gate)) {
                if (asked) stopped = true;
                else failed = std::format("\u201c{}\u201d couldn't be read from the backup.", name);
            }
        } else {
            // a member locked with a password asks for it; stopping or pausing is heeded
            // between blocks, so a long member can be stopped part way
            Arc_Pass pass{.job = a.id, .archive = &split->archive};
            const Member_Hooks hooks{.pass = arc_pass_cb, .pass_data = &pass, .stopped = [&] { return _job_gate(a.id); }};
            const Take_Out t = arc_member_to(split->archive, split->inner, dest, &hooks);
            // Declining the password gives a result other than Done with gave_up set, which counts
            // as the user stopping and not as a failure.
            stopped = t == Take_Out::Stopped || (t != Take_Out::Done && pass.gave_up);
            if (!stopped && t != Take_Out::Done) failed = failure_words(t, name);
        }
        // The first failure ends the job and the sources after it are not tried; items already
        // written stay.
        if (!failed.empty()) {
            _job_finish(a.id, Job_State::Failed, failed);
            return;
        }
        struct stat st{};
        if (!stopped) _job_add(a.id, 1, ::stat(dest.c_str(), &st) == 0 ? std::int64_t(st.st_size) : 0, "");
        // The gate is asked again after each item, the last one too, so a stop that arrives late
        // still ends the job as Stopped.
        if (stopped || _job_gate(a.id)) {
            _job_finish(a.id, Job_State::Stopped, "");
            return;
        }
    }
    _job_finish(a.id, Job_State::Done, "");
}

Cmd peek_done(State& s, std::int64_t id, const Job_View* view) {
    auto it = s.peek_open.find(id);
    // Transfers that weren't started to open something have no entry and end here, so this can be
    // called for whichever job ends.
    if (it == s.peek_open.end()) return {};
    const std::string path = std::move(it->second);
    // The entry goes before the outcome is looked at, so a failed or stopped job leaves nothing
    // behind in the map.
    s.peek_open.erase(it);
    struct stat st{};
    if (!view || view->state != Job_State::Done || ::stat(path.c_str(), &st) != 0) return {};
    // a copy, not the archive's member: it is opened read-only
    if (S_ISREG(st.st_mode)) ::chmod(path.c_str(), st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
    return veska::open_path<Msg>(path);
}

}  // namespace veska_files
