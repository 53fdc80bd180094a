// Per-character fallback: the installed face that best serves a character's Unicode
// range, ranked once per range and remembered.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "ostel/parse/font.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// Picks a font for a character that the requested fonts lack. The character is mapped through a
// sorted table to its OS/2 Unicode range bit, and the upright faces that declare the bit are
// scored and ranked, with very broad faces far behind them. The lookup walks that ranking, loads
// faces as it meets them and returns the first one with a glyph for the character. Rankings, the
// face that last served a range, loaded faces and characters found nowhere are kept in the
// engine's Fallback_State; fallback_forget_index clears what was derived from the font index.
struct Range {
    std::int32_t first, last;
    std::uint8_t bit;
};

// The OS/2 ulUnicodeRange assignment, sorted by first code point.
constexpr Range unicode_ranges[] = {
    {0x0000, 0x007F, 0}, {0x0080, 0x00FF, 1}, {0x0100, 0x017F, 2}, {0x0180, 0x024F, 3}, {0x0250, 0x02AF, 4},
    {0x02B0, 0x02FF, 5}, {0x0300, 0x036F, 6}, {0x0370, 0x03FF, 7}, {0x0400, 0x04FF, 9}, {0x0500, 0x052F, 9},
    {0x0530, 0x058F, 10}, {0x0590, 0x05FF, 11}, {0x0600, 0x06FF, 13}, {0x0700, 0x074F, 71}, {0x0750, 0x077F, 13},
    {0x0780, 0x07BF, 72}, {0x07C0, 0x07FF, 14}, {0x0900, 0x097F, 15}, {0x0980, 0x09FF, 16}, {0x0A00, 0x0A7F, 17},
    {0x0A80, 0x0AFF, 18}, {0x0B00, 0x0B7F, 19}, {0x0B80, 0x0BFF, 20}, {0x0C00, 0x0C7F, 21}, {0x0C80, 0x0CFF, 22},
    {0x0D00, 0x0D7F, 23}, {0x0D80, 0x0DFF, 73}, {0x0E00, 0x0E7F, 24}, {0x0E80, 0x0EFF, 25}, {0x0F00, 0x0FFF, 70},
    {0x1000, 0x109F, 74}, {0x10A0, 0x10FF, 26}, {0x1100, 0x11FF, 28}, {0x1200, 0x137F, 75}, {0x1380, 0x139F, 75},
    {0x13A0, 0x13FF, 76}, {0x1400, 0x167F, 77}, {0x1680, 0x169F, 78}, {0x16A0, 0x16FF, 79}, {0x1700, 0x171F, 84},
    {0x1720, 0x173F, 84}, {0x1740, 0x175F, 84}, {0x1760, 0x177F, 84}, {0x1780, 0x17FF, 80}, {0x1800, 0x18AF, 81},
    {0x1900, 0x194F, 93}, {0x1950, 0x197F, 94}, {0x1980, 0x19DF, 95}, {0x19E0, 0x19FF, 80}, {0x1A00, 0x1A1F, 96},
    {0x1B00, 0x1B7F, 27}, {0x1B80, 0x1BBF, 112}, {0x1C00, 0x1C4F, 113}, {0x1C50, 0x1C7F, 114}, {0x1D00, 0x1D7F, 4},
    {0x1D80, 0x1DBF, 4}, {0x1DC0, 0x1DFF, 6}, {0x1E00, 0x1EFF, 29}, {0x1F00, 0x1FFF, 30}, {0x2000, 0x206F, 31},
    {0x2070, 0x209F, 32}, {0x20A0, 0x20CF, 33}, {0x20D0, 0x20FF, 34}, {0x2100, 0x214F, 35}, {0x2150, 0x218F, 36},
    {0x2190, 0x21FF, 37}, {0x2200, 0x22FF, 38}, {0x2300, 0x23FF, 39}, {0x2400, 0x243F, 40}, {0x2440, 0x245F, 41},
    {0x2460, 0x24FF, 42}, {0x2500, 0x257F, 43}, {0x2580, 0x259F, 44}, {0x25A0, 0x25FF, 45}, {0x2600, 0x26FF, 46},
    {0x2700, 0x27BF, 47}, {0x27C0, 0x27EF, 38}, {0x27F0, 0x27FF, 37}, {0x2800, 0x28FF, 82}, {0x2900, 0x297F, 37},
    {0x2980, 0x29FF, 38}, {0x2A00, 0x2AFF, 38}, {0x2B00, 0x2BFF, 37}, {0x2C00, 0x2C5F, 97}, {0x2C60, 0x2C7F, 29},
    {0x2C80, 0x2CFF, 8}, {0x2D00, 0x2D2F, 26}, {0x2D30, 0x2D7F, 98}, {0x2D80, 0x2DDF, 75}, {0x2DE0, 0x2DFF, 9},
    {0x2E00, 0x2E7F, 31}, {0x2E80, 0x2EFF, 59}, {0x2F00, 0x2FDF, 59}, {0x2FF0, 0x2FFF, 59}, {0x3000, 0x303F, 48},
    {0x3040, 0x309F, 49}, {0x30A0, 0x30FF, 50}, {0x3100, 0x312F, 51}, {0x3130, 0x318F, 52}, {0x3190, 0x319F, 59},
    {0x31A0, 0x31BF, 51}, {0x31C0, 0x31EF, 61}, {0x31F0, 0x31FF, 50}, {0x3200, 0x32FF, 54}, {0x3300, 0x33FF, 55},
    {0x3400, 0x4DBF, 59}, {0x4DC0, 0x4DFF, 99}, {0x4E00, 0x9FFF, 59}, {0xA000, 0xA48F, 83}, {0xA490, 0xA4CF, 83},
    {0xA500, 0xA63F, 12}, {0xA640, 0xA69F, 9}, {0xA700, 0xA71F, 5}, {0xA720, 0xA7FF, 29}, {0xA800, 0xA82F, 100},
    {0xA840, 0xA87F, 53}, {0xA880, 0xA8DF, 115}, {0xA900, 0xA92F, 116}, {0xA930, 0xA95F, 117}, {0xAA00, 0xAA5F, 118},
    {0xAC00, 0xD7AF, 56}, {0xE000, 0xF8FF, 60}, {0xF900, 0xFAFF, 61}, {0xFB00, 0xFB4F, 62}, {0xFB50, 0xFDFF, 63},
    {0xFE00, 0xFE0F, 91}, {0xFE10, 0xFE1F, 65}, {0xFE20, 0xFE2F, 64}, {0xFE30, 0xFE4F, 65}, {0xFE50, 0xFE6F, 66},
    {0xFE70, 0xFEFF, 67}, {0xFF00, 0xFFEF, 68}, {0xFFF0, 0xFFFF, 69}, {0x10000, 0x1007F, 101}, {0x10080, 0x100FF, 101},
    {0x10100, 0x1013F, 101}, {0x10140, 0x1018F, 102}, {0x10190, 0x101CF, 119}, {0x101D0, 0x101FF, 120},
    {0x10280, 0x1029F, 121}, {0x102A0, 0x102DF, 121}, {0x10300, 0x1032F, 85}, {0x10330, 0x1034F, 86},
    {0x10380, 0x1039F, 103}, {0x103A0, 0x103DF, 104}, {0x10400, 0x1044F, 87}, {0x10450, 0x1047F, 105},
    {0x10480, 0x104AF, 106}, {0x10800, 0x1083F, 107}, {0x10900, 0x1091F, 58}, {0x10920, 0x1093F, 121},
    {0x10A00, 0x10A5F, 108}, {0x12000, 0x123FF, 110}, {0x12400, 0x1247F, 110}, {0x1D000, 0x1D0FF, 88},
    {0x1D100, 0x1D1FF, 88}, {0x1D200, 0x1D24F, 88}, {0x1D300, 0x1D35F, 109}, {0x1D360, 0x1D37F, 111},
    {0x1D400, 0x1D7FF, 89}, {0x1F000, 0x1F02F, 122}, {0x1F030, 0x1F09F, 122}, {0x20000, 0x2A6DF, 59},
    {0x2F800, 0x2FA1F, 61}, {0xE0000, 0xE007F, 92}, {0xE0100, 0xE01EF, 91}, {0xF0000, 0xFFFFD, 90},
    {0x100000, 0x10FFFD, 90},
};

