// An audiobook as the books program holds it: one audio file or a folder of parts on one
// time line, with its chapters; read through the tag probe. And the files the program
// keeps of each book in its state folder: the place, the bookmarks, the information file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska_books {

// One file of the book; times in seconds on the book's time line.
struct Part {
    std::string path;
    double start = 0, dur = 0;  // `dur`: the sound it holds, as far as that is known
    double claimed = 0;         // the length its file claims: more than `dur` when it is cut short
    bool told = false;          // that it ends early was said
};
struct Chapter {
    std::string title;
    double start = 0, dur = 0;  // book time
    std::int64_t part = 0;      // the part it begins in
};
struct Book {
    std::string path;
    bool is_folder = false;
    std::string fp;  // the key naming its files in the state folder
    std::string title, author;
    std::vector<Part> parts;
    std::vector<Chapter> chapters;
    double total = 0;
    std::string cover;  // a picture's path; empty when none
};

// One bookmark: book time and a note.
struct Mark {
    double at = 0;
    std::string note;
};

inline constexpr std::string_view not_found_text = "That book can't be found.";
inline constexpr std::string_view unplayable_text = "That file can't be played.";
inline constexpr std::string_view no_audio_text = "There's no audio in that folder.";

// The book at a path, or the reader's error text (one of the three above).
struct Book_Read {
    std::optional<Book> book;
    std::string err;
};
Book_Read book_read(const std::string& path);

// The audio files of a folder (by extension), in play order (the names compared as the
// comic pages are, numbers by value), as full paths.
std::vector<std::string> list_audio(const std::string& folder);

// Whether a part that plays `real` seconds of the `claimed` it claims is cut short (more
// than the slack of its last frames).
bool cut_short(double real, double claimed);
// Part `part` holds only `real` seconds: its length, the later parts' and chapters' places,
// the chapters' lengths and the book's are the real ones (a chapter that would start past
// its end is not in the file).
void part_shorten(Book& b, std::int64_t part, double real);

// The last chapter starting at or before t + 0.05 s; -1 before the first or without chapters.
std::int64_t chapter_at(const Book& b, double t);
// The part holding book time t (clamped to the book), and the file time within it.
struct Part_At {
    std::int64_t part = 0;
    double offset = 0;
};
Part_At part_at(const Book& b, double t);

// ---- the state folder ----
// The key naming a book's files: FNV-1a of its path, as 16 hex digits.
std::string book_key(std::string_view path);
// "$XDG_STATE_HOME/tanvo/audiobooks", else "$HOME/.local/state/tanvo/audiobooks".
std::string state_dir();
// "<state folder>/<key>.<ext>".
std::string book_file(std::string_view key, std::string_view ext);
// The whole file replaced through "<path>.tmp" (the state folder made first); false on failure.
bool write_whole(const std::string& path, std::string_view bytes);
// Lines "key=value" of a file; missing file: empty.
std::map<std::string, std::string> key_values(const std::string& path);

// The place file: "path", "part", "pos", "speed", "updated" and "at".
void place_save(const Book& b, double at, double speed, std::int64_t now_s);
// What a place file gives back: speed (1 when missing or outside 0.5 … 3), the time of the
// last pause, and the place, from "at" or else from the older "part" and "pos".
struct Place {
    double speed = 1, at = 0;
    std::int64_t paused_at = 0;
};
Place place_read(const Book& b);
// A part index of the folder listing and a file time as book time (older files).
double old_place(const Book& b, std::int64_t part, double file_time);

// The bookmark file: "@SECONDS|NOTE" lines (older "PART|POS" lines read too), sorted by time.
std::vector<Mark> marks_read(const Book& b);
void marks_save(const Book& b, const std::vector<Mark>& marks);
// The information file the shelf reads: title, author, total, cover.
std::string info_text(const Book& b);
// An e-book put on the shelf: its place file ("kind=read", path, section, updated) and its
// information file (title, author, the cover picture's path or none).
void ebook_shelve(std::string_view path, std::string_view title, std::string_view author, std::string_view cover,
                  std::int64_t section, std::int64_t now_s);
// Deletes the book's files of the state folder (place, bookmarks, notebook, information,
// cover, durations); nothing for an empty key or one holding "/" or ".".
void forget(std::string_view key);
// The bookmarks kept for a book: the non-blank lines of its file.
std::int64_t marks_count(std::string_view key);
// The path of the last book opened; empty when none.
std::string last_load();
void last_save(std::string_view path);

// A shelf row: a book with a place file whose path is still there.
struct Shelved {
    std::string key, path, title, author, cover;
    std::int64_t updated = 0;
};
// The shelf, the most recently updated book first.
std::vector<Shelved> shelf_read();

// "m:ss" below an hour, else "h:mm:ss" (whole seconds; negative as 0).
std::string clock(double seconds);
// "%d s", "%d min", "%d h" or "%d h %d min".
std::string span_words(double seconds);
// "1.5×", "1×", "1.25×".
std::string speed_words(double speed);
// A number fixed to `digits` decimals whatever the locale.
std::string fixed(double v, int digits);
// "file://" and the path with every byte but letters, digits and "-./~_" escaped.
std::string file_uri(std::string_view path);
// The path an OpenUri names (uri::argument_path); empty for an address of another kind, a
// file URI of another machine or one that hides a "/" or a NUL.
std::string uri_path(std::string_view text);
// The e-book format the path's extension names: "EPUB", "MOBI" (and its relatives) or
// "CBZ"; empty for anything else.
std::string_view ebook_kind(std::string_view path);
// Whether the path names an e-book by its extension (EPUB, MOBI and relatives, CBZ).
bool is_ebook(std::string_view path);

// The --probe lines of a book.
std::string probe_text(const Book& b);

}  // namespace veska_books
