// Copying a whole repository folder, file by file.
#include "apps/backupcore/internal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace backupcore {

namespace {

Error explained(std::string* why, Error e, const char* what, const std::string& path, int err) {
    if (why) *why = std::string(what) + " " + path + (err ? std::string(": ") + std::strerror(err) : std::string());
    return e;
}

}  // namespace

Error copy_tree(const std::string& from, const std::string& to, const std::string& rel, std::span<std::uint8_t> buf,
                Progress& progress, std::string* why) {
    auto cant_write = [&](const std::string& path) {
        return explained(why, Error::Write_Failed, "can't write", path, errno);
    };
    auto cant_read = [&](const std::string& path) {
        return explained(why, Error::Read_Failed, "can't read", path, errno);
    };
    if (!make_dirs(to)) return cant_write(to);
    for (const std::string& name : list_names(from)) {
        if (progress.stop.load(std::memory_order_relaxed)) return Error::Cancelled;
        std::string inner = rel.empty() ? name : rel + "/" + name;
        std::string src = join(from, name), dst = join(to, name);
        if (inner == "locks") {
            if (!make_dirs(dst)) return cant_write(dst);
            continue;
        }
        if (is_tmp_name(name)) continue;
        struct stat st{};
        if (::lstat(src.c_str(), &st) != 0) return cant_read(src);
        if (S_ISDIR(st.st_mode)) {
            if (Error e = copy_tree(src, dst, inner, buf, progress, why); e != Error::None) return e;
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return cant_read(src);
        if (!fault_step()) return cant_write(dst);
        Fd out(::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out) return cant_write(dst);
        for (;;) {
            ssize_t n = ::read(in.fd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return cant_read(src);
            if (n == 0) break;
            if (!write_all(out.fd, buf.first(std::size_t(n)))) return cant_write(dst);
            progress.bytes.fetch_add(n, std::memory_order_relaxed);
        }
        if (fsync(out.fd) != 0) return cant_write(dst);
        progress.files.fetch_add(1, std::memory_order_relaxed);
    }
    sync_dir(to);
    return Error::None;
}

}  // namespace backupcore
