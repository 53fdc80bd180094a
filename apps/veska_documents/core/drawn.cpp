// The drawn signature (see drawn.hpp).
#include "apps/veska_documents/core/drawn.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "apps/veska_documents/store/store.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/svg/path.hpp"

namespace veska_documents {

namespace {

// Carries a signature from pointer samples to strokes, from strokes to a text file and back, and
// from strokes to pixels. Points stay in pad units throughout, and only `strokes_raster` turns
// them into pixels, so one drawing serves any size. `signature_picture` finds the drawing's box
// and scale and has the raster fill it; `stamp_request` wraps that picture for the helper. Strokes
// without points can occur and are passed over when drawing.
std::optional<float> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    const std::string text(s);
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::string strokes_text(std::span<const Stroke> strokes) {
    std::string out;
    char point[64];
    for (const Stroke& s : strokes) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            std::snprintf(point, sizeof point, "%s%.4f,%.4f", i ? " " : "", double(s[i][0]), double(s[i][1]));
            out += point;
        }
        // A stroke without points becomes an empty line, which `parse_strokes` skips, so it does
        // not survive saving and loading.
        out += '\n';
    }
    return out;
}

std::vector<Stroke> parse_strokes(std::string_view text) {
    std::vector<Stroke> out;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        // Added before its fields are read, so a line with no usable point still leaves an empty
        // stroke.
        Stroke& stroke = out.emplace_back();
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t start = line.find_first_not_of(" \t\v\f\r", at);
            if (start == std::string_view::npos) break;
            // For the last field nothing is found and `npos` is cut down to the line's length.
            const std::size_t end = std::min(line.find_first_of(" \t\v\f\r", start), line.size());
            const std::string_view field = line.substr(start, end - start);
            at = end;
            const std::size_t comma = field.find(',');
            if (comma == std::string_view::npos) continue;
            // `number` must use up its whole text, so "1,2,3" is split at the first comma and
            // dropped because "2,3" is no number.
            const auto x = number(field.substr(0, comma)), y = number(field.substr(comma + 1));
            if (x && y) stroke.push_back({*x, *y});
        }
    }
    return out;
}

std::string signature_path() {
    const std::string dir = state_dir();
    return dir.empty() ? std::string() : dir + "/signature";
}

std::vector<Stroke> signature_load() {
    const std::string path = signature_path();
    if (path.empty()) return {};
    bool ok = false;
    const std::string text = files::read_small_file(path, std::size_t{16} << 20, &ok);
    return ok ? parse_strokes(text) : std::vector<Stroke>{};
}

void signature_save(std::span<const Stroke> strokes, bool keep) {
    const std::string path = signature_path();
    if (path.empty()) return;
    if (!keep) {
        ::unlink(path.c_str());
        return;
    }
    (void)write_whole(path, strokes_text(strokes), 0600);
}

void pad_samples(std::vector<Stroke>& strokes, std::span<const veska::Pointer_Sample> samples) {
    for (const veska::Pointer_Sample& s : samples) {
        const Pad_Point p = {s.pos.x / pad_height, s.pos.y / pad_height};
        // The margin of 0.05 units is 8 logical pixels, so x may run from -8 to 488 and y from -8
        // to 168. Written as a negated range, the test also skips NaN, for which each comparison
        // is false.
        if (!(p[0] >= -0.05f && p[0] <= 3.05f && p[1] >= -0.05f && p[1] <= 1.05f)) continue;
        if (s.kind == veska::Sample_Kind::Press) {
            if (s.button == veska::Mouse_Button::Left) strokes.push_back({p});
        } else if (s.kind == veska::Sample_Kind::Move && s.buttons.has(veska::Mouse_Button::Left) && !strokes.empty()) {
            Stroke& last = strokes.back();
            // The distance is the sum of both axes, 0.004 units being 0.64 pixels. It is measured
            // from the last point kept, so a slow movement still adds a point once it has gone far
            // enough.
            if (!last.empty() && std::abs(p[0] - last.back()[0]) + std::abs(p[1] - last.back()[1]) < 0.004f) continue;
            last.push_back(p);
        }
    }
}

