// The column of pages: the scale of the zoom rule, every page a whole number of device
// pixels, the pages around the view asked for (three renders at most in flight) and the
// picture cache held to a byte budget, farthest pages going first.
#include <algorithm>
#include <cmath>

#include "apps/veska_documents/core/state.hpp"
#include "veska/run/cmd.hpp"

namespace veska_documents {

namespace {

// Turns page sizes, zoom and scroll offset into positions on screen, and decides which page
// pictures are asked for, shown and let go. lay_out settles the view's size and shown_scale first,
// since the page tops, the offset's limits and the picture keys all follow from them. draw_wanted
// then works out the wanted pages, queues jobs for them and trims the cache, and page_done files
// each answer. Pictures, their tiles and the asked marks share one key made of page, edit count
// and pixel width. Images taken out are moved to s.leaving instead of being freed on the spot.
int rounded(float v) { return static_cast<int>(v + 0.5f); }

// A scale under 1 counts as 1, so a page never gets fewer pixels than layout units at the same
// zoom.
float device_scale(const State& s) { return std::max(s.ui_scale, 1.0f); }

// A page's laid-out size at scale z.
std::array<float, 2> laid_out(std::array<float, 2> page, float z, float ds) {
    // The whole-pixel size is divided back into layout units, so the column's steps match the
    // pictures exactly: a page 595 wide at z 1 and ds 1.5 gets 893 pixels and is laid out 595.33
    // wide.
    const auto [pw, ph] = picture_size(page, z, ds);
    return {float(pw) / ds, float(ph) / ds};
}

// Four bytes a pixel, widened before multiplying so a large picture can't overflow an int.
std::uint64_t bytes_of(const veska::Image& img) { return std::uint64_t(img.width) * std::uint64_t(img.height) * 4; }

// A picture's bytes, its pieces counted in.
std::uint64_t bytes_of(const State& s, std::uint64_t key, const veska::Image& img) {
    std::uint64_t n = bytes_of(img);
    if (const auto t = s.tiles.find(key); t != s.tiles.end())
        for (const Tile& piece : t->second) n += bytes_of(*piece.img);
    return n;
}

// The pieces are moved out before the entry goes, as erasing it would destroy them here.
void tiles_drop(State& s, std::uint64_t key) {
    const auto t = s.tiles.find(key);
    if (t == s.tiles.end()) return;
    for (Tile& piece : t->second) s.leaving.push_back(std::move(piece.img));
    s.tiles.erase(t);
}

int page_of_key(std::uint64_t key) { return static_cast<int>(key >> 32); }

// The key a picture of this page would have if asked for now. A page without an edit entry counts
// as edit 0, and shown_scale must already be settled by lay_out.
std::uint64_t current_key(const State& s, int page) {
    const auto e = s.page_edits.find(page);
    const std::uint16_t edits = e == s.page_edits.end() ? 0 : e->second;
    const auto [pw, ph] = picture_size(s.doc->pages[static_cast<std::size_t>(page)], s.shown_scale, device_scale(s));
    return picture_key(page, edits, pw);
}

// Takes a picture out of every map that names its key. The shown entry goes only if it points at
// this very picture, since the page may be showing another; clearing asked lets the page be drawn
// again when it comes back into view.
void drop(State& s, std::uint64_t key) {
    auto it = s.pictures.find(key);
    if (it == s.pictures.end()) return;
    const int p = page_of_key(key);
    if (auto sh = s.shown.find(p); sh != s.shown.end() && sh->second == key) s.shown.erase(sh);
    s.leaving.push_back(std::move(it->second));
    s.pictures.erase(it);
    tiles_drop(s, key);
    s.asked.erase(key);
}

// Pages too far from [lo, hi), stale pictures whose successor is here, then the farthest
// until the cache is within its budget; the pictures of wanted pages stay.
void evict(State& s, int lo, int hi) {
    // Keys are gathered first because drop erases from the map being walked.
    std::vector<std::uint64_t> gone;
    for (const auto& [key, img] : s.pictures) {
        const int p = page_of_key(key);
        const std::uint64_t now = current_key(s, p);
        if (p < lo - keep_around || p >= hi + keep_around || (key != now && s.pictures.contains(now)))
            gone.push_back(key);
    }
    for (std::uint64_t k : gone) drop(s, k);
    std::uint64_t total = 0;
    for (const auto& [key, img] : s.pictures) total += bytes_of(s, key, *img);
    while (total > cache_cap) {
        // Distance is 0 inside the range: with lo 4 and hi 8, page 2 is 2 away, page 8 is 1 away
        // and page 5 is 0.
        std::uint64_t far_key = 0;
        int far = -1;
        for (const auto& [key, img] : s.pictures) {
            const int p = page_of_key(key);
            const int d = p < lo ? lo - p : p >= hi ? p - hi + 1 : 0;
            if (d > far) far = d, far_key = key;
        }
        // Nothing left, or only wanted pages left: the loop ends here even when they alone exceed
        // the budget.
        if (far <= 0) break;
        // Subtracted before the drop, which removes the picture and tiles being measured.
        total -= bytes_of(s, far_key, *s.pictures[far_key]);
        drop(s, far_key);
    }
}

}  // namespace

// The height follows from the rounded width, not from the zoom, so the picture keeps the page's
// proportions: 595 by 842 at z 1 and s 1.5 gives 893 by 1264. Neither side falls below one pixel.
std::array<int, 2> picture_size(std::array<float, 2> page, float z, float s) {
    const int pw = std::max(1, rounded(page[0] * z * s));
    const int ph = std::max(1, rounded(float(pw) * page[1] / page[0]));
    return {pw, ph};
}

// Page in the high 32 bits, edits in the next 16, width in the low 16. The width is capped so it
// can't spill into the edits: page 2, edit 1, width 893 gives 0x000000020001037D.
std::uint64_t picture_key(int page, std::uint16_t edits, int pw) {
    return std::uint64_t(std::uint32_t(page)) << 32 | std::uint64_t(edits) << 16 |
           std::uint64_t(std::min(pw, 65535));
}

// Returns one entry more than there are pages, so a page's bottom edge is the next entry less
// page_gap, the last page's included.
std::vector<float> page_tops(std::span<const std::array<float, 2>> pages, float z, float s) {
    std::vector<float> tops;
    tops.reserve(pages.size() + 1);
    float y = column_pad;
    for (const auto& p : pages) {
        tops.push_back(y);
        y += laid_out(p, z, s)[1] + page_gap;
    }
    tops.push_back(y);  // the end of the column, its padding included
    return tops;
}

// Finds the first page whose bottom edge lies below y, so a point in a gap belongs to the page
// under it and one past the end to the last page. With tops 10, 120, 230 and a gap of 10, y 109
// gives page 0 and y 110 gives page 1.
int page_at(std::span<const float> tops, float y) {
    if (tops.size() < 2) return 0;
    const auto n = static_cast<int>(tops.size()) - 1;
    for (int i = 0; i < n - 1; ++i)
        if (tops[static_cast<std::size_t>(i) + 1] - page_gap > y) return i;
    return n - 1;
}

float content_width(std::span<const std::array<float, 2>> pages, float z, float viewport_w) {
    float widest = 1;
    for (const auto& p : pages) widest = std::max(widest, p[0]);
    return std::max(viewport_w, widest * z + 2 * column_pad);
}

void lay_out(State& s) {
    if (!s.doc) return;
    const float side = s.side_open ? std::clamp(s.side_w, side_min, side_max) + 1 : 0;  // and the divider
    // The floor of 200 keeps the fits below positive however small the window gets.
    s.view_w = std::max(s.window[0] - side, 200.0f);
    s.view_h = std::max(s.window[1] - toolbar_h - (s.find_open ? find_bar_h : 0) -
                                  (s.doc && s.sign_placing ? placing_bar_h : 0) - sigs_bar_height(s), 200.0f);
    float widest = 1, tallest = 1;
    for (const auto& p : s.doc->pages) widest = std::max(widest, p[0]), tallest = std::max(tallest, p[1]);
    const float fit = (s.view_w - 44) / widest;
    // A custom zoom leaves s.scale as it was set and limits only the shown scale; the fit modes
    // write both.
    if (s.zoom == Zoom_Set::Custom) {
        s.shown_scale = std::clamp(s.scale, scale_min, scale_max);
        return;
    }
    // The whole-page fit takes the tighter of the two: a view 1044 by 828 with pages up to 500 by
    // 1000 gives 2 across and 0.8 down, so 0.8 before the limits.
    float z = s.zoom == Zoom_Set::Fit_Width ? fit : std::min(fit, (s.view_h - 28) / tallest);
    s.shown_scale = s.scale = std::clamp(z, scale_min, scale_max);
}

// Content smaller than the view leaves a range of 0 to 0, which pins the offset to the start.
// While a jump is held its page stays the current one, even if the clamped view begins on an
// earlier page.
void clamp_offset(State& s) {
    if (!s.doc) return;
    const std::vector<float> tops = page_tops(s.doc->pages, s.shown_scale, device_scale(s));
    const float cw = content_width(s.doc->pages, s.shown_scale, s.view_w);
    s.offset[0] = std::clamp(s.offset[0], 0.0f, std::max(0.0f, cw - s.view_w));
    s.offset[1] = std::clamp(s.offset[1], 0.0f, std::max(0.0f, tops.back() - s.view_h));
    s.page = s.hold_page >= 0 ? s.hold_page : page_at(tops, s.offset[1]);
}

void place_hold(State& s) {
    if (!s.doc || s.hold_page < 0) return;
    const std::vector<float> tops = page_tops(s.doc->pages, s.shown_scale, device_scale(s));
    // Puts the held point hold_at below the view's top: a page top at 1000, hold_y 200, scale 1.5
    // and hold_at 40 give 1260. Near the column's ends the clamp wins and the point lands
    // elsewhere.
    s.offset[1] = tops[static_cast<std::size_t>(s.hold_page)] + s.hold_y * s.shown_scale - s.hold_at;
    clamp_offset(s);
}

void top_follow(State& s) {
    if (!s.doc || s.hold_page >= 0) return;
    const std::vector<float> tops = page_tops(s.doc->pages, s.shown_scale, device_scale(s));
    // The column's tops hold its padding: the view's top edge is the point at the offset.
    const float y = s.offset[1];
    const int p = page_at(tops, y);
    const float height = s.doc->pages[static_cast<std::size_t>(p)][1];
    // Kept in page units, so it holds at another zoom; a view starting in the gap above the page
    // counts as its top.
    const float t = std::clamp((y - tops[static_cast<std::size_t>(p)]) / s.shown_scale, 0.0f, height);
    // Only a change of page marks the place dirty; movement within the page just updates top_y,
    // once it passes half a unit.
    if (p != s.top_page) {
        s.place_dirty = true;
        s.top_page = p;
        s.top_y = t;
    } else if (std::abs(t - s.top_y) > 0.5f) {
        s.top_y = t;
    }
}

namespace {

// The jump's fields: the page clamped to the document, the point to the page.
void hold(State& s, int page, float y, float at) {
    // Callers have checked that there is at least one page, or the clamp's upper end would be -1.
    // A NaN y stands for the page's top.
    const int last = static_cast<int>(s.doc->pages.size()) - 1;
    s.hold_page = std::clamp(page, 0, last);
    const float h = s.doc->pages[static_cast<std::size_t>(s.hold_page)][1];
    s.hold_y = std::isnan(y) ? 0 : std::clamp(y, 0.0f, std::max(h, 0.0f));
    s.hold_at = at;
    s.hold_passes = 0;
    s.page = s.hold_page;
}

}  // namespace

// The hold is set before laying out, and the layout comes before place_hold, which needs the
// current scale.
Cmd go_page(State& s, int page, float y) {
    if (!s.doc || s.doc->pages.empty()) return {};
    hold(s, page, y, landing);
    s.place_dirty = true;
    lay_out(s);
    place_hold(s);
    return draw_wanted(s);
}

void place_restore(State& s, int page, float y) {
    if (!s.doc || s.doc->pages.empty()) return;
    // A point inside the page comes to the very top; the page's top keeps the landing gap.
    const bool inside = !std::isnan(y) && y > 0;
    // Unlike go_page, this neither marks the place dirty nor asks for drawing, which is left to
    // the caller.
    hold(s, page, y, inside ? 0 : landing);
    lay_out(s);
    place_hold(s);
}

Cmd find_step(State& s, int step) {
    const int n = static_cast<int>(s.hits.size());
    if (n == 0 || !s.doc) return {};
    // The first step starts from the current page and relies on hits being in page order: with
    // hits on pages 1, 3 and 7 and page 4 current, forward takes index 2 and back takes index 1.
    if (s.hit < 0) {
        int first = 0;
        while (first < n && s.hits[static_cast<std::size_t>(first)].page < s.page) ++first;
        if (first == n) first = 0;
        s.hit = step < 0 ? (first + n - 1) % n : first;
    } else {
        // The added n keeps a step back from going negative: hit 0, step -1 and 5 hits give 4.
        s.hit = ((s.hit + step) % n + n) % n;
    }
    const Hit& h = s.hits[static_cast<std::size_t>(s.hit)];
    // The hit comes a little below the landing line, so the lines above it show too.
    return go_page(s, h.page, h.rect[1] - 60 / std::max(s.shown_scale, 0.1f));
}

// Keeps the point under the anchor still across a change of scale. The caller passes the old scale
// and view width, with lay_out already run for the new ones.
void keep_place(State& s, float from, float from_w, std::array<float, 2> anchor) {
    if (!s.doc) return;
    const float ds = device_scale(s), to = s.shown_scale;
    const auto& pages = s.doc->pages;
    const std::vector<float> before = page_tops(pages, from, ds);
    const float y = s.offset[1] + anchor[1];
    const int m = page_at(before, y);
    const auto page = pages[static_cast<std::size_t>(m)];
    const auto size_b = laid_out(page, from, ds);
    const float left_b = (content_width(pages, from, from_w) - size_b[0]) / 2;
    // A point of the page keeps its place on it; one in the padding or a gap above it keeps
    // its distance from the page's edge.
    const float dy = y - before[static_cast<std::size_t>(m)], dx = s.offset[0] + anchor[0] - left_b;
    // The place is kept as a fraction: 150 into a page 600 wide is 0.25, which becomes 225 once
    // the page is 900 wide.
    const float fy = std::clamp(dy / size_b[1], 0.0f, 1.0f), fx = std::clamp(dx / size_b[0], 0.0f, 1.0f);
    const std::vector<float> after = page_tops(pages, to, ds);
    const auto size_z = laid_out(page, to, ds);
    const float left_z = (content_width(pages, to, s.view_w) - size_z[0]) / 2;
    const float y_to = dy < 0 ? dy : fy * size_z[1], x_to = dx < 0 ? dx : fx * size_z[0];
    s.offset = {left_z + x_to - anchor[0], after[static_cast<std::size_t>(m)] + y_to - anchor[1]};
    clamp_offset(s);
}

void set_scale(State& s, float z, std::array<float, 2> anchor) {
    if (!s.doc) return;
    // Laid out once so the scale being left is up to date, and again below to apply the new one.
    lay_out(s);
    const float from = s.shown_scale;
    s.zoom = Zoom_Set::Custom;
    s.scale = std::clamp(z, scale_min, scale_max);
    lay_out(s);
    keep_place(s, from, s.view_w, anchor);
}

Cmd draw_wanted(State& s) {
    if (!s.doc) return {};
    lay_out(s);
    clamp_offset(s);
    place_hold(s);
    Doc& d = *s.doc;
    const int count = static_cast<int>(d.pages.size());
    float shortest = d.pages[0][1];
    for (const auto& p : d.pages) shortest = std::min(shortest, p[1]);
    const int lo = std::max(s.page - 1, 0);
    // Counted with the shortest page, so the range can't fall short: a view 900 high over steps of
    // 300 gives 3 ahead, and from page 10 the range is 9 up to but not including 15.
    const int ahead = static_cast<int>(s.view_h / std::max(shortest * s.shown_scale + page_gap, 1.0f));
    const int hi = std::min(count, s.page + 2 + ahead);
    const float px = s.shown_scale * device_scale(s);
    if (px != s.pixel_scale) {
        s.pixel_scale = px;
        d.want_gen.fetch_add(1, std::memory_order_relaxed);
    }
    d.want_lo.store(lo - 1, std::memory_order_relaxed);
    d.want_hi.store(hi + 1, std::memory_order_relaxed);
    const std::uint32_t gen = d.want_gen.load(std::memory_order_relaxed);
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (int i = lo; i < hi; ++i) {
        if (!s.more_asked[i]) {
            s.more_asked[i] = true;
            out.core.cmds.push_back(std::move(veska::job<Msg>(more_work, More_Job{s.doc, i}, {}).core));
        }
        // Goes on instead of leaving the loop, so the later pages still get their more_work job
        // when the render slots are full.
        if (s.renders_out >= renders_max) continue;
        const std::uint64_t key = current_key(s, i);
        if (s.pictures.contains(key) || s.asked[key]) continue;
        s.asked[key] = true;
        ++s.renders_out;
        const auto [pw, ph] = picture_size(d.pages[static_cast<std::size_t>(i)], s.shown_scale, device_scale(s));
        // The key's middle 16 bits hold the edit count.
        const bool edited = ((key >> 16) & 0xFFFF) != 0;
        out.core.cmds.push_back(std::move(
            veska::job<Msg>(page_work, Page_Job{s.doc, i, pw, ph, key, gen, edited}, {}).core));
    }
    evict(s, lo, hi);
    return out;
}

void page_done(State& s, msg::Page_Done m) {
    // renders_out is left alone here, as forget_document already set it to 0 for the new document.
    if (m.doc != s.doc) {
        if (m.img) s.leaving.push_back(std::move(m.img));
        for (Tile& piece : m.tiles) s.leaving.push_back(std::move(piece.img));
        return;
    }
    s.renders_out = std::max(0, s.renders_out - 1);
    if (!m.img) {
        // A skipped render may be asked for again; a failed one keeps its asked mark, so the same
        // key isn't tried over and over.
        if (m.skipped) s.asked.erase(m.key);
        return;
    }
    if (auto old = s.pictures.find(m.key); old != s.pictures.end()) s.leaving.push_back(std::move(old->second));
    tiles_drop(s, m.key);
    s.pictures[m.key] = std::move(m.img);
    if (!m.tiles.empty()) s.tiles[m.key] = std::move(m.tiles);
    const auto e = s.page_edits.find(m.page);
    const std::uint16_t edits = e == s.page_edits.end() ? 0 : e->second;
    // A late picture, from before the last edit or of another width when the current one is here,
    // is cached but doesn't replace what the page shows. A page showing nothing takes it all the
    // same.
    const bool older = ((m.key >> 16) & 0xFFFF) != edits;
    const std::uint64_t now = current_key(s, m.page);
    const bool superseded = m.key != now && s.pictures.contains(now);
    if (!((older || superseded) && s.shown.contains(m.page))) s.shown[m.page] = m.key;
}

void toast_add(State& s, std::string text) { s.toasts.push_back({++s.toast_seq, std::move(text)}); }

}  // namespace veska_documents
