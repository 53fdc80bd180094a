// The thumbnails of a window's visible entries: chosen on the interface thread, made on
// the window's thumbnail job (the shared cache first, then a failure mark, then making one
// and storing it or a mark), and taken back into the window's map.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/picdecode/picdecode.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_files/openwith/openwith.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/listing/entry.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/thumbs/make.hpp"

namespace veska_files {

namespace {

constexpr std::int64_t first_rows = 60;
constexpr int side_limit = 1'048'576;
constexpr std::int64_t member_most = 64 << 20;  // archive members and backed-up files larger get no thumbnail
constexpr std::size_t makers_most = 4;          // thumbnails made at once by one window

struct Thumb_Batch {
    std::vector<Thumb_Want> items;
    std::int64_t win = 0;
};

std::shared_ptr<veska::Image> image_of(const Thumb_Pixels& p) {
    if (p.width < 1 || p.height < 1 || p.width > side_limit || p.height > side_limit) return nullptr;
    auto img = veska::image_from_rgba(p.width, p.height, p.pixels);
    if (!img) return nullptr;
    return std::make_shared<veska::Image>(std::move(*img));
}

void post(veska::Job& job, std::int64_t win, std::string key, const std::optional<Thumb_Pixels>& p) {
    msg::Thumb_Ready r{std::move(key), p ? image_of(*p) : nullptr, 0, 0, win};
    if (r.img && p) {
        r.ow = p->full_width;
        r.oh = p->full_height;
    }
    veska::job_post(job, Msg(std::move(r)));
}

// One plain file's thumbnail: a valid one of the cache, else none while this program's
// failure mark holds, else made and stored, or a failure mark stored.
std::optional<Thumb_Pixels> thumb_of(const std::string& path, const std::atomic<bool>* stop) {
    const std::string root = remembered::thumbnails_root();
    if (!root.empty() && path.starts_with(root + "/")) return std::nullopt;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::int64_t mtime = st.st_mtim.tv_sec;
    const std::string uri = remembered::thumb_uri(path);
    if (!root.empty()) {
        const std::string name = remembered::thumb_name(path);
        for (std::string_view dir : remembered::THUMB_READ_DIRS) {
            const std::string cached = root + "/" + std::string(dir) + "/" + name;
            auto valid = remembered::thumb_matches(cached, uri, mtime);
            if (!valid) continue;
            auto p = picdecode::decode_here(cached, thumb_px);
            if (!p || p->pixels.empty()) continue;
            Thumb_Pixels out{.pixels = std::move(p->pixels), .width = p->width, .height = p->height};
            if (is_image(path)) {
                out.full_width = valid->full_width;
                out.full_height = valid->full_height;
            }
            return out;
        }
        if (remembered::thumb_matches(remembered::fail_mark_path(path), uri, mtime)) return std::nullopt;
    }
    auto made = thumb_make(path, thumb_px, {.stop = stop});
    if (stop && stop->load()) return made;  // stopped: no failure mark for what was not tried
    if (made)
        remembered::thumb_store(remembered::large_thumb_path(path), uri, mtime, made->pixels, made->width,
                                made->height, made->full_width, made->full_height);
    else
        remembered::thumb_store(remembered::fail_mark_path(path), uri, mtime, {}, 0, 0);
    return made;
}

// The members of archives among the items, one reading of each archive for all of its
// members: each copied out to a private scratch file and thumbnailed from there. Members
// never touch the shared cache; those not found or not copied get no picture.
void archive_pass(veska::Job& job, Thumb_Batch& batch, const std::vector<std::size_t>& at) {
    std::map<std::string, std::vector<std::size_t>> groups;  // archive file → items
    for (std::size_t i : at) {
        auto split = arc_split(batch.items[i].path);
        if (!split) {
            post(job, batch.win, std::move(batch.items[i].key), std::nullopt);
            continue;
        }
        groups[split->archive].push_back(i);
    }
    for (auto& [file, items] : groups) {
        if (veska::job_stopped(job)) return;
        std::vector<std::string> members;
        for (std::size_t i : items) members.push_back(arc_split(batch.items[i].path)->inner);
        std::vector<bool> done(items.size(), false);
        arc_members_out(file, members, member_most, false, &job.stop, [&](std::size_t k, const std::string& copy) {
            auto p = thumb_make(copy, thumb_px, {.stop = &job.stop});
            if (veska::job_stopped(job)) return;
            done[k] = true;
            post(job, batch.win, std::move(batch.items[items[k]].key), p);
        });
        if (veska::job_stopped(job)) return;
        for (std::size_t k = 0; k < items.size(); ++k)
            if (!done[k]) post(job, batch.win, std::move(batch.items[items[k]].key), std::nullopt);
    }
}

// The plain files' thumbnails made a few at a time (each is mostly waiting on a sandboxed
// child), and posted in the items' order as they come.
void plain_pass(veska::Job& job, Thumb_Batch& batch, const std::vector<std::size_t>& at) {
    const std::size_t makers = std::min<std::size_t>({makers_most, at.size(),
                                                       std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::optional<Thumb_Pixels>> made(at.size());
    std::vector<char> ready(at.size(), 0);
    std::size_t next = 0, ended = 0;
    std::mutex mu;
    std::condition_variable changed;
    auto maker = [&] {
        for (;;) {
            std::size_t k = 0;
            {
                std::lock_guard lock(mu);
                if (next >= at.size() || veska::job_stopped(job)) break;
                k = next++;
            }
            auto p = thumb_of(batch.items[at[k]].path, &job.stop);
            std::lock_guard lock(mu);
            made[k] = std::move(p);
            ready[k] = 1;
            changed.notify_all();
        }
        std::lock_guard lock(mu);
        ++ended;
        changed.notify_all();
    };
    std::vector<std::jthread> threads;
    for (std::size_t i = 1; i < makers; ++i) threads.emplace_back(maker);
    std::jthread own(maker);  // at least one, even when no thread more could start
    for (std::size_t k = 0; k < at.size(); ++k) {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return ready[k] || ended == threads.size() + 1; });
        if (!ready[k] || veska::job_stopped(job)) return;
        std::optional<Thumb_Pixels> p = std::move(made[k]);
        lock.unlock();
        post(job, batch.win, std::move(batch.items[at[k]].key), p);
    }
}

void thumb_work(veska::Job& job) {
    auto batch = veska::job_take<Thumb_Batch>(job);
    if (!batch) return;
    std::vector<std::size_t> plain, in_archives, in_backups;
    for (std::size_t i = 0; i < batch->items.size(); ++i) {
        Thumb_Want& item = batch->items[i];
        if (veska::job_stopped(job)) return;
        if (!thumbnailable(item.path)) {
            post(job, batch->win, std::move(item.key), std::nullopt);
            continue;
        }
        // members of archives and files of backups after the plain files
        if (item.path.starts_with("archive:/"))
            in_archives.push_back(i);
        else if (item.path.starts_with("backup://"))
            in_backups.push_back(i);
        else
            plain.push_back(i);
    }
    if (!plain.empty()) plain_pass(job, *batch, plain);
    if (veska::job_stopped(job)) return;
    if (!in_archives.empty()) archive_pass(job, *batch, in_archives);
    // A file of a backup is copied out for its picture, one at a time: the copies share
    // the repository's lock.
    for (std::size_t i : in_backups) {
        if (veska::job_stopped(job)) return;
        const std::string copy = bk_take_out(batch->items[i].path, member_most, false);
        std::optional<Thumb_Pixels> p;
        if (!copy.empty()) {
            p = thumb_make(copy, thumb_px, {.stop = &job.stop});
            ::unlink(copy.c_str());
        }
        if (veska::job_stopped(job)) return;
        post(job, batch->win, std::move(batch->items[i].key), p);
    }
}

}  // namespace

static Cmd thumbs_shown(State& s);

Cmd thumbs_for(State& s) {
    Window& w = *s.win;
    if (!w.grid) return {};
    if (w.desktop)
        if (Cmd launchers = launchers_for(s); launchers.core.kind != veska::Cmd_Kind::None)
            return veska::batch(std::move(launchers), thumbs_shown(s));
    return thumbs_shown(s);
}

static Cmd thumbs_shown(State& s) {
    Window& w = *s.win;
    if (!s.thumbs_network && (w.remote || is_network_path(w.path))) return {};
    const auto rows = static_cast<std::int64_t>(w.rows.size());
    const std::int64_t first = std::max<std::int64_t>(0, w.visible[0]);
    const std::int64_t last = std::min(std::max<std::int64_t>(0, w.visible[1]), rows);
    const std::int64_t from = first < last ? first : 0, to = first < last ? last : std::min(first_rows, rows);
    std::vector<Thumb_Want> items;
    for (std::int64_t r = from; r < to; ++r) {
        const std::int64_t at = w.rows[static_cast<std::size_t>(r)];
        if (at < 0 || at >= static_cast<std::int64_t>(w.entries.size())) continue;
        const File_Entry& e = w.entries[static_cast<std::size_t>(at)];
        if (e.is_dir || !thumbnailable(e.name)) continue;
        std::string path = entry_path(s, e);
        std::string key = thumb_key(path, e.mtime);
        if (w.thumbs.contains(key) || w.thumb_failed.contains(key)) continue;
        items.push_back({std::move(path), std::move(key)});
    }
    if (items.empty()) return {};
    return thumb_job(w, std::move(items), Job_Kind::Thumbs);
}

Cmd thumb_job(const Window& w, std::vector<Thumb_Want> items, Job_Kind kind) {
    const std::uint64_t tag = job_tag(w.id, kind);
    return veska::batch(veska::cancel<Msg>(tag),
                        veska::job<Msg>(thumb_work, Thumb_Batch{std::move(items), w.id}, {}, tag));
}

Cmd thumb_ready(State& s, msg::Thumb_Ready& m) {
    Window& w = *s.win;
    if (!m.img) {
        w.thumb_failed.insert(std::move(m.key));
        return {};
    }
    if (w.thumbs.contains(m.key)) return {};
    if (!is_virtual(w.path) && !m.key.starts_with(w.path + (w.path.ends_with('/') ? "" : "/"))) return {};
    if (m.ow >= 1 && !w.pic_sizes.contains(m.key)) w.pic_sizes[m.key] = {m.ow, m.oh};
    w.thumbs[std::move(m.key)] = std::move(m.img);
    return {};
}

void free_thumbs(State& s) {
    s.win->thumbs.clear();
    s.win->thumb_failed.clear();
    s.win->pic_sizes.clear();
}

}  // namespace veska_files
