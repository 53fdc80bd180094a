/*
 * Turns a screenshot URL into a decoded picture for the interface, going over the network only
 * when the cache folder has no file for it. shot_work, run as a job, asks shot_path for the file
 * name, lets fetch run curl when that file is absent, decodes the file and posts the result. A
 * download is written under a partial name and renamed at the end, so the final name stands for a
 * finished download. shots_prune works on the same folder separately and removes what has gone
 * unused.
 */
#include "apps/veska_store/shots/shots.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace fs = std::filesystem;

std::string shots_dir() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A variable that is set but empty counts as unset; otherwise the folder would be
    // "/tanvo-store/shots" at the root.
    if (cache && *cache) return std::string(cache) + "/tanvo-store/shots";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.cache/tanvo-store/shots";
}

std::string shot_path(std::string_view url) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Read as unsigned: a signed byte of 0x80 or above would be sign-extended and flip the upper
    // bits of the hash too.
    for (unsigned char c : url) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return std::format("{}/{:016x}.img", shots_dir(), h);
}

bool shot_url_ok(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

void shots_prune(std::chrono::system_clock::duration keep) {
    std::error_code ec;
    fs::directory_iterator it(shots_dir(), ec);
    if (ec) return;
    const auto cut = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         (std::chrono::system_clock::now() - keep).time_since_epoch())
                         .count();
    auto ns = [](const struct timespec& t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    for (const fs::directory_entry& e : it) {
        struct stat st;
        // lstat looks at a link itself, so links and folders are passed over.
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (ns(st.st_mtim) < cut && ns(st.st_atim) < cut) fs::remove(e.path(), ec);
    }
}

namespace {

// A partial name of the job's own, so two downloads of one URL never share a file.
std::string part_path(const std::string& path) {
    static std::atomic<std::uint64_t> seq{0};
    return std::format("{}.{}-{}.part", path, ::getpid(), seq.fetch_add(1));
}

bool fetch(const std::string& url, const std::string& path) {
    if (!shot_url_ok(url)) return false;
    const std::string part = part_path(path);
    spawn::Options o;
    // -f turns an HTTP error into a failing exit, and curl's own 20 seconds end before the 30
    // given to spawn::run.
    o.argv = {"curl", "-sfL", "--proto", "=https,http", "--proto-redir", "=https,http", "--max-time", "20",
              "--max-filesize", "20000000", "-o", part, "--", url};
    o.out = o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::seconds(30));
    std::error_code ec;
    if (!r || !r->exit.exited || r->exit.code != 0) {
        fs::remove(part, ec);
        return false;
    }
    fs::rename(part, path, ec);
    if (ec) fs::remove(part, ec);
    return !ec;
}

}  // namespace

void shot_work(veska::Job& job) {
    std::unique_ptr<std::string> url = veska::job_take<std::string>(job.data);
    if (!url) return;
    std::error_code ec;
    fs::create_directories(shots_dir(), ec);
    const std::string path = shot_path(*url);
    std::shared_ptr<veska::Image> img;
    // A cached file that does not decode is not downloaded again while it stays in the folder.
    if (fs::exists(fs::symlink_status(path, ec)) || fetch(*url, path)) {
        if (auto pic = picdecode::decode(path, shot_side_max, &job.stop); pic && pic->width >= 1 && pic->height >= 1) {
            img = std::make_shared<veska::Image>();
            img->width = pic->width;
            img->height = pic->height;
            img->pixels = std::move(pic->pixels);
            img->version = 1;
        }
    }
    veska::job_post(job, Msg{msg::Shot_Ready{.url = std::move(*url), .img = std::move(img)}});
}

}  // namespace veska_store
