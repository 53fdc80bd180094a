#include "apps/tanvo-remote/clip/text.hpp"

#include <winpr/string.h>

#include <cstdlib>

namespace remote {

std::string crlf_to_lf(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

std::string lf_to_crlf(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes) {
    std::size_t units = bytes.size() / 2;
    std::vector<WCHAR> wide(units + 1, 0);
    for (std::size_t i = 0; i < units; ++i)
        wide[i] = static_cast<WCHAR>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    while (units > 0 && wide[units - 1] == 0) --units;
    if (units == 0) return std::string{};
    size_t len = 0;
    char* utf8 = ConvertWCharNToUtf8Alloc(wide.data(), units, &len);
    if (!utf8) return std::nullopt;
    std::string out(utf8, len);
    std::free(utf8);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::optional<std::vector<std::uint8_t>> utf8_to_utf16le_z(std::string_view s) {
    std::vector<std::uint8_t> out;
    if (!s.empty()) {
        size_t units = 0;
        WCHAR* wide = ConvertUtf8NToWCharAlloc(s.data(), s.size(), &units);
        if (!wide) return std::nullopt;
        for (size_t i = 0; i < units; ++i) {
            out.push_back(static_cast<std::uint8_t>(wide[i] & 0xFF));
            out.push_back(static_cast<std::uint8_t>(wide[i] >> 8));
        }
        std::free(wide);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

}  // namespace remote