void strokes_raster(std::span<const Stroke> strokes, std::span<std::uint8_t> rgba, int width, int height, float scale,
                    Pad_Point origin) {
    const std::size_t n = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0));
    // A buffer too small for the picture is left untouched.
    if (rgba.size() < n * 4) return;
    std::vector<veska::Outline_Poly> polys;
    for (const Stroke& s : strokes) {
        if (s.empty()) continue;
        veska::Outline_Poly& poly = polys.emplace_back();
        // At scale 160 with the origin at 0, the point (1.5, 0.5) lands on pixel (240, 80).
        for (const Pad_Point& p : s) poly.points.push_back({(p[0] - origin[0]) * scale, (p[1] - origin[1]) * scale});
        if (poly.points.size() == 1) poly.points.push_back(poly.points[0]);  // a dot
    }
    const std::vector<std::uint8_t> coverage = veska::svg_raster(polys, width, height, scale * stroke_width);
    for (std::size_t i = 0; i < n; ++i) {
        rgba[i * 4 + 0] = ink[0];
        rgba[i * 4 + 1] = ink[1];
        rgba[i * 4 + 2] = ink[2];
        rgba[i * 4 + 3] = i < coverage.size() ? coverage[i] : 0;
    }
}

std::optional<Signature_Picture> signature_picture(std::span<const Stroke> strokes, int target_width) {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const Stroke& s : strokes)
        for (const Pad_Point& p : s) {
            x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]);
            x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
        }
    // Without a point the bounds are still infinite and the wrong way round, so this test finds
    // the drawing empty.
    if (!(x0 <= x1)) return std::nullopt;
    // A line reaches half its width beyond its points; the other half is a margin that keeps soft
    // edges from being cut.
    x0 -= stroke_width, y0 -= stroke_width, x1 += stroke_width, y1 += stroke_width;
    const float w = x1 - x0, h = y1 - y0;
    // The smaller scale wins, so neither the target width nor 2048 pixels of height is exceeded. A
    // single dot has a box of 0.044 x 0.044 and becomes 680 x 680 for a target of 680; a box of
    // 0.1 x 1 is held by its height and becomes 205 x 2048.
    const float scale = std::min(float(target_width) / std::max(w, 0.01f), 2048.0f / std::max(h, 0.01f));
    Signature_Picture out;
    out.width = std::max(int(w * scale + 0.5f), 1);
    out.height = std::max(int(h * scale + 0.5f), 1);
    if (out.width < 2) out.width = 1;
    if (out.height < 2) out.height = 1;
    out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
    strokes_raster(strokes, out.rgba, out.width, out.height, scale, {x0, y0});
    return out;
}

std::string picture_text(const Signature_Picture& p) {
    // The length from libsodium includes the terminating zero it writes, so the string must have
    // room for it until it is removed below.
    std::string text(sodium_base64_encoded_len(p.rgba.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), p.rgba.data(), p.rgba.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating zero
    return std::to_string(p.width) + "," + std::to_string(p.height) + "," + text;
}

std::optional<std::vector<std::string>> stamp_request(std::span<const Stroke> strokes, int page, Pad_Point at) {
    const auto picture = signature_picture(strokes, placed_width);
    if (!picture) return std::nullopt;
    char rect[128];
    // Left, top, right, bottom, with the height following the picture's proportions: a 680 x 340
    // picture at (100, 200) gives "100.00,200.00,270.00,285.00".
    std::snprintf(rect, sizeof rect, "%.2f,%.2f,%.2f,%.2f", double(at[0]), double(at[1]), double(at[0] + 170),
                  double(at[1] + 170.0f * float(picture->height) / float(picture->width)));
    return std::vector<std::string>{"stamp", std::to_string(page), rect, picture_text(*picture)};
}

}  // namespace veska_documents
