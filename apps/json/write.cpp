/*
 * Writes JSON in two ways: write_string appends one quoted string straight to a buffer, while
 * Writer builds a yyjson document through its methods and turns a value of it into text at the
 * end. Both use the same UTF-8 check, so bad bytes come out alike under either Bad_Text choice. A
 * Writer can be given an allocator that zeroes blocks before release, and its text buffer then
 * comes from there too.
 */
#include "apps/json/write.hpp"

#include <cstdlib>
#include <cstring>

#include "ostel/ucd/ucd.hpp"

namespace json {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";

// The length of the UTF-8 sequence at `at`, or 0 when the byte there starts none.
std::size_t sequence_at(std::string_view s, std::size_t at) {
    // Reads s[at] unchecked, so `at` must be below the size.
    if (static_cast<unsigned char>(s[at]) < 0x80) return 1;
    ostel::ucd::Decoded d = ostel::ucd::decode_strict(s, at);
    // A real U+FFFD in the text decodes to the same code point but takes three bytes; only size 1
    // marks a bad byte.
    return d.cp == 0xFFFD && d.size == 1 ? 0 : d.size;
}

bool all_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequence_at(s, i);
        // A length of 0 has to end the loop, as adding it would never move i on.
        if (n == 0) return false;
        i += n;
    }
    return true;
}

template <class Out>
void put(Out& out, std::string_view s) {
    // A range insert works for byte containers that have no append, so one template serves every
    // output type.
    out.insert(out.end(), s.begin(), s.end());
}

template <class Out>
void put_string(Out& out, std::string_view s, Bad_Text bad) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        // Unsigned, because a signed char would make bytes from 0x80 up negative and send them to
        // the control branch below.
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Keep copies byte by byte without decoding, so n is 0 only under Replace.
            std::size_t n = bad == Bad_Text::Keep ? 1 : sequence_at(s, i);
            if (n == 0) {
                put(out, replacement);
                // Moves on by one byte only, so the next is tried as a new start: \xc0\xaf gives
                // two replacements.
                ++i;
            } else {
                put(out, s.substr(i, n));
                i += n;
            }
            continue;
        }
        ++i;
        switch (c) {
            case '"':
                put(out, "\\\"");
                break;
            case '\\':
                put(out, "\\\\");
                break;
            case '\b':
                put(out, "\\b");
                break;
            case '\f':
                put(out, "\\f");
                break;
            case '\n':
                put(out, "\\n");
                break;
            case '\r':
                put(out, "\\r");
                break;
            case '\t':
                put(out, "\\t");
                break;
            default:
                if (c < 0x20) {
                    put(out, "\\u00");
                    // The high digit comes first: 0x1f ends as "1F".
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(char(c));
                }
        }
    }
    out.push_back('"');
}

// yyjson indents by four spaces; the tab layout indents each level with one tab. Strings are
// escaped, so four spaces at the start of a line are always indentation.
std::string tabbed(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    bool line_start = true;
    for (std::size_t i = 0; i < in.size(); ++i) {
        // line_start stays true after a tab, so eight leading spaces become two tabs. Fewer than
        // four characters left simply do not match.
        if (line_start && in.compare(i, 4, "    ") == 0) {
            out += '\t';
            // The loop's own ++i passes the fourth space.
            i += 3;
            continue;
        }
        line_start = in[i] == '\n';
        out += in[i];
    }
    return out;
}

// Memory whose every block carries its size in front of it, zeroed before it goes back.
void* wiping_malloc(void*, std::size_t size) {
    // One word would hold the size; with two, the header is 16 bytes on 64-bit platforms and the
    // caller's pointer keeps malloc's alignment.
    auto* p = static_cast<std::size_t*>(std::malloc(size + sizeof(std::size_t) * 2));
    if (!p) return nullptr;
    p[0] = size;
    return p + 2;
}
void wiping_free(void*, void* ptr) {
    if (!ptr) return;
    // Back over the header to the address malloc returned, the only one std::free accepts.
    auto* p = static_cast<std::size_t*>(ptr) - 2;
    secret::wipe(ptr, p[0]);
    std::free(p);
}
// std::realloc may move a block and release the old one with its bytes intact, so growth is done
// as allocate, copy, wipe and free. If the allocation fails, the old block is left valid, as
// yyjson expects of a realloc.
void* wiping_realloc(void* ctx, void* ptr, std::size_t old_size, std::size_t size) {
    void* fresh = wiping_malloc(ctx, size);
    if (!fresh) return nullptr;
    if (ptr) {
        // Copies the smaller of the two sizes, since a block may also shrink.
        std::memcpy(fresh, ptr, old_size < size ? old_size : size);
        wiping_free(ctx, ptr);
    }
    return fresh;
}
const yyjson_alc wiping{wiping_malloc, wiping_realloc, wiping_free, nullptr};

}  // namespace

void write_string(std::string& out, std::string_view s, Bad_Text bad) {
    put_string(out, s, bad);
}

void write_string(secret::Bytes& out, std::string_view s, Bad_Text bad) {
    put_string(out, s, bad);
}

void write_string(std::basic_string<char, std::char_traits<char>, secret::Allocator<char>>& out, std::string_view s,
                  Bad_Text bad) {
    put_string(out, s, bad);
}