constexpr std::uint8_t no_bit = 255;
// The limit of two per family keeps one family with many weights from filling the 16 places of a
// ranking.
constexpr std::size_t ranked_max = 16, per_family_max = 2;
constexpr int miss_limit = 8;

bool is_cjk_bit(std::uint8_t b) { return (b >= 48 && b <= 56) || b == 59 || b == 61 || b == 65 || b == 68; }

// Bit 59 is bit 27 of word 1, as 59 / 32 = 1 and 59 % 32 = 27. The test against 128 comes first,
// so no_bit (255) never becomes an index.
bool has_bit(const Font_Face_File& f, std::uint8_t b) { return b < 128 && (f.ranges[b / 32] >> (b % 32)) & 1; }

// Points into the font index and views its family names, so it holds just as long as the index
// stays unchanged; fallback_ranked uses it for sorting and then copies the faces out.
struct Candidate {
    const Font_Face_File* face;
    std::string_view family;
    int score;
};

// Equal scores fall back to family, path and face index, because std::sort promises no order among
// equals and the ranking should not depend on how the index is walked.
bool candidate_before(const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.family != b.family) return a.family < b.family;
    if (a.face->path != b.face->path) return a.face->path < b.face->path;
    return a.face->face < b.face->face;
}

// Glyph 0 is the missing-glyph shape, so it counts as not covered; a null font covers nothing.
bool maps(const ostel::Font* f, std::int32_t cp) { return f && ostel::font_glyph_index(*f, static_cast<std::uint32_t>(cp)) != 0; }

}  // namespace

