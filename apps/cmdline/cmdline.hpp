// What a program of the desktop answers on its command line before it does anything else,
// before it connects to a display: --help prints its usage, and a file it is named that it
// can't open (a FIFO, a device…) is refused. Every other word is left to the program's own
// parsing, which reads its arguments as it always did.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sys/uri/uri.hpp"

namespace cmdline {

struct Option {
    std::string_view name;      // "--new", "-e"
    bool takes_value = false;   // "--page NAME" (or "--page=NAME")
    bool ends_options = false;  // what follows is another program's ("-e PROGRAM ARGS…")
};

struct Program {
    const char* name;
    std::string_view usage;           // the --help text: usage lines first, ending in a newline
    std::span<const Option> options;  // its options (a value or the end of the options is skipped)
    // A program whose own parsing takes no other options refuses one it doesn't list, where
    // it would otherwise pass it over unsaid.
    bool refuses_unknown = false;
};

// The status to end with at once: 0 after --help or -h (the usage on standard output); 2
// for an option a program that refuses unknown ones doesn't list ("NAME: no option called
// -x" and the usage on standard error). nullopt: go on. A value of an option that takes
// one, the words after "--" and those after an option that ends the options are not read
// as options.
std::optional<int> answer(int argc, char** argv, const Program& p);

// The file a program is named on its command line (a path, or a file URI's path), looked at
// before anything starts and without being opened (uri::file_to_open): what it reaches, or
// none when it is something the program doesn't open (a FIFO, a socket, a device, a folder
// unless `takes` has them), which is then said on standard error, the program's name first
// ("tanvo-videos: “x” is a named pipe, not a file."); the program ends with status 1. A name
// that reaches nothing, or none given (an empty path), comes back Missing.
std::optional<files::Named> named_file(std::string_view program, std::string_view path,
                                       uri::Takes takes = uri::Takes::Files);
// The same for each of several files: those refused are said and left out. False when that
// leaves none of those named.
bool keep_named_files(std::string_view program, std::vector<std::string>& paths, uri::Takes takes = uri::Takes::Files);

}  // namespace cmdline
