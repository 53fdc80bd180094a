// Encodings and character references of book files.
#include <algorithm>

#include "apps/bookcore/markup/markup.hpp"
#include "apps/textfile/textfile.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/xml/xml.hpp"

namespace bookcore {

namespace {

// Lets to_utf8 return its input without a copy. ASCII bytes skip the decoder, since they are valid
// by themselves.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = ostel::ucd::decode_strict(s, i);
        // The decoder reports malformed bytes as U+FFFD, but a text may also hold a real U+FFFD,
        // spelled EF BF BD. Comparing the three bytes tells the two apart; without that, such a
        // text would count as malformed and be copied.
        if (d.cp == 0xFFFD && !(d.size == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
        i += d.size;
    }
    return true;
}

// Copies what decodes and writes U+FFFD for what does not. The reservation is a first guess: one
// bad byte can become three, so the result may outgrow the input.
std::string scrub_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto d = ostel::ucd::decode_strict(s, i);
        ostel::ucd::append_utf8(out, d.cp);
        i += d.size;
    }
    return out;
}

bool name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':' || c >= 0x80;
}

// The encoding named after "encoding=" (else "charset=") in the first 1,024 bytes.
std::string declared_encoding(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, 1024);
    // The order of the keys decides, not their place in the text: "encoding=" wins even when
    // "charset=" comes first. Only the first occurrence of a key is looked at.
    for (std::string_view key : {"encoding=", "charset="}) {
        std::size_t at = head.find(key);
        if (at == std::string_view::npos) continue;
        at += key.size();
        // The key must lie within the head, but the name is read from `bytes`, so one that
        // straddles byte 1,024 is not cut. An opening quote is skipped and the closing one ends
        // the name, being no name character.
        if (at < bytes.size() && (bytes[at] == '"' || bytes[at] == '\'')) ++at;
        std::size_t end = at;
        while (end < bytes.size() && name_char(static_cast<unsigned char>(bytes[end]))) ++end;
        return std::string(bytes.substr(at, end - at));
    }
    return {};
}

// Windows-1252 differs from the first 256 code points only in 0x80 to 0x9F, hence the 32-entry
// table: 0x93 becomes U+201C, while 0xE9 is simply U+00E9.
void append_cp1252(std::string& out, unsigned char b) {
    if (b >= 0x80 && b <= 0x9F)
        ostel::ucd::append_utf8(out, static_cast<std::int32_t>(textfile::CP1252_HIGH[b - 0x80]));
    else
        ostel::ucd::append_utf8(out, b);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of the numeric reference "&#…;" in `ref` (without '&' and ';'); false when
// it is not one.
bool numeric_reference(std::string_view body, std::string* out) {
    if (body.size() < 2 || body[0] != '#') return false;
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t cp = 0;
    for (char c : digits) {
        const int v = hex ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (v < 0) return false;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        // Tested after each digit, so `cp` is at most 0x10FFFF before the next multiplication and
        // a long row of digits cannot overflow 32 bits.
        if (cp > 0x10FFFF) return false;
    }
    // Zero and surrogates are not characters and become U+FFFD. Numbers from 0x80 to 0x9F are
    // taken as Windows-1252 bytes, as browsers do: "&#x80;" gives the euro sign U+20AC, not a
    // control character.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
        ostel::ucd::append_utf8(*out, 0xFFFD);
    else if (cp >= 0x80 && cp <= 0x9F)
        append_cp1252(*out, static_cast<unsigned char>(cp));
    else
        ostel::ucd::append_utf8(*out, static_cast<std::int32_t>(cp));
    return true;
}

}  // namespace

std::string from_cp1252(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) append_cp1252(out, static_cast<unsigned char>(c));
    return out;
}

std::string from_utf16(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Reads the two bytes at `i`, so i + 1 must be in range; both callers check that first.
    // Little-endian 3D D8 gives 0xD83D.
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? std::uint32_t(a) << 8 | b : std::uint32_t(b) << 8 | a;
    };
    // The bound drops an odd last byte.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t u = unit(i);
        // A high surrogate is paired only when a complete second unit follows and is a low
        // surrogate; otherwise the second unit is left for the next round.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step over
                // the low unit keeps it from being decoded again.
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        ostel::ucd::append_utf8(out, static_cast<std::int32_t>(u));  // a lone surrogate becomes U+FFFD
    }
    return out;
}

