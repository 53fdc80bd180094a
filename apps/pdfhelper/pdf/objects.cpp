/*
 * Reads PDF syntax from bytes into Pdf_Object values and writes such values back out. pdf_parse
 * picks a parser by the first byte it meets and calls itself for the members of arrays and
 * dictionaries. The readers share only the position in the Pdf_Lexer; a failed parse gives nullopt
 * and may leave that position partway, so a caller that wants to try something else keeps its own
 * copy. pdf_write goes the other way, appending to a string, and its escapes are ones the parsers
 * here undo. pdf_text turns UTF-8 into a string value ready to be written.
 */
#include "apps/pdfhelper/pdf/objects.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "apps/pdfhelper/wire.hpp"

namespace pdfhelper {

// A linear search in file order. The pointer leads into `values`, so it is good only until set()
// adds an entry or erase() removes one.
const Pdf_Object* Pdf_Dict::find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

Pdf_Object* Pdf_Dict::find(std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &values[i];
    return nullptr;
}

// A known key keeps its place and only its value changes, so keys stay unique. When a parsed
// dictionary repeats a key, the last value therefore wins.
void Pdf_Dict::set(std::string_view key, Pdf_Object value) {
    if (Pdf_Object* at = find(key)) {
        *at = std::move(value);
        return;
    }
    keys.emplace_back(key);
    values.push_back(std::move(value));
}

// Keys and values are matched by index alone, so both vectors lose the same place. An absent key
// changes nothing.
void Pdf_Dict::erase(std::string_view key) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) {
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

bool Pdf_Object::is_name(std::string_view name) const {
    const Pdf_Name* n = as<Pdf_Name>();
    return n && n->text == name;
}

// A real counts only when it is finite, whole and below 9e15 in size: under 2^53 doubles hold
// whole numbers exactly, and the cast cannot overflow. 3.0 gives 3, 3.5 gives nothing.
std::optional<std::int64_t> Pdf_Object::number() const {
    if (const auto* i = as<std::int64_t>()) return *i;
    if (const auto* d = as<double>())
        if (std::isfinite(*d) && std::abs(*d) < 9e15 && *d == std::floor(*d)) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

std::optional<double> Pdf_Object::real() const {
    if (const auto* i = as<std::int64_t>()) return static_cast<double>(*i);
    if (const auto* d = as<double>()) return *d;
    return std::nullopt;
}

bool pdf_is_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool pdf_is_delimiter(char c) {
    switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return false;
    }
}

// A comment ends before its line break, which the next round skips as white space. The position
// may end up at the end of the bytes, so callers check it before reading.
void pdf_skip_space(Pdf_Lexer& lx) {
    const std::string_view b = lx.bytes;
    while (lx.pos < b.size()) {
        if (pdf_is_space(b[lx.pos])) {
            ++lx.pos;
        } else if (b[lx.pos] == '%') {
            while (lx.pos < b.size() && b[lx.pos] != '\n' && b[lx.pos] != '\r') ++lx.pos;
        } else {
            break;
        }
    }
}

// Empty when a space, a delimiter or the end comes first. The position must not lie past the end,
// since substr throws there.
std::string_view pdf_peek_word(const Pdf_Lexer& lx) {
    std::size_t end = lx.pos;
    const std::size_t last = std::min(lx.bytes.size(), lx.pos + pdf_word_max + 1);
    while (end < last && !pdf_is_space(lx.bytes[end]) && !pdf_is_delimiter(lx.bytes[end])) ++end;
    return lx.bytes.substr(lx.pos, end - lx.pos);
}

// The whole word has to match: "R" is not taken from "Rx". On a mismatch the white space before
// the word stays skipped.
bool pdf_take_word(Pdf_Lexer& lx, std::string_view word) {
    pdf_skip_space(lx);
    if (pdf_peek_word(lx) != word) return false;
    lx.pos += word.size();
    return true;
}

std::optional<std::int64_t> pdf_take_uint(Pdf_Lexer& lx) {
    pdf_skip_space(lx);
    std::string_view w = pdf_peek_word(lx);
    // Eighteen digits stay below 2^63, so the sum in the loop cannot overflow. A sign or a point
    // also makes the word fail.
    if (w.empty() || w.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    lx.pos += w.size();
    return v;
}

namespace {


// Reads from '(' to its matching ')'. Balanced inner brackets need no escape: "(a(b)c)" gives
// "a(b)c". The position moves only on success.
std::optional<Pdf_Object> parse_literal(Pdf_Lexer& lx) {
    const std::string_view b = lx.bytes;
    std::string out;
    int nesting = 1;
    std::size_t p = lx.pos + 1;  // past '('
    while (p < b.size()) {
        char c = b[p++];
        if (c == '(') {
            ++nesting;
        } else if (c == ')') {
            // Only the outermost bracket ends the string; an inner one goes on to the push at the
            // loop's end and is kept as text.
            if (--nesting == 0) {
                lx.pos = p;
                return Pdf_Object{Pdf_String{std::move(out)}};
            }
        } else if (c == '\\') {
            if (p >= b.size()) break;
            char e = b[p++];
            switch (e) {
                case 'n':
                    out.push_back('\n');
                    continue;
                case 'r':
                    out.push_back('\r');
                    continue;
                case 't':
                    out.push_back('\t');
                    continue;
                case 'b':
                    out.push_back('\b');
                    continue;
                case 'f':
                    out.push_back('\f');
                    continue;
                // A backslash before a line break joins the lines, so neither byte of a CR LF pair
                // reaches the result.
                case '\r':
                    if (p < b.size() && b[p] == '\n') ++p;
                    continue;
                case '\n':
                    continue;
                // This leaves only the switch, for octal and unknown escapes; the cases above have
                // already gone on to the next byte.
                default:
                    break;
            }
            if (e >= '0' && e <= '7') {
                // One to three octal digits: \53 gives 43, and \0534 gives 43 followed by the
                // character 4. A value above 255 keeps its low eight bits, so \777 gives 255.
                int v = e - '0';
                for (int k = 0; k < 2 && p < b.size() && b[p] >= '0' && b[p] <= '7'; ++k) v = v * 8 + (b[p++] - '0');
                out.push_back(static_cast<char>(v & 0xff));
                continue;
            }
            out.push_back(e);
            continue;
        } else if (c == '\r') {
            // An unescaped CR or CR LF counts as a single LF, whatever line ends the file uses.
            if (p < b.size() && b[p] == '\n') ++p;
            c = '\n';
        }
        out.push_back(c);
    }
    return std::nullopt;
}

// `high` holds the first digit of a pair, or -1 between pairs, so white space may fall anywhere,
// even inside a pair. Any other byte that is no hex digit fails the whole string.
std::optional<Pdf_Object> parse_hex(Pdf_Lexer& lx) {
    const std::string_view b = lx.bytes;
    std::string out;
    int high = -1;
    for (std::size_t p = lx.pos + 1; p < b.size(); ++p) {
        char c = b[p];
        if (c == '>') {
            // A last digit without a partner is read as if 0 followed: <486> gives the bytes 48
            // and 60 in hex.
            if (high >= 0) out.push_back(static_cast<char>(high << 4));
            lx.pos = p + 1;
            return Pdf_Object{Pdf_String{std::move(out)}};
        }
        if (pdf_is_space(c)) continue;
        int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<char>(high << 4 | d));
            high = -1;
        }
    }
    return std::nullopt;
}

// Does not fail: a lone slash gives an empty name, and a '#' without two hex digits after it is
// kept as it stands. pdf_parse relies on this when it uses a key without checking it.
std::optional<Pdf_Object> parse_name(Pdf_Lexer& lx) {
    const std::string_view b = lx.bytes;
    std::string out;
    std::size_t p = lx.pos + 1;
    while (p < b.size() && !pdf_is_space(b[p]) && !pdf_is_delimiter(b[p])) {
        if (b[p] == '#' && p + 2 < b.size() && hex_digit(b[p + 1]) >= 0 && hex_digit(b[p + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(b[p + 1]) << 4 | hex_digit(b[p + 2])));
            p += 3;
        } else {
            out.push_back(b[p++]);
        }
    }
    lx.pos = p;
    return Pdf_Object{Pdf_Name{std::move(out)}};
}

// Takes an optional sign, then digits with at most one point. Exponents such as "1e5" are refused,
// and so are "-" and "." for want of a digit.
std::optional<Pdf_Object> parse_number(std::string_view w) {
    std::size_t i = 0;
    bool negative = false;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
    bool digits = false, point = false;
    for (std::size_t k = i; k < w.size(); ++k) {
        if (w[k] >= '0' && w[k] <= '9')
            digits = true;
        else if (w[k] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digits) return std::nullopt;
    std::string_view body = w.substr(i);
    if (!point) {
        std::int64_t v = 0;
        // A whole number too large for 64 bits is not an error: it falls through and is read as a
        // double.
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
        if (ec == std::errc{} && end == body.data() + body.size()) return Pdf_Object{negative ? -v : v};
    }
    double d = 0;
    std::string text(body);
    if (text.front() == '.') text.insert(text.begin(), '0');
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc{}) return std::nullopt;
    return Pdf_Object{negative ? -d : d};
}

}  // namespace

