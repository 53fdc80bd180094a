// An open book of any format, and the reading of EPUB packages into one.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/bookcore/archive/zip.hpp"

namespace bookcore {

enum class Format : std::uint8_t { EPUB, MOBI, FB2, CBZ };

struct Person {
    std::string name, file_as;
    std::string role;  // MARC relator code ("aut"); empty when not given
};

struct Meta {
    std::string title, sort_title, subtitle;
    std::vector<Person> authors;
    std::string language, identifier, uuid, publisher, published, description, rights;
    std::vector<std::string> subjects;
    std::string series;
    double series_index = 0;
};

struct Section {
    std::string path, media;
    bool linear = true;
    std::int64_t size = 0;  // the member's uncompressed size; 0 when absent
    std::string props;
};

struct Nav_Entry {
    std::string label;  // for landmarks, the kind ("bodymatter", "toc", "cover" …)
    std::string path, frag;
    std::int64_t at = 0;
    int depth = 0;
};

// An obfuscated font's key: the first `cover` bytes are XORed with key[i mod len].
struct Font_Mask {
    std::array<std::uint8_t, 20> key{};
    int len = 0;
    int cover = 0;
};

struct Book {
    std::string path;
    Format format = Format::EPUB;
    Meta meta;
    std::vector<Section> sections;  // the reading order
    std::vector<Nav_Entry> toc, pages, landmarks;
    std::string cover;  // archive path of the cover picture
    bool fixed = false, rtl = false;
    Bytes file;  // the whole book file; `zip` points into it
    Zip zip;
    std::map<std::string, Font_Mask, std::less<>> fonts;  // by archive path
};

// Why a book did not open.
enum class Open_Code : std::uint8_t { Opened = 0, Locked = 1, Not_A_Book = 2, Damaged = 3 };

// Reads the EPUB in `book->file` into the book: metadata, reading order, navigation, cover,
// layout hints and font keys. Reads no chapter text. The book's `zip` then points into
// `file`: the book stays where it is while it is open.
Open_Code epub_read(Book* book);

// One part of an open book (a chapter, picture, font, style sheet), its font mask undone.
std::pair<Bytes, bool> book_part(const Book& book, std::string_view name);
// The index of the section of that path (exact, then ignoring case); -1 when none.
int book_section_index(const Book& book, std::string_view path);

bool is_content(std::string_view media_type);
std::string_view guide_kind(std::string_view type);
// Whether the white-space separated list holds the word exactly.
bool has_word(std::string_view list, std::string_view word);
std::string percent_decode(std::string_view text);
// Resolves `reference` against the archive file `base`: the archive path through `path`
// (".." and "." folded away, "/" from the root, empty meaning `base` itself) and the
// fragment as the result.
std::string path_join(std::string_view base, std::string_view reference, std::string* path);
// The first UUID (8-4-4-4-12 hexadecimal digits) in the text; empty when none.
std::string_view uuid_in(std::string_view text);

}  // namespace bookcore
