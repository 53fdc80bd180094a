// Type signatures, signature matching and name validation.
#include <cstring>

#include "dbus/value.hpp"

namespace dbus {

namespace {

// The codes a dict key may have. 'v' is not among them, so signature_first tests for it
// separately.
bool basic_code(char c) {
    switch (c) {
        case 'b':
        case 'd':
        case 'g':
        case 'h':
        case 'i':
        case 'n':
        case 'o':
        case 'q':
        case 's':
        case 't':
        case 'u':
        case 'x':
        case 'y':
            return true;
        default:
            return false;
    }
}

bool alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

// Dotted names of at least two elements; `dash` admits '-', `digit_first` lets an element start with a digit.
bool dotted_valid(std::string_view s, bool dash, bool digit_first) {
    if (s.empty() || s.size() > 255) return false;
    int elements = 0;
    std::size_t start = 0;
    // The index runs one past the end so that the last element is closed like the others: "a.b"
    // closes elements at 1 and 3 and counts two. "a..b" and "a." fail on an empty element.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            if (i == start) return false;
            if (!digit_first && digit(s[start])) return false;
            ++elements;
            start = i + 1;
            continue;
        }
        char c = s[i];
        if (!(alpha(c) || digit(c) || c == '_' || (dash && c == '-'))) return false;
    }
    return elements >= 2;
}

}  // namespace

// Gives the length of the first complete type in `sig`, or 0 when it doesn't start with one; what
// follows is not looked at. For "a{sv}u" the 'a' calls this again on "{sv}u" with `in_array` set,
// gets 4 and returns 5. Each level passes `depth` + 1, which bounds the recursion on nested input.
std::size_t signature_first(std::string_view sig, int depth, bool in_array) {
    if (depth > max_depth || sig.empty()) return 0;
    char c = sig[0];
    if (basic_code(c) || c == 'v') return 1;
    if (c == 'a') {
        std::size_t n = signature_first(sig.substr(1), depth + 1, true);
        return n == 0 ? 0 : n + 1;
    }
    if (c == '(') {
        std::size_t pos = 1;
        int fields = 0;
        while (pos < sig.size() && sig[pos] != ')') {
            std::size_t n = signature_first(sig.substr(pos), depth + 1, false);
            if (n == 0) return 0;
            pos += n;
            ++fields;
        }
        // Refuses a struct whose ')' is missing and the empty struct "()".
        if (pos >= sig.size() || fields == 0) return 0;
        return pos + 1;
    }
    if (c == '{') {
        // A dict entry may stand only directly inside an array, and its key must be a basic type.
        // Four characters is the shortest entry, as in "{sv}".
        if (!in_array || sig.size() < 4 || !basic_code(sig[1])) return 0;
        std::size_t n = signature_first(sig.substr(2), depth + 1, false);
        if (n == 0 || 2 + n >= sig.size() || sig[2 + n] != '}') return 0;
        // The 3 covers both braces and the one-character key.
        return n + 3;
    }
    return 0;
}

// 0 marks a character that starts no type. A variant aligns to 1 because it begins with its
// signature, whose length is a single byte; an array aligns to 4 for its length, whatever its
// elements need.
int alignment_of(char code) {
    switch (code) {
        case '(':
        case '{':
        case 'x':
        case 't':
        case 'd':
            return 8;
        case 'a':
        case 'b':
        case 'h':
        case 'i':
        case 'o':
        case 's':
        case 'u':
            return 4;
        case 'n':
        case 'q':
            return 2;
        case 'g':
        case 'v':
        case 'y':
            return 1;
        default:
            return 0;
    }
}

