// The command line of the desktop's small programs that take no arguments (the background
// helpers, tanvo-lock, tanvo-desktop): --help prints the usage, anything else is refused.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace background {

// The status to end with at once: 0 after --help (the usage on standard output), 2 with
// "NAME: unknown argument X" and the usage on standard error; nullopt to go on.
inline std::optional<int> no_arguments(int argc, char** argv, const char* name, const char* usage) {
    if (argc < 2) return std::nullopt;
    const std::string_view a = argv[1];
    if (argc == 2 && (a == "--help" || a == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    std::fprintf(stderr, "%s: unknown argument %s\n%s", name, argv[1], usage);
    return 2;
}

}  // namespace background
