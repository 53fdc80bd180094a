// Positional arguments and the environment as the modes read them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace relay {

// Argument i as a number (an optional sign and decimal digits, within 64 bits), else the default.
std::int64_t arg_number(std::span<const std::string_view> args, std::size_t i, std::int64_t fallback);
std::string arg_text(std::span<const std::string_view> args, std::size_t i, std::string_view fallback);
// The variable when set and not empty, else the default.
std::string env_or(const char* name, std::string_view fallback);

}  // namespace relay