std::optional<Pdf_Object> pdf_parse(Pdf_Lexer& lx, int depth) {
    // Each array or dictionary level adds one to the depth, so deeply nested input ends in nullopt
    // instead of using up the stack.
    if (depth > pdf_max_depth) return std::nullopt;
    pdf_skip_space(lx);
    const std::string_view b = lx.bytes;
    if (lx.pos >= b.size()) return std::nullopt;
    const char c = b[lx.pos];
    if (c == '/') return parse_name(lx);
    if (c == '(') return parse_literal(lx);
    if (c == '<') {
        // The second byte decides: "<<" opens a dictionary, a single '<' a hex string.
        if (lx.pos + 1 < b.size() && b[lx.pos + 1] == '<') {
            lx.pos += 2;
            Pdf_Dict dict;
            while (true) {
                pdf_skip_space(lx);
                if (lx.pos + 1 < b.size() && b[lx.pos] == '>' && b[lx.pos + 1] == '>') {
                    lx.pos += 2;
                    return Pdf_Object{std::move(dict)};
                }
                // Also the way out when the bytes end before ">>".
                if (lx.pos >= b.size() || b[lx.pos] != '/') return std::nullopt;
                auto key = parse_name(lx);
                auto value = pdf_parse(lx, depth + 1);
                if (!value) return std::nullopt;
                dict.set(key->as<Pdf_Name>()->text, std::move(*value));
            }
        }
        return parse_hex(lx);
    }
    if (c == '[') {
        ++lx.pos;
        Pdf_Array items;
        while (true) {
            pdf_skip_space(lx);
            if (lx.pos < b.size() && b[lx.pos] == ']') {
                ++lx.pos;
                return Pdf_Object{std::move(items)};
            }
            // When the bytes end before ']', this call fails and so ends the loop.
            auto item = pdf_parse(lx, depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
    }
    std::string_view w = pdf_peek_word(lx);
    // Empty at a stray delimiter such as ')'. An overlong word was cut by the peek and must not
    // pass for a shorter number.
    if (w.empty() || w.size() > pdf_word_max) return std::nullopt;
    if (w == "true" || w == "false") {
        lx.pos += w.size();
        return Pdf_Object{w == "true"};
    }
    if (w == "null") {
        lx.pos += w.size();
        return Pdf_Object{};
    }
    auto number = parse_number(w);
    if (!number) return std::nullopt;
    lx.pos += w.size();
    // "n g R": a reference.
    if (const auto* num = number->as<std::int64_t>(); num && *num >= 0 && *num < (std::int64_t{1} << 31)) {
        // The look ahead runs on a copy. In "[1 2 3]" the 1 is returned with the position right
        // behind it, and the 2 is read next; only a full "12 0 R" moves `lx` past the R.
        Pdf_Lexer ahead = lx;
        auto gen = pdf_take_uint(ahead);
        // The bound makes the generation fit its 16 bits in Pdf_Ref.
        if (gen && *gen <= 65535 && pdf_take_word(ahead, "R")) {
            lx = ahead;
            return Pdf_Object{Pdf_Ref{static_cast<std::uint32_t>(*num), static_cast<std::uint16_t>(*gen)}};
        }
    }
    return number;
}

namespace {

// Fixed notation, because PDF numbers have no exponent form. Infinities and NaN, which cannot be
// written either, become 0.
void write_real(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[400];  // the widest double in fixed notation has 309 digits before the point
    int n = std::snprintf(buf, sizeof buf, "%.5f", v);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) {
        out += "0";
        return;
    }
    // 12.50000 becomes 12.5. In 100.00000 the point stops the stripping and then goes itself,
    // leaving 100. A tiny negative such as -0.000001 prints as -0.00000 and ends as 0.
    std::string_view s(buf, static_cast<std::size_t>(n));
    while (s.size() > 1 && s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
    if (s == "-0") s = "0";
    out += s;
}

void write_name(std::string& out, std::string_view name) {
    out.push_back('/');
    // Unsigned, so that a byte such as E9 prints as #E9 and is not sign-extended. A space becomes
    // #20, which parse_name turns back.
    for (unsigned char c : name) {
        if (c > 0x20 && c < 0x7f && c != '#' && !pdf_is_delimiter(static_cast<char>(c))) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "#%02X", c);
            out += buf;
        }
    }
}

void write_string(std::string& out, std::string_view bytes) {
    out.push_back('(');
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7e) {
            char buf[5];
            // Three digits each time, so that a digit after the byte is not taken into the escape:
            // a line feed followed by "1" is written \0121. A raw CR would be read back as LF,
            // hence the escape.
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back(')');
}

void write_dict(std::string& out, const Pdf_Dict& dict) {
    out += "<<";
    for (std::size_t i = 0; i < dict.keys.size(); ++i) {
        out.push_back(' ');
        write_name(out, dict.keys[i]);
        out.push_back(' ');
        pdf_write(out, dict.values[i]);
    }
    out += " >>";
}

}  // namespace

