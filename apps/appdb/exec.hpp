// Exec lines of desktop entries: field codes removed or expanded, the desktop-entry
// quoting split into words, and command lines for /bin/sh -c with every word quoted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/appdb/appdb.hpp"

namespace appdb {

// The program started in a terminal window: `-e` takes one command line.
inline constexpr std::string_view terminal_prefix = "tanvo-terminal -e ";

// The Exec value without field codes ("%%" becomes "%", unknown pairs stay), trimmed.
std::string clean_exec(std::string_view exec);

struct Exec_Word {
    std::string text;     // quotes removed, escapes resolved
    bool quoted = false;  // some part stood inside double quotes
};
// What the splitter does with field codes ("%f", "%U", "%%"…) outside double quotes.
enum class Field_Codes : std::uint8_t {
    Keep,  // left in the words, for the caller to expand
    Drop,  // "%%" becomes "%", any other pair goes (a word of a code alone is no word); a
           // "%" at the very end stays; codes inside quotes are plain text
};
// The words of an Exec value by the desktop-entry quoting rules; nullopt when a double
// quote is left open.
std::optional<std::vector<Exec_Word>> exec_words(std::string_view exec, Field_Codes codes = Field_Codes::Keep);

// The command lines that open `files` with `app`: one for all of them when Exec has %F or
// %U as a word of its own, else one per file; none when Exec takes no files (or cannot be
// split). A terminal application's line is handed to tanvo-terminal -e as one word.
std::vector<std::string> open_commands(const App& app, const std::vector<std::string>& files);
// The one command line that opens a single file with `app`, the file added as the last
// word when Exec names none; nullopt when Exec cannot be split.
std::optional<std::string> open_command(const App& app, const std::string& file);

// The program and arguments that start `app` with no files: the Exec words with their field
// codes expanded (%i as --icon and the icon, %c as the name, the file codes dropped); a
// terminal application's through tanvo-terminal -e. Empty when Exec cannot be split.
std::vector<std::string> start_argv(const App& app);

// The words as one /bin/sh command line, each single-quoted.
std::string shell_join(const std::vector<std::string>& words);
// A line run by tanvo-terminal: "tanvo-terminal -e " and the line as one quoted word.
std::string in_terminal(std::string_view line);

// "file://" and the path, bytes other than letters, digits and "-./_~" written as %XX.
std::string exec_file_uri(std::string_view path);

}  // namespace appdb
