/*
 * Lays out one signature box and returns it as the bytes of a PDF. draw_signature_look points a
 * cairo PDF surface at append_to_string, paints the frame, clips to its inside and fills the two
 * halves, with wrap breaking text into lines and draw_lines placing them. Both helpers measure
 * with the font current in the cairo context, so the font size must be set before either is
 * called. The bytes are complete once the surface has been finished.
 */
#include "apps/pdfhelper/look.hpp"

#include <cairo-pdf.h>

#include <algorithm>
#include <vector>

namespace pdfhelper {

namespace {

constexpr double border = 0.75;
constexpr double pad = 2.0;

double text_width(cairo_t* cr, const std::string& text) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    // The advance, not the inked width, so spaces at the end of the text count too.
    return e.x_advance;
}

// The end of the UTF-8 character that starts at `at`.
std::size_t char_end(std::string_view s, std::size_t at) {
    // The lead byte is stepped over unseen, then the continuation bytes (10xxxxxx): from 0 in C3
    // A9 the result is 2. At the end of `s` it returns s.size().
    if (at < s.size()) ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xc0) == 0x80) ++at;
    return at;
}

// `text` broken into lines no wider than `width`: at its line breaks, then between words,
// and inside a word that is wider by itself.
std::vector<std::string> wrap(cairo_t* cr, std::string_view text, double width) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // With `<=`, an empty text still gives one empty line, and "a" followed by LF gives "a" and an
    // empty line.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view para =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string line;
        std::size_t p = 0;
        while (p < para.size()) {
            std::size_t space = para.find(' ', p);
            std::string word(para.substr(p, space == std::string_view::npos ? std::string_view::npos : space - p));
            p = space == std::string_view::npos ? para.size() : space + 1;
            std::string joined = line.empty() ? word : line + " " + word;
            // An empty line takes the word whatever its width; the loop below then cuts it if need
            // be.
            if (text_width(cr, joined) <= width || line.empty()) {
                line = std::move(joined);
            } else {
                lines.push_back(std::move(line));
                line = std::move(word);
            }
            // A word too wide alone is cut where it stops fitting (at least one character a line).
            while (text_width(cr, line) > width) {
                // The first character is taken unmeasured, so each pass shortens the line. With
                // characters 3 wide and a width of 10, "abcdefg" becomes "abc", "def" and "g".
                std::size_t cut = char_end(line, 0);
                for (std::size_t next = char_end(line, cut); next < line.size(); next = char_end(line, next)) {
                    if (text_width(cr, line.substr(0, next)) > width) break;
                    cut = next;
                }
                // One character wider than the column stays whole; without this the loop would not
                // end.
                if (cut >= line.size()) break;
                lines.push_back(line.substr(0, cut));
                // The rest stays in `line`, so the next word can still join it.
                line.erase(0, cut);
            }
        }
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

void draw_lines(cairo_t* cr, const std::vector<std::string>& lines, double x, double y, double width, bool centred,
                double line_height) {
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    for (const std::string& line : lines) {
        const double dx = centred ? (width - text_width(cr, line)) / 2 : 0;
        // cairo places text by its baseline, so the ascent turns the top `y` into one. The max
        // keeps a line wider than the column from starting left of it.
        cairo_move_to(cr, x + std::max(0.0, dx), y + fe.ascent);
        cairo_show_text(cr, line.c_str());
        y += line_height;
    }
}

}  // namespace

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::expected<std::string, std::string> draw_signature_look(const Signature_Look& look) {
    const double w = look.width, h = look.height;
    std::string out;
    // cairo writes into `out` until the surface is finished, so `out` has to outlive it.
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &out, w, h);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0xb0 / 255.0, 0xb0 / 255.0, 0xb0 / 255.0);
    cairo_set_line_width(cr, border);
    // A stroke is centred on its path; moved in by half its width, it covers exactly the outer
    // 0.75 points.
    cairo_rectangle(cr, border / 2, border / 2, w - border, h - border);
    cairo_stroke(cr);
    // Text that is too tall is cut at the border's inner edge instead of running over it.
    cairo_rectangle(cr, border, border, w - 2 * border, h - 2 * border);
    cairo_clip(cr);

    const double inset = border + pad, half = w / 2;
    cairo_set_source_rgb(cr, 0x20 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    const double left_size = std::min(h / 7, 8.0);
    cairo_set_font_size(cr, left_size);
    // For a box 200 wide this column runs from 2.75 to 99, and the name's column from 101 to
    // 197.25.
    draw_lines(cr, wrap(cr, look.left, half - inset - pad / 2), inset, inset, half - inset, false, left_size * 1.2);

    if (look.picture) {
        const Picture& pic = *look.picture;
        // The smaller ratio keeps the proportions. A 400 by 200 picture in a 200 by 50 box gets
        // min(0.25, 0.225), so it is drawn 90 by 45 at (105, 2.5).
        const double k = std::min(half / pic.width, h * 0.9 / pic.height);
        const double x = half + (half - pic.width * k) / 2, y = (h - pic.height * k) / 2;
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pic.argb.data())), CAIRO_FORMAT_ARGB32,
            pic.width, pic.height, pic.width * 4);
        cairo_save(cr);
        // Moved before scaling, so that x and y count in points and not in picture pixels.
        cairo_translate(cr, x, y);
        cairo_scale(cr, k, k);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(image);
    } else if (!look.name.empty()) {
        const double size = std::min(h * 0.25, 14.0);
        cairo_set_font_size(cr, size);
        const double room = half - inset - pad / 2;
        std::vector<std::string> lines = wrap(cr, look.name, room);
        const double line_height = size * 1.2;
        const double block = line_height * static_cast<double>(lines.size());
        // The block is centred in the height, but one too tall starts at the inset, so its first
        // lines stay visible and its last are clipped.
        draw_lines(cr, lines, half + pad / 2, std::max(inset, (h - block) / 2), room, true, line_height);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF to `out`; the status has to be read after this and
    // before the surface is destroyed.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(std::string(cairo_status_to_string(status)));
    return out;
}

}  // namespace pdfhelper