std::uint8_t unicode_range_bit(std::int32_t cp) {
    auto it = std::upper_bound(std::begin(unicode_ranges), std::end(unicode_ranges), cp,
                               [](std::int32_t c, const Range& r) { return c < r.first; });
    // The search gives the first range that starts after cp, so the one before it is the single
    // candidate. U+0860 lands on 0x07C0 to 0x07FF, lies past its end and gets no_bit; a negative
    // cp has no range before it.
    if (it == std::begin(unicode_ranges)) return no_bit;
    --it;
    return cp <= it->last ? it->bit : no_bit;
}

int blocks_claimed(const Font_Face_File& face) {
    int n = 0;
    for (std::uint32_t w : face.ranges) n += std::popcount(w);
    return n;
}

int fallback_score(const Text_Engine& e, std::string_view family, const Font_Face_File& face, std::uint8_t bit) {
    bool cjk = is_cjk_bit(bit);
    // Glyph counts are scaled by kind: 20000 glyphs earn 40 points for a CJK bit, while for other
    // bits 3000 already reach the cap of 30.
    int score = cjk ? std::min(face.glyphs / 500, 60) : std::min(face.glyphs / 100, 30);
    score += std::min(blocks_claimed(face), 60) / 3;
    std::string name = ascii_lower(family);
    auto has = [&](std::string_view w) { return name.find(w) != std::string::npos; };
    // The costs add up, so a name with both "serif" and "condensed" loses 80 points.
    for (auto [word, cost] : {std::pair<std::string_view, int>{"serif", 60}, {"mono", 40}, {"condensed", 20},
                              {"narrow", 20}, {"display", 20}, {"rounded", 20}, {"slanted", 20}})
        if (has(word)) score -= cost;
    if (name.ends_with(" ui")) score += 5;
    if (cjk) {
        std::string_view tag = e.lang;
        if (tag.empty()) {
            const char* l = std::getenv("LANG");
            tag = l ? l : "";
        }
        // The zh_TW and zh_HK tests must come before plain zh, which would match them as well. A
        // tag shorter than two characters, such as the locale "C", takes the Japanese suffix.
        std::string_view want = tag.size() < 2             ? " jp"
                                : tag.starts_with("ko")    ? " kr"
                                : tag.starts_with("zh_TW") ? " tc"
                                : tag.starts_with("zh_HK") ? " hk"
                                : tag.starts_with("zh")    ? " sc"
                                                           : " jp";
        if (name.ends_with(want)) score += 15;
    }
    // Distance from a regular face costs points: weight 700 loses 30 and width 3 loses 20. A width
    // of 0 costs nothing.
    score -= static_cast<int>(std::llabs(face.weight - 400) / 10);
    if (face.width > 0) score -= 10 * std::abs(face.width - 5);
    return score;
}

