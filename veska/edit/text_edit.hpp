// The growable UTF-8 buffer a single-line field edits (`Text`), with its secret flag,
// the cleaning of typed and pasted text, and caret moves over document positions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

#include "sys/secret/secret.hpp"
#include "veska/rich/document.hpp"

namespace veska {

// A secret text leaves no copy of its bytes in memory it gives back: bytes that stop
// being part of the text are zeroed before they are freed or reused, and the live ones
// when the text is freed.
struct Text {
    char* data = nullptr;
    std::int64_t len = 0, cap = 0;
    std::pmr::memory_resource* mem = nullptr;  // the buffer's allocator; set by the first growth
    bool secret = false;

    Text() = default;
    explicit Text(std::pmr::memory_resource* m) : mem(m) {}
    Text(Text&& o) noexcept;
    Text& operator=(Text&& o) noexcept;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    ~Text();
};

inline std::string_view text_view(const Text& t) { return {t.data, static_cast<std::size_t>(t.len)}; }
// A copy of s in a buffer of exactly its length, not secret; empty when memory ran out.
Text text_make(std::string_view s, std::pmr::memory_resource* m = std::pmr::get_default_resource());
// Replaces the whole content; s may be a slice of the text itself.
void text_set(Text& t, std::string_view s);
// Inserts s at the byte offset (clamped); returns the offset just after it.
std::int64_t text_insert(Text& t, std::int64_t at, std::string_view s);
// Deletes the bytes between a and b (either order, clamped).
void text_delete(Text& t, std::int64_t a, std::int64_t b);
// Frees the buffer (zeroing a secret text's bytes first) and empties the text.
void text_free(Text& t);
// Empties a field that held a secret: it is marked secret (its store zeroes what it frees
// from now on) and its bytes are zeroed.
void text_wipe(Text& t);

// Edited text and the copies kept of it (what a field shows, what assistive technology
// and input methods were told) start with room for a line of typing and double from
// there, so that steady typing does not allocate every few keystrokes.
inline constexpr std::int64_t text_room = 256;
// Room for at least `need` bytes (`text_room` at least, doubling); false when memory ran out.
bool text_reserve(Text& t, std::int64_t need);
// Replaces `dst` with `src`, growing it as `text_reserve` grows a text.
template <class String>
void assign_with_room(String& dst, std::string_view src) {
    if (dst.capacity() < src.size())
        dst.reserve(std::max({src.size(), 2 * dst.capacity(), static_cast<std::size_t>(text_room)}));
    dst.assign(src);
}

// Cleans text for a single-line field: every control character (U+0000–U+001F,
// U+007F–U+009F; tab, LF and CR too) removed. Returns s itself when it has none, else
// a view of `scratch`, which receives the cleaned copy.
std::string_view sanitize_input(std::string_view s, std::pmr::string& scratch);
// Cleans text for a multi-line area: tab and LF kept, other controls dropped (CR LF
// becomes LF), invalid UTF-8 written as U+FFFD.
std::pmr::string sanitize_multiline(std::string_view s, std::pmr::memory_resource* m = std::pmr::get_default_resource());

// The next grapheme boundary or word end in a document; at a block's end the next
// block's start; at the end of the last block the same position.
Pos pos_next_grapheme(const Document& doc, Pos p);
Pos pos_next_word(const Document& doc, Pos p);

}  // namespace veska
