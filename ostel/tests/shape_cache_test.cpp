/*
 * Checks the cache of shaped text: which entry gives way when it is full, what a repeated request
 * returns, and which inputs make two requests distinct. Requests go through one cache tied to one
 * loaded font, and the tests then look straight at its entries, its index and the links of its
 * recency list. Order matters throughout, since each request can add an entry or move one to the
 * head.
 */
#include <gtest/gtest.h>


#include "ostel/cache.hpp"
#include "ostel/parse/font.hpp"
#include "ostel/tests/shape_support.hpp"

using ostel::parse::make_tag;

using namespace ostel_test;

namespace {



struct Fixture {
    Loaded_Font f{dejavu_sans};
    ostel::Cache cache;
    explicit Fixture(std::int64_t capacity) { ostel::cache_init(cache, capacity); }
    // This body runs before the members are destroyed, so the font is still loaded while the cache
    // is torn down.
    ~Fixture() { ostel::cache_destroy(cache); }
    std::span<const ostel::shape::Shaped_Glyph> get(std::string_view text, std::uint32_t script = make_tag("latn"),
                                                    std::span<const ostel::Feature_Setting> features = {},
                                                    ostel::shape::Feature_Set flags = {}) {
        return ostel::shape_text_cached(&f.font, text, cache, script, flags, 16, features);
    }
    // Index of the live entry holding text, or 0.
    std::int32_t entry_of(std::string_view text) const {
        // Slot 0 is skipped because 0 means "none". Only the text is compared, so of entries
        // differing in script or features the lowest slot wins.
        for (std::size_t i = 1; i < cache.entries.size(); ++i)
            if (cache.entries[i].in_use && cache.entries[i].key.text == text) return static_cast<std::int32_t>(i);
        return 0;
    }
};

}  // namespace

TEST(ShapeCache, EvictsTheLeastRecentlyUsed) {
    Fixture t(2);
    t.get("one");
    t.get("two");
    const std::int32_t two = t.entry_of("two");
    // This hit moves "one" ahead of "two", so "two" is the entry that "six" pushes out, and "six"
    // takes over its slot.
    t.get("one");
    t.get("six");
    EXPECT_EQ(t.entry_of("two"), 0);
    EXPECT_NE(t.entry_of("one"), 0);
    EXPECT_EQ(t.entry_of("six"), two);
    EXPECT_EQ(t.cache.index.size(), 2u);
    EXPECT_EQ(t.cache.lru_head, t.entry_of("six"));
    EXPECT_EQ(t.cache.lru_tail, t.entry_of("one"));
}

TEST(ShapeCache, HitsReturnTheSameGlyphs) {
    Fixture t(8);
    auto a = t.get("office");
    const auto* data = a.data();
    auto head = t.cache.lru_head;
    auto b = t.get("office");
    EXPECT_EQ(b.data(), data);
    EXPECT_EQ(t.cache.lru_head, head);
    EXPECT_EQ(t.cache.entries[static_cast<std::size_t>(head)].prev, 0);
    float width = 0;
    for (const auto& g : b) width += g.x_advance;
    // The comparison is exact, so the stored width must round just as this glyph-by-glyph sum
    // does.
    EXPECT_EQ(t.cache.entries[static_cast<std::size_t>(head)].width, width);
}

TEST(ShapeCache, KeyHoldsFeaturesFlagsAndScript) {
    Fixture t(0);
    t.get("fi");
    EXPECT_EQ(t.cache.index.size(), 1u);
    ostel::Feature_Setting off[] = {{make_tag("liga"), 0}};
    // With "liga" at 0 the f and i stay two glyphs.
    EXPECT_EQ(t.get("fi", make_tag("latn"), off).size(), 2u);
    EXPECT_EQ(t.cache.index.size(), 2u);
    t.get("fi", make_tag("latn"), {}, ostel::shape::Feature_Set{}.with(ostel::shape::Feature::Ligatures));
    EXPECT_EQ(t.cache.index.size(), 3u);
    // Text shaped as Arabic is not served again as Latin.
    t.get("12", make_tag("arab"));
    t.get("12", make_tag("latn"));
    EXPECT_EQ(t.cache.index.size(), 5u);
    // Capacity 0 never evicts.
    for (int i = 0; i < 100; ++i) t.get("n" + std::to_string(i));
    // 5 entries from above plus 100 new texts.
    EXPECT_EQ(t.cache.index.size(), 105u);
}

TEST(ShapeCache, VariationInstancesAreDistinct) {
    Loaded_Font v(inter_variable);
    ostel::Cache cache;
    ostel::cache_init(cache, 8);
    auto shape = [&] { return ostel::shape_text_cached(&v.font, "m", cache, make_tag("latn"), {}, 16, {}); };
    // The advance is copied out at once, so nothing here relies on the returned span after the
    // next request.
    const float regular = shape()[0].x_advance;
    ASSERT_EQ(ostel::font_set_variation(v.font, make_tag("wght"), 700), ostel::Font_Error::None);
    const float bold = shape()[0].x_advance;
    EXPECT_GT(bold, regular);
    EXPECT_EQ(cache.index.size(), 2u);
    // Setting the same weight again must lead back to the existing entry.
    ASSERT_EQ(ostel::font_set_variation(v.font, make_tag("wght"), 700), ostel::Font_Error::None);
    shape();
    EXPECT_EQ(cache.index.size(), 2u);
    ostel::cache_destroy(cache);
}

TEST(ShapeCache, FeatureHelpers) {
    // The tag packs the four ASCII letters, first letter highest: l is 6C, i 69, g 67, a 61.
    EXPECT_EQ(ostel::feature("liga").tag, 0x6C696761u);
    EXPECT_EQ(ostel::feature("liga").value, 1u);
    EXPECT_EQ(ostel::NO_LIGATURES.size(), 3u);
    EXPECT_EQ(ostel::feature_hash({}), 0xCBF29CE484222325ull);
    EXPECT_EQ(ostel::axis_hash({}), 0xCBF29CE484222325ull);
}
