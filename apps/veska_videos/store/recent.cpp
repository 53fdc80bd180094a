// Continue Watching: the places of videos left part-way, read on the history job's thread
// newest first, with the pictures that are missing made by the helper's still mode; and
// removing one place or all of them.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <format>

#include "apps/veska_videos/core/state.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_videos {

namespace {

// Frames arrive as four bytes a pixel: at the still width of 320, a picture 180 high takes 320 *
// 180 * 4 = 230,400 bytes, far below this limit.
constexpr std::size_t still_out_max = 8u << 20;
constexpr std::size_t png_max = 4u << 20;
constexpr int still_width = 320;

// What the job needs, gathered when it is created, so that recent_load never reads State. The
// deadline applies to each helper run, not to the whole job.
struct History_Job {
    std::string places;
    std::int64_t deadline_ms = 0;
    bool stills = true;
};

// Stays empty without a state folder, so that callers can stop there instead of working in
// "/places" at the root.
std::string places_dir() {
    const std::string dir = state_dir();
    return dir.empty() ? std::string() : dir + "/places";
}

bool is_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::shared_ptr<veska::Image> picture_of(std::span<const std::uint8_t> rgba, std::int64_t w, std::int64_t h) {
    // The sides are checked before they are multiplied, so zero, negative or oversized values
    // never reach the size calculation. Bytes beyond the frame are ignored.
    if (w < 1 || h < 1 || w > veska::image_side_max || h > veska::image_side_max) return nullptr;
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
    if (rgba.size() < bytes) return nullptr;
    auto img = std::make_shared<veska::Image>();
    img->width = int(w);
    img->height = int(h);
    img->pixels.assign(rgba.begin(), rgba.begin() + std::ptrdiff_t(bytes));
    img->version = 1;
    return img;
}

}  // namespace

// Works in two passes: the .conf files give the whole list, which is sorted and cut, and only the
// survivors have their pictures read and decoded. Touches no State, so it can run on the job's
// thread.
std::vector<Recent> recent_read(const std::string& places) {
    std::vector<Recent> out;
    DIR* d = places.empty() ? nullptr : ::opendir(places.c_str());
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() < 5 || !name.ends_with(".conf")) continue;
        const auto kv = key_values(places + "/" + std::string(name));
        const auto path = kv.find("path");
        const double at = number_or(kv, "at", 0);
        // A place at 0 is one that place_now rounded down near either end, so it has nothing to
        // continue. A video that is gone only hides its entry; the place stays on disk.
        if (path == kv.end() || path->second.empty() || !(at > 0) || !is_file(path->second)) continue;
        const auto title = kv.find("title");
        out.push_back({.fp = std::string(name.substr(0, name.size() - 5)),
                       .path = path->second,
                       .title = pretty_title(title == kv.end() ? std::string_view() : title->second, path->second),
                       .at = at,
                       .duration = number_or(kv, "duration", 0),
                       .when = std::int64_t(number_or(kv, "when", 0))});
    }
    ::closedir(d);
    // Sorting has to come before the cut, since readdir gives no useful order and the cut would
    // otherwise drop recent videos.
    std::ranges::sort(out, std::ranges::greater{}, &Recent::when);
    if (out.size() > recent_max) out.resize(recent_max);
    for (Recent& r : out) {
        bool ok = false;
        const std::string png = files::read_small_file(places + "/" + r.fp + ".png", png_max, &ok);
        // An absent or undecodable picture is no error: img stays null, and recent_load takes that
        // as the sign to make a new one.
        if (!ok) continue;
        if (auto img =
                veska::image_load(std::span(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()), 1'048'576))
            r.img = std::make_shared<veska::Image>(std::move(*img));
    }
    return out;
}

// Blocks until the helper ends or the deadline passes. The helper prints one text line, then raw
// RGBA bytes. A result may carry a length without pixels, but never neither.
std::optional<msg::Recent_Picture> still_picture(const Recent& r, std::int64_t deadline_ms) {
    spawn::Options o{
        .argv = sandbox_cmd(
            r.path, "", {std::format("--still={:.3f}", r.at), std::format("--width={}", still_width), r.path}, false),
        .input = spawn::Input::Null,
        .out = spawn::Output::Capture,
        .err = spawn::Output::Null,
        .capture_max = still_out_max,
        .new_group = true,
        .death_signal = SIGKILL};
    const auto ran = spawn::run(o, std::chrono::milliseconds(deadline_ms));
    // A run that was cut off may have left part of its output, so none of it is used.
    if (!ran || ran->exit.timed_out || ran->exit.cancelled) return std::nullopt;
    const std::string_view out = ran->out;
    const std::size_t nl = out.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    // The header: width, height and length, separated by white space.
    const std::string header(out.substr(0, nl));
    long long w = 0, h = 0;
    double length = 0;
    if (std::sscanf(header.c_str(), "%lld %lld %lf", &w, &h, &length) < 3) return std::nullopt;
    // sscanf also accepts "inf" and "nan" as a number; both become 0, which means the length is
    // unknown.
    msg::Recent_Picture p{.fp = r.fp, .duration = std::isfinite(length) ? length : 0};
    const std::string_view body = out.substr(nl + 1);
    // The side limits have to be tested before the product. With both sides at 2^62, w * h * 4
    // wraps to 0 and any body would seem long enough. A body that is too short only loses the
    // picture; the length is kept.
    if (w >= 1 && h >= 1 && w <= veska::image_side_max && h <= veska::image_side_max &&
        body.size() >= std::size_t(w) * std::size_t(h) * 4) {
        const auto* px = reinterpret_cast<const std::uint8_t*>(body.data());
        p.pixels.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
        p.size = {std::int64_t(w), std::int64_t(h)};
    }
    if (p.pixels.empty() && !(p.duration > 0)) return std::nullopt;
    return p;
}

