// Saving: the text encoded whole in memory, then written through a temporary sibling of
// its own renamed over the file, or rewritten in place where that cannot be done.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "apps/textfile/textfile.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace textfile {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every byte of `bytes` at `offset`; 0, or the error number.
int write_at(int fd, std::string_view bytes, off_t offset) {
    if (::lseek(fd, offset, SEEK_SET) < 0) return errno;
    auto w = files::write_all(fd, bytes_of(bytes));
    return w ? 0 : w.error().code;
}

// The `size` bytes at the start of the file; false when it can't give them.
bool read_head(int fd, std::size_t size, std::string& out) {
    out.resize(size);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct In_Place {
    Save_Problem problem = Save_Problem::None;
    bool cut = false;  // failed, and the file could not be put back as it was
};

// Rewrites the file that is there, when it is still the one `seen` (a link or another file
// put at the path since is not written through). Without O_CREAT: in a shared folder with the
// sticky bit (/tmp) the kernel refuses even root an O_CREAT open of another's file.
//
// Room for the whole new length is taken before a byte of the old text is overwritten, so a
// full disk refuses first: with fallocate, or where the file system has none (FUSE ones,
// network ones), by writing the part past the old end first. The old bytes the new ones go
// over are kept, and put back when the rewrite fails on the way, so the file (and every other
// name it has) is left byte for byte as it was.
In_Place write_in_place(const std::string& path, const std::string& data, const struct stat& seen) {
    constexpr int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    bool readable = true;
    int fd = ::open(path.c_str(), O_RDWR | flags);
    if (fd < 0 && errno == EACCES) {
        // Writable but not readable: rewritten without the old bytes to put back.
        readable = false;
        fd = ::open(path.c_str(), O_WRONLY | flags);
    }
    if (fd < 0) return {save_problem_of(errno)};
    struct stat now{};
    if (::fstat(fd, &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
        ::close(fd);
        return {Save_Problem::Failed};
    }
    const off_t old_size = now.st_size, new_size = off_t(data.size());
    const std::size_t head = std::size_t(std::min(old_size, new_size));
    std::string old;
    if (readable && !read_head(fd, head, old)) {
        ::close(fd);
        return {Save_Problem::Failed};
    }
    const auto refused = [&](int error) {
        struct stat st{};
        if (::fstat(fd, &st) != 0 || st.st_size != old_size) (void)::ftruncate(fd, old_size);
        ::close(fd);
        return In_Place{save_problem_of(error)};
    };
    bool tail_written = false;
    if (new_size > 0 && ::fallocate(fd, 0, 0, new_size) != 0) {
        if (errno != EOPNOTSUPP && errno != ENOSYS) return refused(errno);
        if (new_size > old_size) {
            if (int e = write_at(fd, std::string_view(data).substr(head), old_size)) return refused(e);
            tail_written = true;
        }
    }
    const std::string_view over = std::string_view(data).substr(0, tail_written ? head : data.size());
    int e = write_at(fd, over, 0);
    if (!e && new_size < old_size && ::ftruncate(fd, new_size) != 0) e = errno;
    if (!e && ::fsync(fd) != 0) e = errno;
    bool cut = false;
    if (e) cut = !readable || write_at(fd, old, 0) != 0 || ::ftruncate(fd, old_size) != 0 || ::fsync(fd) != 0;
    ::close(fd);
    return {e ? save_problem_of(e) : Save_Problem::None, cut};
}

// Gives the new file `fd` the owner and group of the old one (`old`), and its set-id bits
// again (a change of owner clears them); false when that is not allowed.
bool owner_kept(int fd, const struct stat& old) {
    struct stat now{};
    if (::fstat(fd, &now) != 0) return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
    return !(old.st_mode & (S_ISUID | S_ISGID)) || ::fchmod(fd, old.st_mode & 07777) == 0;
}

std::size_t count_lf(std::string_view text) {
    if (text.empty()) return 0;
    std::size_t n = 0;
    const char* p = text.data();
    const char* e = p + text.size();
    for (const char* at = p; (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(e - at)))); ++at) ++n;
    return n;
}

// The next character of UTF-8 text; a malformed byte reads as U+FFFD.
std::uint32_t next_cp(std::string_view text, std::size_t& i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return b;
    }
    ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
    i += d.size;
    return d.size == 1 ? 0xFFFDu : std::uint32_t(d.cp);
}

}  // namespace

std::string_view name(Save_Problem p) {
    static constexpr std::string_view names[] = {"None", "Denied", "Read_Only", "No_Space", "Unencodable", "Failed"};
    return std::size_t(p) < std::size(names) ? names[std::size_t(p)] : "?";
}

Save_Problem save_problem_of(int e) {
    switch (e) {
        case EPERM:
        case EACCES:
            return Save_Problem::Denied;
        case EROFS:
            return Save_Problem::Read_Only;
        case ENOSPC:
        case EDQUOT:
            return Save_Problem::No_Space;
        default:
            return Save_Problem::Failed;
    }
}

