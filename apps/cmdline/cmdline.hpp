// What a program of the desktop answers on its command line before it does anything else,
// before it connects to a display: --help prints its usage, and an option its own parsing
// does not take is refused. The program then reads its arguments as it always did.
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
    std::span<const Option> options;  // every option the program takes, shown in the usage or not
    bool operands = true;             // takes words that are not options (files, addresses)
};

// The status to end with at once: 0 after --help or -h (the usage on standard output); 2 after an
// option the program does not take ("NAME: no option called X") or a word it takes none of
// ("NAME: unknown argument X"), with the usage on standard error. nullopt: go on. After "--"
// every word is an operand.
std::optional<int> answer(int argc, char** argv, const Program& p);

}  // namespace cmdline
