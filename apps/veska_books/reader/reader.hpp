// The e-book reader, as far as this program has it: an EPUB opened through bookcore and the
// text of one section of its reading order shown, a section at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

namespace bookcore {
struct Book;
struct Flow;
}  // namespace bookcore

namespace veska_books {

struct Reading {
    std::shared_ptr<bookcore::Book> book;
    std::string path;
    std::int64_t section = 0;
    std::shared_ptr<bookcore::Flow> flow;  // the section shown
};

// What reading an e-book gave: the reader at its first section, or the error text.
struct Ebook_Read {
    std::shared_ptr<Reading> reading;
    std::string err;
};
inline constexpr std::uint64_t ebook_file_max = std::uint64_t{512} << 20;
Ebook_Read ebook_read(const std::string& path);
// The section `step` sections of the reading order away from the one shown; false when
// there is none (the reader stays where it is).
bool read_step(Reading& r, std::int64_t step);
// The shown section's blocks of text, in order; headings with their level (1 to 6).
struct Paragraph {
    std::string text;
    int heading = 0;  // 0: not a heading
    bool operator==(const Paragraph&) const = default;
};
std::vector<Paragraph> section_paragraphs(const Reading& r);
// Where the go-to popover's text leads: a printed page's label (case ignored) or a
// percentage of the reading order; the section, its anchor, offset and fraction (-1: by
// anchor or offset), or the error line; nothing at all for an empty text.
struct Go_Place {
    std::int64_t section = 0;
    std::string frag;
    std::int64_t at = 0;
    float fraction = -1;
};
struct Go_Result {
    bool empty = false;
    std::optional<Go_Place> place;
    std::string_view error;
};
inline constexpr std::string_view go_not_page_or_percent = "That isn't a page or a percentage.";
inline constexpr std::string_view go_not_percent = "That isn't a percentage: a number from 0 to 100.";
inline constexpr std::string_view go_no_such_page = "The printed book has no page by that number.";
Go_Result go_target(const bookcore::Book& book, std::string_view text);
// Goes to a place of the shown book: its section built (fraction and anchor are not placed
// within a section yet); false when the section is not in the book.
bool read_go(Reading& r, const Go_Place& p);

// The book's title, else the file's name.
std::string reading_title(const Reading& r);

}  // namespace veska_books
