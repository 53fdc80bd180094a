/*
 * Keeps shaped text runs so that repeated text is not shaped again. After cache_init,
 * shape_text_cached builds a key, returns the stored glyphs on a hit, and on a miss takes a slot,
 * shapes into it and enters it in the index. Entries sit in one vector and link to each other by
 * index, from most to least recently used; freed slots form a second list through next. A hit
 * moves its entry to the head, so even a lookup changes the cache.
 */
#include "ostel/cache.hpp"
#include "ostel/remake.hpp"

#include <cstring>
#include <memory>

#include "ostel/parse/font.hpp"

namespace ostel {

namespace {

constexpr std::uint64_t fnv_basis = 0xCBF29CE484222325ull;
constexpr std::uint64_t fnv_prime = 0x100000001B3ull;

std::uint64_t fnv_u32(std::uint64_t h, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= fnv_prime;
    }
    return h;
}

// Joins the neighbours of i, or moves the head or tail where it has none. In the list 3, 5, 2,
// unlinking 5 sets 3's next to 2 and 2's prev to 3. The links of i itself stay stale, so it must
// be pushed or reset next.
void lru_unlink(Cache& c, std::int32_t i) {
    Cache_Entry& e = c.entries[static_cast<std::size_t>(i)];
    if (e.prev) {
        c.entries[static_cast<std::size_t>(e.prev)].next = e.next;
    } else {
        c.lru_head = e.next;
    }
    if (e.next) {
        c.entries[static_cast<std::size_t>(e.next)].prev = e.prev;
    } else {
        c.lru_tail = e.prev;
    }
}

void lru_push_head(Cache& c, std::int32_t i) {
    Cache_Entry& e = c.entries[static_cast<std::size_t>(i)];
    e.prev = 0;
    e.next = c.lru_head;
    if (c.lru_head) {
        c.entries[static_cast<std::size_t>(c.lru_head)].prev = i;
    } else {
        c.lru_tail = i;
    }
    c.lru_head = i;
}

// An entry made empty; the lists of one used before keep their memory for the next text.
void reset_entry(Cache& c, Cache_Entry& e) {
    // A pmr vector keeps the resource it was made with, so a slot created with another one has its
    // lists rebuilt in the cache's own.
    if (e.text_store.get_allocator().resource() != c.allocator) {
        remake(e.text_store, c.allocator);
        remake(e.glyphs, c.allocator);
    }
    e.text_store.clear();
    e.glyphs.clear();
    e.key = {};
    e.width = 0;
    e.prev = e.next = 0;
    e.in_use = false;
}

}  // namespace

Feature_Setting feature(std::string_view tag) {
    std::uint32_t t = 0;
    // Short tags are padded with spaces and characters past the fourth ignored: "ss" gives
    // 0x73732020.
    for (std::size_t i = 0; i < 4; ++i) t = (t << 8) | (i < tag.size() ? static_cast<unsigned char>(tag[i]) : ' ');
    return {t, 1};
}

const std::array<Feature_Setting, 3> NO_LIGATURES{{
    {parse::make_tag("liga"), 0},
    {parse::make_tag("clig"), 0},
    {parse::make_tag("calt"), 0},
}};

std::uint64_t axis_hash(std::span<const float> coords) {
    std::uint64_t h = fnv_basis;
    for (float v : coords) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        h = fnv_u32(h, bits);
    }
    return h;
}

std::uint64_t feature_hash(std::span<const Feature_Setting> settings) {
    std::uint64_t h = fnv_basis;
    // Order counts: the same settings listed in another order give another hash and so a separate
    // cache entry.
    for (const auto& s : settings) h = fnv_u32(fnv_u32(h, s.tag), s.value);
    return h;
}

std::size_t Shape_Key_Hash::operator()(const Shape_Key& k) const {
    std::uint64_t h = fnv_basis;
    for (unsigned char ch : k.text) h = (h ^ ch) * fnv_prime;
    std::uint32_t size_bits;
    std::memcpy(&size_bits, &k.size, 4);
    h = fnv_u32(h, size_bits);
    // The address is shifted and cut to 32 bits; fonts that collide here are still told apart by
    // the key's ==.
    h = fnv_u32(h, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(k.font_ptr) >> 4));
    h ^= k.axis_hash * 31 + k.feat_hash;
    h = fnv_u32(h, k.script);
    h = fnv_u32(h, k.language ^ k.features.bits);
    return static_cast<std::size_t>(h);
}