// The result views either `bytes` or a new string in `store`. A deque does not move its elements
// when it grows at the end, so views handed out earlier stay valid.
std::string_view to_utf8(std::string_view bytes, std::string_view encoding, std::deque<std::string>* store) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // A UTF-16 mark is tested before the names, so it outranks both a declared encoding and the
    // one the caller gives.
    if (bytes.starts_with("\xFE\xFF")) return store->emplace_back(from_utf16(bytes.substr(2), true));
    if (bytes.starts_with("\xFF\xFE")) return store->emplace_back(from_utf16(bytes.substr(2), false));
    std::string name(encoding.empty() ? declared_encoding(bytes) : std::string(encoding));
    std::ranges::transform(name, name.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    static constexpr std::string_view latin[] = {"iso-8859-1",   "latin1", "latin-1", "windows-1252",
                                                 "cp1252",       "us-ascii", "ascii", "iso-8859-15"};
    if (std::ranges::find(latin, name) != std::end(latin)) return store->emplace_back(from_cp1252(bytes));
    // Without a byte-order mark, plain "utf-16" is read as little-endian.
    if (name == "utf-16" || name == "utf-16le") return store->emplace_back(from_utf16(bytes, false));
    if (name == "utf-16be") return store->emplace_back(from_utf16(bytes, true));
    // Reached for "utf-8", for no name and for a name not listed above, so an unknown encoding is
    // treated as UTF-8 and repaired if need be.
    if (valid_utf8(bytes)) return bytes;
    return store->emplace_back(scrub_utf8(bytes));
}

// Scans once from left to right and does not look at decoded text again, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string_view decode_entities(std::string_view text, std::deque<std::string>* store) {
    std::size_t amp = text.find('&');
    if (amp == std::string_view::npos) return text;
    std::string out(text.substr(0, amp));
    for (std::size_t i = amp; i < text.size();) {
        if (text[i] != '&') {
            const std::size_t next = std::min(text.find('&', i), text.size());
            out.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        // The semicolon must be among the 33 bytes after the ampersand, which allows a body of up
        // to 32 bytes. The window also keeps the work per ampersand constant when a text has many
        // of them and no semicolon.
        const std::size_t semi = text.substr(i + 1, 33).find(';');
        if (semi != std::string_view::npos && semi >= 1) {
            const std::string_view body = text.substr(i + 1, semi);
            if (numeric_reference(body, &out)) {
                // `semi` is the length of the body, and 2 more covers '&' and ';': for "&#233;" it
                // is 4, so 6 bytes are passed.
                i += semi + 2;
                continue;
            }
            if (body[0] != '#') {
                auto ref = veska::xml_reference(text.substr(i, semi + 2));
                // The match has to reach exactly to the semicolon found above, otherwise the text
                // stays as written.
                if (ref && ref->length == semi + 2) {
                    out += ref->text;
                    i += semi + 2;
                    continue;
                }
            }
        }
        // Not a reference: the ampersand is kept and scanning resumes right behind it, so
        // "&bogus;" comes through unchanged.
        out.push_back('&');
        ++i;
    }
    return store->emplace_back(std::move(out));
}

// Bytes of 0x80 and above are left alone, so UTF-8 sequences survive.
std::string_view lower(std::string_view text, std::deque<std::string>* store) {
    if (std::ranges::none_of(text, [](char c) { return c >= 'A' && c <= 'Z'; })) return text;
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return store->emplace_back(std::move(out));
}

std::string collapse(std::string_view text) {
    std::string out;
    bool space = true;  // drops the leading run
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // The space is written at the first character of a run, so a trailing run leaves one
            // space behind.
            if (!space) out.push_back(' ');
            space = true;
            continue;
        }
        out.push_back(c);
        space = false;
    }
    return out;
}

// Cuts at the last colon, so "a:b:c" gives "c"; a name without a colon comes back whole.
std::string_view local_name(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace bookcore
