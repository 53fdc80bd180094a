// Files written for icon theme fixtures, their folders made on the way, and GTK icon
// caches built in the tool's layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "veska/icons/icon_theme.hpp"

namespace icon_files {

using Bytes = std::vector<std::uint8_t>;

// Opening truncates, so writing a path again replaces its content.
inline void write(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
inline void write(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    write(p, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Big-endian, as icon_be32 reads it. The four bytes must already exist, so callers grow the buffer
// first.
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}
// Appends n zero bytes and returns their offset. Offsets stay valid when later growth reallocates
// the buffer; pointers would not.
inline std::size_t grow(Bytes& b, std::size_t n) {
    auto at = b.size();
    b.resize(at + n);
    return at;
}
// The extra byte stays zero and terminates the name.
inline std::size_t add_name(Bytes& b, std::string_view s) {
    auto at = grow(b, s.size() + 1);
    std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    return at;
}

// A GTK icon cache in the tool's layout: header, hash table, directory list, entries.
struct Cache_Image {
    int dir;
    int flags;
};
// Appends each block and then patches its offset into the block that refers to it. `buckets` must
// not be zero, since the hash is taken modulo it.
inline Bytes make_cache(const std::vector<std::string>& dirs,
                        const std::map<std::string, std::vector<Cache_Image>>& icons, std::uint32_t buckets = 7) {
    Bytes b(12);
    put32(b, 0, 0x00010000);
    auto table = grow(b, 4 + 4 * buckets);
    put32(b, 4, static_cast<std::uint32_t>(table));
    put32(b, table, buckets);
    // 0xFFFFFFFF marks an empty bucket and the end of a chain; icon_be32 reports it as -1.
    for (std::uint32_t i = 0; i < buckets; ++i) put32(b, table + 4 + 4 * i, 0xFFFFFFFF);
    auto list = grow(b, 4 + 4 * dirs.size());
    put32(b, 8, static_cast<std::uint32_t>(list));
    put32(b, list, static_cast<std::uint32_t>(dirs.size()));
    for (std::size_t k = 0; k < dirs.size(); ++k) {
        auto at = add_name(b, dirs[k]);
        put32(b, list + 4 + 4 * k, static_cast<std::uint32_t>(at));
    }
    for (auto& [name, images] : icons) {
        auto entry = grow(b, 12);
        auto bucket = veska::icon_cache_hash(name) % buckets;
        std::size_t head = table + 4 + 4 * bucket;
        // Prepends to the bucket's chain: the old head becomes this entry's next link, with -1
        // turned back into 0xFFFFFFFF. This has to happen before the head is overwritten.
        put32(b, entry,
              veska::icon_be32(b, static_cast<std::int64_t>(head)) < 0
                  ? 0xFFFFFFFF
                  : static_cast<std::uint32_t>(veska::icon_be32(b, static_cast<std::int64_t>(head))));
        put32(b, head, static_cast<std::uint32_t>(entry));
        put32(b, entry + 4, static_cast<std::uint32_t>(add_name(b, name)));
        auto il = grow(b, 4 + 8 * images.size());
        put32(b, entry + 8, static_cast<std::uint32_t>(il));
        put32(b, il, static_cast<std::uint32_t>(images.size()));
        for (std::size_t i = 0; i < images.size(); ++i) {
            // Folder position in the high 16 bits, flags in the low 16: {1, 2} becomes 0x00010002.
            put32(b, il + 4 + 8 * i,
                  (static_cast<std::uint32_t>(images[i].dir) << 16) | static_cast<std::uint32_t>(images[i].flags));
            put32(b, il + 8 + 8 * i, 0);
        }
    }
    return b;
}

}  // namespace icon_files
