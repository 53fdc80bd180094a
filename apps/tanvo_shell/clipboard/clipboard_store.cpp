/*
 * Runs the history's file work in a worker and brings the result back into the shell state.
 * clip_job numbers a request and packs it with copies of the paths, so clip_work never touches
 * State. The worker carries out the requested change first and reads the folder afterwards, so the
 * snapshot it posts already reflects the change. clip_store_update swaps that snapshot in unless a
 * newer one is already held.
 */
#include "apps/tanvo_shell/clipboard/clipboard_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/panelconf/clipboard.hpp"
#include "apps/tanvo-clipd/history.hpp"
#include "apps/tanvo_shell/clipboard/clipboard_state.hpp"
#include "apps/tanvo_shell/core/launch.hpp"
#include "apps/tanvo_shell/core/state.hpp"

namespace tanvo_shell {
namespace {

// Narrower than the set clip_trim uses: form feed and vertical tab count as content here.
constexpr std::string_view white = " \t\r\n";

constexpr std::array<std::string_view, 38> command_names = {
    "sudo", "git",    "cd",    "ls",      "cp",    "mv",   "rm",     "mkdir",   "cat",       "grep",
    "find", "ssh",    "scp",   "rsync",   "curl",  "wget", "apt",    "dpkg",    "systemctl", "journalctl",
    "make", "cmake",  "cargo", "python3", "pip",   "npm",  "docker", "flatpak", "chmod",     "chown",
    "tar",  "export", "echo",  "kill",    "pkill", "ps",   "nano",   "vim"};

std::string_view trim_white(std::string_view s) {
    std::size_t a = s.find_first_not_of(white);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(white) - a + 1);
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool delete_item(std::string_view id) {
    return run_wait({"tanvo-clip-store", "delete", std::string(id)});
}

bool copy_file(const std::string& from, const std::string& to) {
    bool ok = false;
    // The source is read in full before the target is opened, because O_TRUNC empties an existing
    // file. An unreadable source thus leaves the target untouched.
    std::string bytes = files::read_small_file(from, std::size_t(1) << 31, &ok);
    if (!ok) return false;
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the data, so the loop goes on from `done`; an interrupted
        // call is simply repeated.
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    // Closed even after a failed write, and its result counts, since some file systems report
    // write errors only here.
    bool closed = ::close(fd) == 0;
    return done == bytes.size() && closed;
}

}  // namespace

std::int64_t clip_parse_int(std::string_view s) {
    return conf::leading_number(s).value;
}

bool clip_is_colour(std::string_view s) {
    // "#" followed by 3, 4, 6 or 8 hex digits.
    if (s.size() != 4 && s.size() != 5 && s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    return std::ranges::all_of(
        s.substr(1), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
}

bool clip_is_command(std::string_view t) {
    if (t.size() >= 2 && (t.starts_with("$ ") || t.starts_with("./") || t.starts_with("~/"))) return true;
    // A known name counts only with a space after it: "git status" is a command, "git" alone is
    // not.
    std::size_t sp = t.find(' ');
    if (sp == std::string_view::npos || sp == 0) return false;
    return std::ranges::find(command_names, t.substr(0, sp)) != command_names.end();
}

// The order decides. Links, colours and addresses must be free of inner white space, so they are
// tried first. Text with several lines is ruled out before the command test, so a pasted script
// starting with "git " stays Text.
Clip_Kind clip_kind_of(std::string_view text) {
    std::string_view t = trim_white(text);
    if (t.empty()) return Clip_Kind::Text;
    if (t.find_first_of(white) == std::string_view::npos) {
        if (t.starts_with("https://") || t.starts_with("http://")) return Clip_Kind::Link;
        if (clip_is_colour(t)) return Clip_Kind::Colour;
        std::size_t at = t.find('@');
        if (at != std::string_view::npos && at != 0 && t.find('@', at + 1) == std::string_view::npos &&
            t.find('.', at + 1) != std::string_view::npos && !t.ends_with('.'))
            return Clip_Kind::Email;
    }
    if (t.find('\n') != std::string_view::npos) return Clip_Kind::Text;
    if (clip_is_command(t)) return Clip_Kind::Command;
    return Clip_Kind::Text;
}

bool clip_forgotten(std::int64_t now, std::int64_t time, std::int64_t days, bool pinned) {
    // 0 days or fewer turns forgetting off. With 7 days an item aged 604800 seconds stays and one
    // of 604801 goes.
    return days > 0 && !pinned && now - time > days * 86400;
}

veska::Cmd<Msg> clip_store_update(State& s, Clip_Store& m) {
    // Jobs can overlap: if run 4 reports before run 3, the late snapshot 3 is dropped.
    if (m.gen < s.clip.gen) return {};
    s.clip = std::move(m);
    s.clip_loaded = true;
    s.clip_busy = false;
    int n = int(clip_shown(s).size());
    // The new list may be shorter than the one the selection was made in.
    s.clip_sel = n == 0 ? 0 : std::clamp(s.clip_sel, 0, n - 1);
    if (!s.clip_again) return {};
    // Cleared before the new job starts; left set, every snapshot would trigger another read
    // without end.
    s.clip_again = false;
    return clip_job(s, {});
}

// Doesn't wait for a running job, so a user's change is never held back; only plain reads are put
// off while clip_busy is set.
veska::Cmd<Msg> clip_job(State& s, Clip_Request request) {
    s.clip_busy = true;
    ++s.clip_seq;
    auto data = std::make_unique<Clip_Job_Data>(
        Clip_Job_Data{s.clip_seq, std::move(request), s.clip_dir, s.clip_thumbs_dir, s.clipboard_conf});
    return veska::job<Msg>(clip_work, std::move(data), {});
}

void clip_work(veska::Job& job) {
    std::unique_ptr<Clip_Job_Data> d = veska::job_take<Clip_Job_Data>(job);
    if (!d) return;
    const Clip_Request& r = d->request;

    // A failed command is only logged. The read below still runs, so the shell shows what the
    // store really holds.
    if (!r.argv[0].empty() && !run_wait(r.argv))
        std::fprintf(stderr, "tanvo-shell: %s %s didn't work\n", r.argv[0].c_str(), r.argv[1].c_str());

    std::string paused_path = d->dir + "/PAUSED";
    // Private is switched by creating or removing the PAUSED file, and this must come before
    // read_history, which supplies the snapshot's paused flag.
    if (r.set_private) {
        if (r.private_on) {
            int fd = ::open(paused_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::close(fd) != 0) std::fputs("tanvo-shell: couldn't turn Private on\n", stderr);
        } else {
            ::unlink(paused_path.c_str());
        }
    }

    if (!r.copy_from.empty()) {
        Clip_Note note = copy_file(r.copy_from, r.copy_to) ? Clip_Note::Saved : Clip_Note::Save_Failed;
        // Posted ahead of the snapshot, so the note doesn't wait for the folder to be read.
        veska::job_post(job, Msg{Clip_Event{.action = Clip_Action::Noted, .note = note}});
    }

    Clip_Store out{.gen = d->seq, .store = std::make_shared<Clip_Arena>(), .now = std::int64_t(std::time(nullptr))};
    panelconf::Clip_Conf settings = panelconf::clip_conf_read(d->conf_path);
    out.enabled = settings.enabled;

    std::unordered_set<std::string> pictures;
    std::error_code ec;
    // The error_code overload doesn't throw; the run goes on even if the folder can't be made.
    std::filesystem::create_directories(d->thumbs_dir, ec);
    std::vector<std::string> forget;
    clipstore::History history = clipstore::read_history(d->dir, clip_text_head);
    out.paused = history.paused;
    auto& entries = out.store->entries;
    for (clipstore::Item& item : history.items) {
        // Built with the arena's allocator, so its strings live in the snapshot's arena and are
        // released with it.
        Clip_Entry e(entries.get_allocator());
        e.id = item.id;
        e.path = item.path;
        e.time = item.time;
        e.pinned = item.pinned;
        e.bytes = item.bytes;
        // Skipped before the picture branch, so an expired picture's id stays out of `pictures`
        // and the sweep below removes its link. If the deletion fails, the entry is still left out
        // here and is tried again on the next run.
        if (clip_forgotten(out.now, e.time, settings.forget_after_days, e.pinned)) {
            forget.push_back(std::move(item.id));
            continue;
        }
        if (item.kind == clipstore::Kind::Image) {
            e.width = item.width;
            e.height = item.height;
            std::string thumb = d->thumbs_dir + "/" + item.id + ".png";
            // The thumbnail is a link to the item file itself; no scaled copy is made.
            if (!exists(thumb)) (void)::symlink(item.path.c_str(), thumb.c_str());
            e.thumb = thumb;
            e.kind = Clip_Kind::Image;
            pictures.emplace(item.id);
        } else {
            e.kind = clip_kind_of(item.head);
            e.text = item.head;
        }
        entries.push_back(std::move(e));
    }

    for (const std::string& id : forget)
        if (!delete_item(id)) std::fputs("tanvo-shell: couldn't forget an old clipboard entry\n", stderr);

    if (r.clear) {
        // An entry leaves the list only if its deletion worked, so one that couldn't be deleted
        // stays visible.
        std::erase_if(entries, [](const Clip_Entry& e) {
            if (e.pinned) return false;
            if (delete_item(e.id)) return true;
            std::fputs("tanvo-shell: couldn't clear a clipboard entry\n", stderr);
            return false;
        });
    }

    if (DIR* dir = ::opendir(d->thumbs_dir.c_str())) {
        while (dirent* de = ::readdir(dir)) {
            std::string_view name = de->d_name;
            if (!name.ends_with(".png")) continue;
            // Cutting the 4 characters of ".png" gives the item's id; a link whose id wasn't
            // collected in this run is removed.
            if (pictures.contains(std::string(name.substr(0, name.size() - 4)))) continue;
            ::unlinkat(::dirfd(dir), de->d_name, 0);
        }
        ::closedir(dir);
    }

    // clip_busy is cleared only when this message arrives. A new early return above would leave it
    // set, and later reads would just be marked and never start.
    veska::job_post(job, Msg{std::move(out)});
}

}  // namespace tanvo_shell
