// "Optimise for gaming" on btrfs: the no-copy-on-write attribute set or cleared on an empty
// folder, and a folder with contents rebuilt: copied by a detached script into a fresh
// folder carrying the attribute, swapped in atomically, checked again after the swap (a
// write that landed meanwhile swaps it back), the old tree moved to the rubbish bin.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/props/props.hpp"
#include "apps/veska_files/run/run.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_files {

// Set from outside this function's thread and polled by the wait loop in optimise_folder, hence
// atomic. Each call to optimise_folder clears it first, so a request left from an earlier run
// doesn't stop the next.
std::atomic<bool> _opt_cancel{false};

namespace {

std::atomic<std::int64_t> _opt_seq{0};

constexpr std::string_view no_own = "Couldn't optimise this folder (do you own it?).";

struct Opt_Job {
    std::string path;
    bool on = false, dir_empty = false;
    std::int64_t win = 0;
};

// Both paths must exist on one file system. The kernel swaps the two names in a single step, so
// neither is ever missing, and a second call with the same arguments undoes the first.
bool exchange_folders(const std::string& a, const std::string& b) {
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Something in the tree was changed after the stamp was made.
bool changed_since(const std::string& tree, const std::string& stamp) {
    // find stops at the first entry modified later than the stamp, so any output means a change. A
    // deleted or added file shows too, through the modification time of the folder that held it.
    return !capture_argv({"find", tree, "-xdev", "-newer", stamp, "-print", "-quit"}, 600).empty();
}

// The old tree into the rubbish bin of its drive, under the folder's own name; false when
// no bin took it.
bool bin_old_tree(const std::string& old_tree, const std::string& folder) {
    for (const std::string& bin : trash::bins_for(old_tree)) {
        // The callback answers in errno terms: 0 when moved, EEXIST kept apart for a name already
        // taken, the system's own code where there is one, EIO for the rest. The rename never
        // replaces something already in the bin.
        auto put = trash::put(bin, fsx::base_of(folder), folder, [&](const std::string& to) {
            const fsx::Fs_Error e = fsx::rename_noreplace(old_tree, to);
            return !e ? 0 : fsx::is_exists(e) ? EEXIST : e.kind == fsx::Fs_Error_Kind::System ? e.code : EIO;
        });
        if (put) return true;
    }
    return false;
}

void optimise_work(veska::Job& job) {
    std::unique_ptr<Opt_Job> o = veska::job_take<Opt_Job>(job);
    if (!o) return;
    const Optimise_Result r = optimise_folder(o->path, o->on, o->dir_empty);
    // A cancelled run posts no message, so optimise_done isn't reached for it.
    if (r.cancelled) return;
    veska::job_post(job, Msg(msg::Optimise_Done{r.ok, r.err, o->win}));
}

}  // namespace

// The attribute goes on the new folder before cp runs, because btrfs files take it from their
// folder when they are created. Reflinks are ruled out so the data is really written anew. The
// space test wants the size plus a twentieth plus 10 MiB: for 4194304 bytes that is 4194304 +
// 209715 + 10485760 = 14889779. The pause after the stamp gives writes made during the copy a
// later time than the stamp's.
std::string optimise_script(const std::string& folder, const std::string& fresh) {
    // With set -e an unhandled failing step ends the script, so ZVO_COPIED is printed only after
    // the copy and the check for writes. Both paths are shell-quoted, since folder names may hold
    // spaces or quotes.
    return "set -eu; src=" + spawn::sh_quote(folder) + "; tmp=" + spawn::sh_quote(fresh) +
           "; parent=$(dirname \"$src\"); base=$(basename \"$src\"); stamp=\"$tmp.stamp\"; "
           "rm -rf --one-file-system \"$parent/.$base\".zvo-opt.* 2>/dev/null || true; "
           "need=$(du -sbx --apparent-size \"$src\" 2>/dev/null | cut -f1); "
           "avail=$(df -B1 --output=avail \"$parent\" | tail -1 | tr -d ' '); "
           "if [ \"${avail:-0}\" -lt \"$((need + need/20 + 10485760))\" ]; then echo ZVO_SPACE; exit 3; fi; "
           "touch \"$stamp\"; sleep 1; "
           "mkdir \"$tmp\"; chattr +C \"$tmp\"; cp -ax --reflink=never \"$src/.\" \"$tmp/\"; "
           "if [ -n \"$(find \"$src\" -xdev -newer \"$stamp\" -print -quit)\" ]; then echo ZVO_CHANGED; exit 4; fi; "
           "echo ZVO_COPIED";
}

Done_Words read_done(std::string_view text) {
    Done_Words d;
    while (!text.empty()) {
        // Without a newline left, nl is npos: the line is then the whole rest and the text becomes
        // empty, which ends the loop. So "ZVO_CHANGED\nZVO_STATUS=4" still yields status 4.
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == "ZVO_COPIED") d.copied = true;
        else if (line == "ZVO_SPACE") d.space = true;
        else if (line == "ZVO_CHANGED") d.changed = true;
        else if (line.starts_with("ZVO_STATUS=")) d.status = std::atoi(std::string(line.substr(11)).c_str());
    }
    return d;
}

