// The transfer worker: counting and the first gate, the free-space check, then item by
// item a copy, move, binning, deletion or restore, and one end with its words.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <format>
#include <optional>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/ops/take_out.hpp"
#include "apps/veska_files/ops/transfer.hpp"
#include "apps/veska_files/ops/bk_restore.hpp"
#include "apps/veska_files/words/words.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_files {

namespace {

std::string curly(std::string_view name) {
    return "\u201c" + std::string(name) + "\u201d";
}

// What a source counted for before the job began.
struct Counted {
    std::int64_t items = 0, bytes = 0;
};

// What one job keeps while it works.
struct Run {
    const Transfer_Args& a;
    std::int64_t failed = 0;
    std::string first_error;
    std::vector<std::string> no_bin;
    bool stopped = false;
    std::vector<Counted> counts;  // none where a source lies on a network mount
    std::int64_t items_total = 0, bytes_total = 0;
    std::optional<trash::Open_Bin> bin;  // a Trash job's home bin, opened at its first item
    dev_t bin_dev = 0;

    void fail(const std::string& name, const std::string& words) {
        ++failed;
        if (first_error.empty()) first_error = name + ": " + words;
        _job_add(a.id, 0, 0, "Failed: " + name);
    }
    void fail(const std::string& name, fsx::Fs_Error e) { fail(name, fsx::err_text(e)); }
    void done(std::int64_t items, std::int64_t bytes, const std::string& shown) { _job_add(a.id, items, bytes, shown); }
    // What the source holds: as counted before the job, or counted now where nothing was.
    Counted count(std::size_t i) const {
        if (!counts.empty()) return counts[i];
        Counted c;
        _scan_one(a.srcs[i], c.items, c.bytes, 0, a.op == FS_Op::Copy || a.op == FS_Op::Move);
        return c;
    }
};

void copy_or_move(Run& r, std::size_t index, const std::string& src, const std::string& name) {
    const Transfer_Args& a = r.a;
    const bool move = a.op == FS_Op::Move;
    if (goes_inside_itself(src, a.dst)) {
        ++r.failed;
        if (r.first_error.empty()) r.first_error = name + ": can't go inside itself";
        return;
    }
    if (move && fsx::parent_of(src) == a.dst) {
        const Counted c = r.count(index);
        r.done(c.items, c.bytes, name);
        return;
    }
    std::string record;
    if (move && trash::is_trash_top(src)) record = trash::trash_info_for(src);
    std::string target = (a.dst == "/" ? "" : a.dst) + "/" + transfer_name(src);
    bool no_replace = true;
    struct stat ts{}, ss{};
    if (::lstat(target.c_str(), &ts) == 0) {
        const bool itself = target == src || (::lstat(src.c_str(), &ss) == 0 && ss.st_dev == ts.st_dev &&
                                              ss.st_ino == ts.st_ino);
        if (itself || a.policy == Conflict_Policy::Keep_Both) {
            target = fsx::unique_dst(a.dst, transfer_name(src));
        } else if (a.policy == Conflict_Policy::Replace) {
            // Replacing a folder that holds the source would take the source with it.
            if (lies_inside(src, target)) {
                r.fail(name, "can't replace a folder it's inside");
                return;
            }
            no_replace = false;
        } else {
            const Counted c = r.count(index);
            r.done(c.items, c.bytes, "Skipped " + name);
            return;
        }
    }
    // After a replace, the old item is removed from where the swap left it; when some of it
    // won't go, the new one stays and the job says so.
    const auto replaced = [&](const std::string& old_at) {
        const fsx::Fs_Error left = fsx::lexists(old_at) ? fsx::remove_tree(old_at) : fsx::no_error;
        if (left) r.fail(name, "replaced, but the old one couldn't all be removed: " + fsx::err_text(left));
        return !left;
    };
    if (move) {
        // A rename adds all the source holds at once: what it counted for before the job
        // (its tree is not walked again).
        const Counted c = r.count(index);
        fsx::Fs_Error e;
        bool try_rename = true;
        if (no_replace) e = fsx::rename_noreplace(src, target);
        else if (fsx::dev_of(src) != fsx::dev_of(fsx::parent_of(target))) try_rename = false;
        else e = fsx::swap_in(src, target);  // the old item now has the source's name
        if (try_rename && !e) {
            if (!record.empty()) ::unlink(record.c_str());
            if (no_replace || replaced(src)) r.done(c.items, c.bytes, name);
            return;
        }
        // The kernel refuses a folder moved below itself: never copy it there instead.
        if (try_rename && e == fsx::sys_error(EINVAL)) {
            ++r.failed;
            if (r.first_error.empty()) r.first_error = name + ": can't go inside itself";
            return;
        }
    }
    fsx::Fs_Error err;
    std::string part;
    if (no_replace) {
        r.stopped = copy_any_prog(src, target, a.id, 0, move, err);
    } else {
        part = fsx::swap_part(target, a.id);
        r.stopped = copy_any_prog(src, part, a.id, 0, move, err);
        if (!r.stopped && !err) err = fsx::swap_in(part, target);  // the old item is now the part
        if ((r.stopped || err) && fsx::lexists(part)) fsx::remove_tree(part);
    }
    if (r.stopped) return;
    if (err) {
        r.fail(name, err);
        return;
    }
    const bool all_replaced = no_replace || replaced(part);
    if (!move) return;
    // The copy was flushed to the disk file by file: only now does the source go.
    if (fsx::Fs_Error e = fsx::remove_tree(src)) {
        if (all_replaced) r.fail(name, e);
        return;
    }
    if (!record.empty()) ::unlink(record.c_str());
}

// gio's own words for a failure: the text after the last ": " of its last "gio:" line.
std::string gio_words(const std::string& out) {
    std::string words;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t nl = out.find('\n', at);
        if (nl == std::string::npos) nl = out.size();
        std::string_view line = std::string_view(out).substr(at, nl - at);
        at = nl + 1;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
        const std::size_t colon = line.rfind(": ");
        if (line.starts_with("gio:") && colon != std::string_view::npos) words = std::string(line.substr(colon + 2));
    }
    return words;
}

