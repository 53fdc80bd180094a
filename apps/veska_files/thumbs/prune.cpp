// The thumbnails kept bounded in the background: at start this program's own folder by age
// and size, and at start and every six hours the shared cache by the age privacy.conf
// allows.
#include <sys/stat.h>

#include <filesystem>

#include "apps/remembered/remembered.hpp"
#include "apps/veska_files/core/state.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {

constexpr std::int64_t own_age_max_s = 30 * 86'400;
constexpr std::int64_t own_bytes_max = std::int64_t{128} << 20;

void shared_prune_work(veska::Job&) {
    remembered::thumbs_prune(remembered::read_choices(remembered::privacy_path()).keep_days);
}

void prune_work(veska::Job& job) {
    if (std::string own = own_thumbs_dir(); !own.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(own, ec);
        if (!ec) remembered::thumbs_prune_own(own, own_age_max_s, own_bytes_max);
    }
    shared_prune_work(job);
}

}  // namespace

std::string own_thumbs_dir() {
    const std::string cache = xdg::cache_home();
    return cache.empty() ? std::string() : cache + "/tanvo-files/thumbs";
}

Cmd thumbs_prune_start() {
    return veska::job<Msg>(prune_work, veska::Job_Data{}, {});
}

Cmd thumbs_prune_tick() {
    return veska::job<Msg>(shared_prune_work, veska::Job_Data{}, {});
}

}  // namespace veska_files
