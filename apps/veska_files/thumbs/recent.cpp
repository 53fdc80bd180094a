// Opened files recorded in the desktop's shared recently-used list, on a job's thread.
#include <sys/stat.h>

#include "apps/launchsearch/recent.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/thumbs/make.hpp"

namespace veska_files {

namespace {

void recent_work(veska::Job& job) {
    auto path = veska::job_take<std::string>(job);
    if (!path) return;
    struct stat st{};
    const std::string mime = ::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? "inode/directory" : mime_of(*path);
    (void)launchsearch::recent_record(*path, mime);
}

}  // namespace

Cmd recent_job(std::string path) {
    return veska::job<Msg>(recent_work, std::move(path), {});
}

}  // namespace veska_files
