// What a program of the desktop answers on its command line before it does anything else,
// before it connects to a display: --help prints its usage. Every other word is left to the
// program's own parsing, which reads its arguments as it always did.
#pragma once

#include <optional>
#include <span>
#include <string_view>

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

}  // namespace cmdline