// Posts the list first, so that it doesn't wait for the helper, then each picture as it is made.
// recent_picture matches those to their entries by fingerprint.
void recent_load(veska::Job& job) {
    const auto data = veska::job_take<History_Job>(job);
    if (!data) return;
    std::vector<Recent> list = recent_read(data->places);
    std::vector<Recent> todo;
    // An entry with a picture but no length is also run again. The copies have to be taken here,
    // before the list is moved into the message.
    for (const Recent& r : list)
        if (!r.img || !(r.duration > 0)) todo.push_back({.fp = r.fp, .path = r.path, .at = r.at});
    veska::job_post(job, Msg{msg::Recent_Loaded{std::move(list)}});
    if (!data->stills) return;
    for (const Recent& r : todo) {
        // The stop is only noticed between runs; a run already started goes on until it ends or
        // meets its deadline.
        if (veska::job_stopped(job)) return;
        if (auto p = still_picture(r, data->deadline_ms)) veska::job_post(job, Msg{std::move(*p)});
    }
}

Cmd recent_job(std::int64_t deadline_ms, bool stills) {
    return veska::job<Msg>(recent_load, History_Job{places_dir(), deadline_ms, stills}, {});
}

// Stores the picture and length on disk first, then fills in the matching entry in State. The disk
// part doesn't depend on that entry, so a result that comes after the list has changed is still
// kept for the next load.
void recent_picture(State& s, msg::Recent_Picture& p) {
    const std::string places = places_dir();
    // The fingerprint becomes part of a file name, so one holding "/" is refused: it would lead to
    // another folder.
    if (!places.empty() && !p.fp.empty() && p.fp.find('/') == std::string::npos) {
        if (auto img = picture_of(p.pixels, p.size[0], p.size[1])) {
            if (const auto png = veska::image_encode_png(*img))
                write_whole(places + "/" + p.fp + ".png",
                            std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        }
        if (p.duration > 0) {
            const std::string conf = places + "/" + p.fp + ".conf";
            bool ok = false;
            const std::string text = files::read_small_file(conf, 1u << 20, &ok);
            // Both tests are needed: the first finds the key on the first line, the second on a
            // later one. Text without a final line feed gets one before the new key, as
            // "at=12.500" would otherwise run into "duration=" on the same line.
            if (ok && !text.starts_with("duration=") && text.find("\nduration=") == std::string::npos)
                write_whole(conf, std::format("{}{}duration={:.3f}\n", text,
                                              text.empty() || text.ends_with('\n') ? "" : "\n", p.duration));
        }
    }
    for (Recent& r : s.recent) {
        if (r.fp != p.fp) continue;
        // Values already present win; the helper's result only fills gaps.
        if (!(r.duration > 0)) r.duration = p.duration;
        if (!r.img) r.img = picture_of(p.pixels, p.size[0], p.size[1]);
        break;
    }
}

// The pictures are handed to s.leaving before the entries are cleared, so dropping the list
// doesn't release them here.
void recent_drop(State& s) {
    for (Recent& r : s.recent)
        if (r.img) s.leaving.push_back(std::move(r.img));
    s.recent.clear();
}

void recent_forget(std::string_view fp) {
    const std::string places = places_dir();
    if (places.empty() || fp.empty() || fp.find('/') != std::string_view::npos) return;
    // A file that doesn't exist makes unlink fail harmlessly, so a place without a picture needs
    // no special case.
    for (const char* ext : {".conf", ".png"}) ::unlink(std::format("{}/{}{}", places, fp, ext).c_str());
}

void history_clear() {
    const std::string places = places_dir();
    DIR* d = places.empty() ? nullptr : ::opendir(places.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string path = places + "/" + e->d_name;
        struct stat st{};
        // lstat looks at the link itself, so a link is removed and its target is left alone. The
        // folder test also skips "." and "..", and keeps subfolders. Names aren't filtered, so
        // leftover temporary files go as well.
        if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(d);
}

}  // namespace veska_videos
