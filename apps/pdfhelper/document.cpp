// Opening a document and the read-only queries: rendered regions, page text, search,
// outline, links and the printable copy; and the diagnostic probe.
#include <cairo-pdf.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "apps/pdfhelper/look.hpp"
#include "apps/pdfhelper/pdf/file.hpp"
#include "apps/pdfhelper/session.hpp"
#include "sys/files/named.hpp"

namespace pdfhelper {

namespace {

// Bounds a render request: at this side in both directions the ARGB32 image takes 8192 * 8192 * 4
// bytes, 256 MiB, which is the largest single allocation req_render asks cairo for.
constexpr int max_render_side = 8192;
constexpr double max_scale = 32;
// Entries are written at depths 0 to 16, since the entry at 15 still descends and the one at 16
// doesn't. The limit also ends the recursion on an outline that nests without end.
constexpr int max_outline_depth = 16;

// Pages count from 0 here. The defaults mean "leads to no page of this document", and web links
// and unresolved destinations go out with them as -1 and 0.00.
struct Place {
    int page = -1;
    double y = 0;
};

// Where a destination leads: its page, and its top as a distance from the page's top when
// the destination fixes one. A named destination is looked up first.
Place dest_place(PopplerDocument* doc, PopplerDest* dest) {
    Place place;
    if (!dest) return place;
    // Holds only a destination looked up here, which this function must free. The one passed in
    // belongs to the caller's action and is left alone.
    PopplerDest* found = nullptr;
    if (dest->type == POPPLER_DEST_NAMED) {
        found = poppler_document_find_dest(doc, dest->named_dest);
        if (!found) return place;
        dest = found;
    }
    // poppler numbers destination pages from 1. A destination on page_num 3 with top 700, on a
    // page 842 high, becomes page 2 and y 142; a page_num of 0 becomes -1, which req_links drops.
    place.page = dest->page_num - 1;
    if (place.page >= 0 && place.page < poppler_document_get_n_pages(doc) && dest->change_top) {
        Page_Ptr page(poppler_document_get_page(doc, place.page));
        // A top above the page's edge is held at 0, so y isn't negative.
        if (page) place.y = std::max(0.0, page_height(page.get()) - dest->top);
    }
    // Freed only now because dest has pointed into it since the lookup.
    if (found) poppler_dest_free(found);
    return place;
}

// Appends a line for each entry that has an action: depth, page, y and title, parted by tabs.
// Parents come before their children, so the depth column alone is enough to rebuild the tree.
void outline_walk(PopplerDocument* doc, PopplerIndexIter* iter, int depth, std::string& out) {
    // A new iterator already stands on its first entry, so the body runs before the first step
    // forward; a while loop on next would skip that entry.
    do {
        PopplerAction* action = poppler_index_iter_get_action(iter);
        if (action && action->type != POPPLER_ACTION_NONE) {
            Place place;
            // Other kinds of action, such as a web address, keep the default place: a top-level
            // one reads 0, -1, 0.00 and its title.
            if (action->type == POPPLER_ACTION_GOTO_DEST) place = dest_place(doc, action->goto_dest.dest);
            appendf(out, "%d\t%d\t%.2f\t", depth, place.page, place.y);
            append_cleaned(out, action->any.title);
            out.push_back('\n');
        }
        if (action) poppler_action_free(action);
        // Children are visited even when their parent had no action and so no line. In that case
        // the depth rises by two between neighbouring lines.
        if (depth < max_outline_depth)
            if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
                outline_walk(doc, child, depth + 1, out);
                // A child iterator is a separate object owned by this call, while
                // poppler_index_iter_next moves the caller's iterator in place.
                poppler_index_iter_free(child);
            }
    } while (poppler_index_iter_next(iter));
}

}  // namespace

// Null stands for no open document, an index out of range or a page poppler can't load, so callers
// need the one test. The index counts from 0.
Page_Ptr page_at(const Session& s, int index) {
    if (!s.doc || index < 0 || index >= poppler_document_get_n_pages(s.doc)) return nullptr;
    return Page_Ptr(poppler_document_get_page(s.doc, index));
}

// Height in points of the page as it is shown: poppler swaps the sides of a page turned by 90 or
// 270 degrees. The flips between bottom-up and top-down coordinates in these requests rest on this
// value.
double page_height(PopplerPage* page) {
    double w = 0, h = 0;
    poppler_page_get_size(page, &w, &h);
    return h;
}

// Turns poppler's rectangle, measured up from the page's bottom, into left, top, right, bottom
// measured down from its top. With height 842, y1 700 and y2 712 become 130.00 and 142.00. No tab
// or newline follows, so the caller adds its own.
void append_box(std::string& out, const PopplerRectangle& r, double height) {
    appendf(out, "%.2f\t%.2f\t%.2f\t%.2f", r.x1, height - r.y2, r.x2, height - r.y1);
}