void bin_elsewhere(Run& r, const std::string& src, const std::string& name, std::int64_t items, std::int64_t bytes) {
    spawn::Options o;
    o.argv = {"gio", "trash", "--", src};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    const auto res = spawn::run(o, std::chrono::seconds(12));
    if (res && res->exit.exited && res->exit.code == 0) {
        r.done(items, bytes, "");
        return;
    }
    const std::string out = res ? res->out + res->err : std::string();
    std::string lower = out;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (std::string_view no : {"not supported", "trash directory", "read-only", "no trash"})
        if (lower.find(no) != std::string::npos) {
            r.no_bin.push_back(src);
            r.done(items, bytes, "No Rubbish Bin: " + name);
            return;
        }
    const std::string own = gio_words(out);
    r.fail(name, own.empty() ? "gio couldn't move it to the Rubbish Bin" : own);
}

void bin_item(Run& r, std::size_t index, const std::string& src, const std::string& name) {
    const Counted c = r.count(index);
    r.done(0, 0, name);
    if (!r.bin) {
        // The home bin, made and checked once for the job.
        const std::string root = trash::trash_dir();
        auto opened = trash::open_bin(root);
        if (!opened) {
            r.fail(name, fsx::sys_error(opened.error()));
            return;
        }
        r.bin = std::move(*opened);
        struct stat bin{};
        r.bin_dev = ::stat(root.c_str(), &bin) == 0 ? bin.st_dev : 0;
    }
    struct stat item{};
    // Items on another file system than the bin's go to their own drive's bin.
    if (::lstat(src.c_str(), &item) == 0 && r.bin_dev != 0 && item.st_dev != r.bin_dev) {
        bin_elsewhere(r, src, name, c.items, c.bytes);
        return;
    }
    auto put = trash::put(*r.bin, name, src, [&](const std::string& to) {
        const fsx::Fs_Error e = fsx::rename_noreplace(src, to);
        return !e ? 0 : fsx::is_exists(e) ? EEXIST : e.kind == fsx::Fs_Error_Kind::System ? e.code : EIO;
    });
    if (put)
        r.done(c.items, c.bytes, "");
    else
        r.fail(name, put.error() == EEXIST ? fsx::exists_error : fsx::sys_error(put.error()));
}

