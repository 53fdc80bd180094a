// Text files in any of several encodings and line endings, read into UTF-8 text whose only
// line break is LF and written back in the form they came in, atomically.
//
// `load` reports the file's `Format` (encoding, byte-order mark, line ending) beside the
// text; `save` applies a `Format` again. Both keep no state and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textfile {

enum class Encoding : std::uint8_t { UTF8, UTF16LE, UTF16BE, Windows1252 };
enum class Line_Ending : std::uint8_t { LF, CRLF, CR };

struct Format {
    Encoding encoding = Encoding::UTF8;
    bool bom = false;
    Line_Ending ending = Line_Ending::LF;
    bool operator==(const Format&) const = default;
};

enum class Problem : std::uint8_t { None, Missing, Denied, Not_A_File, Binary, Too_Big, Not_UTF8, Unreadable };
std::string_view name(Problem p);

// A file's identity on disk; all zero when nothing is known. `dev` and `ino` together name
// the file whatever path reached it. The change time moves on with every write and every
// change of the other times, and no program can set it back: a rewrite in place that puts
// the old modification time back still moves it, where the file system's clock is finer than
// the rewrite (not FAT's two seconds).
struct Stamp {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    std::int64_t ino = 0;
    std::int64_t dev = 0;
    std::int64_t ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

// What some bytes were, to tell whether a file still holds the version a window shows: their
// length (-1: unknown, never matched) and two independent 64-bit hashes of them. Prints are
// only ever compared within one run.
struct Print {
    std::int64_t size = -1;
    std::uint64_t a = 0, b = 0;
    bool operator==(const Print&) const = default;
};
Print print(std::string_view bytes);

struct Loaded {
    std::string text;  // UTF-8, LF only; empty unless problem is None
    Format format;
    Problem problem = Problem::None;
    bool large = false;     // more than 10 MiB were read
    bool readonly = false;  // the file may not be written
    bool mixed = false;     // its lines ended in more than one way
    Stamp stamp;
    Print print;  // of the file's bytes as read; unknown for `decode` and unless problem is None
};

inline constexpr std::uint64_t max_file_size = 512ull << 20;
inline constexpr std::uint64_t large_file_size = 10ull << 20;

// The Windows-1252 characters of the bytes 0x80 to 0x9F; the five bytes the code page
// leaves unassigned stand for the C1 controls of their own value.
inline constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Reads the file at `path` (links followed). Without `allow_1252` bytes that are not
// UTF-8 give Not_UTF8; with it they are read as Windows-1252. The file is opened once and
// examined through its descriptor, so a FIFO, a device or a swapped-in link is refused
// without blocking and nothing past the size limit is read.
Loaded load(const std::string& path, bool allow_1252);
// The same decoding of bytes already in memory (`stamp`, `readonly` and `large` aside).
Loaded decode(std::string_view bytes, bool allow_1252);

// UTF-16 without a byte-order mark, told by its zero bytes: in text mostly of letters,
// digits and punctuation below U+0100 every other byte is zero. None for bytes with a mark
// or that don't look so.
std::optional<Encoding> unmarked_utf16(std::string_view bytes);
// UTF-16 units (no mark) as UTF-8, a lone surrogate as U+FFFD; false when a unit is zero
// or the bytes do not pair up.
bool decode_utf16(std::string_view data, bool big, std::string& out);

// The stamp of the file at `path` (links followed); false when stat fails.
bool stamp(const std::string& path, Stamp& out);
Stamp stamp_of_stat(const void* struct_stat);
// True when the file at `path` is still the version a window shows: with its bytes known
// (`shown_bytes`), when it holds them, whatever its stamp says (a rewrite of the same size
// within a file system's time step, or with the old time put back, changes no time; a
// `touch`, or the same bytes written again, change nothing else), read only when the size is
// theirs; with them unknown, when its stamp is `shown`. `now` gets its stamp (zero when it is
// not there: false).
bool still_shown(const std::string& path, const Stamp& shown, const Print& shown_bytes, Stamp& now);
// True when the file at `path` is there and is no longer the version the window shows
// (`still_shown`), so a save over it would drop another program's change. False when `shown`
// is zero.
bool changed_since(const std::string& path, const Stamp& shown, const Print& shown_bytes);
// True when the file at `path` holds the bytes `bytes` names (read only when its size is
// theirs); `read`, when given, gets the stamp of the file read.
bool holds(const std::string& path, const Print& bytes, Stamp* read = nullptr);

// A program rewriting a file in place empties it first, so an empty file read under a
// document that still has text is believed only on a second look, `empty_wait_ms` after it
// was first read. `Empty_Look` is a document's record of that look.
inline constexpr std::int64_t empty_wait_ms = 500;
struct Empty_Look {
    Stamp seen;        // the empty file read under text; zero when none
    bool due = false;  // its wait is over: the next read that finds it so is believed
};
enum class Empty_Read : std::uint8_t {
    Take,        // the loaded text stands: not an empty file under text, or the look confirmed it
    Look_Later,  // first seen: keep the text, and look again after `empty_wait_ms`
    Waiting,     // seen again before its look is due (another notice of the same change)
};
Empty_Read empty_read(const Loaded& loaded, bool has_text, Empty_Look& look);
// The wait of the look at `seen` is over; a look at an older emptying changes nothing.
void empty_look_due(Empty_Look& look, const Stamp& seen);

// "UTF-8", "UTF-8 with BOM", "UTF-16 LE", "UTF-16 BE", "Windows-1252", with ", CRLF" or
// ", CR" behind when the lines end so.
std::string format_name(Format f);
// The encoding part alone.
std::string_view encoding_name(Format f);

enum class Save_Problem : std::uint8_t { None, Denied, Read_Only, No_Space, Unencodable, Failed };
std::string_view name(Save_Problem p);

// `stamp` and `print`: the file's new identity and the bytes written. After a failure they are
// zero and unknown: the file is as it was, byte for byte, unless a rewrite in place could not
// put the old bytes back; then they are those of what it holds now, the saver's own doing.
struct Saved {
    Save_Problem problem = Save_Problem::None;
    Stamp stamp;
    Print print;
};

// The bytes `text` (UTF-8, LF) becomes in `format`; false when a character has no place
// in Windows-1252.
bool encode(std::string_view text, Format format, std::string& out);

// Writes `text` to `path` in `format`. Windows-1252 gets the UTF-8 mark only when it was read
// with one (`bom`), so such a file comes back byte for byte. The new bytes go to a temporary sibling of its own
// that is renamed over the file, keeping the file's mode, owner and group; a link keeps
// pointing at the file it named. A file with other hard links, one in a folder where no file
// may be made, or one the new file can't be given the owner and group of, is rewritten in
// place: room for the new length is taken first (where the file system has no fallocate, by
// writing the part past the old end first), and the old bytes are put back when the rewrite
// fails on the way, so a full disk leaves it, and its other names, as it was. Unencodable is
// decided before the disk is touched.
Saved save(const std::string& path, std::string_view text, Format format);

Save_Problem save_problem_of(int error_number);

}  // namespace textfile
