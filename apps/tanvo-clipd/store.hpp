// The clipboard history's folder, as the shell's clipboard applet reads it
// (apps/tanvo_shell/clipboard/clipboard_store.cpp): `index`, one line per entry, newest
// first, "ID<TAB>KIND<TAB>BYTES" (KIND "text" or "image"); the entry's bytes in
// `items/ID`; the pinned ids in `pins`, one a line; a `PAUSED` file while recording is off.
// Every change is made under the folder's lock and written whole (a new file renamed over
// the old), so a reader sees the folder before or after it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clipstore {

enum class Kind : std::uint8_t { Text, Image };

struct Entry {
    std::string id;
    Kind kind = Kind::Text;
    std::int64_t bytes = 0;
};

// The index's lines; lines that aren't entries are left out.
std::vector<Entry> read_index(const std::string& dir);
std::vector<std::string> read_pins(const std::string& dir);

// Adds an entry as the newest, unless it repeats the newest entry's bytes; then drops the
// oldest unpinned entries beyond `max_entries`. False when the folder couldn't be written.
bool add(const std::string& dir, Kind kind, std::string_view bytes, int max_entries);

enum class Change : std::uint8_t { Pin, Unpin, Delete };
enum class Result : std::uint8_t { Done, No_Such_Entry, Failed };
Result change(const std::string& dir, Change what, std::string_view id);

// An id the folder can hold: letters, digits, "-" and "_" (no "/" or ".").
bool valid_id(std::string_view id);

}  // namespace clipstore
