// The notes folder as the notes program keeps it: one markdown file a note ("NAME.md")
// and meta.conf beside them, which says for each note its paper tint, whether and where it
// is stuck on screen and whether its window is open. The notes program reads and writes
// both through this package; the shell's notes applet reads meta.conf through it too.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace notestore {

enum class Stick : std::uint8_t { None, Desktop, Float };

// One listed note.
struct Note {
    std::string stem;  // the file name less ".md"; the prefix of its keys in meta.conf
    int tint = 0;      // 0–5
    Stick stick = Stick::None;
    std::array<std::int32_t, 2> at{};           // a stuck note's top-left corner on its screen
    std::array<float, 2> size{390.0f, 330.0f};  // a stuck note's width and height
    std::string output;                         // the screen a stuck note is on; empty: none recorded
    std::string body;                           // the text as last read from its file or written to it
    bool loaded = false;                        // body holds the file's text
    bool unsaved = false;                       // a write of the text began and has not succeeded
    bool open = false;                          // the note has an open window
    int id = 0;                                 // its number in this run, from 1; never stored
};

inline constexpr float min_width = 140.0f, min_height = 110.0f;
// List scans read note files up to this size; a larger one is read when its window opens.
inline constexpr std::size_t scan_body_limit = 65536;

// $XDG_DATA_HOME/tanvo/notes, else ~/.local/share/tanvo/notes.
std::string notes_dir();
// The file of the note named `stem`.
std::string note_path(std::string_view dir, std::string_view stem);

// meta.conf's settings, key → value: a line splits at its first "=", both sides trimmed; a
// line without "=", with an empty key or a key beginning "#" sets nothing; the last line of
// a key counts. `order` (when given) gets each key once, in the order of its first line.
using Meta = std::map<std::string, std::string, std::less<>>;
Meta parse_meta(std::string_view text, std::vector<std::string>* order = nullptr);
// meta.conf of the folder; empty when it is missing or cannot be read.
Meta read_meta(std::string_view dir);
// "10, 20" → {10, 20}; nullopt unless both sides are whole signed 32-bit decimal numbers.
std::expected<std::array<std::int32_t, 2>, bool> parse_pair(std::string_view value);
// The note's tint, stick, at, size and output from meta.conf, and `open` too when `with_open`.
void apply_meta(Note& n, const Meta& meta, bool with_open);
std::string_view stick_word(Stick s);  // "", "desktop", "float"

// The text of meta.conf for `notes`: the header, every line of `old` that no listed note
// and not the stem `gone` owns, then each note's lines.
std::string meta_text(const Meta& old, const std::vector<Note>& notes, std::string_view gone = {});
// meta.conf rewritten from `notes` (foreign lines kept); the failure message, empty on success.
std::string save_meta(std::string_view dir, const std::vector<Note>& notes, std::string_view gone = {});

// The bytes stored at `path` so that no reader sees them half written, the folder made
// first when missing; empty on success, else "couldn't make FOLDER", "couldn't write PATH"
// or "couldn't put NAME in place".
std::string write_file(const std::string& path, std::string_view bytes);

// The note's body from its file, unless already loaded: an unreadable file is an empty,
// loaded body; a file over `limit` (when not 0) leaves it empty and not loaded.
void load_body(std::string_view dir, Note& n, std::size_t limit = 0);

// The notes of the folder: each entry named "….md" (at least three bytes, the suffix in
// small letters) that is not a folder, a link counting as what it points to, an entry that
// cannot be examined counting as a note; newest first. The errno when the folder cannot be
// listed.
struct Stamp {
    std::string stem;
    std::timespec mtime{};
};
std::expected<std::vector<Stamp>, int> list_notes(std::string_view dir);

// Typed text made into a note name that is safe as a file name; empty when nothing usable
// is left.
std::string clean_stem(std::string_view text);
// Whether `stem` is a listed note's or the folder holds "STEM.md".
bool taken(std::string_view dir, const std::vector<Note>& notes, std::string_view stem);
// The cleaned name ("New note" when nothing is left), else "NAME 2", "NAME 3", … : the first
// that no listed note and no file uses.
std::string unique_stem(std::string_view dir, const std::vector<Note>& notes, std::string_view wanted);

// A new empty note file under the first name unique_stem would give, created so that no
// existing file is ever replaced (another program may make one meanwhile): the name, or the
// failure message.
std::expected<std::string, std::string> create_note(std::string_view dir, const std::vector<Note>& notes,
                                                    std::string_view wanted);
// The note file `from` renamed to `to`, never over another file: EEXIST when a file of that
// name is there, else the errno of the failure.
std::expected<void, int> rename_note(std::string_view dir, std::string_view from, std::string_view to);

// The notes of meta.conf's text that are stuck, in the order of their first line.
std::vector<std::pair<std::string, Stick>> stuck_notes(std::string_view meta);

}  // namespace notestore
