// The settings search: the settings program's index (what `tanvo-settings --index`
// prints), read and ranked against a query.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace launchsearch {

enum class Setting_Kind : std::uint8_t { Pane, Setting };

// One line of the index; views into the index's text.
struct Settings_Entry {
    Setting_Kind kind{};
    std::string_view page, title, section, icon, hint, words;
};

inline constexpr std::string_view settings_header = "tanvo-settings index 1";

struct Settings_Index {
    std::string bin;           // the program that printed it
    std::int64_t changed = 0;  // its modification time, ns
    std::int64_t size = 0;     // its size in bytes
    bool failed = false;       // the run did not end well: nothing to rank, worth another try
    std::string text;          // what it printed; empty after a failed run
    std::vector<Settings_Entry> entries;
};

// The entries of an index text: nothing unless its first non-blank line is the header.
std::vector<Settings_Entry> parse_settings_index(std::string_view text);

// Runs the program with a 5-second limit and no way to a display, and reads its output.
// The index's `failed` is set when it could not start, did not exit, or exited non-zero.
std::unique_ptr<Settings_Index> run_settings_index(const std::string& bin, std::int64_t changed, std::int64_t size);

struct Settings_Result {
    bool pane = false;
    std::string title, detail;
    std::string_view icon;  // a toolkit icon name; empty for none
    std::string page, row;  // row: a setting's title; empty for a pane
};

// How a lower-cased title starts a lower-cased query: 100 equal (blanks and hyphens aside),
// 90 a prefix, 70 the start of a later word, 0 none.
int match_name(std::string_view name, std::string_view query);

// At most six results, best first, of them at most three panes.
std::vector<Settings_Result> settings_results(const std::vector<Settings_Entry>& entries, std::string_view query);

// A pane's hint shortened to 70 characters: whole, its first sentence, or cut at a blank
// with "…".
std::string shorten_hint(std::string_view hint);

}  // namespace launchsearch
