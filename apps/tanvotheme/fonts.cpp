/*
 * Goes through font files in order and makes the first one the renderer accepts a fallback of its
 * default font. A file that starts as a collection is first cut down by ttc_first_font, which
 * checks and sizes the face in one pass and copies it in a second. The big-endian readers answer 0
 * past the end of the data, so a truncated header fails the same tests as a zero count.
 */
#include "apps/tanvotheme/fonts.hpp"

#include <cstring>
#include <memory_resource>

#include "morrin/renderer.hpp"
#include "morrin/text.hpp"
#include "veska/text/fonts/builtin_faces.hpp"

namespace tanvotheme {

namespace {

bool g_cjk_registered = false;

std::uint32_t rd_u16be(std::span<const std::uint8_t> b, std::size_t at) {
    return at + 2 <= b.size() ? std::uint32_t(b[at]) << 8 | b[at + 1] : 0;
}
void put_u32be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = std::uint8_t(v >> 24);
    out[at + 1] = std::uint8_t(v >> 16);
    out[at + 2] = std::uint8_t(v >> 8);
    out[at + 3] = std::uint8_t(v);
}

}  // namespace

std::uint32_t rd_u32be(std::span<const std::uint8_t> b, std::int64_t offset) {
    if (offset < 0 || std::uint64_t(offset) + 4 > b.size()) return 0;
    auto at = std::size_t(offset);
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::optional<std::vector<std::uint8_t>> ttc_first_font(std::span<const std::uint8_t> ttc) {
    // A face count of zero and a file too short to hold the count both end here.
    if (rd_u32be(ttc, 8) == 0) return std::nullopt;
    std::uint64_t off = rd_u32be(ttc, 12);
    if (off + 12 > ttc.size()) return std::nullopt;
    std::uint64_t tables = rd_u16be(ttc, std::size_t(off + 4));
    std::uint64_t records_end = off + 12 + 16 * tables;
    if (tables == 0 || records_end > ttc.size()) return std::nullopt;
    std::uint64_t size = 12 + 16 * tables;
    for (std::uint64_t j = 0; j < tables; ++j) {
        std::uint64_t rec = off + 12 + 16 * j;
        std::uint64_t at = rd_u32be(ttc, std::int64_t(rec + 8)), len = rd_u32be(ttc, std::int64_t(rec + 12));
        // Both numbers are held in 64 bits, so the sum of two large 32-bit fields cannot wrap and
        // pass the test.
        if (at + len > ttc.size()) return std::nullopt;
        // Tables are padded to four bytes: a length of 5 takes 8.
        size += (len + 3) / 4 * 4;
    }
    // Zero filling provides the padding bytes, which the copies below never write.
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data(), ttc.data() + off, 12);
    std::uint64_t next = 12 + 16 * tables;
    for (std::uint64_t j = 0; j < tables; ++j) {
        std::uint64_t rec = off + 12 + 16 * j, dst = 12 + 16 * j;
        std::uint32_t at = rd_u32be(ttc, std::int64_t(rec + 8)), len = rd_u32be(ttc, std::int64_t(rec + 12));
        std::memcpy(out.data() + dst, ttc.data() + rec, 8);
        // Offsets must count from the start of the new file. With two tables the first lands at 12
        // + 32 = 44, and if it is 5 bytes long the second lands at 52.
        put_u32be(out, std::size_t(dst + 8), std::uint32_t(next));
        std::memcpy(out.data() + dst + 12, ttc.data() + rec + 12, 4);
        if (len) std::memcpy(out.data() + next, ttc.data() + at, len);
        next += (std::uint64_t(len) + 3) / 4 * 4;
    }
    return out;
}

morrin::Font add_cjk_fallback(morrin::Renderer& r, std::span<const std::string_view> paths) {
    for (std::string_view path : paths) {
        std::pmr::vector<std::uint8_t> file;
        if (veska::read_font_file(path, file) != veska::Read_Error::None) continue;
        std::vector<std::uint8_t> image(file.begin(), file.end());
        if (image.size() >= 16 && std::memcmp(image.data(), "ttcf", 4) == 0) {
            auto first = ttc_first_font(image);
            if (!first) continue;
            image = std::move(*first);
        }
        std::uint32_t version = rd_u32be(image, 0);
        // Tested after extraction, so a collection is judged by the version of its first face.
        if (version != 0x00010000 && version != 0x74727565) continue;  // TrueType outlines only
        morrin::Font f = morrin::text_add_font(r, std::move(image));
        if (f < 0) continue;
        morrin::font_add_fallback(r, r.text.default_font, f);
        return f;
    }
    return -1;
}

void register_cjk_fallback(morrin::Renderer& r) {
    if (g_cjk_registered) return;
    // Set before the search, so a search that finds nothing is not repeated either.
    g_cjk_registered = true;
    add_cjk_fallback(r, cjk_fonts);
}

}  // namespace tanvotheme