// Each kind of value in the variant has its overload here, so a new kind needs one too. Arrays and
// dictionaries come back to this function for their members.
void pdf_write(std::string& out, const Pdf_Object& obj) {
    struct Writer {
        std::string& out;
        void operator()(std::monostate) { out += "null"; }
        void operator()(bool b) { out += b ? "true" : "false"; }
        void operator()(std::int64_t i) { out += std::to_string(i); }
        void operator()(double d) { write_real(out, d); }
        void operator()(const Pdf_Name& n) { write_name(out, n.text); }
        void operator()(const Pdf_String& s) { write_string(out, s.bytes); }
        void operator()(const Pdf_Array& a) {
            out.push_back('[');
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(' ');
                pdf_write(out, a[i]);
            }
            out.push_back(']');
        }
        void operator()(const Pdf_Dict& d) { write_dict(out, d); }
        void operator()(const Pdf_Stream& s) {
            // A copy, as the object is const. Its /Length is replaced, so an outdated one, or a
            // reference to one, is not written.
            Pdf_Dict dict = s.dict;
            dict.set("Length", pdf_int(static_cast<std::int64_t>(s.data.size())));
            write_dict(out, dict);
            out += "\nstream\n";
            out += s.data;
            // The line break before the keyword is not part of the data and is not counted in
            // /Length.
            out += "\nendstream";
        }
        void operator()(const Pdf_Ref& r) {
            out += std::to_string(r.num);
            out.push_back(' ');
            out += std::to_string(r.gen);
            out += " R";
        }
    };
    std::visit(Writer{out}, obj.v);
}

