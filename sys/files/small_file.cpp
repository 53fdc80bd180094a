/*
 * Reads a regular file into memory under a size cap. The public readers are thin wrappers around
 * read_into, which fills a string or a byte vector alike; they differ in whether a file over the
 * cap is an error or is cut to its head, and in what they report besides the bytes. Errors carry
 * the step that failed and an errno.
 */
#include "sys/files/small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>

namespace files {

namespace {

// Reads the regular file at `path` into `out`, growing it as the bytes come. A file over
// the cap fails, or with `cut` its first `cap` bytes are kept and `*cut` is set.
template <class Buffer>
std::expected<void, Read_Error> read_into(const std::string& path, std::uint64_t cap, Buffer& out, bool* cut = nullptr,
                                          struct stat* seen = nullptr, Links links = Links::Follow) {
    const int nofollow = links == Links::Refuse ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check below then
    // refuses it. With O_NOFOLLOW a link as the last part of the path fails here.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | nofollow);
    if (fd < 0) return std::unexpected(Read_Error{Read_Step::Open, errno});
    std::expected<void, Read_Error> result;
    struct stat st{};
    const bool stat_ok = ::fstat(fd, &st) == 0;
    if (stat_ok && seen) *seen = st;
    if (!stat_ok) {
        result = std::unexpected(Read_Error{Read_Step::Stat, errno});
    } else if (!S_ISREG(st.st_mode)) {
        result = std::unexpected(Read_Error{Read_Step::Stat, ENOTSUP});
    } else if (!cut && std::uint64_t(std::max<off_t>(st.st_size, 0)) > cap) {
        // Refuses a file already known to be too large before any memory is taken. The size can
        // still grow or be reported too small, so the loop below enforces the cap again.
        result = std::unexpected(Read_Error{Read_Step::Stat, EFBIG});
    } else {
        try {
            // At most one byte over the cap is ever held: that byte shows the file is larger.
            const std::uint64_t limit = cap >= std::uint64_t(out.max_size()) - 1 ? out.max_size() : cap + 1;
            // The reported size is a hint: one byte more so that the end needs no growth.
            std::uint64_t want = std::uint64_t(std::max<off_t>(st.st_size, 0)) + 1;
            // A file of 10000 bytes gets 10001, one of 100 bytes gets 4096, and with a cap of 10
            // the buffer is 11.
            out.resize(std::size_t(std::min(std::max<std::uint64_t>(want, 4096), limit)));
            std::size_t filled = 0;
            for (;;) {
                // `filled` counts the bytes read and out.size() the room for them. A full buffer
                // has to grow before the next read, because a read of zero bytes would look like
                // the end of the file.
                if (filled == out.size()) {
                    if (cut && filled >= limit) break;
                    if (filled >= limit) {
                        // At the limit with no more than `cap` bytes, it was the buffer's max_size
                        // that stopped the growth, hence ENOMEM.
                        result = std::unexpected(Read_Error{Read_Step::Read, filled > cap ? EFBIG : ENOMEM});
                        break;
                    }
                    out.resize(std::size_t(std::min(std::uint64_t(out.size()) * 2, limit)));
                }
                ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
                // The descriptor is still non-blocking, so EAGAIN is retried just like an
                // interrupted call.
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n < 0) {
                    result = std::unexpected(Read_Error{Read_Step::Read, errno});
                    break;
                }
                if (n == 0) break;
                filled += std::size_t(n);
            }
            // With a cap of 10, a file of 12 bytes stops at 11: `*cut` is set and 10 are kept. A
            // file of exactly 10 ends at 10 and is not marked as cut.
            if (cut && result) {
                *cut = filled > cap;
                filled = std::min<std::uint64_t>(filled, cap);
            }
            if (result && filled > cap) result = std::unexpected(Read_Error{Read_Step::Read, EFBIG});
            // Drops the unused room; after an error no partial content is left.
            out.resize(result ? filled : 0);
        } catch (const std::exception&) {  // bad_alloc, length_error
            // A fresh buffer also releases the memory held so far. Catching here lets the close
            // below run.
            out = Buffer();
            result = std::unexpected(Read_Error{Read_Step::Read, ENOMEM});
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

std::string_view step_name(Read_Step step) {
    switch (step) {
        case Read_Step::Open:
            return "open";
        case Read_Step::Stat:
            return "stat";
        case Read_Step::Read:
            return "read";
    }
    return "read";
}

std::expected<std::vector<std::uint8_t>, Read_Error> read_file_bytes(const std::string& path, std::uint64_t cap,
                                                                     Links links) {
    std::vector<std::uint8_t> out;
    if (auto r = read_into(path, cap, out, nullptr, nullptr, links); !r) return std::unexpected(r.error());
    return out;
}

std::expected<std::vector<std::uint8_t>, Read_Error> read_file_bytes(const std::string& path, std::uint64_t cap,
                                                                     struct stat& seen) {
    std::vector<std::uint8_t> out;
    // Cleared first, so a failure before fstat leaves zeros and not the result of an earlier call.
    seen = {};
    if (auto r = read_into(path, cap, out, nullptr, &seen); !r) return std::unexpected(r.error());
    return out;
}

std::expected<std::string, Read_Error> read_file_string(const std::string& path, std::uint64_t cap, struct stat& seen) {
    std::string out;
    seen = {};
    if (auto r = read_into(path, cap, out, nullptr, &seen); !r) return std::unexpected(r.error());
    return out;
}

std::expected<std::string, Read_Error> read_file_head(const std::string& path, std::size_t cap, bool* cut) {
    std::string out;
    bool was_cut = false;
    // Always passes a flag, even if the caller wants none, because its presence makes read_into
    // cut instead of fail.
    if (auto r = read_into(path, cap, out, &was_cut); !r) return std::unexpected(r.error());
    if (cut) *cut = was_cut;
    return out;
}

std::string read_small_file(const std::string& path, std::size_t cap, bool* ok) {
    std::string out;
    auto r = read_into(path, cap, out);
    // A failure returns an empty string, just like an empty file; only `ok` tells them apart.
    if (ok) *ok = r.has_value();
    return out;
}

}  // namespace files
