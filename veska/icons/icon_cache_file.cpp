// GTK icon-theme.cache files read in place: every read is bounded by the file's size, so
// a damaged file answers "absent" and never faults.
#include <algorithm>
#include <cstring>

#include "veska/icons/icon_theme.hpp"

namespace veska {

namespace {

constexpr std::int64_t max_dirs = 65'536;
constexpr int max_chain = 65'536;
// No folder name is longer than a path can be: a name unterminated within this many bytes
// reads as invalid, so a file without NULs does not cost its size for every name.
constexpr std::size_t max_name = 4096;

// The NUL-terminated name at an offset; empty when invalid, unterminated or too long.
std::string_view cache_name(std::span<const std::uint8_t> data, std::int64_t at) {
    if (at < 0 || at >= static_cast<std::int64_t>(data.size())) return {};
    auto* p = reinterpret_cast<const char*>(data.data()) + at;
    auto left = std::min(data.size() - static_cast<std::size_t>(at), max_name + 1);
    auto* end = static_cast<const char*>(std::memchr(p, 0, left));
    if (!end) return {};
    return {p, static_cast<std::size_t>(end - p)};
}

// Whether the NUL-terminated name at an offset is `name`, reading no further than it.
bool cache_name_is(std::span<const std::uint8_t> data, std::int64_t at, std::string_view name) {
    if (at < 0 || static_cast<std::int64_t>(data.size()) - at < static_cast<std::int64_t>(name.size()) + 1)
        return false;
    auto* p = data.data() + at;
    return std::memcmp(p, name.data(), name.size()) == 0 && p[name.size()] == 0;
}

}  // namespace

std::int64_t icon_be32(std::span<const std::uint8_t> data, std::int64_t at) {
    if (at < 0 || static_cast<std::int64_t>(data.size()) - at < 4) return -1;
    auto* p = data.data() + at;
    std::uint32_t v = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    return v == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(v);
}

bool icon_cache_header_ok(std::span<const std::uint8_t> data) {
    if (data.size() < 2 || data[0] != 0 || data[1] != 1) return false;
    return icon_be32(data, 4) >= 0 && icon_be32(data, 8) >= 0;
}

std::uint32_t icon_cache_hash(std::string_view name) {
    if (name.empty()) return 0;
    auto h = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(name[0])));
    for (std::size_t i = 1; i < name.size(); ++i)
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(name[i])));
    return h;
}

std::vector<std::pair<std::string_view, int>> icon_cache_dirs(std::span<const std::uint8_t> data) {
    std::vector<std::pair<std::string_view, int>> out;
    auto list = icon_be32(data, 8);
    auto count = std::min(icon_be32(data, list), max_dirs);
    for (std::int64_t k = 0; k < count; ++k) {
        auto name = cache_name(data, icon_be32(data, list + 4 + 4 * k));
        if (!name.empty()) out.emplace_back(name, static_cast<int>(k));
    }
    return out;
}

Icon_Cache_Images icon_cache_images(std::span<const std::uint8_t> data, std::string_view name) {
    auto table = icon_be32(data, 4);
    auto buckets = icon_be32(data, table);
    if (buckets < 1) return {};
    auto bucket = static_cast<std::int64_t>(icon_cache_hash(name) % static_cast<std::uint32_t>(buckets));
    auto e = icon_be32(data, table + 4 + 4 * bucket);
    for (int seen = 0; e >= 0 && seen < max_chain; ++seen) {
        // An unterminated or invalid name matches no wanted name.
        if (!name.empty() && cache_name_is(data, icon_be32(data, e + 4), name)) {
            auto list = icon_be32(data, e + 8);
            if (list < 0) return {};
            auto count = std::max<std::int64_t>(icon_be32(data, list), 0);
            count = std::min({count, (static_cast<std::int64_t>(data.size()) - list) / 8, icon_cache_max_images});
            if (count <= 0) return {};
            return {list + 4, count};
        }
        e = icon_be32(data, e);
    }
    return {};
}

Icon_Cache_Image icon_cache_image(std::span<const std::uint8_t> data, Icon_Cache_Images list, std::int64_t i) {
    auto at = list.first + 8 * i;
    if (i < 0 || i >= list.count || at < 0 || at + 4 > static_cast<std::int64_t>(data.size())) return {};
    auto* p = data.data() + at;
    return {.dir = (p[0] << 8) | p[1], .flags = p[3]};
}

}  // namespace veska