// The empty signature is valid and stands for no values at all.
bool signature_valid(std::string_view sig) {
    if (sig.size() > max_signature) return false;
    std::size_t pos = 0;
    while (pos < sig.size()) {
        std::size_t n = signature_first(sig.substr(pos), 0, false);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

// "ii" is valid as a signature but not here: its first type covers 1 of 2 characters.
bool single_complete_type(std::string_view sig) {
    return !sig.empty() && signature_first(sig, 0, false) == sig.size();
}

namespace {

// The cases are positions in the Value variant, so reordering its alternatives means changing them
// here too. 0 leaves the value to the caller, which tests for the container types by name.
char code_of(const Value& v) {
    switch (v.index()) {
        case 1:
            return 'b';
        case 2:
            return 'y';
        case 3:
            return 'n';
        case 4:
            return 'q';
        case 5:
            return 'i';
        case 6:
            return 'u';
        case 7:
            return 'x';
        case 8:
            return 't';
        case 9:
            return 'd';
        case 10:
            return 's';
        case 11:
            return 'o';
        case 12:
            return 'g';
        case 13:
            return 'h';
        case 18:
            return 'v';
        default:
            return 0;
    }
}

// Appends the signature of v through `put`; false on failure.
template <class Put>
bool signature_into(const Value& v, int depth, Put&& put) {
    if (depth > max_depth) return false;
    if (char c = code_of(v)) return put(std::string_view(&c, 1));
    if (std::holds_alternative<Bytes>(v)) return put("ay");
    // The element signature comes from the array itself, so an empty array still has a full one.
    // The elements are not compared with it.
    if (auto* a = std::get_if<Array>(&v)) return !a->sig.empty() && put("a") && put(a->sig);
    if (auto* d = std::get_if<Dict>(&v))
        return !d->key_sig.empty() && !d->value_sig.empty() && put("a{") && put(d->key_sig) && put(d->value_sig) &&
               put("}");
    if (auto* s = std::get_if<Struct>(&v)) {
        if (s->fields.empty() || !put("(")) return false;
        for (const Value& f : s->fields)
            if (!signature_into(f, depth + 1, put)) return false;
        return put(")");
    }
    return false;  // nil
}

}  // namespace

// Gives the length written, without a terminator, or 0 on failure, which can't be mistaken for
// success because no value has an empty signature. After a failure `buf` may hold the beginning of
// one.
std::size_t write_signature(std::span<char> buf, const Value& v, int depth) {
    std::size_t len = 0;
    bool ok = signature_into(v, depth, [&](std::string_view s) {
        // `len` can't exceed the buffer's size, so the subtraction doesn't wrap.
        if (s.size() > buf.size() - len) return false;
        std::memcpy(buf.data() + len, s.data(), s.size());
        len += s.size();
        return true;
    });
    return ok ? len : 0;
}

// Appends to what `out` holds; on failure the part appended so far stays there.
bool value_signature(std::string& out, const Value& v, int depth) {
    return signature_into(v, depth, [&](std::string_view s) {
        out += s;
        return true;
    });
}

// Compares piece by piece without building the signature of `v`. Arrays and dicts are judged by
// the signatures they store, structs by their fields.
bool value_matches_sig(const Value& v, std::string_view sig, int depth) {
    if (depth > max_depth || sig.empty()) return false;
    if (char c = code_of(v)) return sig.size() == 1 && sig[0] == c;
    if (std::holds_alternative<Bytes>(v)) return sig == "ay";
    if (auto* a = std::get_if<Array>(&v))
        return sig.size() == a->sig.size() + 1 && sig[0] == 'a' && sig.substr(1) == a->sig;
    if (auto* d = std::get_if<Dict>(&v)) {
        if (sig.size() < 4 || sig.substr(0, 2) != "a{" || sig.back() != '}') return false;
        // For "a{sv}" this takes 2 characters from position 2, which leaves "sv".
        std::string_view inner = sig.substr(2, sig.size() - 3);
        return inner.size() == d->key_sig.size() + d->value_sig.size() && inner.starts_with(d->key_sig) &&
               inner.substr(d->key_sig.size()) == d->value_sig;
    }
    if (auto* s = std::get_if<Struct>(&v)) {
        if (s->fields.empty() || sig.size() < 3 || sig.front() != '(' || sig.back() != ')') return false;
        std::string_view inner = sig.substr(1, sig.size() - 2);
        std::size_t pos = 0;
        for (const Value& f : s->fields) {
            if (pos >= inner.size()) return false;
            // Cuts off the type that belongs to this field: with "sa{sv}" the first field is
            // matched against "s" and the second against "a{sv}".
            std::size_t n = signature_first(inner.substr(pos), depth + 1, false);
            if (n == 0 || !value_matches_sig(f, inner.substr(pos, n), depth + 1)) return false;
            pos += n;
        }
        // Types left over mean the struct has too few fields.
        return pos == inner.size();
    }
    return false;
}

bool object_path_valid(std::string_view s) {
    if (s.empty() || s[0] != '/') return false;
    // The root is the one path that may end in a slash.
    if (s.size() == 1) return true;
    if (s.back() == '/') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '/') {
            if (i > 0 && s[i - 1] == '/') return false;
        } else if (!(alpha(c) || digit(c) || c == '_')) {
            return false;
        }
    }
    return true;
}

bool bus_name_valid(std::string_view s) {
    if (s.empty() || s.size() > 255) return false;
    bool unique = s[0] == ':';
    // The colon is taken off first, so ":1.42" is checked as "1.42", whose elements may start with
    // a digit.
    return dotted_valid(unique ? s.substr(1) : s, true, unique);
}

bool interface_name_valid(std::string_view s) {
    return dotted_valid(s, false, false);
}

bool member_name_valid(std::string_view s) {
    if (s.empty() || s.size() > 255 || digit(s[0])) return false;
    for (char c : s)
        if (!(alpha(c) || digit(c) || c == '_')) return false;
    return true;
}

bool utf8_valid(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t n = s.size(), i = 0;
    while (i < n) {
        // Eight bytes of ASCII at a time.
        while (n - i >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            // A set top bit in one of the eight bytes means a non-ASCII byte, and the slower path
            // below finds it.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i == n) break;
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // C0 and C1 could start only overlong forms, and lead bytes above F4 only values past
        // 0x10FFFF, so neither is accepted.
        if (c >= 0xC2 && c <= 0xDF)
            len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF)
            len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4)
            len = 4, cp = c & 0x07;
        else
            return false;
        // Checked before the continuation bytes are read, so a sequence cut short doesn't read
        // past the end.
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            // E2 82 AC gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Refuses three- and four-byte forms of values that fit in fewer bytes, values past the
        // last code point, and surrogates.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace dbus