// One byte outside printable ASCII, even a tab, turns the whole string into UTF-16BE: "é" becomes
// FE FF 00 E9.
Pdf_Object pdf_text(std::string_view utf8) {
    bool plain = true;
    for (unsigned char c : utf8)
        if (c < 0x20 || c > 0x7e) plain = false;
    if (plain) return pdf_string(utf8);
    std::string out = "\xfe\xff";
    auto unit = [&](std::uint32_t u) {
        out.push_back(static_cast<char>(u >> 8));
        out.push_back(static_cast<char>(u & 0xff));
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0xfffd;
        // The lead byte's top bits give the length: C3 means 2, E2 means 3, F0 means 4. A
        // continuation byte, or F8 and above, gives 0.
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 1) {
            cp = c;
        } else if (len > 1 && i + static_cast<std::size_t>(len) <= utf8.size()) {
            // Keeps the lead byte's own bits: five for length 2, four for 3, three for 4.
            cp = c & (0x7f >> len);
            for (int k = 1; k < len; ++k) {
                const unsigned char t = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
                if ((t >> 6) != 2) {
                    // Only the bytes before the one that breaks the sequence are used up. C3 41
                    // gives U+FFFD and then "A", so the good character is not lost.
                    len = k;
                    cp = 0xfffd;
                    break;
                }
                cp = cp << 6 | (t & 0x3f);
            }
            // The smallest code point that needs this length. C0 80 would decode to 0, below 80,
            // and is refused as overlong; surrogates and values above 10FFFF are refused as well.
            const std::uint32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            if (cp != 0xfffd && (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))) cp = 0xfffd;
        } else {
            // A bad lead byte, or a sequence cut off by the end, costs one byte and yields one
            // U+FFFD.
            len = 1;
        }
        i += static_cast<std::size_t>(len);
        if (cp >= 0x10000) {
            // A surrogate pair carries 20 bits, ten in each half: 1F600 less 10000 is F600, which
            // gives D83D and DE00.
            cp -= 0x10000;
            unit(0xd800 + (cp >> 10));
            unit(0xdc00 + (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    return pdf_string(out);
}

}  // namespace pdfhelper