void cache_init(Cache& cache, std::int64_t capacity, std::pmr::memory_resource* allocator) {
    cache.allocator = allocator;
    remake(cache.entries, allocator);
    remake(cache.index);  // before the memory it was made in goes
    cache.index_memory.reset();
    const auto room = static_cast<std::size_t>(capacity >= 1 ? capacity : 64);
    if (capacity >= 1) {
        // A node holds the key and value, the link and the hash; a bucket, a pointer.
        constexpr std::size_t node = sizeof(std::pair<const Shape_Key, std::uint32_t>) + 2 * sizeof(void*);
        // A monotonic buffer reuses nothing until it is released, so it is sized up front for one
        // node and two bucket pointers per entry, with some slack.
        cache.index_memory =
            std::make_unique<std::pmr::monotonic_buffer_resource>(room * (node + 2 * sizeof(void*)) + 1024, allocator);
        remake(cache.index, cache.index_memory.get());
    } else {
        remake(cache.index, allocator);
    }
    cache.index.reserve(room);
    cache.entries.reserve(room + 1);
    cache.entries.emplace_back();
    reset_entry(cache, cache.entries[0]);
    cache.free_head = cache.lru_head = cache.lru_tail = 0;
    cache.capacity = capacity;
}

void cache_destroy(Cache& cache) {
    // The index goes before the buffer its nodes lie in. With entries empty, shape_text_cached
    // returns nothing until cache_init runs again.
    remake(cache.index);
    cache.index_memory.reset();
    remake(cache.entries, std::pmr::get_default_resource());
    cache.free_head = cache.lru_head = cache.lru_tail = 0;
    cache.capacity = 0;
}

std::span<const shape::Shaped_Glyph> shape_text_cached(const Font* font, std::string_view text, Cache& cache,
                                                       std::uint32_t script, shape::Feature_Set flags, float size,
                                                       std::span<const Feature_Setting> features,
                                                       std::uint32_t language) {
    if (font == nullptr || cache.entries.empty()) return {};
    // The font counts by address and its axis values by a hash taken now, so changed axes lead to
    // another entry. During the lookup, text still views the caller's memory.
    Shape_Key key{font, size, axis_hash(font->_axis_values), text, flags, feature_hash(features), script, language};
    if (auto it = cache.index.find(key); it != cache.index.end()) {
        auto i = static_cast<std::int32_t>(it->second);
        if (i != cache.lru_head) {
            lru_unlink(cache, i);
            lru_push_head(cache, i);
        }
        return cache.entries[static_cast<std::size_t>(i)].glyphs;
    }
    // The index entry of an evicted run is kept for the new one: a full cache allocates nothing.
    decltype(cache.index)::node_type spare;
    // With capacity 2 holding A and B, a request for C evicts the tail, say A, and its slot is
    // taken straight back off the free list below.
    if (cache.capacity >= 1 && static_cast<std::int64_t>(cache.index.size()) >= cache.capacity && cache.lru_tail) {
        const std::int32_t t = cache.lru_tail;
        Cache_Entry& e = cache.entries[static_cast<std::size_t>(t)];
        // Has to come before reset_entry, which clears the key and the text it is looked up by.
        spare = cache.index.extract(e.key);
        lru_unlink(cache, t);
        reset_entry(cache, e);
        e.next = cache.free_head;
        cache.free_head = t;
    }
    std::int32_t i;
    if (cache.free_head) {
        i = cache.free_head;
        cache.free_head = cache.entries[static_cast<std::size_t>(i)].next;
        reset_entry(cache, cache.entries[static_cast<std::size_t>(i)]);
    } else {
        cache.entries.emplace_back();
        i = static_cast<std::int32_t>(cache.entries.size() - 1);
        reset_entry(cache, cache.entries.back());
    }
    Cache_Entry& e = cache.entries[static_cast<std::size_t>(i)];
    e.text_store.assign(text.begin(), text.end());
    // The stored key outlives the call, so it must view the entry's own copy. Moving the entry
    // when the vector grows leaves that buffer in place.
    key.text = std::string_view(e.text_store.data(), e.text_store.size());
    // Shaped into a list the thread keeps, so that shaping allocates only the entry's copy.
    thread_local std::vector<shape::Shaped_Glyph> glyphs;
    glyphs.clear();
    reserve_kept(glyphs, text.size());
    shape::Shape_Request req{script, language, features, flags};
    shape::shape_run(shape::font_view(*font), req, text, glyphs, size);
    e.glyphs.assign(glyphs.begin(), glyphs.end());
    // A very long run would otherwise leave its memory with the thread; above a capacity of 16384
    // glyphs the list is given up.
    if (glyphs.capacity() > (1u << 14)) std::vector<shape::Shaped_Glyph>().swap(glyphs);
    e.width = 0;
    for (const auto& g : e.glyphs) e.width += g.x_advance;
    e.key = key;
    e.in_use = true;
    if (spare) {
        // A node's key may be changed while it is outside the map; insert then hashes the new one.
        spare.key() = key;
        spare.mapped() = static_cast<std::uint32_t>(i);
        cache.index.insert(std::move(spare));
    } else {
        cache.index[key] = static_cast<std::uint32_t>(i);
    }
    lru_push_head(cache, i);
    return e.glyphs;
}

}  // namespace ostel
