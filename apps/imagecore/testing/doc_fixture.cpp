/*
 * Builds documents for tests, looks into their canvases, and composites a stack in a slow and
 * direct way. random_stack hands a layer budget to random_level, which calls itself for groups and
 * puts entries in through add_pixels and add_group. reference_composite starts from a transparent
 * image and lets Reference walk doc.stack by parent, bottom first, quantising after each blended
 * texel so that rounding builds up as it does in stored canvases. Canvases and blend formulas take
 * document coordinates, while an Image is addressed relative to the rectangle asked for.
 */
#include "apps/imagecore/testing/doc_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string_view>

namespace imagecore::testing {

using veska::Texel;

std::vector<std::uint8_t> pixels(veska::Canvas_Host& host, veska::Canvas c) {
    veska::Canvas_Entry* e = veska::canvas_entry(&host, c);
    return e ? e->pixels : std::vector<std::uint8_t>{};
}

std::uint64_t pixel_hash(veska::Canvas_Host& host, veska::Canvas c) {
    // In place and by the standard library's hash of bytes: a loop over each byte of a copy
    // took a third of the history tests, which hash canvases of megabytes at every step.
    const veska::Canvas_Entry* e = veska::canvas_entry(&host, c);
    if (!e) return std::hash<std::string_view>{}({});
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(e->pixels.data()), e->pixels.size()));
}

std::int64_t live_canvases(const veska::Canvas_Host& host) {
    return std::ranges::count(host.entries, true, &veska::Canvas_Entry::used);
}

// Gathers the handles from the lists, saved tiles, tables, composite and stroke buffer, then sorts
// them so that a handle held twice has its twin beside it. Handles 3, 7, 3 sort to 3, 3, 7 and
// give -1.
std::int64_t owned_once(const Document& doc) {
    std::vector<veska::Canvas> all(doc.canvases.begin(), doc.canvases.end());
    for (const auto& list : doc.history.pool) all.insert(all.end(), list.begin(), list.end());
    all.insert(all.end(), doc.spent.begin(), doc.spent.end());
    // A 0 is left out here and for the table, composite and buffer below, as two zeros would look
    // like a canvas owned twice.
    for (const auto& list : doc.scratch)
        for (veska::Canvas c : list)
            if (c) all.push_back(c);
    for (const Step& s : doc.history.steps)
        for (const Saved_Tile& t : s.tiles) all.push_back(t.saved);
    for (const auto& [id, l] : doc.layers)
        if (l->table) all.push_back(l->table);
    if (doc.composite) all.push_back(doc.composite);
    if (doc.stroke.buffer) all.push_back(doc.stroke.buffer);
    std::ranges::sort(all);
    if (std::ranges::adjacent_find(all) != all.end()) return -1;
    return std::int64_t(all.size());
}

std::array<int, 4> texel8(veska::Canvas_Host& host, veska::Canvas c, std::int64_t x, std::int64_t y) {
    veska::Canvas_Entry* e = veska::canvas_entry(&host, c);
    // No real texel can equal this, since q gives 0 to 255, so a check on a missing canvas fails
    // instead of matching black.
    if (!e) return {-1, -1, -1, -1};
    // Rows follow one another without padding. x and y must lie inside the canvas.
    Texel t = veska::canvas_decode(e->format, e->pixels.data() + (y * e->size[0] + x) * gpu::texel_bytes(e->format));
    auto q = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {q(t[0]), q(t[1]), q(t[2]), q(t[3])};
}

std::uint32_t add_pixels(Document& doc, std::uint32_t parent, std::array<float, 4> color, Rect area,
                         std::string_view name) {
    auto id = layer_make(doc, Layer_Kind::Pixels, name.empty() ? fresh_name(doc, Layer_Kind::Pixels) : name);
    if (!id) return 0;
    veska::canvas_fill(doc.host, layer(doc, *id)->canvas, area.x, area.y, area.w, area.h, color);
    // At the parent's own index the new entry lands just before the group and above the children
    // added earlier, so children come before their group in the stack; with no parent it goes on
    // the end, the top.
    std::int64_t at = parent ? stack_index(doc, parent) : std::int64_t(doc.stack.size());
    doc.stack.insert(doc.stack.begin() + at, {*id, parent});
    doc.active = *id;
    return *id;
}

std::uint32_t add_group(Document& doc, std::uint32_t parent) {
    auto id = layer_make(doc, Layer_Kind::Group, fresh_name(doc, Layer_Kind::Group));
    if (!id) return 0;
    std::int64_t at = parent ? stack_index(doc, parent) : std::int64_t(doc.stack.size());
    doc.stack.insert(doc.stack.begin() + at, {*id, parent});
    return *id;
}

