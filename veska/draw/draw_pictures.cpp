// Pictures in the render step: small ones share the picture atlas, large, shrunk and
// changing ones get a renderer page of their own, given back under a memory budget.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "veska/draw/draw.hpp"
#include "veska/text/text_engine.hpp"

namespace veska {

namespace {

// A picture drawn within this time is left alone by pictures_evict, whatever the budget.
constexpr double picture_idle_ms = 2000;
// The area of three 1024 × 1024 pages; a frame that drew more than this does not get its atlas
// emptied.
constexpr std::int64_t atlas_restart_px = std::int64_t{3} << 20;
constexpr std::size_t image_atlas_pages_full = 5;

struct Placed {
    Rect dst, src;
    float w = 0, h = 0;  // the picture's own size
};

void emit(Render_State& st, const Draw_Image& c, const Placed& p, gpu::Page page, gpu::Vec4 range) {
    // Turns the source rectangle, in picture pixels, into a part of the range the picture takes up
    // on its page. For a picture 200 wide, a source from 50 to 150 covers 0.25 to 0.75 of the
    // range. Being fractions, they also hold when the atlas has a reduced copy.
    const float du = range[2] - range[0], dv = range[3] - range[1];
    st.out->push_back(gpu::Image{.rect = snap_rect(p.dst, st.scale),
                                 .uv = {range[0] + du * (p.src.x / p.w), range[1] + dv * (p.src.y / p.h),
                                        range[0] + du * ((p.src.x + p.src.w) / p.w),
                                        range[1] + dv * ((p.src.y + p.src.h) / p.h)},
                                 .page = page,
                                 .radius = c.radius * st.scale,
                                 .square = [&] {
                                     gpu::Corners k;
                                     k.bits = c.square;
                                     return k;
                                 }(),
                                 .color = {c.color[0], c.color[1], c.color[2], c.color[3]},
                                 .pixels = c.pixels,
                                 .pixel_grid = c.pixel_grid});
}

void emit_slot(Text_Engine& e, Render_State& st, const Draw_Image& c, const Placed& p,
               const ostel::raster::Atlas_Slot& slot) {
    // The picture may just have been packed onto a new atlas page, which needs its state before it
    // can be looked up.
    engine_pages_ready(e, st.host);
    if (slot.page_index >= e.draw.image_pages.size()) return;
    emit(st, c, p, e.draw.image_pages[slot.page_index].page, slot.uv_rect);
}

std::int64_t slot_px(const ostel::raster::Atlas_Slot& s) { return std::int64_t{s.px_size[0]} * s.px_size[1]; }

// Means of k × k blocks (channel by channel), so a picture of 1023 pixels or more on a
// side fits a page.
std::vector<std::uint8_t> reduce(const Image& img, int& w, int& h) {
    // Rounds up, so the longer side ends at 1022 or less: 1022 gives k = 1, 1023 to 2044 give 2,
    // and 2045 gives 3.
    const int k = (std::max(w, h) + 1021) / 1022;
    // The division rounds down, so columns or rows left over after the last whole block do not
    // count. A side shorter than k still yields one pixel, and the min in the loops below keeps
    // its block inside the picture.
    const int nw = std::max(1, w / k), nh = std::max(1, h / k);
    std::vector<std::uint8_t> out(std::size_t(nw) * std::size_t(nh) * 4);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x) {
            std::array<std::uint64_t, 4> sum{};
            std::uint64_t n = 0;
            for (int sy = y * k; sy < std::min((y + 1) * k, h); ++sy)
                for (int sx = x * k; sx < std::min((x + 1) * k, w); ++sx) {
                    const std::uint8_t* p = &img.pixels[(std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4];
                    for (int ch = 0; ch < 4; ++ch) sum[std::size_t(ch)] += p[ch];
                    ++n;
                }
            std::uint8_t* o = &out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * 4];
            for (int ch = 0; ch < 4; ++ch) o[ch] = std::uint8_t(n ? sum[std::size_t(ch)] / n : 0);
        }
    w = nw;
    h = nh;
    return out;
}

void image_slot(Text_Engine& e, Render_State& st, const Draw_Image& c, const Placed& p, const Image* img,
                std::uint64_t id) {
    if (!img) return;
    Draw_Caches& d = e.draw;
    // The version is part of the key, so new content gets a new slot. The old slot keeps its room
    // until the atlas is emptied.
    const Image_Key key{id, img->version};
    if (auto it = d.images.find(key); it != d.images.end()) {
        // Hits count as well as fresh placements: the sum is what the frame draws from the atlas,
        // which image_atlas_restart compares with its limit.
        d.image_frame_px += slot_px(it->second.slot);
        if (it->second.ok) emit_slot(e, st, c, p, it->second.slot);
        return;
    }
    int w = img->width, h = img->height;
    std::vector<std::uint8_t> reduced;
    std::span<const std::uint8_t> pixels = img->pixels;
    if (w >= 1023 || h >= 1023) {
        reduced = reduce(*img, w, h);
        pixels = reduced;
    }
    if (w > d.image_atlas.page_w || h > d.image_atlas.page_h) {
        // Nothing is recorded in d.images here or on a packing error, so the picture is tried
        // again at its next draw, when the atlas may have been emptied.
        d.images_full = true;
        return;
    }
    auto r = ostel::raster::atlas_pack_rgba(d.image_atlas, pixels.first(std::size_t(w) * std::size_t(h) * 4),
                                            std::uint16_t(w), std::uint16_t(h), {0, 0});
    if (r.error != ostel::Font_Error::None) {
        d.images_full = true;
        return;
    }
    // With five pages the picture is still placed and drawn; the flag merely asks the next frame
    // start to consider emptying the atlas.
    if (d.image_atlas.pages_color.size() >= image_atlas_pages_full) d.images_full = true;
    d.images.emplace(key, Glyph_Entry{r.slot, true});
    d.image_frame_px += slot_px(r.slot);
    emit_slot(e, st, c, p, r.slot);
}

// Runs after the whole picture has been handed over, so a rectangle marked as changed before that
// is done with and is cleared.
void picture_bookkeeping(Picture_Page& pg, Image& img, int w, int h) {
    pg.version = img.version;
    pg.size = {w, h};
    pg.touched = img.touched;
    img.dirty = {};
    // Four bytes a pixel, and a third more for the mipmaps: 300 × 100 is charged 160,000 bytes.
    pg.bytes = std::int64_t{w} * h * 16 / 3;
}

// Uploads the rectangle changed in place; a rectangle reaching outside the picture is
// cut to it.
void upload_dirty(Page_Host* host, gpu::Page page, const Image& img) {
    if (!host || !host->atlas_upload) return;
    // The rectangle holds its two corners, the second one exclusive. In a picture 100 wide, 90 to
    // 120 is cut to 90 to 100; one that ends up empty uploads nothing.
    const int x0 = std::max(img.dirty[0], 0), y0 = std::max(img.dirty[1], 0);
    const int x1 = std::min(img.dirty[2], img.width), y1 = std::min(img.dirty[3], img.height);
    if (!(x0 < x1) || !(y0 < y1)) return;
    const std::size_t row = std::size_t(x1 - x0) * 4;
    // The rows lie a full picture width apart in memory, so they are gathered into a buffer
    // without gaps for the upload.
    std::vector<std::uint8_t> buf(row * std::size_t(y1 - y0));
    for (int y = y0; y < y1; ++y)
        std::memcpy(buf.data() + row * std::size_t(y - y0),
                    img.pixels.data() + (std::size_t(y) * std::size_t(img.width) + std::size_t(x0)) * 4, row);
    host->atlas_upload(host->user, page, x0, y0, x1 - x0, y1 - y0, buf);
}

// Tries the cheapest way first: a changed rectangle, then the page as it is, then a full upload,
// with the picture atlas as the way out when there is no page. The entry must exist already;
// render_image adds it.
void picture_page(Text_Engine& e, Render_State& st, const Draw_Image& c, const Placed& p, Image* img,
                  std::uint64_t id) {
    Draw_Caches& d = e.draw;
    Page_Host* host = st.host;
    auto it = d.pictures.find(id);
    if (it == d.pictures.end()) return;
    Picture_Page& pg = it->second;
    // Stamps the time that pictures_evict goes by, then draws from the page, or through the atlas
    // when there is none.
    auto draw_from = [&] {
        pg.drawn_ms = draw_now_ms(d);
        if (pg.page != gpu::no_page) emit(st, c, p, pg.page, {0, 0, 1, 1});
        else image_slot(e, st, c, p, img, id);
    };
    // Without its record the picture can still be shown from the content uploaded last.
    if (!img) return draw_from();
    const bool same_version = pg.version == img->version;
    // Pixels changed in place under the same version: the changed rectangle is enough. Taking over
    // the touched value keeps the next draw from uploading it again.
    if (pg.real && same_version && pg.page != gpu::no_page && pg.touched != img->touched) {
        upload_dirty(host, pg.page, *img);
        pg.touched = img->touched;
        img->dirty = {};
        return draw_from();
    }
    if (pg.real && same_version && pg.touched == img->touched) return draw_from();
    // Without a renderer there is nothing to upload to, so a page number once handed out is kept,
    // even for new content.
    if (!pg.real && pg.page != gpu::no_page && !host) return draw_from();

    const int w = img->width, h = img->height;
    // A page keeps the size it was made with, so another size needs a new page. A new version of
    // the same size goes into the old one.
    if (pg.real && (pg.size[0] != w || pg.size[1] != h)) {
        if (host && host->page_destroy) host->page_destroy(host->user, pg.page);
        pg.page = gpu::no_page;
        pg.real = false;
    }
    if (!host) {
        // The number comes from the counter the atlas pages use too. real stays false, so
        // pictures_evict does not ask a renderer to destroy it.
        pg.page = gpu::Page(++d.next_page);
        picture_bookkeeping(pg, *img, w, h);
        return draw_from();
    }
    if (!host->picture_create || !host->atlas_upload) {
        // Erasing ends the life of pg, which draw_from refers to; from here on just the parameters
        // may be used.
        d.pictures.erase(it);
        return image_slot(e, st, c, p, img, id);
    }
    if (!pg.real || pg.page == gpu::no_page) pg.page = host->picture_create(host->user, {w, h});
    if (pg.page == gpu::no_page) {
        if (!pg.failed) {
            const char* anim = img->frames >= 2
                                   ? " An animation packs its frames into one texture: give image_from_rgba_frames a "
                                     "smaller max_side, or fewer frames."
                                   : "";
            std::fprintf(stderr,
                         "veska: picture %dx%d is larger than this device allows, so it is being scaled down to fit "
                         "the atlas and will look soft.%s\n",
                         w, h, anim);
        }
        // The entry stays as a record of the failure: render_image then goes straight to the
        // atlas, the renderer is not asked again, and the message appears once for this entry.
        pg.failed = true;
        pg.real = false;
        return image_slot(e, st, c, p, img, id);
    }
    pg.real = true;
    // Covers a new page as well as a new version in an old one, so the whole picture is sent.
    host->atlas_upload(host->user, pg.page, 0, 0, w, h,
                       std::span<const std::uint8_t>(img->pixels).first(std::size_t(w) * std::size_t(h) * 4));
    picture_bookkeeping(pg, *img, w, h);
    draw_from();
}

}  // namespace

