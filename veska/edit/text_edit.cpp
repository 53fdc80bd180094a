/*
 * Holds an edited text in one heap buffer owned by its `Text`, strips control characters from
 * incoming text, and steps document positions forward. Growth goes through text_grow, which copies
 * the content to a new buffer and gives the old one back, so pointers and views into a text do not
 * outlive a call that may grow it. `cap` stays equal to the allocated size, because deallocation
 * needs that number. text_grow reports exhausted memory as false instead of throwing.
 */
#include "veska/edit/text_edit.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "ostel/ucd/ucd.hpp"
#include "veska/edit/text_moves.hpp"

namespace veska {

namespace {

// Grows the capacity to at least `need` (doubling, 16 at least); false when memory ran out.
bool text_grow(Text& t, std::int64_t need) {
    // Doubling is replaced by INT64_MAX where it would overflow. Cap 64 with need 65 gives 128;
    // cap 16 with need 40 gives 40.
    std::int64_t cap = std::max(t.cap > INT64_MAX / 2 ? INT64_MAX : t.cap * 2, need);
    if (cap <= 16) cap = 16;
    std::pmr::memory_resource* m = t.mem ? t.mem : std::pmr::get_default_resource();
    char* fresh = nullptr;
    try {
        fresh = static_cast<char*>(m->allocate(static_cast<std::size_t>(cap), 1));
    } catch (const std::bad_alloc&) {
        // Nothing in t has changed yet, so the text keeps its old buffer and content.
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    if (t.len > 0) std::memcpy(fresh, t.data, static_cast<std::size_t>(std::min(t.len, cap)));
    if (t.data) {
        // Wipes the capacity, not just `len`, so it does not matter how far the content once
        // reached.
        if (t.secret) secret::wipe(t.data, static_cast<std::size_t>(t.cap));
        m->deallocate(t.data, static_cast<std::size_t>(t.cap), 1);
    }
    t.data = fresh;
    t.cap = cap;
    t.mem = m;
    return true;
}

// Appends s, growing as needed; false (nothing appended) when memory ran out.
bool append(Text& t, std::string_view s) {
    auto n = static_cast<std::int64_t>(s.size());
    if (n == 0) return true;
    if (t.len > INT64_MAX - n) return false;
    if (t.cap < t.len + n && !text_grow(t, t.len + n)) return false;
    std::memcpy(t.data + t.len, s.data(), s.size());
    t.len += n;
    return true;
}

}  // namespace

Text::Text(Text&& o) noexcept : data(o.data), len(o.len), cap(o.cap), mem(o.mem), secret(o.secret) {
    // The source gives up its buffer, so its destructor frees nothing; it keeps its allocator and
    // secret flag.
    o.data = nullptr;
    o.len = o.cap = 0;
}

Text& Text::operator=(Text&& o) noexcept {
    if (this != &o) {
        // Must run before the fields are overwritten: it needs the old allocator, capacity and
        // secret flag. The self-assignment test keeps it from freeing the content about to be
        // taken.
        text_free(*this);
        data = o.data;
        len = o.len;
        cap = o.cap;
        mem = o.mem;
        secret = o.secret;
        o.data = nullptr;
        o.len = o.cap = 0;
    }
    return *this;
}

Text::~Text() { text_free(*this); }

void text_free(Text& t) {
    if (t.data) {
        if (t.secret) secret::wipe(t.data, static_cast<std::size_t>(t.cap));
        t.mem->deallocate(t.data, static_cast<std::size_t>(t.cap), 1);
    }
    t.data = nullptr;
    t.len = t.cap = 0;
}

Text text_make(std::string_view s, std::pmr::memory_resource* m) {
    Text t(m);
    if (s.empty()) return t;
    try {
        t.data = static_cast<char*>(m->allocate(s.size(), 1));
    } catch (const std::bad_alloc&) {
        return t;
    }
    std::memcpy(t.data, s.data(), s.size());
    // No spare room: a 5-byte text has cap 5, and inserting one more byte grows it to 16.
    t.len = t.cap = static_cast<std::int64_t>(s.size());
    return t;
}

void text_wipe(Text& t) {
    // Set first, because text_set zeroes the old bytes of a secret text only. The buffer itself
    // stays allocated.
    t.secret = true;
    text_set(t, "");
}

void text_set(Text& t, std::string_view s) {
    // A slice of the text is moved down in place, since clearing or growing first would destroy
    // its source. For "abcdef" and the 3 bytes at offset 2, the result is "cde", and a secret text
    // has its last 3 bytes zeroed.
    if (!s.empty() && t.data && s.data() >= t.data && s.data() < t.data + t.len) {
        std::int64_t off = s.data() - t.data;
        std::int64_t n = std::min(static_cast<std::int64_t>(s.size()), t.len - off);
        std::memmove(t.data, s.data(), static_cast<std::size_t>(n));
        if (t.secret && n < t.len) secret::wipe(t.data + n, static_cast<std::size_t>(t.len - n));
        t.len = n;
        return;
    }
    auto n = static_cast<std::int64_t>(s.size());
    if (t.secret) {
        if (t.data) secret::wipe(t.data, static_cast<std::size_t>(t.len));
        if (t.cap < n && !text_grow(t, n)) return;
    }
    t.len = 0;
    append(t, s);
}

bool text_reserve(Text& t, std::int64_t need) {
    return t.cap >= need || text_grow(t, std::max(need, text_room));
}

std::int64_t text_insert(Text& t, std::int64_t at, std::string_view s) {
    at = std::clamp<std::int64_t>(at, 0, t.len);
    if (s.empty()) return at;
    auto n = static_cast<std::int64_t>(s.size());
    if (t.len > INT64_MAX - n) return at;
    // On failure the clamped offset comes back without `n` added, so a caller's caret does not
    // move past text that was not inserted.
    if (t.cap < t.len + n && !text_grow(t, t.len + n)) return at;
    std::memmove(t.data + at + n, t.data + at, static_cast<std::size_t>(t.len - at));
    std::memcpy(t.data + at, s.data(), s.size());
    t.len += n;
    return at + n;
}

void text_delete(Text& t, std::int64_t a, std::int64_t b) {
    std::int64_t lo = std::clamp<std::int64_t>(std::min(a, b), 0, t.len);
    std::int64_t hi = std::clamp<std::int64_t>(std::max(a, b), 0, t.len);
    if (lo == hi) return;
    std::memmove(t.data + lo, t.data + hi, static_cast<std::size_t>(t.len - hi));
    // After the move the tail's old bytes still lie at the end. With len 10 and 2..5 deleted,
    // bytes 7..9 are wiped; this uses the old `len`, so it precedes the subtraction.
    if (t.secret) secret::wipe(t.data + t.len - (hi - lo), static_cast<std::size_t>(hi - lo));
    t.len -= hi - lo;
}

namespace {

bool control(std::int32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string_view sanitize_input(std::string_view s, std::pmr::string& scratch) {
    std::size_t k = 0;
    while (k < s.size()) {
        auto d = ostel::ucd::decode_strict(s, k);
        if (control(d.cp)) break;
        k += d.size;
    }
    if (k == s.size()) return s;
    // s must not be a view of `scratch`, which is emptied here before the rest of s is read.
    scratch.clear();
    scratch.reserve(s.size());
    scratch.append(s.substr(0, k));
    while (k < s.size()) {
        auto d = ostel::ucd::decode_strict(s, k);
        if (!control(d.cp)) scratch.append(s.substr(k, d.size));
        k += d.size;
    }
    return scratch;
}

std::pmr::string sanitize_multiline(std::string_view s, std::pmr::memory_resource* m) {
    std::pmr::string out(m);
    out.reserve(s.size());
    for (std::size_t k = 0; k < s.size();) {
        auto d = ostel::ucd::decode_strict(s, k);
        // A genuine U+FFFD takes three bytes in UTF-8, so size 1 marks an invalid byte.
        if (d.cp == 0xFFFD && d.size == 1)
            out.append("\xEF\xBF\xBD");
        else if (d.cp == '\t' || d.cp == '\n' || !control(d.cp))
            out.append(s.substr(k, d.size));
        k += d.size;
    }
    return out;
}

namespace {

template <class Move>
Pos pos_next_by(const Document& doc, Pos p, Move move) {
    bool inside = p.block >= 0 && p.block < static_cast<std::int64_t>(doc.blocks.size());
    std::string_view text = inside ? std::string_view(doc.blocks[static_cast<std::size_t>(p.block)].text) : std::string_view{};
    if (p.off < static_cast<std::int64_t>(text.size())) return {p.block, move(text, p.off)};
    // Crossing into the next block is a move of its own: the end of block 2 leads to {3, 0}, not
    // past that block's first word. Block -1 leads to {0, 0}.
    if (p.block + 1 < static_cast<std::int64_t>(doc.blocks.size()) && p.block >= -1) return {p.block + 1, 0};
    return p;
}

}  // namespace

Pos pos_next_grapheme(const Document& doc, Pos p) { return pos_next_by(doc, p, grapheme_next); }
Pos pos_next_word(const Document& doc, Pos p) { return pos_next_by(doc, p, word_next); }

}  // namespace veska