// The page's turn in degrees, read from the bytes of a saved copy of the document. Saving and
// parsing the whole document is costly, so the result for all pages is kept in the session until
// req_open resets it.
int page_turn(Session& s, int index) {
    if (!s.turns) {
        // An empty list is stored before the attempt, so a failure is remembered too: later calls
        // find it and answer 0 without saving the document again.
        s.turns.emplace();
        if (auto bytes = saved_bytes(s.doc))
            if (auto turns = pdf_page_turns(*bytes);
                turns && static_cast<int>(turns->size()) == poppler_document_get_n_pages(s.doc))
                s.turns = std::move(*turns);
    }
    return index >= 0 && static_cast<std::size_t>(index) < s.turns->size() ? (*s.turns)[static_cast<std::size_t>(index)]
                                                                           : 0;
}

// Moves a rectangle from the unturned page to the page as shown, both measured from the bottom
// left. With a crop box 600 by 800, the area 100, 200, 150, 220 becomes 200, 450, 220, 500 at a
// turn of 90. The corners are picked so that x1 stays below x2 and y1 below y2.
PopplerRectangle turned_area(const PopplerRectangle& a, PopplerPage* page, int turn) {
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page, &crop);
    const double w = crop.x2 - crop.x1, h = crop.y2 - crop.y1;
    switch (turn) {
        case 90:
            return {a.y1, w - a.x2, a.y2, w - a.x1};
        case 180:
            return {w - a.x2, h - a.y2, w - a.x1, h - a.y1};
        case 270:
            return {h - a.y2, a.x1, h - a.y1, a.x2};
        // Covers 0 and any turn that isn't a right angle; the area passes through unchanged.
        default:
            return a;
    }
}

// The reverse of append_box's flip: a box from 100 to 150 below the top of an 800 point page runs
// from 650 to 700 above its bottom. The box's lower edge y1 therefore gives the smaller y.
PopplerRectangle poppler_rect(const Box& box, double height) {
    return PopplerRectangle{box.x0, height - box.y1, box.x1, height - box.y0};
}

namespace {

// The document at an absolute path, read through a descriptor of the regular file it names:
// the open doesn't wait on a FIFO, and a FIFO or a device put there after the program looked
// is refused (`refused` says what it is) rather than waited on or read for ever.
PopplerDocument* document_open(const std::string& path, const char* password, GError** error, std::string& refused) {
    // A relative path fails with neither error nor refused set, so callers must cope with having
    // no reason to report.
    if (!path.starts_with('/')) return nullptr;
    const auto fd = files::open_regular(path);
    if (!fd) {
        refused = fd.error() == ENOTSUP ? "not a regular file" : std::strerror(fd.error());
        return nullptr;
    }
    // The document owns the descriptor from here, whether it opens or not.
    return poppler_document_new_from_fd(*fd, password, error);
}

}  // namespace

// Replaces the session's document. The old one is released before the new one is tried, so after a
// failed open the session has no document. The request isn't const because its password is wiped
// here.
Reply req_open(Session& s, Request& r) {
    if (s.doc) {
        g_object_unref(s.doc);
        s.doc = nullptr;
    }
    // The cached turns describe the old document and would turn the new one's form fields wrongly.
    s.turns.reset();
    std::string& password = r.field[2];
    const bool has_password = r.n >= 3;
    GError* error = nullptr;
    std::string refused;
    s.doc = document_open(r.field[1], has_password ? password.c_str() : nullptr, &error, refused);
    // Wiped as soon as poppler has had it and before the first return, so the failing paths clear
    // it too. sodium_memzero is used because a plain memset of memory no longer read may be
    // optimised away.
    sodium_memzero(password.data(), password.size());
    if (!refused.empty()) return failed(Status::Failed, refused);
    if (!s.doc) {
        // A missing or wrong password gets its own status, so that the caller can ask for one and
        // open again.
        const bool locked = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        Reply reply = failed(locked ? Status::Locked : Status::Failed, error ? error->message : "");
        if (error) g_error_free(error);
        return reply;
    }
    Reply reply;
    std::string& out = reply.body;
    const int pages = poppler_document_get_n_pages(s.doc);
    appendf(out, "pages %d\ntitle ", pages);
    gchar* title = poppler_document_get_title(s.doc);
    append_cleaned(out, title);
    g_free(title);
    out += "\nauthor ";
    gchar* author = poppler_document_get_author(s.doc);
    append_cleaned(out, author);
    g_free(author);
    PopplerIndexIter* outline = poppler_index_iter_new(s.doc);
    appendf(out, "\noutline %d\n", outline ? 1 : 0);
    if (outline) poppler_index_iter_free(outline);
    appendf(out, "signatures %d\n", poppler_document_get_n_signatures(s.doc));
    for (int i = 0; i < pages; ++i) {
        double w = 0, h = 0;
        // A page that can't be loaded still gets its line, as 0.000 0.000, so the n-th page line
        // stays the n-th page.
        if (Page_Ptr page{poppler_document_get_page(s.doc, i)}) poppler_page_get_size(page.get(), &w, &h);
        appendf(out, "page %.3f %.3f\n", w, h);
    }
    return reply;
}

