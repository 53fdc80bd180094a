/*
 * Keeps updates apart with a lock on a file, held for as long as the caller keeps take_lock's
 * descriptor open, and tells the user the result.
 */
#include "apps/tanvo-update/core/run.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace tanvo_update {

namespace {

// In the runtime folder, else the cache folder.
std::string lock_path() {
    std::string run = xdg::runtime_dir();
    if (!run.empty()) return run + "/tanvo-update.lock";
    std::string cache = xdg::cache_home();
    if (cache.empty()) return {};
    ::mkdir((cache + "/tanvo").c_str(), 0700);
    return cache + "/tanvo/update.lock";
}

}  // namespace

int take_lock() {
    std::string path = lock_path();
    if (path.empty()) return -2;
    // Close-on-exec matters: a program started by the update that inherited the descriptor could
    // keep the lock after the update has ended.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -2;
    // Doesn't wait: a lock held elsewhere fails at once and gives -1.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void notify(const std::string& text) {
    spawn::Options o;
    o.argv = {"notify-send", "--app-name=Updates", "--", "Updates", text};
    o.out = o.err = spawn::Output::Null;
    if (!spawn::find_in_path("notify-send").empty()) (void)spawn::run(o, std::chrono::seconds(10));
}

std::string outcome_words(const apthelper::Outcome& o) {
    if (o.ok) return "All updates are installed.";
    // Tested before the message, so a cancelled update never shows the helper's text.
    if (o.cancelled) return "Nothing was installed: the password wasn't given.";
    return o.msg.empty() ? "The updates weren't installed." : "The updates weren't installed. " + o.msg;
}

}  // namespace tanvo_update
