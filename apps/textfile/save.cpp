// Saving: the text encoded whole in memory, then written through a temporary sibling of
// its own renamed over the file, or rewritten in place where that cannot be done.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "apps/textfile/textfile.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/atomic.hpp"

namespace textfile {

namespace {

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Save_Problem write_in_place(const std::string& path, const std::string& data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return save_problem_of(errno);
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

void put_unit(std::string& out, std::uint32_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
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
    std::string ended;
    if (format.ending != Line_Ending::LF) {
        ended.reserve(text.size() + text.size() / 16 + 4);
        for (char c : text) {
            if (c != '\n') {
                ended.push_back(c);
            } else if (format.ending == Line_Ending::CRLF) {
                ended += "\r\n";
            } else {
                ended.push_back('\r');
            }
        }
        text = ended;
    }
    out.clear();
    switch (format.encoding) {
        case Encoding::UTF8:
            out.reserve(text.size() + 4);
            if (format.bom) out = "\xEF\xBB\xBF";
            out += text;
            return true;
        case Encoding::UTF16LE:
        case Encoding::UTF16BE: {
            out.reserve(text.size() * 2 + 4);
            if (format.bom) put_unit(out, 0xFEFF);
            for (std::size_t i = 0; i < text.size();) {
                std::uint32_t cp;
                if (static_cast<unsigned char>(text[i]) < 0x80) {
                    cp = static_cast<unsigned char>(text[i]);
                    ++i;
                } else {
                    ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
                    cp = std::uint32_t(d.cp);
                    i += d.size;
                }
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                if (cp > 0xFFFF) {
                    cp -= 0x10000;
                    put_unit(out, 0xD800 + (cp >> 10));
                    put_unit(out, 0xDC00 + (cp & 0x3FF));
                } else {
                    put_unit(out, cp);
                }
            }
            if (format.encoding == Encoding::UTF16BE)
                for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
            return true;
        }
        case Encoding::Windows1252:
            out.reserve(text.size() + 4);
            for (std::size_t i = 0; i < text.size();) {
                auto b = static_cast<unsigned char>(text[i]);
                if (b < 0x80) {
                    out.push_back(char(b));
                    ++i;
                    continue;
                }
                ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
                i += d.size;
                auto cp = char32_t(d.cp);
                if (cp >= 0xA0 && cp <= 0xFF && !(d.cp == 0xFFFD && d.size == 1)) {
                    out.push_back(char(cp));
                    continue;
                }
                std::size_t k = 0;
                while (k < CP1252_HIGH.size() && CP1252_HIGH[k] != cp) ++k;
                if (k == CP1252_HIGH.size() || (d.cp == 0xFFFD && d.size == 1)) return false;
                out.push_back(char(0x80 + k));
            }
            return true;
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
        p = write_in_place(target, data);
    } else {
        files::Write_Options opts;
        opts.follow_link = false;  // the link was resolved above
        auto f = files::atomic_open(target, opts);
        if (!f) {
            p = save_problem_of(f.error().code);
        } else {
            // An ordinary user cannot give the file to another owner: it becomes theirs.
            if (existed) [[maybe_unused]]
                int rc = ::fchown(f->fd, st.st_uid, st.st_gid);
            if (auto w = files::write_all(f->fd, bytes_of(data)); !w) {
                p = save_problem_of(w.error().code);
                files::atomic_abandon(*f);
            } else if (auto c = files::atomic_commit(*f); !c && c.error().step != files::Write_Step::Sync_Folder) {
                p = save_problem_of(c.error().code);
            }
        }
        if (existed && p == Save_Problem::Denied) p = write_in_place(target, data);
    }
    if (p != Save_Problem::None) return {p, {}};
    Saved out;
    struct stat after{};
    if (::stat(target.c_str(), &after) == 0) out.stamp = stamp_of_stat(&after);
    return out;
}

}  // namespace textfile
