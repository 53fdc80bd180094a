#include "relay/cli/options.hpp"

#include <cstdlib>

#include "relay/auth/hex.hpp"

namespace relay {

std::int64_t arg_number(std::span<const std::string_view> args, std::size_t i, std::int64_t fallback) {
    std::int64_t v = 0;
    return i < args.size() && parse_i64(args[i], v) ? v : fallback;
}

std::string arg_text(std::span<const std::string_view> args, std::size_t i, std::string_view fallback) {
    return std::string(i < args.size() ? args[i] : fallback);
}

std::string env_or(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    return std::string(v && *v ? std::string_view(v) : fallback);
}

}  // namespace relay
