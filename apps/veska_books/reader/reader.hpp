// The e-book reader, as far as this program has it: an EPUB opened through bookcore and the
// text of one section of its reading order shown, a section at a time.
#pragma once

#include <cstdint>
#include <memory>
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
// The shown section's paragraphs, in order.
std::vector<std::string> section_paragraphs(const Reading& r);
// The book's title, else the file's name.
std::string reading_title(const Reading& r);

}  // namespace veska_books
