// Reading: the whole file through one descriptor, its byte-order mark, UTF-16 or UTF-8
// (Windows-1252 when asked), then the line endings counted and folded into LF.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "apps/textfile/textfile.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

namespace textfile {

namespace {

bool has_prefix(std::string_view data, std::string_view prefix) {
    return data.size() >= prefix.size() && data.substr(0, prefix.size()) == prefix;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        if (d.cp == 0xFFFD && d.size == 1) return false;
        i += d.size;
    }
    return true;
}

std::string decode_1252(std::string_view data) {
    std::string out;
    out.reserve(data.size() + data.size() / 4);
    for (char ch : data) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out.push_back(ch);
        else if (b < 0xA0)
            ostel::ucd::append_utf8(out, std::int32_t(CP1252_HIGH[b - 0x80]));
        else
            ostel::ucd::append_utf8(out, b);
    }
    return out;
}

// False when the units hold a zero (or the bytes do not pair up).
bool decode_utf16(std::string_view data, bool big, std::string& out) {
    if (data.size() % 2) return false;
    out.reserve(data.size() / 2 * 3);
    auto unit = [&](std::size_t i) -> std::uint32_t {
        auto a = static_cast<unsigned char>(data[i]), b = static_cast<unsigned char>(data[i + 1]);
        return big ? std::uint32_t(a) << 8 | b : std::uint32_t(b) << 8 | a;
    };
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; i += 2)
        if (unit(i) == 0) return false;
    for (std::size_t i = 0; i < n; i += 2) {
        std::uint32_t u = unit(i);
        if (u < 0x80) {
            out.push_back(char(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
            std::uint32_t lo = unit(i + 2);
            ostel::ucd::append_utf8(out, std::int32_t(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
            i += 2;
        } else {
            ostel::ucd::append_utf8(out, std::int32_t(u));  // a lone surrogate becomes U+FFFD
        }
    }
    return true;
}

// Counts the three kinds of line break, picks the ending and folds the text to LF.
void normalise(std::string_view text, Loaded& out) {
    std::size_t lf = 0, crlf = 0, cr = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lf;
        } else if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        }
    }
    Line_Ending e = Line_Ending::LF;
    if (crlf > lf && crlf >= cr)
        e = Line_Ending::CRLF;
    else if (cr > lf && cr > crlf)
        e = Line_Ending::CR;
    out.format.ending = e;
    out.mixed = e == Line_Ending::CRLF ? (lf || cr) : e == Line_Ending::CR ? (lf || crlf) : crlf > 0;
    out.text.clear();
    if (!crlf && (!cr || e == Line_Ending::LF)) {
        out.text.assign(text);
        return;
    }
    out.text.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                out.text.push_back('\n');
                ++i;
            } else {
                out.text.push_back(e == Line_Ending::LF ? '\r' : '\n');
            }
        } else {
            out.text.push_back(c);
        }
    }
}

}  // namespace

std::string_view name(Problem p) {
    static constexpr std::string_view names[] = {"None",   "Missing", "Denied",   "Not_A_File",
                                                 "Binary", "Too_Big", "Not_UTF8", "Unreadable"};
    return std::size_t(p) < std::size(names) ? names[std::size_t(p)] : "?";
}

Stamp stamp_of_stat(const void* st_ptr) {
    const auto& st = *static_cast<const struct stat*>(st_ptr);
    return Stamp{std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::int64_t(st.st_size),
                 std::int64_t(st.st_ino), std::int64_t(st.st_dev)};
}

bool stamp(const std::string& path, Stamp& out) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        out = {};
        return false;
    }
    out = stamp_of_stat(&st);
    return true;
}

Loaded decode(std::string_view bytes, bool allow_1252) {
    Loaded out;
    std::string_view body = bytes;
    if (has_prefix(body, "\xEF\xBB\xBF")) {
        out.format.bom = true;
        body.remove_prefix(3);
    } else if (has_prefix(body, "\xFF\xFE") || has_prefix(body, "\xFE\xFF")) {
        const bool big = body[0] == '\xFE';
        out.format = {big ? Encoding::UTF16BE : Encoding::UTF16LE, true, Line_Ending::LF};
        std::string text;
        if (!decode_utf16(body.substr(2), big, text)) {
            out.problem = Problem::Binary;
            return out;
        }
        normalise(text, out);
        return out;
    }
    if (body.find('\0') != std::string_view::npos) {
        out.problem = Problem::Binary;
        return out;
    }
    if (valid_utf8(body)) {
        normalise(body, out);
    } else if (allow_1252) {
        out.format.encoding = Encoding::Windows1252;
        normalise(decode_1252(body), out);
    } else {
        out.problem = Problem::Not_UTF8;
    }
    return out;
}

Loaded load(const std::string& path, bool allow_1252) {
    struct stat st{};
    auto bytes = files::read_file_bytes(path, max_file_size, st);
    if (!bytes) {
        Loaded out;
        int e = bytes.error().code;
        if (bytes.error().step == files::Read_Step::Open) {
            out.problem = e == EPERM || e == EACCES     ? Problem::Denied
                          : e == ENOENT || e == ENOTDIR ? Problem::Missing
                                                        : Problem::Unreadable;
        } else if (e == ENOTSUP) {
            out.problem = Problem::Not_A_File;
        } else if (e == EFBIG) {
            out.problem = Problem::Too_Big;
        } else {
            out.problem = e == EPERM || e == EACCES ? Problem::Denied : Problem::Unreadable;
        }
        return out;
    }
    std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    Loaded out = decode(view, allow_1252);
    out.large = bytes->size() > large_file_size;
    out.readonly = ::access(path.c_str(), W_OK) != 0;
    out.stamp = stamp_of_stat(&st);
    if (out.problem != Problem::None) out.text.clear();
    return out;
}

std::string_view encoding_name(Format f) {
    switch (f.encoding) {
        case Encoding::UTF8:
            return f.bom ? "UTF-8 with BOM" : "UTF-8";
        case Encoding::UTF16LE:
            return "UTF-16 LE";
        case Encoding::UTF16BE:
            return "UTF-16 BE";
        case Encoding::Windows1252:
            return "Windows-1252";
    }
    return "UTF-8";
}

std::string format_name(Format f) {
    std::string s(encoding_name(f));
    if (f.ending == Line_Ending::CRLF) s += ", CRLF";
    if (f.ending == Line_Ending::CR) s += ", CR";
    return s;
}

}  // namespace textfile
