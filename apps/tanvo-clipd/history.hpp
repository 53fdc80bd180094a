// The history as its viewers read it (the shell's clipboard applet and the classic panel's
// clipboard pop-up): the index's entries whose item file is there, in the index's order,
// with their pins, a text entry's first bytes and a picture's size. Reading only: every
// change goes through `change` (the tanvo-clip-store command) or the folder's own files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo-clipd/store.hpp"

namespace clipstore {

struct Item {
    std::string id;  // `valid_id` holds: safe as a file name and as one word anywhere
    Kind kind = Kind::Text;
    std::int64_t bytes = 0;     // the index's size field
    std::string path;           // the item file
    std::string head;           // a text item's first bytes, invalid UTF-8 removed
    int width = 0, height = 0;  // a PNG picture's size from its header
    std::int64_t time = 0;      // the item file's modification time, seconds
    bool pinned = false;
};

struct History {
    std::vector<Item> items;
    bool index_read = false;  // the index could be read
    bool paused = false;      // PAUSED is there: nothing new is recorded
};

// $XDG_DATA_HOME/tanvo/clipboard, else $HOME/.local/share/tanvo/clipboard.
std::string history_dir();

// Lines with fewer than three fields, ids that are not `valid_id` and entries without an
// item file are left out. The size field is read as far as it is a number
// (conf::leading_number); a text item's first `head_max` bytes are read.
History read_history(const std::string& dir, std::size_t head_max);

// One read of at most `n` bytes; empty when the file cannot be opened.
std::string read_head(const std::string& path, std::size_t n);
// `text` without its invalid UTF-8 sequences (also a character cut at the end).
std::string valid_utf8(std::string_view text);

}  // namespace clipstore
