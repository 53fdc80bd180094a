// Reading: the whole file through one descriptor, its byte-order mark, UTF-16 or UTF-8
// (Windows-1252 when asked), then the line endings counted and folded into LF.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/textfile/textfile.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"

namespace textfile {

namespace {

bool has_prefix(std::string_view data, std::string_view prefix) {
    return data.size() >= prefix.size() && data.substr(0, prefix.size()) == prefix;
}

// Non-ASCII sequences go through decode_strict one at a time; empty text counts as valid.
bool valid_utf8(std::string_view s) {
    const char* p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            // memcpy because p + i may be unaligned. The mask tests the top bit of all eight bytes
            // at once, so byte order does not matter.
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (!(w & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        if (static_cast<unsigned char>(p[i]) < 0x80) {
            ++i;
            continue;
        }
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, i);
        // The size tells a malformed byte from a U+FFFD really written in the file, which takes
        // three bytes (EF BF BD) and passes.
        if (d.cp == 0xFFFD && d.size == 1) return false;
        i += d.size;
    }
    return true;
}

// Writes cp as UTF-8 at `out`; the number of bytes.
std::size_t put_utf8(char* out, std::uint32_t c) {
    // The caller must leave room for four bytes, and must filter out surrogates itself. U+20AC
    // takes the three-byte branch: E0|2, 80|02, 80|2C, giving E2 82 AC.
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = char(0xC0 | c >> 6);
        out[1] = char(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = char(0xE0 | c >> 12);
        out[1] = char(0x80 | (c >> 6 & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | c >> 18);
    out[1] = char(0x80 | (c >> 12 & 0x3F));
    out[2] = char(0x80 | (c >> 6 & 0x3F));
    out[3] = char(0x80 | (c & 0x3F));
    return 4;
}

std::string decode_1252(std::string_view data) {
    // Each byte's UTF-8 form, worked out once.
    struct Seq {
        char bytes[3];
        std::uint8_t len;
    };
    static const std::array<Seq, 256> table = [] {
        std::array<Seq, 256> t{};
        for (std::uint32_t b = 0; b < 256; ++b) {
            // Bytes outside 0x80 to 0x9F equal their code point: 0xE9 is U+00E9 and becomes C3 A9.
            const std::uint32_t cp = b >= 0x80 && b < 0xA0 ? std::uint32_t(CP1252_HIGH[b - 0x80]) : b;
            char buf[4];
            t[b].len = std::uint8_t(put_utf8(buf, cp));
            std::memcpy(t[b].bytes, buf, 3);
        }
        return t;
    }();
    std::string out;
    // Written straight into the string: a buffer three times the file is never cleared first.
    out.resize_and_overwrite(data.size() * 3, [&](char* buf, std::size_t) {
        char* w = buf;
        for (char ch : data) {
            const Seq& q = table[static_cast<unsigned char>(ch)];
            // Copies three bytes whatever the length, then advances by the real one, so the next
            // copy overwrites the surplus. The last copy still fits, as w is never more than three
            // bytes per earlier character into the buffer.
            std::memcpy(w, q.bytes, 3);
            w += q.len;
        }
        return std::size_t(w - buf);
    });
    return out;
}

// Counts the three kinds of line break, picks the ending and folds the text to LF. `owned`,
// when given, holds `text` and is moved into the result when nothing needs folding.
void normalise(std::string_view text, Loaded& out, std::string* owned = nullptr) {
    out.text.clear();
    out.mixed = false;
    out.format.ending = Line_Ending::LF;
    if (text.empty()) return;  // (an empty view's data may be null: no memchr on it)
    std::size_t lf = 0, crlf = 0, cr = 0;
    const char* p = text.data();
    const std::size_t n = text.size();
    // Finds CRs first, so that a CRLF is counted once, as a pair. The bound on at + 1 makes a CR
    // that ends the text a lone one.
    for (const char* at = p; (at = static_cast<const char*>(std::memchr(at, '\r', std::size_t(p + n - at))));) {
        if (at + 1 < p + n && at[1] == '\n') {
            ++crlf;
            at += 2;
        } else {
            ++cr;
            ++at;
        }
    }
    for (const char* at = p; (at = static_cast<const char*>(std::memchr(at, '\n', std::size_t(p + n - at)))); ++at)
        ++lf;
    // The loop above counted the LF of every CRLF too. For "a\r\nb\nc\r" it finds 2, less 1 pair
    // leaves lf = 1, with crlf = 1 and cr = 1.
    lf -= crlf;
    Line_Ending e = Line_Ending::LF;
    // The most frequent break wins. LF wins a tie with either of the others, and CRLF wins a tie
    // with CR.
    if (crlf > lf && crlf >= cr)
        e = Line_Ending::CRLF;
    else if (cr > lf && cr > crlf)
        e = Line_Ending::CR;
    out.format.ending = e;
    // In LF text a lone CR does not count as mixing: it is kept as a character of the text, both
    // in the early return and in the folding below.
    out.mixed = e == Line_Ending::CRLF ? (lf || cr) : e == Line_Ending::CR ? (lf || crlf) : crlf > 0;
    if (!crlf && (!cr || e == Line_Ending::LF)) {
        // `owned` must hold exactly `text`, since the whole string is moved. After the move the
        // view may dangle, so nothing may read `text` past this point.
        if (owned)
            out.text = std::move(*owned);
        else
            out.text.assign(text);
        return;
    }
    // Folding never lengthens the text, so n bytes are enough. Runs between CRs are copied whole;
    // LFs in them need no change.
    out.text.resize_and_overwrite(n, [&](char* buf, std::size_t) {
        char* w = buf;
        const char* r = p;
        while (r < p + n) {
            const char* at = static_cast<const char*>(std::memchr(r, '\r', std::size_t(p + n - r)));
            const char* stop = at ? at : p + n;
            std::memcpy(w, r, std::size_t(stop - r));
            w += stop - r;
            if (!at) break;
            // A pair becomes one LF whichever ending won. A lone CR becomes LF unless the text's
            // ending is LF, where it stays.
            if (at + 1 < p + n && at[1] == '\n') {
                *w++ = '\n';
                r = at + 2;
            } else {
                *w++ = e == Line_Ending::LF ? '\r' : '\n';
                r = at + 1;
            }
        }
        return std::size_t(w - buf);
    });
}

}  // namespace

// Expects the data without its byte-order mark. Odd length or a zero unit means it is not text and
// gives false; empty data gives empty text and true.
bool decode_utf16(std::string_view data, bool big, std::string& out) {
    if (data.size() % 2) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return big ? std::uint32_t(b[i]) << 8 | b[i + 1] : std::uint32_t(b[i + 1]) << 8 | b[i];
    };
    bool ok = true;
    // One unit gives at most three bytes, and a surrogate pair gives four for its two units, so
    // three per unit is enough.
    out.resize_and_overwrite(n / 2 * 3, [&](char* buf, std::size_t) {
        char* w = buf;
        for (std::size_t i = 0; i < n; i += 2) {
            std::uint32_t u = unit(i);
            if (u < 0x80) {
                if (u == 0) {
                    ok = false;
                    return std::size_t(0);
                }
                *w++ = char(u);
            } else if (u >= 0xD800 && u <= 0xDBFF && i + 2 < n && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra step after
                // it, with the loop's own, passes both units.
                w += put_utf8(w, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
                i += 2;
            } else {
                w += put_utf8(w, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);  // a lone surrogate
            }
        }
        return std::size_t(w - buf);
    });
    return ok;
}

std::optional<Encoding> unmarked_utf16(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    // Rounded down to an even length so that even and odd offsets are sampled equally often.
    const std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 4096) & ~std::size_t{1});
    if (head.size() < 8) return std::nullopt;
    std::size_t zero[2] = {0, 0};
    // zero[0] counts zeros at even offsets, zero[1] at odd ones; the high byte is at the odd
    // offset in little-endian text.
    for (std::size_t i = 0; i < head.size(); ++i) zero[i % 2] += head[i] == '\0';
    // Most units of such text are below U+0100: their high byte is zero, the low one not.
    const std::size_t units = head.size() / 2;
    // For a full sample of 2048 units this asks for at least 1024 zero high bytes and at most 127
    // zero low ones. A run of nothing but zeros fails both tests.
    if (zero[1] * 2 >= units && zero[0] * 16 < units) return Encoding::UTF16LE;
    if (zero[0] * 2 >= units && zero[1] * 16 < units) return Encoding::UTF16BE;
    return std::nullopt;
}

std::string_view name(Problem p) {
    // Indexed by the enumerator's value, so this list must keep the order of Problem.
    static constexpr std::string_view names[] = {"None",   "Missing", "Denied",   "Not_A_File",
                                                 "Binary", "Too_Big", "Not_UTF8", "Unreadable"};
    return std::size_t(p) < std::size(names) ? names[std::size_t(p)] : "?";
}

Stamp stamp_of_stat(const void* st_ptr) {
    // The pointer must be to a struct stat; nothing checks it. Times become nanoseconds: 2 s and 5
    // ns give 2'000'000'005.
    const auto& st = *static_cast<const struct stat*>(st_ptr);
    return Stamp{std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::int64_t(st.st_size),
                 std::int64_t(st.st_ino), std::int64_t(st.st_dev),
                 std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

bool stamp(const std::string& path, Stamp& out) {
    struct stat st{};
    // stat follows links, so the stamp is that of the file a link leads to.
    if (::stat(path.c_str(), &st) != 0) {
        out = {};
        return false;
    }
    out = stamp_of_stat(&st);
    return true;
}

Print print(std::string_view bytes) {
    // The first hash takes eight bytes a step: a big file's print is made at every opening
    // and saving.
    Print p{.size = std::int64_t(bytes.size()), .a = 14695981039346656037ull};
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        p.a = (p.a ^ word) * 1099511628211ull;
        // Multiplication carries bits upwards only; the shift brings high bits back down so they
        // affect the low ones.
        p.a ^= p.a >> 29;
    }
    // The last zero to seven bytes go singly: 19 bytes are two words and three bytes.
    for (; at < bytes.size(); ++at) p.a = (p.a ^ static_cast<unsigned char>(bytes[at])) * 1099511628211ull;
    p.b = std::hash<std::string_view>{}(bytes);
    return p;
}

bool holds(const std::string& path, const Print& bytes, Stamp* read) {
    struct stat st{};
    // A negative size stands for no print and never matches. Comparing sizes first spares reading
    // a file that cannot match.
    if (bytes.size < 0 || ::stat(path.c_str(), &st) != 0 || st.st_size != bytes.size) return false;
    auto now = files::read_file_string(path, max_file_size, st);
    if (!now || print(*now) != bytes) return false;
    // The stamp comes from the st used with the read, not from a later stat, and is written just
    // on a match.
    if (read) *read = stamp_of_stat(&st);
    return true;
}

bool still_shown(const std::string& path, const Stamp& shown, const Print& shown_bytes, Stamp& now) {
    if (!stamp(path, now)) return false;
    // Without a print the stamps decide. With one the content does, so a file rewritten with the
    // same bytes is still the one shown, and `now` gets its newer stamp.
    if (shown_bytes.size < 0) return now == shown;
    return holds(path, shown_bytes, &now);
}

bool changed_since(const std::string& path, const Stamp& shown, const Print& shown_bytes) {
    Stamp now;
    // A default `shown` or a file that cannot be statted is not reported as changed. The stamp
    // call must come before still_shown, which returns false for a missing file as well.
    return shown != Stamp{} && stamp(path, now) && !still_shown(path, shown, shown_bytes, now);
}

Empty_Read empty_read(const Loaded& loaded, bool has_text, Empty_Look& look) {
    // An empty read is held back just when there is text to lose. For one stamp the answers run
    // Look_Later, then Waiting until empty_look_due sets `due`, then Take.
    if (loaded.problem != Problem::None || !loaded.text.empty() || !has_text) {
        look = {};
        return Empty_Read::Take;
    }
    // A new stamp restarts the wait, since the file was touched again after the last empty read.
    if (loaded.stamp != look.seen) {
        look = {loaded.stamp, false};
        return Empty_Read::Look_Later;
    }
    if (!look.due) return Empty_Read::Waiting;
    look = {};
    return Empty_Read::Take;
}

void empty_look_due(Empty_Look& look, const Stamp& seen) {
    // A call for an older stamp is ignored, because look.seen has moved on by then.
    if (look.seen == seen && seen != Stamp{}) look.due = true;
}

namespace {

// The decoding of `bytes`; `owned`, when given, holds them, and UTF-8 text that needs no
// folding is moved out of it rather than copied.
Loaded decode_bytes(std::string_view bytes, bool allow_1252, std::string* owned) {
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
        normalise(text, out, &text);
        return out;
    }
    // This must follow the UTF-16 branch, whose ASCII characters carry zero bytes. UTF-16 without
    // a mark therefore usually ends here as Binary.
    if (body.find('\0') != std::string_view::npos) {
        out.problem = Problem::Binary;
        return out;
    }
    if (valid_utf8(body)) {
        // normalise may move the whole of `owned`, so the mark is cut from it first. The erase
        // shifts the bytes, and `body` has to be taken anew.
        if (owned && out.format.bom) {
            owned->erase(0, 3);
            body = *owned;
        }
        normalise(body, out, owned);
    } else if (allow_1252) {
        // format.bom stays set if a UTF-8 mark was found, and encode then writes it back.
        out.format.encoding = Encoding::Windows1252;
        std::string text = decode_1252(body);
        normalise(text, out, &text);
    } else {
        out.problem = Problem::Not_UTF8;
    }
    return out;
}

}  // namespace

Loaded decode(std::string_view bytes, bool allow_1252) {
    // With no owner the text is copied, and the caller's bytes are left as they are. Stamp and
    // print are set by load alone.
    return decode_bytes(bytes, allow_1252, nullptr);
}

Loaded load(const std::string& path, bool allow_1252) {
    struct stat st{};
    auto bytes = files::read_file_string(path, max_file_size, st);
    if (!bytes) {
        Loaded out;
        int e = bytes.error().code;
        // Missing is reported just for a failed open; ENOTDIR means that a folder part of the path
        // is not a folder.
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
    const std::size_t size = bytes->size();
    // Size and print are taken before decoding, which may move or shorten *bytes. The print covers
    // the raw file, mark and line endings included, as the ones made by save and holds do.
    const Print read = print(*bytes);
    Loaded out = decode_bytes(*bytes, allow_1252, &*bytes);
    out.large = size > large_file_size;
    out.readonly = ::access(path.c_str(), W_OK) != 0;
    out.stamp = stamp_of_stat(&st);
    // After a problem the stamp is still set, but the print keeps its default and no partial text
    // is handed out.
    if (out.problem == Problem::None)
        out.print = read;
    else
        out.text.clear();
    return out;
}

std::string_view encoding_name(Format f) {
    switch (f.encoding) {
        case Encoding::UTF8:
            // The mark is named for UTF-8 alone.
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
    // LF goes unmentioned: "UTF-8" alone means LF, while UTF-16 with CRLF reads "UTF-16 LE, CRLF".
    if (f.ending == Line_Ending::CRLF) s += ", CRLF";
    if (f.ending == Line_Ending::CR) s += ", CR";
    return s;
}

}  // namespace textfile