void restore_on_drive(Run& r, const std::string& src, const std::string& name, const std::string& record,
                      const std::string& top, const std::string& parent, const std::string& base,
                      std::int64_t items, std::int64_t bytes) {
    const int top_fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string rel = parent.size() > top.size() ? parent.substr(top == "/" ? 1 : top.size() + 1) : "";
    const int fd = top_fd < 0 ? -1 : fsx::open_beneath(top_fd, rel, true);
    const int open_err = errno;
    if (top_fd >= 0) ::close(top_fd);
    if (fd < 0) {
        r.fail(name, fsx::sys_error(open_err));
        return;
    }
    std::string target = base;
    struct stat st{};
    int err = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::fstatat(fd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) target = fsx::base_of(fsx::unique_dst(parent, base));
        err = ::renameat2(AT_FDCWD, src.c_str(), fd, target.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
        if (err != EEXIST) break;
    }
    ::close(fd);
    // Another file system on the way (EXDEV) is refused rather than copied into.
    if (err != 0) {
        r.fail(name, err == EEXIST ? fsx::exists_error : fsx::sys_error(err));
        return;
    }
    ::unlink(record.c_str());
    r.done(items, bytes, "");
}

void restore_item(Run& r, std::size_t index, const std::string& src, const std::string& name) {
    const auto [items, bytes] = r.count(index);
    r.done(0, 0, name);
    const std::string record = trash::trash_info_for(src);
    const std::string former = trash::trash_orig_path(record);
    if (former.empty()) {
        ++r.failed;
        if (r.first_error.empty()) r.first_error = name + ": the Rubbish Bin has no record of where it came from";
        _job_add(r.a.id, 0, 0, "Failed: " + name);
        return;
    }
    const std::string parent = fsx::parent_of(former), base = fsx::base_of(former);
    // A drive bin's item goes back only below that drive's top, through no link: a folder
    // on the drive that leads elsewhere never receives it.
    if (const std::string top = trash::drive_top(src); !top.empty()) {
        restore_on_drive(r, src, name, record, top, parent, base, items, bytes);
        return;
    }
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    std::string target = fsx::lexists(former) ? fsx::unique_dst(parent, base) : former;
    fsx::Fs_Error e = fsx::rename_noreplace(src, target);
    if (fsx::is_exists(e)) {
        target = fsx::unique_dst(parent, base);
        e = fsx::rename_noreplace(src, target);
    }
    if (!e) {
        ::unlink(record.c_str());
        r.done(items, bytes, "");
        return;
    }
    if (fsx::is_exists(e)) {
        r.fail(name, e);
        return;
    }
    fsx::Fs_Error err;
    if (copy_any_prog(src, target, r.a.id, 0, true, err)) {
        fsx::remove_tree(target);
        r.stopped = true;
        return;
    }
    if (err) {
        r.fail(name, err);
        return;
    }
    if (fsx::Fs_Error gone = fsx::remove_tree(src)) {
        r.fail(name, gone);
        return;
    }
    ::unlink(record.c_str());
}

// Not enough room at the destination: the words, or empty.
std::string space_problem(const Transfer_Args& a, const std::vector<Counted>& counts, std::int64_t bytes_total) {
    std::int64_t needed = bytes_total;
    if (a.op == FS_Op::Move) {
        // Only what goes to another device needs room (a source whose device can't be read
        // counts unless the destination's can't either).
        needed = 0;
        const dev_t there = fsx::dev_of(a.dst);
        for (std::size_t i = 0; i < a.srcs.size(); ++i) {
            struct stat st{};
            const bool known = ::stat(a.srcs[i].c_str(), &st) == 0;
            if (known ? st.st_dev != there : there != 0) needed += counts[i].bytes;
        }
    }
    struct statvfs v{};
    if (::statvfs(a.dst.c_str(), &v) != 0) return {};
    const auto block = std::int64_t(v.f_frsize ? v.f_frsize : v.f_bsize);
    const std::int64_t free = block * std::int64_t(v.f_bavail);
    if (block * std::int64_t(v.f_blocks) > 0 && needed > free)
        return "Not enough space \u2014 needs " + human_size(needed) + ", only " + human_size(free) + " free";
    return {};
}

}  // namespace