Optimise_Result optimise_folder(const std::string& folder, bool on, bool dir_empty,
                                std::chrono::milliseconds wait_most) {
    _opt_cancel = false;
    // Files made later in an empty folder inherit the attribute, so setting it is enough there.
    // Switching off only alters the folder's own attribute and copies nothing.
    if (!on || dir_empty) {
        const Sh_Output out = run_secret({"chattr", on ? "+C" : "-C", "--", folder}, "", std::chrono::seconds(30));
        if (out.ok()) return {true};
        return {false, std::string(on ? no_own : "Couldn't change this setting.")};
    }
    // another file system below the folder: refused before anything is copied
    bool ok = false;
    const std::string mounts = files::read_small_file("/proc/mounts", std::size_t(16) << 20, &ok);
    std::string top = folder;
    while (top.size() > 1 && top.ends_with('/')) top.pop_back();
    if (!ok) return {false, "Another drive is mounted inside this folder, so it can't be optimised."};
    for (std::string_view line : out_lines(mounts)) {
        const std::size_t a = line.find(' ');
        if (a == std::string_view::npos) continue;
        // The mount point is the second field. In "/dev/sdb1 /x/Games/mods ext4" a is 9 and b is
        // 23, so 13 characters are taken from position 10. Spaces inside it are written as octal
        // escapes, hence the unescaping.
        const std::size_t b = line.find(' ', a + 1);
        const std::string at = unescape_mount(line.substr(a + 1, b == std::string_view::npos ? b : b - a - 1));
        // The added slash keeps "/x/Games2" from counting as inside "/x/Games". A mount below the
        // folder must stop the work because cp -x would leave its contents out of the copy.
        if (at.size() > top.size() + 1 && at.starts_with(top + "/"))
            return {false, "Another drive is mounted inside this folder, so it can't be optimised."};
    }
    // Placed beside the folder so that the exchange stays on one file system. The name must keep
    // matching the pattern by which the script clears leftovers, ".Games.zvo-opt.*" for Games.
    const std::string fresh =
        std::format("{}/.{}.zvo-opt.{}", parent_of(top), fsx::base_of(top), static_cast<long>(::getpid()));
    // Must be the same name the script builds as "$tmp.stamp", since the check after the swap
    // compares against it.
    const std::string stamp = fresh + ".stamp";
    const std::string base = std::format("{}/tf-opt-{}-{}", bk_scratch_dir(), static_cast<long>(::getpid()), _opt_seq++);
    const std::string script = base + ".sh", out = base + ".out", done = base + ".done";
    {
        std::ofstream f(script, std::ios::trunc);
        f << optimise_script(top, fresh);
        if (!f) {
            std::error_code ec;
            std::filesystem::remove_all(fresh, ec);
            return {false, std::string(no_own)};
        }
    }
    // the script's exit status follows its output, on a line of its own
    const std::string line = "timeout 43200 bash " + spawn::sh_quote(script) + " > " + spawn::sh_quote(out) +
                             " 2>&1; echo \"ZVO_STATUS=$?\" >> " + spawn::sh_quote(out) + "; mv -f " +
                             spawn::sh_quote(out) + " " + spawn::sh_quote(done);
    // Call this only while the fresh path holds the copy. After a successful exchange that path
    // holds the user's original tree, until a second exchange puts it back.
    auto remove_fresh = [&] {
        std::error_code ec;
        std::filesystem::remove_all(fresh, ec);
        std::filesystem::remove(stamp, ec);
    };
    if (!spawn_shell(line, "")) {
        remove_fresh();
        return {false, std::string(no_own)};
    }
    // The script is given 43200 seconds, 12 hours, so the default wait of 13 hours outlasts it and
    // an overlong copy normally ends through its exit status. The steady clock ignores changes to
    // the system time.
    const auto until = std::chrono::steady_clock::now() + wait_most;
    struct stat st{};
    // The shell renames the output to this name only after adding the status line, so once the
    // file exists it is complete.
    while (::stat(done.c_str(), &st) != 0) {
        if (_opt_cancel) {
            remove_fresh();
            return {false, {}, true};
        }
        if (std::chrono::steady_clock::now() > until) {
            remove_fresh();
            return {false, std::string(no_own)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const Done_Words words = read_done(files::read_small_file(done, std::size_t(1) << 20));
    std::error_code ec;
    std::filesystem::remove(done, ec);
    std::filesystem::remove(script, ec);
    // Both are needed: a failing cp may print ZVO_COPIED on a line of its own, and then only the
    // non-zero status tells.
    if (!(words.copied && words.status == 0)) {
        remove_fresh();
        if (words.space) return {false, "Not enough free space to optimise this folder."};
        if (words.changed)
            return {false, "Something wrote to the folder while it was being copied, so it was left as it was. Close "
                           "the apps using it and try again."};
        return {false, std::string(no_own)};
    }
    // From here the names have traded contents: `top` is the new copy and `fresh` the old tree.
    if (!exchange_folders(top, fresh)) {
        remove_fresh();
        return {false, "Couldn't finish optimising (the folder is unchanged)."};
    }
    // a write that landed after the copy's own check (or through a file still held open)
    // is in the old tree: swap back, nothing lost
    if (changed_since(fresh, stamp)) {
        const bool back = exchange_folders(top, fresh);
        // Only a successful swap back makes `fresh` the copy again. Otherwise it is the original
        // with the late write in it, and must stay.
        if (back) remove_fresh();
        std::filesystem::remove(stamp, ec);
        return {false, back ? std::string("Something wrote to the folder while it was being copied, so it was left "
                                          "as it was. Close the apps using it and try again.")
                            : std::string("Couldn't finish optimising (the folder is unchanged).")};
    }
    std::filesystem::remove(stamp, ec);
    // Success with a notice: optimise_done shows it in the neutral tone, not as a warning.
    if (!bin_old_tree(fresh, top)) return {true, "The folder's old copy is beside it, hidden: no rubbish bin took it."};
    return {true};
}

Cmd optimise_toggle(State& s, bool on) {
    Window& w = *s.win;
    // One change at a time for a window, and only after a reading has found btrfs, since the job
    // relies on that reading's dir_empty to choose between attribute and rebuild.
    if (w.optimising || !w.props_loaded || !w.props.is_btrfs) return {};
    w.optimising = true;
    return veska::job<Msg>(optimise_work, Opt_Job{w.props_path, on, w.props.dir_empty, w.id}, {});
}

Cmd optimise_done(State& s, const msg::Optimise_Done& m) {
    Window& w = *s.win;
    w.optimising = false;
    if (!m.err.empty()) push_toast(s, m.err, m.ok ? veska::Tone::Neutral : veska::Tone::Warning);
    // Reading again brings the attribute and emptiness shown in the open dialog up to date, after
    // a failure as well.
    if (w.props_open) return props_probe_again(s);
    return {};
}

}  // namespace veska_files