bool encode(std::string_view text, Format format, std::string& out) {
    const bool crlf = format.ending == Line_Ending::CRLF;
    const char cr_for_lf = format.ending == Line_Ending::CR ? '\r' : '\n';
    const std::size_t extra = crlf ? count_lf(text) : 0;  // one CR more per line break
    out.clear();
    switch (format.encoding) {
        case Encoding::UTF8: {
            out.resize((format.bom ? 3 : 0) + text.size() + extra);
            char* w = out.data();
            if (format.bom) w = std::copy_n("\xEF\xBB\xBF", 3, w);
            if (text.empty()) return true;
            if (format.ending == Line_Ending::LF) {
                std::memcpy(w, text.data(), text.size());
                return true;
            }
            const char* r = text.data();
            const char* e = r + text.size();
            while (r < e) {
                const char* at = static_cast<const char*>(std::memchr(r, '\n', std::size_t(e - r)));
                const char* stop = at ? at : e;
                std::memcpy(w, r, std::size_t(stop - r));
                w += stop - r;
                if (!at) break;
                if (crlf) *w++ = '\r';
                *w++ = crlf ? '\n' : cr_for_lf;
                r = at + 1;
            }
            return true;
        }
        case Encoding::UTF16LE:
        case Encoding::UTF16BE: {
            // Every byte of UTF-8 gives at most one code unit; a break may give two. Written
            // straight into the string, which is not cleared first.
            const bool big = format.encoding == Encoding::UTF16BE;
            out.resize_and_overwrite(2 * (text.size() + extra + 1), [&](char* buf, std::size_t) {
                char* w = buf;
                auto unit = [&](std::uint32_t u) {
                    w[big ? 1 : 0] = char(u & 0xFF);
                    w[big ? 0 : 1] = char(u >> 8);
                    w += 2;
                };
                if (format.bom) unit(0xFEFF);
                for (std::size_t i = 0; i < text.size();) {
                    std::uint32_t cp = next_cp(text, i);
                    if (cp == '\n' && format.ending != Line_Ending::LF) {
                        if (crlf) unit('\r');
                        unit(crlf ? '\n' : '\r');
                    } else if (cp > 0xFFFF) {
                        cp -= 0x10000;
                        unit(0xD800 + (cp >> 10));
                        unit(0xDC00 + (cp & 0x3FF));
                    } else {
                        unit(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
                    }
                }
                return std::size_t(w - buf);
            });
            return true;
        }
        case Encoding::Windows1252: {
            // A file read with the UTF-8 mark in front of Western text keeps it: without it
            // text that starts with "ÿþ" would read back as UTF-16.
            out.resize((format.bom ? 3 : 0) + text.size() + extra);
            char* w = out.data();
            if (format.bom) w = std::copy_n("\xEF\xBB\xBF", 3, w);
            for (std::size_t i = 0; i < text.size();) {
                const std::uint32_t cp = next_cp(text, i);
                if (cp == '\n' && format.ending != Line_Ending::LF) {
                    if (crlf) *w++ = '\r';
                    *w++ = crlf ? '\n' : '\r';
                    continue;
                }
                if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
                    *w++ = char(cp);
                    continue;
                }
                std::size_t k = 0;
                while (k < CP1252_HIGH.size() && CP1252_HIGH[k] != cp) ++k;
                if (k == CP1252_HIGH.size()) return false;  // U+FFFD and a malformed byte too
                *w++ = char(0x80 + k);
            }
            out.resize(std::size_t(w - out.data()));
            return true;
        }
    }
    return false;
}

Saved save(const std::string& path, std::string_view text, Format format) {
    std::string data;
    if (!encode(text, format, data)) return {Save_Problem::Unencodable, {}};
    std::string target = path;
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* r = ::realpath(path.c_str(), nullptr)) {
            target = r;
            std::free(r);
        }
    }
    const bool existed = ::stat(target.c_str(), &st) == 0;
    if (existed) {
        if (!S_ISREG(st.st_mode)) return {Save_Problem::Failed, {}};
        if (::access(target.c_str(), W_OK) != 0)
            return {errno == EROFS ? Save_Problem::Read_Only : Save_Problem::Denied, {}};
    }
    In_Place r;
    if (existed && st.st_nlink >= 2) {
        r = write_in_place(target, data, st);
    } else {
        files::Write_Options opts;
        opts.follow_link = false;  // the link was resolved above
        auto f = files::atomic_open(target, opts);
        if (f && existed && !owner_kept(f->fd, st)) {
            // A new file would be the saver's (an ordinary user cannot give it to another
            // owner, nor to a group they are not in): the file itself is rewritten.
            files::atomic_abandon(*f);
            r.problem = Save_Problem::Denied;
        } else if (!f) {
            r.problem = save_problem_of(f.error().code);
        } else if (auto w = files::write_all(f->fd, bytes_of(data)); !w) {
            r.problem = save_problem_of(w.error().code);
            files::atomic_abandon(*f);
        } else if (auto c = files::atomic_commit(*f); !c && c.error().step != files::Write_Step::Sync_Folder) {
            r.problem = save_problem_of(c.error().code);
        }
        // Where a new file may not be made, or not be given the old one's owner: the file
        // itself is rewritten.
        if (existed && r.problem == Save_Problem::Denied) r = write_in_place(target, data, st);
    }
    Saved out{.problem = r.problem};
    struct stat after{};
    if (r.problem == Save_Problem::None) {
        out.print = print(data);
        if (::stat(target.c_str(), &after) == 0) out.stamp = stamp_of_stat(&after);
    } else if (r.cut) {
        // A rewrite in place that failed and could not put the old bytes back left bytes of
        // the saver's own: what they are, so that they are not taken for another program's.
        if (auto left = files::read_file_string(target, max_file_size, after)) {
            out.print = print(*left);
            out.stamp = stamp_of_stat(&after);
        }
    }
    return out;
}

}  // namespace textfile