void render_image(Text_Engine& e, Render_State& st, const Draw_Image& c) {
    if (!(c.color[3] > 0)) return;
    Draw_Caches& d = e.draw;
    // The registry holds the pictures the application registered as changeable records.
    auto* img = const_cast<Image*>(st.tree ? picture_find(*st.tree, c.id) : nullptr);
    if (img && !image_drawable(*img)) {
        if (!d.picture_said) {
            d.picture_said = true;
            std::fprintf(stderr,
                         "veska: a picture went away between the paint and the frame (read %d x %d, %#x x %#x): call "
                         "image_forget(ui, img) before freeing an Image.\n",
                         img->width, img->height, unsigned(img->width), unsigned(img->height));
        }
        // From here the picture counts as unregistered: its size, id and version come from the
        // command, and its pixels are not read.
        img = nullptr;
    }
    Placed p;
    p.w = float(img ? img->width : c.size[0]);
    p.h = float(img ? img->height : c.size[1]);
    // emit divides by these sizes.
    if (p.w < 1 || p.h < 1) return;
    if (!image_place(c.rect, c.source, c.fit, p.w, p.h, p.dst, p.src)) return;
    const std::uint64_t id = img ? image_id(img) : c.id;

    // An existing entry comes before the size rule below, so a picture with a page keeps using it
    // until evicted, even when it is later drawn at a size the atlas would take.
    if (auto it = d.pictures.find(id); it != d.pictures.end()) {
        if (it->second.failed) return image_slot(e, st, c, p, img, id);
        return picture_page(e, st, c, p, img, id);
    }
    if (!img) {
        // With no pixels to pack, a slot made earlier for this very version is the last resort.
        auto it = d.images.find(Image_Key{c.id, c.version});
        if (it == d.images.end() || !it->second.ok) return;
        d.image_frame_px += slot_px(it->second.slot);
        return emit_slot(e, st, c, p, it->second.slot);
    }
    // Picture pixels per device pixel, on the axis that shrinks more. A source 400 wide drawn 100
    // wide gives 2 at scale 2 and stays in the atlas; at scale 1 it gives 4 and gets a page.
    const float ratio = std::max(p.src.w / (st.scale * p.dst.w), p.src.h / (st.scale * p.dst.h));
    // A picture changed in place has to stay out of the atlas: its slot is found by id and
    // version, neither of which changes with touched, so the old pixels would go on being shown.
    if (img->width <= 1022 && img->height <= 1022 && ratio <= 2 && img->touched == 0)
        return image_slot(e, st, c, p, img, id);
    d.pictures.emplace(id, Picture_Page{});
    picture_page(e, st, c, p, img, id);
}

