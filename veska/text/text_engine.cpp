// Text engine start-up and shutdown, the built-in faces, line metrics and measuring.
#include "veska/text/text_engine.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ostel/parse/font.hpp"
#include "ostel/remake.hpp"
#include "veska/draw/draw.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/measure.hpp"  // utf8_step

namespace veska {

void font_free(std::pmr::memory_resource* mem, ostel::Font* f) {
    if (!f) return;
    ostel::font_destroy(f);
    std::pmr::polymorphic_allocator<ostel::Font>(mem).delete_object(f);
}

namespace {

std::string_view read_error_text(Read_Error e) {
    switch (e) {
        case Read_Error::None: return "read";
        case Read_Error::Missing: return "missing";
        case Read_Error::Unreadable: return "unreadable";
        case Read_Error::Too_Large: return "too large";
    }
    return "unreadable";
}

ostel::Font* slot_font(const Text_Engine& e, Font_Slot s) { return e.fonts[static_cast<std::size_t>(s)]; }

Font_Stack make_stack(const Text_Engine& e, std::initializer_list<Font_Slot> slots) {
    Font_Stack st;
    for (Font_Slot s : slots)
        if (const ostel::Font* f = slot_font(e, s); f && st.count < st.fonts.size()) st.fonts[st.count++] = f;
    return st;
}

// The font whose metrics a line of this family uses.
const ostel::Font* metric_font(const Text_Engine& e, bool mono, Family_Id family) {
    const ostel::Font* def = slot_font(e, mono ? Font_Slot::Mono : Font_Slot::UI);
    if (family >= role_family_base && family < role_family_base + text_role_count)
        family = e.role_family[family - role_family_base];
    if (family == 0) family = mono ? e.mono_family : e.ui_family;
    if (family > 0 && family <= e.families.size()) {
        const Font_Family& f = e.families[family - 1];
        if (f.ok && f.faces[0]) return f.faces[0];
    }
    return def;
}

}  // namespace

std::size_t Lines_Key_Hash::operator()(const Lines_Key& k) const {
    std::size_t h = std::hash<std::string_view>{}(std::string_view(k.str));
    auto mix = [&](std::uint64_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    std::uint32_t sb = 0, wb = 0;
    std::memcpy(&sb, &k.size, 4);
    std::memcpy(&wb, &k.wrap_w, 4);
    mix(sb);
    mix(wb);
    mix(static_cast<std::uint64_t>(k.weight) | std::uint64_t{k.mono} << 8 | std::uint64_t{k.italic} << 9 |
        std::uint64_t{k.no_liga} << 10 | std::uint64_t{k.tabular} << 11 | std::uint64_t{k.tab} << 16 |
        std::uint64_t{k.family} << 24);
    return h;
}

// The memory of the shape and line caches, in pools: the blocks of evicted entries serve
// new ones. The pools grow into one block made ahead (the system gives its pages only as
// they are used), so laying out text not seen before allocates nothing until the caches
// outgrow it, then only while a pool grows, ever more rarely. Only the engine's owner
// uses them.
namespace {
constexpr std::size_t cache_arena_bytes = std::size_t{8} << 20;
struct Cache_Arena : std::pmr::memory_resource {
    std::pmr::memory_resource* upstream;
    std::byte* block;
    std::size_t used = 0;
    explicit Cache_Arena(std::pmr::memory_resource* mem)
        : upstream(mem), block(static_cast<std::byte*>(mem->allocate(cache_arena_bytes, alignof(std::max_align_t)))) {}
    ~Cache_Arena() override { upstream->deallocate(block, cache_arena_bytes, alignof(std::max_align_t)); }
    Cache_Arena(const Cache_Arena&) = delete;
    Cache_Arena& operator=(const Cache_Arena&) = delete;
    bool holds(const void* p) const {
        auto* b = static_cast<const std::byte*>(p);
        return b >= block && b < block + cache_arena_bytes;
    }
    void* do_allocate(std::size_t n, std::size_t align) override {
        // The pools ask for their chunks aligned to the chunk's blocks, often past max_align_t.
        const auto base = reinterpret_cast<std::uintptr_t>(block);
        const std::size_t at = ((base + used + align - 1) & ~(std::uintptr_t{align} - 1)) - base;
        if (at <= cache_arena_bytes && n <= cache_arena_bytes - at) {
            used = at + n;
            return block + at;
        }
        return upstream->allocate(n, align);
    }
    // The block's memory is not handed out again: what the pools let go of in it is
    // bounded by its size.
    void do_deallocate(void* p, std::size_t n, std::size_t align) override {
        if (!holds(p)) upstream->deallocate(p, n, align);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};
// The arena is a base made before the pool that grows into it, and gone after it.
struct Cache_Arena_Base {
    Cache_Arena arena;
};
struct Cache_Pool : Cache_Arena_Base, std::pmr::unsynchronized_pool_resource {
    // Blocks up to 64 KiB are pooled: a line's glyphs for a long field or paragraph too.
    explicit Cache_Pool(std::pmr::memory_resource* mem)
        : Cache_Arena_Base{Cache_Arena(mem)},
          std::pmr::unsynchronized_pool_resource(std::pmr::pool_options{0, std::size_t{1} << 16}, &arena) {}
};
}  // namespace

bool text_engine_init(Text_Engine& e, std::pmr::memory_resource* allocator) {
    text_engine_destroy(e);
    std::pmr::memory_resource* mem = allocator ? allocator : std::pmr::get_default_resource();
    e.~Text_Engine();
    new (&e) Text_Engine{};
    e.allocator = mem;
    // Every container is made with the engine's allocator (assignment would keep the default).
    using ostel::remake;
    remake(e.families, mem);
    remake(e.family_ids, mem);
    remake(e.face_ids, mem);
    remake(e.ui_name, mem);
    remake(e.mono_name, mem);
    for (auto& n : e.role_names) remake(n, mem);
    remake(e.lang, mem);
    remake(e.fallback.loaded, mem);
    remake(e.fallback.blobs, mem);
    remake(e.fallback.by_bit, mem);
    remake(e.fallback.missing, mem);
    remake(e.fallback.fonts, mem);
    remake(e.fallback.ranked, mem);
    remake(e.typeset_faces, mem);
    remake(e.typeset_blobs, mem);
    remake(e.typeset_retired, mem);
    remake(e.atlas, ostel::raster::atlas_make(1024, 1024, mem));
    // The lines cache holds its pool: the memory of its entries, the shape cache's and the
    // glyph cache's, whose nodes then serve the glyphs drawn after an atlas is emptied.
    std::pmr::memory_resource* pool = new Cache_Pool(mem);
    remake(e.lines, pool);
    remake(e.glyphs, pool);
    remake(e.lines_probe.str, mem);
    e.lines_probe.str.reserve(256);  // a line of a field's text, measured as it is typed

    for (std::size_t i = 0; i < font_slot_count; ++i) {
        const std::string_view path = builtin_font_path(static_cast<Font_Slot>(i));
        remake(e.font_data[i], mem);
        Read_Error re = path.empty() ? Read_Error::None : read_font_file(path, e.font_data[i]);
        if (re != Read_Error::None) {
            std::fprintf(stderr, "veska: built-in font %.*s is %.*s\n", static_cast<int>(path.size()), path.data(),
                         static_cast<int>(read_error_text(re).size()), read_error_text(re).data());
            text_engine_destroy(e);
            return false;
        }
        const std::span<const std::uint8_t> bytes =
            path.empty() ? builtin_emoji_face() : std::span<const std::uint8_t>(e.font_data[i]);
        auto font = ostel::font_load(bytes, mem);
        if (!font) {
            const std::string_view what = path.empty() ? std::string_view("(the emoji face)") : path;
            std::fprintf(stderr, "veska: built-in font %.*s does not load (%.*s)\n", static_cast<int>(what.size()),
                         what.data(), static_cast<int>(ostel::name(font.error()).size()),
                         ostel::name(font.error()).data());
            text_engine_destroy(e);
            return false;
        }
        e.fonts[i] = std::pmr::polymorphic_allocator<ostel::Font>(mem).new_object<ostel::Font>(std::move(*font));
        auto slot = static_cast<Font_Slot>(i);
        float wght = slot == Font_Slot::Bold || slot == Font_Slot::Bold_Italic         ? 600
                     : slot == Font_Slot::Medium || slot == Font_Slot::Medium_Italic ? 500
                                                                                      : 0;
        if (wght > 0) ostel::font_set_variation(*e.fonts[i], ostel::parse::make_tag("wght"), wght);
    }

    using S = Font_Slot;
    e.stack = make_stack(e, {S::UI, S::Emoji});
    e.stack_bold = make_stack(e, {S::Bold, S::Emoji});
    e.stack_mono = make_stack(e, {S::Mono, S::UI, S::Emoji});
    e.stack_italic = make_stack(e, {S::Italic, S::Emoji});
    e.stack_bold_italic = make_stack(e, {S::Bold_Italic, S::Emoji});
    e.stack_medium = make_stack(e, {S::Medium, S::Emoji});
    e.stack_medium_italic = make_stack(e, {S::Medium_Italic, S::Emoji});

    // Face ids 1 to 8 in slot order, whether or not the optional face is there.
    for (std::size_t i = 0; i < font_slot_count; ++i)
        if (e.fonts[i]) e.face_ids.emplace(e.fonts[i], static_cast<std::uint16_t>(i + 1));

    ostel::cache_init(e.cache, 4096, pool);
    draw_caches_init(e.draw, mem);
    e.theme_icons = theme_icons_create();
    e.ok = true;
    return true;
}

void text_engine_destroy(Text_Engine& e) {
    std::pmr::memory_resource* mem = e.allocator ? e.allocator : std::pmr::get_default_resource();
    auto* pool = dynamic_cast<Cache_Pool*>(e.lines.get_allocator().resource());
    font_scanner_stop(e.font_scanner);
    font_index_destroy(e.font_index);
    for (Font_Family& f : e.families) family_destroy(e, f);
    for (ostel::Font* f : e.fallback.fonts) font_free(mem, f);
    typeset_faces_destroy(e);
    e.lines.clear();
    e.glyphs.clear();
    theme_icons_destroy(e.theme_icons);
    e.theme_icons = nullptr;
    draw_caches_destroy(e.draw);
    ostel::raster::atlas_destroy(e.atlas);
    ostel::cache_destroy(e.cache);
    for (ostel::Font*& f : e.fonts) {
        font_free(mem, f);
        f = nullptr;
    }
    e.~Text_Engine();
    new (&e) Text_Engine{};
    delete pool;  // after the caches that used it
}

std::uint16_t face_id(Text_Engine& e, const ostel::Font* font) {
    if (!font) return 0;
    if (auto it = e.face_ids.find(font); it != e.face_ids.end()) return it->second;
    // Slot ids 1..8 are reserved even when the optional face is absent.
    auto id = static_cast<std::uint16_t>(std::max(e.face_ids.size(), font_slot_count) + 1);
    e.face_ids.emplace(font, id);
    return id;
}

std::span<const ostel::Font* const> family_stack(const Text_Engine& e, Family_Id family, Font_Weight weight,
                                                 bool italic) {
    if (family == 0 || family > e.families.size()) return {};
    const Font_Family& f = e.families[family - 1];
    if (!f.ok) return {};
    using F = Family_Face;
    F style = weight == Font_Weight::Medium ? (italic ? F::Medium_Italic : F::Medium)
              : weight == Font_Weight::Semibold ? (italic ? F::Bold_Italic : F::Bold)
                                                : (italic ? F::Italic : F::Regular);
    auto at = [](F s) { return static_cast<std::size_t>(s); };
    if (italic && !f.faces[at(style)]) style = f.faces[at(F::Italic)] ? F::Italic : F::Regular;
    const auto& st = f.stack[at(style)];
    std::size_t n = 0;
    while (n < st.size() && st[n]) ++n;
    return {st.data(), n};
}

float text_line_height(const Text_Engine& e, bool mono, Family_Id family, float size) {
    const ostel::Font* f = metric_font(e, mono, family);
    if (!f || f->units_per_em == 0) return size * 1.25f;
    return size * (f->ascent - f->descent + f->line_gap) / f->units_per_em;
}

float text_ascent(const Text_Engine& e, bool mono, Family_Id family, float size) {
    const ostel::Font* f = metric_font(e, mono, family);
    if (!f || f->units_per_em == 0) return size;
    return size * f->ascent / f->units_per_em;
}

std::string_view emoji_with_tone(std::string_view emoji, bool takes_tone, Skin_Tone tone, std::span<char, 64> buf) {
    if (tone == Skin_Tone::None || !takes_tone || emoji.empty()) return emoji;
    std::size_t first = utf8_step(emoji);
    std::string_view rest = emoji.substr(std::min(first, emoji.size()));
    if (rest.starts_with("\xEF\xB8\x8F")) rest.remove_prefix(3);  // U+FE0F
    std::uint32_t cp = 0x1F3FA + static_cast<std::uint32_t>(tone);
    char mod[4] = {static_cast<char>(0xF0), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                   static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    if (first + 4 + rest.size() > buf.size()) return emoji;
    std::memcpy(buf.data(), emoji.data(), first);
    std::memcpy(buf.data() + first, mod, 4);
    std::memcpy(buf.data() + first + 4, rest.data(), rest.size());
    return {buf.data(), first + 4 + rest.size()};
}

namespace {

// Width of the widest line and the height of all lines; 0 × 0 for a size outside (0, 4096].
Vec2 engine_measure(Text_Engine& e, std::string_view text, Font_Weight weight, bool mono, Family_Id family,
                    bool tabular, float size, float wrap_w) {
    if (!(size > 0) || size > 4096) return {0, 0};
    float lh = text_line_height(e, mono, family, size);
    if (text.empty()) return {0, lh};
    auto lines = text_lines(e, text, weight, mono, 0, size, std::max(wrap_w, 0.0f), false, false, family, tabular);
    float widest = 0;
    for (const ostel::Line& l : lines) widest = std::max(widest, l.width);
    return {widest, lh * static_cast<float>(std::max<std::size_t>(lines.size(), 1))};
}

}  // namespace

const Text_Engine_Ops text_engine_ops = {
    .ready = [](const Text_Engine* e) { return e && e->ok; },
    .measure = [](Text_Engine* e, std::string_view text, Font_Weight weight, bool mono, Family_Id family,
                  bool tabular, float size, float wrap_w) {
        return engine_measure(*e, text, weight, mono, family, tabular, size, wrap_w);
    },
    .line_height = [](Text_Engine* e, bool mono, Family_Id family, float size) {
        return text_line_height(*e, mono, family, size);
    },
    .lines = [](Text_Engine* e, std::string_view text, Font_Weight weight, bool mono, bool italic, Family_Id family,
                bool tabular, float size, float wrap_w) -> Text_Lines_Summary {
        auto lines = text_lines(*e, text, weight, mono, 0, size, wrap_w, italic, false, family, tabular);
        Text_Lines_Summary s{static_cast<std::int64_t>(lines.size()), 0};
        for (const ostel::Line& l : lines) s.widest = std::max(s.widest, l.width);
        return s;
    },
    .draw = engine_draw,
    .frame_begin = engine_frame_begin,
    .frame_end = engine_frame_end,
};

void text_engine_attach(Tree& t, Text_Engine& e) {
    t.text = &e;
    t.text_ops = &text_engine_ops;
    tree_fonts_follow(t);
    t.measure_text = text_measure;  // the tree measures with the engine from now on
}

}  // namespace veska
