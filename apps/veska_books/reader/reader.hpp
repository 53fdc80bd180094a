// The e-book reader, as far as this program has it: an EPUB opened through bookcore and the
// text of one section of its reading order shown, a section at a time, placed at an
// anchor, an offset or a fraction of it; its links followed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace bookcore {
struct Book;
struct Flow;
}  // namespace bookcore

namespace veska_books {

// A block of the shown section's text, in order; headings with their level (1 to 6).
// `start` is the text's offset in the flow, `block` the block's index; a list item's marker
// comes before the text with a space (`lead` bytes). A block longer than `piece_max` bytes
// is shown in pieces of at most that, drawn one under the other as the one paragraph they
// are (no gap between them, in the block's direction: `rtl` when the markup says right to
// left, or says nothing and its first strong character is right to left), the marker on the
// first. A piece is cut at a word boundary near its bound, after white space where there is
// some, else (one long word) between two grapheme clusters; the line a cut falls in is drawn
// whole, as the piece after it begins (`Reading::seams`). So no paragraph or word costs the
// layout more than a piece and a line.
struct Paragraph {
    std::string text;
    int heading = 0;  // 0: not a heading
    std::int32_t block = 0, start = 0, lead = 0;
    bool rtl = false;
    bool operator==(const Paragraph&) const = default;
};
inline constexpr std::size_t piece_max = 16 * 1024;

struct Reading {
    std::shared_ptr<bookcore::Book> book;
    std::string path;
    std::int64_t section = 0;
    std::shared_ptr<bookcore::Flow> flow;  // the section shown
    std::vector<Paragraph> paras;          // its paragraphs, made as it is built
    bool building = false;                 // another section is being built to be shown
    std::int64_t reveal = -1;              // the paragraph to bring into view, -1 none
    // Pages the view turns at its next build (negative: back), and where the list stood at
    // the last build: at its start, at its end.
    std::int64_t turn = 0;
    bool at_start = true, at_end = false;
    // The section's start (-1) or end (1) to bring into view once its list is built; 0 none.
    std::int8_t edge = 0;
    // The section's last page to show at the next build (End, a section entered backwards).
    bool to_end = false;
    // Where a turn's page lands: its first line's row and place below the row's top; -1
    // once it is there.
    std::int64_t land_row = -1;
    float land_at = 0;
    // The room left after the section's last line, so that its last page too begins at a
    // line's top: the page's height less the shortest line's (from the last build).
    float tail = 0;
    // Where each row's text begins in the flow at the reading measure `seams_at` (-1: not
    // found yet): a piece after the first of its block begins where the last line of the piece
    // before it begins, so that the line a cut falls in flows on across it, as the text does.
    // The view finds them as it lays rows out; a new section or measure drops them.
    std::vector<std::int32_t> seams;
    float seams_at = 0;
    // The footnote pop-up: the note's words (empty: closed) and where it points.
    std::string note, note_path, note_frag;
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
// The section of the reading order met first from `from` on, `step` (1 or -1) at a time,
// passing over sections outside it; with `step` 0 `from` itself when it is in it; -1 none.
std::int64_t section_next(const bookcore::Book& b, std::int64_t from, std::int64_t step);
// A section of the reading order built: its flow (a page saying why when it can't be shown)
// and its paragraphs. One larger than `section_inline_max` is built off the UI thread.
struct Built_Section {
    std::int64_t section = -1;
    std::shared_ptr<bookcore::Flow> flow;
    std::vector<Paragraph> paras;
};
Built_Section section_build(const bookcore::Book& b, std::int64_t i);
inline constexpr std::int64_t section_inline_max = std::int64_t{1} << 20;
bool section_long(const bookcore::Book& b, std::int64_t i);
// The built section shown, from its start (no page turned to before).
void section_show(Reading& r, Built_Section built);
const std::vector<Paragraph>& section_paragraphs(const Reading& r);
// The paragraph holding the flow's text offset (the last one starting at or before it);
// -1 when the section shows none.
std::int64_t paragraph_at(const std::vector<Paragraph>& paras, std::int64_t offset);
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
// Goes to a place of the shown book: its section built when it is not the one shown, and
// `reveal` set to the paragraph of the anchor (none when the section lacks it), else of
// the fraction of its text when that is 0 or more, else of the offset; false when the
// section is not in the book or does not build.
bool read_go(Reading& r, const Go_Place& p);
// The same within the section shown.
void read_place(Reading& r, const Go_Place& p);

// Where a link of the shown section leads. Links are named "L" and their index in the
// flow's links; outside ones open only as web or mail addresses.
struct Link_Open {
    std::string url;
};
struct Link_Note {};  // the footnote pop-up was filled
using Link_Target = std::variant<std::monostate, Link_Open, Link_Note, Go_Place>;
Link_Target link_target(Reading& r, std::string_view link);
// The words of the block at `frag` in section `section` (built for the purpose when it is
// not the one shown, and not long); empty when there is no such block.
std::string note_words(const Reading& r, std::int64_t section, std::string_view frag);

// Pages begin at a line's top. A line as the reader's list lays it out: its top and
// bottom, in order down the section.
struct Line_Span {
    float top = 0, bottom = 0;
};
// Where the page after the one at `y` (of height `h`) begins: at the top of the first line
// not wholly on it, so that nothing is skipped or shown twice; a line taller than a page is
// crossed a page at a time. `y` itself when every line is on the page.
float page_after(const std::vector<Line_Span>& lines, float y, float h);
// Where the page before the one at `y` begins: at the first line that still ends on it
// (at most `h` above), else (a line taller than a page, or none before) a page up.
float page_before(const std::vector<Line_Span>& lines, float y, float h);

// The book's title, else the file's name.
std::string reading_title(const Reading& r);
// The book's cover picture written as KEY.cover for the shelf: its path, or empty when the
// book names none, or it is no picture or over 16 MiB.
std::string ebook_cover_save(const Reading& r);

}  // namespace veska_books