// The budget is held against idle pictures alone; recently drawn ones are neither counted nor
// dropped. With idle pictures of 100, 80 and 50 MiB against 192, dropping the 50, if it was drawn
// longest ago, leaves 180 and ends the loop.
void pictures_evict(Text_Engine& e, Page_Host* host) {
    Draw_Caches& d = e.draw;
    const double now = draw_now_ms(d);
    struct Idle {
        std::uint64_t id;
        double drawn;
        std::int64_t bytes;
    };
    // The ids are collected first, because erasing from the map while walking it would invalidate
    // the walk.
    std::vector<Idle> idle;
    std::int64_t total = 0;
    for (const auto& [id, pg] : d.pictures)
        if (!pg.failed && pg.drawn_ms <= now - picture_idle_ms) {
            idle.push_back({id, pg.drawn_ms, pg.bytes});
            total += pg.bytes;
        }
    if (total <= d.picture_budget) return;
    std::sort(idle.begin(), idle.end(), [](const Idle& a, const Idle& b) { return a.drawn < b.drawn; });
    for (const Idle& i : idle) {
        if (total <= d.picture_budget) break;
        auto it = d.pictures.find(i.id);
        // Pages numbered without a renderer are simply forgotten, as no renderer knows them.
        if (host && it->second.real && host->page_destroy) host->page_destroy(host->user, it->second.page);
        d.pictures.erase(it);
        total -= i.bytes;
    }
}

void image_atlas_restart(Text_Engine& e) {
    Draw_Caches& d = e.draw;
    // The count is read and zeroed at every frame start, full or not, so that it covers a single
    // frame.
    const std::int64_t px = d.image_frame_px;
    d.image_frame_px = 0;
    if (!d.images_full) return;
    d.images_full = false;
    // A frame that drew this much would soon fill the atlas again, and emptying it would mean
    // packing the same pictures over and over. The flag is down by now and goes up again at the
    // next picture that finds no room.
    if (px > atlas_restart_px) return;
    // The slots go together with the shelves; a slot left behind would show whatever is packed
    // over it next.
    d.images.clear();
    for (ostel::raster::Atlas_Page& pg : d.image_atlas.pages_color) {
        pg.shelves.clear();
        std::fill(pg.pixels.begin(), pg.pixels.end(), std::uint8_t{0});
        // The pages stay in place, so their renderer pages remain matched by index. Marking the
        // full area dirty has engine_frame_end replace the old pixels there too.
        pg.is_dirty = true;
        pg.dirty_min = {0, 0};
        pg.dirty_max = {pg.width, pg.height};
    }
}

}  // namespace veska