Reply req_render(Session&, const Request& r, PopplerPage* page) {
    const double scale = read_real(r.field[2]);
    const int x = read_int(r.field[3]), y = read_int(r.field[4]);
    const int width = read_int(r.field[5]), height = read_int(r.field[6]);
    // Written as a negated range so that a scale that is not a number is refused as well: both
    // comparisons are false for it.
    if (!(scale > 0 && scale <= max_scale) || width < 1 || width > max_render_side || height < 1 ||
        height > max_render_side)
        return failed(Status::Out_Of_Range);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Shares ownership of the surface with the reply, whose tail points straight at the pixels.
    // The early returns release it too.
    std::shared_ptr<cairo_surface_t> keep(surface, cairo_surface_destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return failed(Status::Failed);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // Set before the scale, so x and y are pixels of the scaled page and not points. At scale 2
    // and x 100, a mark 60 points from the left lands at 60 * 2 - 100, pixel 20.
    cairo_translate(cr, -static_cast<double>(x), -static_cast<double>(y));
    cairo_scale(cr, scale, scale);
    poppler_page_render(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    // cairo's pixels are 32-bit words, premultiplied ARGB; over opaque white they are
    // opaque, so they turn into straight R, G, B, 255 in place.
    unsigned char* data = cairo_image_surface_get_data(surface);
    // For ARGB32 cairo's stride is width * 4 with no padding, and the tail below relies on this to
    // send the rows as one block.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < height; ++row) {
        unsigned char* p = data + static_cast<std::ptrdiff_t>(row) * stride;
        for (int col = 0; col < width; ++col, p += 4) {
            std::uint32_t px;
            // Read as a whole word, so the shifts pick the same colours on either byte order. The
            // copy into px also has to come first, since the writes below overwrite the same four
            // bytes.
            std::memcpy(&px, p, 4);
            p[0] = static_cast<unsigned char>(px >> 16);
            p[1] = static_cast<unsigned char>(px >> 8);
            p[2] = static_cast<unsigned char>(px);
            p[3] = 255;
        }
    }
    Reply reply;
    put_u32(reply.body, static_cast<std::uint32_t>(width));
    put_u32(reply.body, static_cast<std::uint32_t>(height));
    reply.tail = {data, static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height)};
    // Without this the surface would be freed on return and the tail would point at released
    // memory.
    reply.tail_owner = std::move(keep);
    return reply;
}

// Sends the text's length in bytes, the text, the number of boxes and four floats a box. The two
// counts differ for text outside ASCII: poppler gives a box for each character, so an é adds two
// bytes but one box.
Reply req_text(Session&, const Request&, PopplerPage* page) {
    Reply reply;
    gchar* text = poppler_page_get_text(page);
    const std::size_t length = text ? std::strlen(text) : 0;
    put_u32(reply.body, static_cast<std::uint32_t>(length));
    reply.body.append(text ? text : "", length);
    g_free(text);
    PopplerRectangle* boxes = nullptr;
    guint count = 0;
    // Without a layout the text still goes out, followed by a count of 0.
    if (!poppler_page_get_text_layout(page, &boxes, &count)) count = 0;
    put_u32(reply.body, count);
    for (guint i = 0; i < count; ++i)
        for (double v : {boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2})
            put_f32(reply.body, static_cast<float>(v));
    g_free(boxes);
    return reply;
}