std::pmr::vector<Font_Face_File> fallback_ranked(Text_Engine& e, std::uint8_t bit) {
    const Font_Index& ix = font_index(e);
    std::vector<Candidate> cands;
    for (const auto& [family, faces] : ix.families)
        for (const Font_Face_File& f : faces) {
            if (f.italic) continue;
            if (bit != no_bit && has_bit(f, bit)) cands.push_back({&f, family, fallback_score(e, family, f, bit)});
            // A score cannot exceed 60 + 20 + 5 + 15 = 100, so taking 1000 off leaves -900 or less
            // and puts broad faces behind those that declare the bit. For no_bit they are the sole
            // candidates.
            if (blocks_claimed(f) >= 40) cands.push_back({&f, family, fallback_score(e, family, f, bit) - 1000});
        }
    std::sort(cands.begin(), cands.end(), candidate_before);
    std::pmr::vector<Font_Face_File> out(e.allocator);
    std::vector<std::pair<std::string_view, std::size_t>> per_family;
    for (const Candidate& c : cands) {
        if (out.size() >= ranked_max) break;
        auto it = std::find_if(per_family.begin(), per_family.end(), [&](const auto& p) { return p.first == c.family; });
        if (it == per_family.end()) it = per_family.insert(per_family.end(), {c.family, 0});
        if (it->second >= per_family_max) continue;
        ++it->second;
        // Copies the face, so the ranking kept by fallback_for does not point into the index.
        out.push_back(*c.face);
    }
    return out;
}

// Tries the cheap answers first: characters known to be missing, then the face that last served
// the range, and then the ranking, which is built on the first request for a bit.
const ostel::Font* fallback_for(Text_Engine& e, std::int32_t cp) {
    Fallback_State& fb = e.fallback;
    if (fb.missing.contains(cp)) return nullptr;
    std::uint8_t bit = unicode_range_bit(cp);
    if (bit != no_bit)
        if (auto it = fb.by_bit.find(bit); it != fb.by_bit.end() && maps(it->second, cp)) return it->second;
    auto rk = fb.ranked.find(bit);
    if (rk == fb.ranked.end()) rk = fb.ranked.emplace(bit, fallback_ranked(e, bit)).first;
    int misses = 0;
    for (const Font_Face_File& f : rk->second) {
        char num[16];
        // Faces of one collection file share a path, so the face number is part of the key.
        std::snprintf(num, sizeof num, "#%d", f.face);
        std::pmr::string key(f.path, e.allocator);
        key += num;
        auto ld = fb.loaded.find(key);
        if (ld == fb.loaded.end()) {
            ostel::Font* font = nullptr;
            std::pmr::vector<std::uint8_t> bytes(e.allocator);
            if (font_file_bytes(e, f, bytes)) {
                // The bytes are moved to their lasting place before parsing, since the font is
                // loaded from that copy. They are taken out again when parsing fails.
                fb.blobs.push_back(std::move(bytes));
                if (auto parsed = ostel::font_load(fb.blobs.back(), e.allocator)) {
                    font = std::pmr::polymorphic_allocator<ostel::Font>(e.allocator).new_object<ostel::Font>(
                        std::move(*parsed));
                    fb.fonts.push_back(font);
                } else {
                    fb.blobs.pop_back();
                }
            }
            // A failure is stored as null, so the same file is not read again for the next
            // character.
            ld = fb.loaded.emplace(std::move(key), font).first;
        }
        if (!ld->second) continue;
        if (!maps(ld->second, cp)) {
            // Counts just the loaded faces that lack the character; faces that failed to load do
            // not use up the limit of 8.
            if (++misses >= miss_limit) break;
            continue;
        }
        // Characters under no_bit have no range in common, so one of them says nothing about the
        // next and no face is remembered.
        if (bit != no_bit) fb.by_bit[bit] = ld->second;
        return ld->second;
    }
    fb.missing.emplace(cp, true);
    return nullptr;
}

// Leaves loaded, blobs and fonts alone, so Font pointers returned earlier are not ended by this
// call.
void fallback_forget_index(Text_Engine& e) {
    e.fallback.by_bit.clear();
    e.fallback.missing.clear();
    e.fallback.ranked.clear();
}

}  // namespace veska