namespace {

// The budget is one count shared by the levels through the reference. A group can come up at
// depths 0 to 2, so the recursion stops at depth 3. Draws come from one generator, so adding,
// removing or moving a pick changes the stacks that existing seeds give.
void random_level(Document& doc, std::mt19937& rng, std::uint32_t parent, int depth, int& budget, bool steady) {
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    int n = 1 + pick(4);
    for (int i = 0; i < n && budget > 0; ++i, --budget) {
        std::uint32_t id = 0;
        if (depth < 3 && pick(4) == 0) {
            id = add_group(doc, parent);
            random_level(doc, rng, id, depth + 1, budget, steady);
        } else {
            Rect r{pick(int(doc.size[0])), pick(int(doc.size[1])), 1 + pick(int(doc.size[0])),
                   1 + pick(int(doc.size[1]))};
            r = doc_clip(doc, r);
            id = add_pixels(
                doc, parent,
                {float(pick(256)) / 255, float(pick(256)) / 255, float(pick(256)) / 255, float(pick(256)) / 255}, r);
        }
        Layer& l = *layer(doc, id);
        l.props.visible = pick(6) != 0;
        l.props.clip = pick(3) == 0;
        l.props.opacity = pick(3) == 0 ? float(pick(101)) / 100 : 1.0f;
        // Dissolve's noise is its own test's; every other mode comes up.
        l.props.mode = gpu::Blend_Mode(1 + pick(int(gpu::blend_mode_count) - 1));
        if (pick(3) == 0) l.props.mode = gpu::Blend_Mode::Normal;
        using B = gpu::Blend_Mode;
        // These modes switch between quite different colours at a threshold, so one step of
        // rounding in an input can change the result by far more than one step; Multiply has no
        // such jump.
        if (steady &&
            (l.props.mode == B::Hard_Mix || l.props.mode == B::Darker_Color || l.props.mode == B::Lighter_Color))
            l.props.mode = B::Multiply;
        if (l.kind == Layer_Kind::Group) l.props.pass_through = pick(2) == 0;
        if (pick(3) == 0) {
            auto m = mask_make(doc, pick(2) == 0);
            if (m) {
                float v = float(pick(256)) / 255;
                // The fill starts in the first half of both axes and is half the size, so it stays
                // inside the picture. Both sides must be at least 2, as pick takes a remainder by
                // its argument.
                veska::canvas_fill(doc.host, *m, pick(int(doc.size[0] / 2)), pick(int(doc.size[1] / 2)),
                                   doc.size[0] / 2, doc.size[1] / 2, {v, v, v, 1});
                l.mask = *m;
                l.props.mask_on = pick(4) != 0;
            }
        }
    }
}

struct Image {
    std::int64_t w = 0, h = 0;
    std::vector<Texel> px;
    Texel& at(std::int64_t x, std::int64_t y) { return px[std::size_t(y * w + x)]; }
};

Texel quantise(gpu::Canvas_Format f, Texel t) {
    auto b = veska::canvas_encode(f, t);
    return veska::canvas_decode(f, b.data());
}

struct Reference {
    Document& doc;
    Rect r;

