// The per-title cache of uploaded pictures: a fingerprint of everything a picture is made
// from, so an unchanged title costs a hash and a look-up per frame.
#include <cmath>
#include <cstring>

#include "apps/veska_clips/titles/titles.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_clips {

using videocore::Title;
using videocore::Title_Style;

namespace {

// Each byte is xored in and then multiplied, so the result depends on the order of the calls; `h`
// carries the state from one add to the next.
struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the raw bytes of the object itself, so it suits plain values only; text has to go
    // through bytes() with its data.
    template <class T>
    void add(const T& v) {
        bytes(&v, sizeof v);
    }
    // Written out lowest byte first, so the hash doesn't depend on the machine's byte order. An
    // argument must already be an int64 to land here: a plain int would match the template better,
    // hence the casts in title_key.
    void add(std::int64_t v) {
        std::uint8_t le[8];
        for (int i = 0; i < 8; ++i) le[i] = std::uint8_t(std::uint64_t(v) >> (8 * i));
        bytes(le, 8);
    }
};

bool alive(veska::Gpu g, veska::Canvas c) {
    return c != 0 && veska::canvas_entry(g.host, c) != nullptr;
}

}  // namespace

// A field that changes the picture or its place must be added here, or title_canvas goes on
// returning the old one. The id is left out because the cache is already looked up by it.
std::uint64_t title_key(const Title& t, int frame_w, int frame_h, std::int64_t chars) {
    Fnv f;
    f.bytes(t.text.data(), t.text.size());
    f.bytes(t.font.data(), t.font.size());
    f.add(t.style);
    f.add(t.size);
    f.add(t.weight);
    f.add(t.color);
    f.add(t.outline);
    f.add(t.outline_color);
    f.add(t.box);
    f.add(t.box_color);
    f.add(t.align);
    f.add(t.pos);
    f.add(t.anim);
    f.add(t.shape);
    f.add(t.tail);
    f.add(t.tilt);
    f.add(t.shake);
    f.add(t.area);
    f.add(t.amount);
    f.add(t.stroke);
    f.add(t.blend);
    f.add(t.count_down);
    f.add(t.tenths);
    f.add(std::int64_t(frame_w));
    f.add(std::int64_t(frame_h));
    f.add(chars);
    return f.h;
}

std::optional<Title_Raster> title_canvas(veska::Gpu g, veska::Tree* fonts, Title_Cache& cache, const Title& t,
                                         int frame_w, int frame_h, std::int64_t chars) {
    const std::uint64_t key = title_key(t, frame_w, frame_h, chars);
    if (auto it = cache.find(t.id); it != cache.end()) {
        // A matching key isn't enough: the canvas must still exist on the host, or the picture is
        // made again.
        if (it->second.key == key && alive(g, it->second.canvas)) return it->second;
        // The entry holds the handle, so the canvas goes before the entry is erased. If a later
        // step fails, the title has no entry and the next call tries afresh.
        if (alive(g, it->second.canvas)) veska::canvas_destroy(g.host, it->second.canvas);
        cache.erase(it);
    }
    Title_Raster r;
    r.key = key;
    // These two get no canvas, only the place and size of their area in whole frame pixels, at
    // least 2 each way: 0.5 of a 1280 frame gives 640.
    if (t.style == Title_Style::Blur || t.style == Title_Style::Pixelate) {
        r.w = std::max(int(std::floor(t.area[0] * float(frame_w) + 0.5f)), 2);
        r.h = std::max(int(std::floor(t.area[1] * float(frame_h) + 0.5f)), 2);
        r.at = {t.pos[0] * float(frame_w) - float(r.w) / 2, t.pos[1] * float(frame_h) - float(r.h) / 2};
        r.pivot = {float(r.w) / 2, float(r.h) / 2};
        cache[t.id] = r;
        return r;
    }
    std::optional<Title_Picture> pic;
    // For shapes `chars` is the progress in thousandths: 500 draws half the mark, and a negative
    // value all of it.
    if (videocore::shape_style(t.style))
        pic = shape_raster(t, frame_w, frame_h, chars < 0 ? 1.f : float(chars) / 1000);
    else
        pic = title_raster(fonts, t, frame_w, frame_h, chars);
    if (!pic) return std::nullopt;
    r.canvas = veska::canvas_create(g.host, pic->w, pic->h, gpu::Canvas_Format::RGBA8);
    if (r.canvas == 0) return std::nullopt;
    if (!veska::canvas_write(g.host, r.canvas, 0, 0, pic->w, pic->h, pic->px)) {
        // Nothing else holds this handle yet, so it must be destroyed before leaving.
        veska::canvas_destroy(g.host, r.canvas);
        return std::nullopt;
    }
    r.w = pic->w;
    r.h = pic->h;
    r.at = pic->at;
    r.pivot = pic->pivot;
    r.scale = pic->scale;
    cache[t.id] = r;
    return r;
}

// With `lost` set the host isn't called at all and the handles are just forgotten.
void title_cache_free(veska::Gpu g, Title_Cache& cache, bool lost) {
    if (!lost)
        for (auto& [id, r] : cache)
            if (alive(g, r.canvas)) veska::canvas_destroy(g.host, r.canvas);
    cache.clear();
}

}  // namespace veska_clips
