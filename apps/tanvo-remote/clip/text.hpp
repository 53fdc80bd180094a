// Clipboard text between the client (UTF-16LE, CR LF lines) and the desktop (UTF-8, LF).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace remote {

// Every CR directly followed by LF removed.
std::string crlf_to_lf(std::string_view s);
// A CR put before every LF that has none.
std::string lf_to_crlf(std::string_view s);
// UTF-16LE code units to UTF-8, trailing zeros dropped; nullopt for a lone surrogate.
std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes);
// UTF-8 to UTF-16LE with a terminating zero unit; nullopt when not UTF-8.
std::optional<std::vector<std::uint8_t>> utf8_to_utf16le_z(std::string_view s);

}  // namespace remote
