// The theme icon cache: pictures from the loader thread packed into the glyph atlas by
// name, folder, size and colour; the best picture at hand lent while one loads.
#include <cmath>
#include <cstdio>

#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/theme/theme_seed.hpp"

namespace veska {

namespace {

using ostel::raster::Atlas_Format;

// A plain key has two separators, between name, folder and size; a variant key has a third before
// its colour.
bool is_variant_key(std::string_view key) { return std::count(key.begin(), key.end(), '\0') == 3; }


// The best candidate of one family for px; pass 0 takes only pictures that fit the colour.
const Theme_Icon_Size* choose(const Theme_Icon_Family* f, int px, std::array<std::uint8_t, 3> rgb, int pass) {
    if (!f) return nullptr;
    const Theme_Icon_Size* best = nullptr;
    for (const Theme_Icon_Size& s : f->sizes) {
        // Pictures coloured for another rgb wait for the second pass; those not recoloured suit
        // any request.
        if (pass == 0 && s.recolour && s.rgb != rgb) continue;
        if (!best) {
            best = &s;
            continue;
        }
        const bool s_up = s.px >= px, b_up = best->px >= px;
        // Sizes at or above px win over smaller ones, since shrinking loses less than enlarging.
        // Among them the smallest is taken, otherwise the largest below. From 16, 32 and 48, px 24
        // picks 32 and px 64 picks 48.
        if (s_up != b_up ? s_up : s_up ? s.px < best->px : s.px > best->px) best = &s;
    }
    return best;
}

Theme_Icon_Family* family_in(std::unordered_map<std::string, Theme_Icon_Family>& m, std::string_view key) {
    auto it = m.find(std::string(key));
    return it == m.end() ? nullptr : &it->second;
}

bool pack(Text_Engine& e, const Icon_Result& r, bool mask, ostel::raster::Atlas_Slot& slot) {
    // The page bounds are checked before the size is narrowed to 16 bits.
    if (r.px < 1 || r.px > e.atlas.page_w || r.px > e.atlas.page_h) return false;
    // One byte per pixel for a mask, four for colour: 24 px needs 576 or 2304 bytes. Shorter data
    // is refused, surplus is ignored.
    const std::size_t need = std::size_t(r.px) * std::size_t(r.px) * (mask ? 1 : 4);
    if (r.pixels.size() < need) return false;
    auto p = mask ? ostel::raster::atlas_pack_alpha(e.atlas, std::span(r.pixels).first(need), std::uint16_t(r.px),
                                                    std::uint16_t(r.px), {0, 0})
                  : ostel::raster::atlas_pack_rgba(e.atlas, std::span(r.pixels).first(need), std::uint16_t(r.px),
                                                   std::uint16_t(r.px), {0, 0});
    slot = p.slot;
    return p.error == ostel::Font_Error::None;
}

}  // namespace

Theme_Icons* theme_icons_create() { return new Theme_Icons; }

void theme_icons_destroy(Theme_Icons* ti) {
    if (!ti) return;
    // The loader is part of the object, so it is stopped before the memory goes.
    icon_loader_stop(ti->loader);
    delete ti;
}

void theme_icon_key_into(std::string& k, std::string_view name, std::string_view dir, int px) {
    char digits[16];
    // Sixteen characters hold any int, so n is the true length of the digits.
    const int n = std::snprintf(digits, sizeof digits, "%d", px);
    k.assign(name);
    // The zero bytes keep the parts apart: "ab" with "c" and "a" with "bc" would otherwise give
    // the same key.
    k += '\0';
    k += dir;
    k += '\0';
    k.append(digits, static_cast<std::size_t>(n));
}

std::string theme_icon_key(std::string_view name, std::string_view dir, int px) {
    std::string k;
    theme_icon_key_into(k, name, dir, px);
    return k;
}

void theme_icon_variant_key_into(std::string& k, std::string_view key, std::array<std::uint8_t, 3> rgb) {
    char hex[8];
    // Two digits per channel, so 255, 128, 0 becomes ff8000. Fixed width keeps different colours
    // from sharing a spelling.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    k.assign(key);
    k += '\0';
    k += hex;
}

std::string theme_icon_variant_key(std::string_view key, std::array<std::uint8_t, 3> rgb) {
    std::string k;
    theme_icon_variant_key_into(k, key, rgb);
    return k;
}

// Cuts the key before its second separator, leaving name and folder, so all sizes and colours of
// an icon share one family. The result is a view into the key passed in and lives no longer than
// it.
std::string_view theme_icon_family_key(std::string_view key) {
    const std::size_t first = key.find('\0');
    if (first == std::string_view::npos) return key;
    const std::size_t second = key.find('\0', first + 1);
    return second == std::string_view::npos ? key : key.substr(0, second);
}

std::array<std::uint8_t, 3> theme_icon_rgb(Color c) {
    std::array<std::uint8_t, 3> out{};
    // Linear channels are encoded to sRGB and rounded to bytes: an encoded 0.5 gives 128. Alpha is
    // left out, so fading an icon does not ask for new pictures.
    for (int i = 0; i < 3; ++i) out[std::size_t(i)] = std::uint8_t(std::trunc(srgb_encode(c[std::size_t(i)]) * 255 + 0.5f));
    return out;
}

Theme_Icon_Answer theme_icon_stand_in(Text_Engine& e, std::string_view key, int px, std::array<std::uint8_t, 3> rgb) {
    Theme_Icon_Answer a;
    if (!e.theme_icons) return a;
    Theme_Icon_Cache& c = e.theme_icons->cache;
    const std::string_view fk = theme_icon_family_key(key);
    const Theme_Icon_Family* cur = family_in(c.families, fk);
    const Theme_Icon_Family* old = family_in(c.stale, fk);
    // The current theme's verdict comes first; that of the stale pictures counts only while the
    // current theme has no family for the icon.
    if ((cur && cur->missing) || (!cur && old && old->missing)) {
        a.missing = true;
        return a;
    }
    // The first pass wants a fitting colour, from the current family and then from the stale one;
    // the second accepts any colour in the same order.
    for (int pass = 0; pass < 2; ++pass) {
        const Theme_Icon_Size* s = choose(cur, px, rgb, pass);
        if (!s) s = choose(old, px, rgb, pass);
        if (s) {
            a.slot = s->slot;
            a.is_colour = s->format == Atlas_Format::RGBA8;
            a.ok = true;
            return a;
        }
    }
    return a;
}

void theme_icons_request(Text_Engine& e, const Tree& t, const std::string& key, const Draw_Theme_Icon& cmd, int size,
                         int scale, int px, std::array<std::uint8_t, 3> rgb) {
    if (!e.theme_icons) return;
    Icon_Request r;
    r.key = key;
    r.name = std::string(cmd.name);
    r.dir = std::string(cmd.dir);
    r.size = size;
    r.scale = scale;
    r.px = px;
    const Color_Roles& roles = t.theme.color;
    // The text colour is passed on opaque, in keeping with cache keys that carry no alpha.
    r.colors.text = {cmd.color[0], cmd.color[1], cmd.color[2], 1};
    r.colors.highlight = roles.primary;
    r.colors.positive = roles.success;
    r.colors.neutral = roles.warning;
    r.colors.negative = roles.danger;
    // Sent along so that theme_icons_take can file a recoloured picture under the colour it was
    // made for.
    r.rgb = rgb;
    icon_loader_queue(e.theme_icons->loader, std::move(r));
}

Theme_Icon_Answer theme_icon_slot(Text_Engine& e, const Tree& t, const Draw_Theme_Icon& cmd, int size, int scale,
                                  int px) {
    Theme_Icon_Answer a;
    if (!e.theme_icons) return a;
    // Comes before the lookup, so that a slot from an emptied atlas is not handed out.
    atlas_slots_check(e);
    auto& icons = e.theme_icons->cache.icons;
    // The keys are written into strings the cache keeps: looking an icon up every frame
    // allocates nothing.
    std::string& key = e.theme_icons->cache.key;
    theme_icon_key_into(key, cmd.name, cmd.dir, px);
    const auto rgb = theme_icon_rgb(cmd.color);
    auto it = icons.find(key);
    if (it == icons.end()) {
        // The entry is made together with the request; later frames find it and do not queue the
        // same picture again.
        icons.emplace(key, Theme_Icon_Entry{});
        theme_icons_request(e, t, key, cmd, size, scale, px, rgb);
        return theme_icon_stand_in(e, key, px, rgb);
    }
    const Theme_Icon_Entry& en = it->second;
    switch (en.state) {
        case Theme_Icon_State::Loading: return theme_icon_stand_in(e, key, px, rgb);
        case Theme_Icon_State::Missing: a.missing = true; return a;
        case Theme_Icon_State::Mask:
        case Theme_Icon_State::Colour:
            a.slot = en.slot;
            a.is_colour = en.state == Theme_Icon_State::Colour;
            a.ok = true;
            return a;
        // The picture depends on the requested colour, so the plain entry holds no slot and the
        // search goes on under the variant key.
        case Theme_Icon_State::Recolour: break;
    }
    std::string& vk = e.theme_icons->cache.variant_key;
    theme_icon_variant_key_into(vk, key, rgb);
    auto vt = icons.find(vk);
    if (vt == icons.end()) {
        icons.emplace(vk, Theme_Icon_Entry{});
        // Each new colour of such an icon costs one more load; until it arrives, a picture in
        // another colour may be lent.
        theme_icons_request(e, t, vk, cmd, size, scale, px, rgb);
        return theme_icon_stand_in(e, key, px, rgb);
    }
    switch (vt->second.state) {
        case Theme_Icon_State::Loading: return theme_icon_stand_in(e, key, px, rgb);
        case Theme_Icon_State::Colour:
            a.slot = vt->second.slot;
            a.is_colour = a.ok = true;
            return a;
        case Theme_Icon_State::Missing: a.missing = true; return a;
        default: return a;
    }
}

void theme_icon_answered(Text_Engine& e, std::string_view key, const Theme_Icon_Size& size, bool found) {
    // Needs e.theme_icons to be set; theme_icons_take has checked it.
    Theme_Icon_Cache& c = e.theme_icons->cache;
    const std::string fk(theme_icon_family_key(key));
    Theme_Icon_Family& f = c.families[fk];
    if (found) f.sizes.push_back(size);
    else f.missing = true;
    c.stale.erase(fk);  // the new theme has answered: the old pictures are no longer lent
}

bool theme_icons_take(Text_Engine* e) {
    if (!e || !e->theme_icons) return false;
    Theme_Icons& ti = *e->theme_icons;
    // An atlas emptied since the last look forgets every entry now, before any is
    // written: results made for the slots it held are then of an older generation.
    const bool emptied = e->draw.atlas_resets_seen != e->atlas_resets;
    atlas_slots_check(*e);
    Icon_Taken taken = icon_loader_take(ti.loader);
    if (taken.changed) {
        // Results taken along with the change are dropped, and the icons are requested anew when
        // next drawn.
        theme_icons_forget(*e);
        return true;
    }
    bool any = false;
    for (const Icon_Result& r : taken.results) {
        // Results asked for before the last forget carry an older generation and must not fill new
        // entries.
        if (r.generation != taken.generation) continue;
        auto it = ti.cache.icons.find(r.key);
        if (it == ti.cache.icons.end()) continue;
        any = true;
        Theme_Icon_Entry& en = it->second;
        if (!r.found) {
            en.state = Theme_Icon_State::Missing;
            theme_icon_answered(*e, r.key, {}, false);
            continue;
        }
        ostel::raster::Atlas_Slot slot;
        if (!pack(*e, r, r.mask, slot)) {
            // The picture exists but found no room. The family is not told, so its other sizes can
            // still be lent.
            en.state = Theme_Icon_State::Missing;
            continue;
        }
        if (r.mask) {
            // A mask takes its colour when drawn, so one picture serves every colour and is
            // recorded as not recoloured.
            en = {Theme_Icon_State::Mask, slot};
            theme_icon_answered(*e, r.key, {r.px, slot, Atlas_Format::Alpha8, false, {}}, true);
        } else if (r.recolored && !is_variant_key(r.key)) {
            // A plain request came back coloured for its rgb. The plain entry becomes a signpost
            // and the picture goes under the variant key, where theme_icon_slot finds it for this
            // colour; other colours request their own.
            en = {Theme_Icon_State::Recolour, {}};
            ti.cache.icons[theme_icon_variant_key(r.key, r.rgb)] = {Theme_Icon_State::Colour, slot};
            theme_icon_answered(*e, r.key, {r.px, slot, Atlas_Format::RGBA8, true, r.rgb}, true);
        } else {
            en = {Theme_Icon_State::Colour, slot};
            // Under a variant key the picture counts as recoloured and fits its rgb alone; under a
            // plain key it fits any.
            theme_icon_answered(*e, r.key, {r.px, slot, Atlas_Format::RGBA8, is_variant_key(r.key), r.rgb}, true);
        }
    }
    // An emptied atlas is reported even without results, as slots handed out earlier no longer
    // hold.
    return any || emptied;
}

void theme_icons_forget(Text_Engine& e) {
    if (!e.theme_icons) return;
    Theme_Icons& ti = *e.theme_icons;
    icon_loader_forget(ti.loader);
    ti.cache.icons.clear();
    // Families move to the stale set, to be lent until the icon is answered again. A newer family
    // replaces a stale one of the same key; stale families without a successor remain.
    for (auto& [k, f] : ti.cache.families) ti.cache.stale[k] = std::move(f);
    ti.cache.families.clear();
}

bool theme_icons_use(Text_Engine* e, std::string_view name) {
    if (!e || !e->theme_icons) return false;
    // When the loader reports false, the cache stays as it is.
    if (!icon_loader_use(e->theme_icons->loader, name)) return false;
    theme_icons_forget(*e);
    return true;
}

void theme_icons_dirty(Tree& t) {
    // Touches only the nodes recorded as using theme icons, and asks for painting, not layout.
    for (auto& [n, use] : t.theme_icon_uses) mark_paint_dirty(t, n);
}

}  // namespace veska