// Searches the pages in order and writes a line a hit: the page from 0, then its box measured from
// the top. No hits gives an empty body, not a failure.
Reply req_find(Session& s, const Request& r) {
    const std::string& query = r.field[1];
    if (query.empty()) return failed(Status::Bad_Request);
    Reply reply;
    const int pages = poppler_document_get_n_pages(s.doc);
    for (int i = 0; i < pages; ++i) {
        Page_Ptr page(poppler_document_get_page(s.doc, i));
        if (!page) continue;
        const double height = page_height(page.get());
        GList* hits = poppler_page_find_text(page.get(), query.c_str());
        for (GList* h = hits; h; h = h->next) {
            appendf(reply.body, "%d\t", i);
            append_box(reply.body, *static_cast<PopplerRectangle*>(h->data), height);
            reply.body.push_back('\n');
        }
        // Frees the rectangles together with the list; poppler hands both over to the caller.
        g_list_free_full(hits, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
    }
    return reply;
}

// A document without an outline has no iterator and answers with an empty body.
Reply req_outline(Session& s, const Request&) {
    Reply reply;
    if (PopplerIndexIter* iter = poppler_index_iter_new(s.doc)) {
        outline_walk(s.doc, iter, 0, reply.body);
        poppler_index_iter_free(iter);
    }
    return reply;
}

// Writes a line for each link that leads to a page or to a web address: box, page, y, address. An
// inner link has no address, and a web link has page -1. Links with other actions are left out.
Reply req_links(Session& s, const Request&, PopplerPage* page) {
    Reply reply;
    const double height = page_height(page);
    GList* links = poppler_page_get_link_mapping(page);
    for (GList* l = links; l; l = l->next) {
        auto* m = static_cast<PopplerLinkMapping*>(l->data);
        PopplerAction* action = m->action;
        Place place;
        const char* target = nullptr;
        if (!action) continue;
        if (action->type == POPPLER_ACTION_GOTO_DEST) {
            place = dest_place(s.doc, action->goto_dest.dest);
            if (place.page < 0) continue;
        } else if (action->type == POPPLER_ACTION_URI && action->uri.uri && *action->uri.uri) {
            // Borrowed from the mapping, so it has to be used before the list is freed at the end.
            target = action->uri.uri;
        } else {
            continue;
        }
        append_box(reply.body, m->area, height);
        appendf(reply.body, "\t%d\t%.2f\t", place.page, place.y);
        append_cleaned(reply.body, target);
        reply.body.push_back('\n');
    }
    poppler_page_free_link_mapping(links);
    return reply;
}

// Redraws each page into a new PDF that cairo streams into the reply's body through
// append_to_string. The body must stay where it is until the surface is finished.
Reply req_printable(Session& s, const Request&) {
    Reply reply;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &reply.body, 595, 842);
    cairo_t* cr = cairo_create(surface);
    const int pages = poppler_document_get_n_pages(s.doc);
    for (int i = 0; i < pages; ++i) {
        Page_Ptr page(poppler_document_get_page(s.doc, i));
        // A page that can't be loaded becomes a blank A4 page, which keeps the numbers of the
        // pages after it.
        double w = 595, h = 842;
        if (page) poppler_page_get_size(page.get(), &w, &h);
        // cairo takes a page's size only before anything is drawn on it, so this comes ahead of
        // the rendering.
        cairo_pdf_surface_set_size(surface, w, h);
        cairo_save(cr);
        if (page) poppler_page_render_for_printing(page.get(), cr);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the PDF, so errors from those last writes show up only in a
    // status read after it.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) return failed(Status::Failed);
    return reply;
}

// Prints a summary of the document without a session and returns the process's exit code: 0 when
// it opened, 1 when not. No password is tried, so a locked document is reported as locked.
int probe(const char* path) {
    GError* error = nullptr;
    std::string refused;
    PopplerDocument* doc = document_open(path, nullptr, &error, refused);
    if (!doc) {
        const bool locked = error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED;
        // The reason comes from poppler when it got as far as trying, else from the refused open.
        std::printf("error\t%s\t%s\n", locked ? "locked" : "unreadable", error ? error->message : refused.c_str());
        if (error) g_error_free(error);
        return 1;
    }
    const int pages = poppler_document_get_n_pages(doc);
    gchar* title = poppler_document_get_title(doc);
    std::printf("pages\t%d\ntitle\t%s\n", pages, title ? title : "");
    g_free(title);
    if (pages > 0) {
        Page_Ptr page(poppler_document_get_page(doc, 0));
        double w = 0, h = 0;
        std::size_t text_bytes = 0;
        if (page) {
            poppler_page_get_size(page.get(), &w, &h);
            gchar* text = poppler_page_get_text(page.get());
            text_bytes = text ? std::strlen(text) : 0;
            g_free(text);
        }
        std::printf("first\t%.1f x %.1f pt\t%zu bytes of text\n", w, h, text_bytes);
    }
    std::string outline;
    if (PopplerIndexIter* iter = poppler_index_iter_new(doc)) {
        outline_walk(doc, iter, 0, outline);
        poppler_index_iter_free(iter);
    }
    // outline_walk ends each entry with a newline, so counting newlines counts the entries it
    // wrote, without those that have no action.
    std::printf("outline\t%zu entries\n", static_cast<std::size_t>(std::count(outline.begin(), outline.end(), '\n')));
    g_object_unref(doc);
    return 0;
}

}  // namespace pdfhelper