std::string transfer_label(FS_Op op, const std::vector<std::string>& srcs, const std::string& dst_title) {
    const std::string what =
        srcs.size() == 1 ? curly(fsx::base_of(srcs[0])) : std::format("{} items", srcs.size());
    switch (op) {
        case FS_Op::Copy: return "Copying " + what + " to " + dst_title;
        case FS_Op::Move: return "Moving " + what + " to " + dst_title;
        case FS_Op::Trash: return "Moving " + what + " to the Rubbish Bin";
        case FS_Op::Delete: return "Deleting " + what;
        case FS_Op::Restore: return "Restoring " + what + " from the Rubbish Bin";
        case FS_Op::Extract:
            return "Extracting " + (srcs.size() > 1 ? std::format("{} archives", srcs.size()) : what);
        case FS_Op::Compress: return "Compressing " + what + " into " + curly(fsx::base_of(dst_title));
        case FS_Op::Backup: return "Restoring " + what + " from a backup";
    }
    return {};
}

std::string transfer_name(const std::string& path) {
    if (trash::is_trash_top(path)) {
        const std::string former = trash::trash_orig_path(trash::trash_info_for(path));
        if (!former.empty()) return fsx::base_of(former);
    }
    return fsx::base_of(path);
}

std::vector<std::string> run_transfer(const Transfer_Args& a) {
    Run r{a};
    if (is_take_out(a)) {
        take_out_run(a);
        return {};
    }
    if (a.op == FS_Op::Extract) {
        run_extract(a);
        return {};
    }
    if (a.op == FS_Op::Compress) {
        run_compress(a);
        return {};
    }
    if (a.op == FS_Op::Backup) {
        bk_put_run(a);
        return {};
    }
    // The mount table is read once for all the sources (a job may bin thousands).
    const bool remote = any_remote(a.srcs);
    // Binning, deleting and restoring show their progress in items: no file's size is read.
    const bool sizes = a.op == FS_Op::Copy || a.op == FS_Op::Move;
    if (!remote) {
        r.counts.resize(a.srcs.size());
        for (std::size_t i = 0; i < a.srcs.size(); ++i) {
            Counted& c = r.counts[i];
            _scan_one(a.srcs[i], c.items, c.bytes, 0, sizes);
            r.items_total += c.items;
            r.bytes_total += c.bytes;
        }
        _job_totals(a.id, r.items_total, r.bytes_total);
    }
    if (_job_gate(a.id)) {
        _job_finish(a.id, Job_State::Stopped, "");
        return {};
    }
    if (!remote && (a.op == FS_Op::Copy || a.op == FS_Op::Move)) {
        const std::string words = space_problem(a, r.counts, r.bytes_total);
        if (!words.empty()) {
            _job_finish(a.id, Job_State::Failed, words);
            return {};
        }
    }
    for (std::size_t i = 0; i < a.srcs.size(); ++i) {
        const std::string& src = a.srcs[i];
        if (_job_gate(a.id)) {
            r.stopped = true;
            break;
        }
        const std::string name = fsx::base_of(src);
        switch (a.op) {
            case FS_Op::Copy:
            case FS_Op::Move:
                copy_or_move(r, i, src, name);
                break;
            case FS_Op::Trash:
                bin_item(r, i, src, name);
                break;
            case FS_Op::Delete: {
                const Counted c = r.count(i);
                r.done(0, 0, name);
                // A bin's entries go through the bin's own folders, so that a bin whose
                // files/ was swapped for a link never deletes what the link leads to.
                const std::string root = trash::trash_root_of(src), folder = fsx::parent_of(src);
                fsx::Fs_Error e;
                if (!root.empty() && (folder == root + "/files" || folder == root + "/info")) {
                    if (auto gone = trash::remove_binned(src); !gone) e = fsx::sys_error(gone.error());
                } else {
                    e = fsx::remove_tree(src);
                }
                if (e)
                    r.fail(name, e);
                else
                    r.done(c.items, c.bytes, "");
                break;
            }
            case FS_Op::Restore:
                restore_item(r, i, src, name);
                break;
            default:
                break;
        }
        if (r.stopped) break;
    }
    if (r.stopped)
        _job_finish(a.id, Job_State::Stopped, "");
    else if (r.failed >= 1)
        _job_finish(a.id, Job_State::Failed,
                    a.srcs.size() == 1 ? r.first_error
                                       : std::format("{} of {} items didn't finish \u00b7 {}", r.failed,
                                                     a.srcs.size(), r.first_error));
    else if (!r.no_bin.empty() && r.no_bin.size() == a.srcs.size()) _job_finish(a.id, Job_State::Stopped, "");
    else _job_finish(a.id, Job_State::Done, "");
    return std::move(r.no_bin);
}

}  // namespace veska_files
