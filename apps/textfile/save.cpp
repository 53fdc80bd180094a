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

namespace textfile {

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Rewrites the file that is there, when it is still the one `seen` (a link or another file
// put at the path since is not written through). Without O_CREAT: in a shared folder with the
// sticky bit (/tmp) the kernel refuses even root an O_CREAT open of another's file.
Save_Problem write_in_place(const std::string& path, const std::string& data, const struct stat& seen) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return save_problem_of(errno);
    struct stat now{};
    if (::fstat(fd, &now) != 0 || now.st_dev != seen.st_dev || now.st_ino != seen.st_ino) {
        ::close(fd);
        return Save_Problem::Failed;
    }
    Save_Problem p = Save_Problem::None;
    // Room for the whole new length first: a disk that is full refuses here, before a
    // byte of the old text is overwritten.
    if (!data.empty()) {
        int rc = ::fallocate(fd, 0, 0, off_t(data.size()));
        if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) p = save_problem_of(errno);
    }
    if (p == Save_Problem::None) {
        if (::lseek(fd, 0, SEEK_SET) < 0) p = save_problem_of(errno);
    }
    if (p == Save_Problem::None) {
        if (auto w = files::write_all(fd, bytes_of(data)); !w) p = save_problem_of(w.error().code);
    }
    if (p == Save_Problem::None && ::ftruncate(fd, off_t(data.size())) != 0) p = save_problem_of(errno);
    if (p == Save_Problem::None && ::fsync(fd) != 0) p = save_problem_of(errno);
    ::close(fd);
    return p;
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
    Save_Problem p = Save_Problem::None;
    if (existed) {
        if (!S_ISREG(st.st_mode)) return {Save_Problem::Failed, {}};
        if (::access(target.c_str(), W_OK) != 0)
            return {errno == EROFS ? Save_Problem::Read_Only : Save_Problem::Denied, {}};
    }
    if (existed && st.st_nlink >= 2) {
        p = write_in_place(target, data, st);
    } else {
        files::Write_Options opts;
        opts.follow_link = false;  // the link was resolved above
        auto f = files::atomic_open(target, opts);
        if (!f) {
            p = save_problem_of(f.error().code);
        } else if (existed && !owner_kept(f->fd, st)) {
            // A new file would be the saver's (an ordinary user cannot give it to another
            // owner, nor to a group they are not in): the file itself is rewritten.
            files::atomic_abandon(*f);
            p = write_in_place(target, data, st);
        } else {
            if (auto w = files::write_all(f->fd, bytes_of(data)); !w) {
                p = save_problem_of(w.error().code);
                files::atomic_abandon(*f);
            } else if (auto c = files::atomic_commit(*f); !c && c.error().step != files::Write_Step::Sync_Folder) {
                p = save_problem_of(c.error().code);
            }
        }
        if (existed && p == Save_Problem::Denied) p = write_in_place(target, data, st);
    }
    if (p != Save_Problem::None) return {p, {}};
    Saved out{.print = print(data)};
    struct stat after{};
    if (::stat(target.c_str(), &after) == 0) out.stamp = stamp_of_stat(&after);
    return out;
}

}  // namespace textfile