    Texel read(veska::Canvas c, std::int64_t x, std::int64_t y) {
        veska::Canvas_Entry* e = veska::canvas_entry(doc.host, c);
        return veska::canvas_decode(e->format, e->pixels.data() + (y * e->size[0] + x) * gpu::texel_bytes(e->format));
    }
    float mask_value(const Layer& l, std::int64_t x, std::int64_t y) {
        return l.mask && l.props.mask_on ? read(l.mask, x, y)[0] : 1.0f;
    }
    // src and k are asked in document coordinates, dst in those of r. The document position also
    // goes to the blend formula, so a pixel blends alike whichever rectangle it is drawn in. k is
    // a coverage multiplied into the opacity.
    void blend(Image& dst, const std::function<Texel(std::int64_t, std::int64_t)>& src, gpu::Blend_Mode mode,
               float opacity, const std::function<float(std::int64_t, std::int64_t)>& k, std::uint32_t seed) {
        for (std::int64_t y = 0; y < r.h; ++y)
            for (std::int64_t x = 0; x < r.w; ++x) {
                std::int64_t X = r.x + x, Y = r.y + y;
                Texel out = veska::blend_texel(mode, std::uint32_t(X), std::uint32_t(Y), seed, dst.at(x, y), src(X, Y),
                                               opacity * k(X, Y), false, doc.space, doc.space);
                dst.at(x, y) = quantise(doc.format, out);
            }
    }
    // The children of `parent`, bottom first.
    std::vector<std::uint32_t> children(std::uint32_t parent) {
        std::vector<std::uint32_t> out;
        for (const Stack_Entry& e : doc.stack)
            if (e.parent == parent) out.push_back(e.id);
        return out;
    }
    // Takes the children in runs: a base, then the clipped layers that follow it. With A, B
    // clipped, C clipped and D, the runs are A with B and C, then D. The clip flag of a run's
    // first layer is not looked at, so a clipped layer that is lowest, or right above a group, is
    // drawn as a base.
    void draw_children(std::uint32_t parent, Image& target) {
        auto kids = children(parent);
        for (std::size_t i = 0; i < kids.size();) {
            const Layer& l = *layer(doc, kids[i]);
            if (l.kind == Layer_Kind::Group) {
                draw_group(l, target);
                i += 1;
                continue;
            }
            if (l.kind == Layer_Kind::Adjustment) {
                i += 1;
                continue;
            }
            std::size_t end = i + 1;
            while (end < kids.size()) {
                const Layer& c = *layer(doc, kids[end]);
                if (c.kind == Layer_Kind::Group || !c.props.clip) break;
                end += 1;
            }
            // A hidden base takes its clipped layers with it, since they are drawn inside this
            // branch and i then jumps past the run.
            if (l.props.visible) {
                auto pix = [&](const Layer& m) {
                    return [&](std::int64_t x, std::int64_t y) { return read(m.canvas, x, y); };
                };
                blend(
                    target, pix(l), l.props.mode, l.props.opacity,
                    [&](std::int64_t x, std::int64_t y) { return mask_value(l, x, y); }, l.id);
                for (std::size_t j = i + 1; j < end; ++j) {
                    const Layer& m = *layer(doc, kids[j]);
                    if (!m.props.visible || m.kind == Layer_Kind::Adjustment) continue;
                    // The clip mask is stored in RGBA8: the base's alpha times its mask,
                    // then times the member's own mask, each rounded to 8 bits.
                    auto k = [&](std::int64_t x, std::int64_t y) {
                        // Rounding after each product matters: alpha 128, base mask 128 and own
                        // mask 128 give 128 * 128 / 255, rounded to 64, then 64 * 128 / 255,
                        // rounded to 32.
                        auto q8 = [](float v) { return std::round(std::clamp(v, 0.0f, 1.0f) * 255) / 255; };
                        float a = q8(read(l.canvas, x, y)[3]);
                        if (l.mask && l.props.mask_on) a = q8(a * q8(read(l.mask, x, y)[0]));
                        if (m.mask && m.props.mask_on) a = q8(a * q8(read(m.mask, x, y)[0]));
                        return a;
                    };
                    blend(target, pix(m), m.props.mode, m.props.opacity, k, m.id);
                }
            }
            i = end;
        }
    }
    void draw_group(const Layer& g, Image& target) {
        if (!g.props.visible) return;
        bool masked = g.mask && g.props.mask_on;
        if (g.props.pass_through && g.props.opacity >= 1 && !masked) {
            draw_children(g.id, target);
            return;
        }
        // A passing group starts from a copy of what lies below, so its children blend with that,
        // and the result is laid back in Normal by opacity and mask. An isolated group starts
        // transparent and meets the target once, in its own mode.
        Image buf = g.props.pass_through ? target : Image{r.w, r.h, std::vector<Texel>(target.px.size(), Texel{})};
        draw_children(g.id, buf);
        gpu::Blend_Mode mode = g.props.pass_through ? gpu::Blend_Mode::Normal : g.props.mode;
        blend(
            target, [&](std::int64_t x, std::int64_t y) { return buf.at(x - r.x, y - r.y); }, mode, g.props.opacity,
            [&](std::int64_t x, std::int64_t y) { return mask_value(g, x, y); }, g.id);
    }
};

}  // namespace

void random_stack(Document& doc, std::mt19937& rng, int layers, bool steady) {
    random_level(doc, rng, 0, 0, layers, steady);
}

std::vector<Texel> reference_composite(Document& doc, const Rect& r) {
    Image out{r.w, r.h, std::vector<Texel>(std::size_t(r.w * r.h), Texel{})};
    // r must lie inside the document, since texels are read without a bounds check.
    Reference ref{doc, r};
    ref.draw_children(0, out);
    return out.px;
}

}  // namespace imagecore::testing