// The table lives as long as the program, so a Writer can keep the pointer.
const yyjson_alc* wiping_alc() {
    return &wiping;
}

// A null allocator makes yyjson use malloc and free, which text() relies on when it releases its
// buffer.
Writer::Writer(Bad_Text b, const yyjson_alc* a) : doc(yyjson_mut_doc_new(a)), bad(b), alc(a) {}

Writer::~Writer() {
    // Frees every value made from the document at once, so pointers returned by object() or
    // add_array() end with the Writer.
    yyjson_mut_doc_free(doc);
}

namespace {

// A string value: copied in, with Replace each byte that starts no UTF-8 sequence as U+FFFD.
yyjson_mut_val* string_value(const Writer& w, std::string_view s) {
    // yyjson returns no value for a null address, and the member would then be missing from the
    // output.
    if (s.empty()) return yyjson_mut_strncpy(w.doc, "", 0);  // a view of nothing may have no address
    // Valid text is copied in directly; a repaired string is built only when a bad byte was found.
    if (w.bad == Bad_Text::Keep || all_utf8(s)) return yyjson_mut_strncpy(w.doc, s.data(), s.size());
    std::string clean;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = sequence_at(s, i);
        clean += n ? s.substr(i, n) : replacement;
        i += n ? n : 1;
    }
    yyjson_mut_val* v = yyjson_mut_strncpy(w.doc, clean.data(), clean.size());
    secret::wipe(clean);  // the document may hold a secret
    return v;
}

// The key gets the same repair as a value and is copied, so the caller's view need not outlive the
// call.
void add(const Writer& w, yyjson_mut_val* obj, std::string_view key, yyjson_mut_val* value) {
    yyjson_mut_obj_add(obj, string_value(w, key), value);
}

}  // namespace

// The object hangs on nothing yet and is not made the document's root; the caller passes it to
// text().
yyjson_mut_val* Writer::object() {
    return yyjson_mut_obj(doc);
}

yyjson_mut_val* Writer::array() {
    return yyjson_mut_arr(doc);
}

void Writer::str(yyjson_mut_val* obj, std::string_view key, std::string_view value) {
    add(*this, obj, key, string_value(*this, value));
}

void Writer::num(yyjson_mut_val* obj, std::string_view key, std::int64_t value) {
    add(*this, obj, key, yyjson_mut_sint(doc, value));
}

void Writer::unum(yyjson_mut_val* obj, std::string_view key, std::uint64_t value) {
    add(*this, obj, key, yyjson_mut_uint(doc, value));
}

void Writer::real(yyjson_mut_val* obj, std::string_view key, double value) {
    add(*this, obj, key, yyjson_mut_real(doc, value));
}

void Writer::boolean(yyjson_mut_val* obj, std::string_view key, bool value) {
    add(*this, obj, key, yyjson_mut_bool(doc, value));
}

void Writer::strs(yyjson_mut_val* obj, std::string_view key, const std::vector<std::string>& values) {
    // The array is attached before it is filled, so an empty list still prints as [].
    yyjson_mut_val* a = add_array(obj, key);
    for (const std::string& v : values) push_str(a, v);
}

void Writer::nums(yyjson_mut_val* obj, std::string_view key, const std::vector<std::int64_t>& values) {
    yyjson_mut_val* a = add_array(obj, key);
    for (std::int64_t v : values) yyjson_mut_arr_append(a, yyjson_mut_sint(doc, v));
}

// The new object is already a member when it is returned; what the caller adds to it later still
// appears in the output.
yyjson_mut_val* Writer::add_object(yyjson_mut_val* obj, std::string_view key) {
    yyjson_mut_val* o = yyjson_mut_obj(doc);
    add(*this, obj, key, o);
    return o;
}

yyjson_mut_val* Writer::add_array(yyjson_mut_val* obj, std::string_view key) {
    yyjson_mut_val* a = yyjson_mut_arr(doc);
    add(*this, obj, key, a);
    return a;
}

void Writer::push_str(yyjson_mut_val* arr, std::string_view value) {
    yyjson_mut_arr_append(arr, string_value(*this, value));
}

yyjson_mut_val* Writer::push_object(yyjson_mut_val* arr) {
    yyjson_mut_val* o = yyjson_mut_obj(doc);
    yyjson_mut_arr_append(arr, o);
    return o;
}

std::string Writer::text(yyjson_mut_val* root, Layout layout) const {
    // Under Keep the document can hold bytes that are not UTF-8, and without this flag the write
    // would fail.
    yyjson_write_flag flags = YYJSON_WRITE_ALLOW_INVALID_UNICODE;
    if (layout == Layout::Tabs) flags |= YYJSON_WRITE_PRETTY;
    std::size_t len = 0;
    // Writes from the given value, not from a document root, so an inner object can be written
    // alone.
    char* text = yyjson_mut_val_write_opts(root, flags, alc, &len, nullptr);
    // A failed write gives an empty string, which no JSON value has as its text.
    if (!text) return {};
    std::string out(text, len);
    // The buffer must go back to the allocator that made it: a pointer from the wiping one lies
    // past its header, and std::free would get an address malloc never returned.
    if (alc)
        alc->free(alc->ctx, text);
    else
        std::free(text);
    return layout == Layout::Tabs ? tabbed(out) : out;
}

}  // namespace json
