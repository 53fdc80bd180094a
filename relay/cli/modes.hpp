// The modes of tanvo-relay: the command line's dispatch and each mode's procedure. Every
// procedure returns the program's exit status.
#pragma once

#include <cstdio>

#include <span>
#include <string_view>

namespace relay {

// Selects the mode by the first argument; the usage text and 2 for anything else.
int relay_main(std::span<const std::string_view> args);

void print_usage(std::FILE* to);
int run_helper(std::span<const std::string_view> args);
int run_admin(std::span<const std::string_view> args);
int run_keygen();
int run_agentd(std::span<const std::string_view> args);

}  // namespace relay
