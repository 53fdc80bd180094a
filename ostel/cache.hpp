// The shape cache: shaped runs of recently seen text, keyed by everything that changes
// the result, in a fixed-capacity least-recently-used store.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostel/shape/shape.hpp"

namespace ostel {

struct Font;

// The setting for a four-letter tag with value 1.
Feature_Setting feature(std::string_view tag);

// "liga", "clig" and "calt" off.
extern const std::array<Feature_Setting, 3> NO_LIGATURES;

struct Shape_Key {
    const Font* font_ptr = nullptr;
    float size = 0;
    std::uint64_t axis_hash = 0;  // FNV-1a over the font's normalised axis values
    std::string_view text;
    shape::Feature_Set features;
    std::uint64_t feat_hash = 0;  // FNV-1a over the feature settings
    std::uint32_t script = 0;     // OpenType script and language tags
    std::uint32_t language = 0;
    friend bool operator==(const Shape_Key&, const Shape_Key&) = default;
};

struct Shape_Key_Hash {
    std::size_t operator()(const Shape_Key& k) const;
};

struct Cache_Entry {
    Shape_Key key;  // its text points into text_store
    std::pmr::vector<char> text_store;
    std::pmr::vector<shape::Shaped_Glyph> glyphs;
    float width = 0;
    std::int32_t prev = 0, next = 0;
    bool in_use = false;
};

struct Cache {
    std::pmr::memory_resource* allocator = nullptr;
    std::pmr::vector<Cache_Entry> entries;  // entry 0 is a sentinel; index 0 means none
    // A bounded cache's index lives in one block made for its capacity (its entries have
    // room made for it too): filling the cache allocates no node, and once full the node
    // of the run evicted serves the new one.
    std::unique_ptr<std::pmr::monotonic_buffer_resource> index_memory;
    std::pmr::unordered_map<Shape_Key, std::uint32_t, Shape_Key_Hash> index;
    std::int32_t free_head = 0;
    std::int32_t lru_head = 0;  // most recently used
    std::int32_t lru_tail = 0;  // least recently used
    std::int64_t capacity = 0;  // most live entries; 0 or less: unbounded
};

// FNV-1a 64-bit over little-endian values.
std::uint64_t axis_hash(std::span<const float> coords);
std::uint64_t feature_hash(std::span<const Feature_Setting> settings);

void cache_init(Cache& cache, std::int64_t capacity,
                std::pmr::memory_resource* allocator = std::pmr::get_default_resource());
void cache_destroy(Cache& cache);

// The run's glyphs, from the cache or shaped now. The span belongs to the cache and holds
// until its entry is evicted or the cache destroyed.
std::span<const shape::Shaped_Glyph> shape_text_cached(const Font* font, std::string_view text, Cache& cache,
                                                       std::uint32_t script, shape::Feature_Set flags, float size,
                                                       std::span<const Feature_Setting> features,
                                                       std::uint32_t language = parse::make_tag("dflt"));

}  // namespace ostel
