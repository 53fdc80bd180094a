// Form fields, marks (annotations), stamps and saving: changes live in the open document
// until the next "open"; "save" hands them back as bytes.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "apps/pdfhelper/session.hpp"

namespace pdfhelper {

namespace {

// The word for a field's kind in the "fields" reply. It decides how a reader takes the value
// column, so the words are part of the protocol.
const char* field_kind(PopplerFormField* f) {
    switch (poppler_form_field_get_field_type(f)) {
        case POPPLER_FORM_FIELD_BUTTON:
            switch (poppler_form_field_button_get_button_type(f)) {
                case POPPLER_FORM_BUTTON_CHECK:
                    return "check";
                case POPPLER_FORM_BUTTON_RADIO:
                    return "radio";
                case POPPLER_FORM_BUTTON_PUSH:
                    return "push";
            }
            // Reached only by a button type outside the three above, as the inner switch has no
            // default.
            return "other";
        case POPPLER_FORM_FIELD_TEXT:
            // Asked before the multiline test, so a field that is both is reported as a password.
            if (poppler_form_field_text_is_password(f)) return "password";
            return poppler_form_field_text_get_text_type(f) == POPPLER_FORM_TEXT_MULTILINE ? "multiline" : "text";
        case POPPLER_FORM_FIELD_CHOICE:
            return poppler_form_field_choice_get_choice_type(f) == POPPLER_FORM_CHOICE_LIST ? "list" : "combo";
        case POPPLER_FORM_FIELD_SIGNATURE:
            return "signature";
        default:
            return "other";
    }
}

// Owned strings from poppler, freed when they go.
struct G_Text {
    // Callers borrow this pointer; it is good only while the G_Text lives.
    gchar* p = nullptr;
    explicit G_Text(gchar* text) : p(text) {}
    ~G_Text() { g_free(p); }
    // A copy would hold the same pointer and free it a second time.
    G_Text(const G_Text&) = delete;
    G_Text& operator=(const G_Text&) = delete;
    // An empty string counts as absent, which lets req_fields fall through to the next name.
    bool present() const { return p && *p; }
};

// Links, pop-ups and form widgets are not marks.
const char* mark_kind(PopplerAnnot* a) {
    switch (poppler_annot_get_annot_type(a)) {
        case POPPLER_ANNOT_LINK:
        case POPPLER_ANNOT_POPUP:
        case POPPLER_ANNOT_WIDGET:
            // Null tells page_marks to leave the annotation out of its list.
            return nullptr;
        case POPPLER_ANNOT_TEXT:
            return "note";
        case POPPLER_ANNOT_FREE_TEXT:
            return "freetext";
        case POPPLER_ANNOT_HIGHLIGHT:
            return "highlight";
        case POPPLER_ANNOT_UNDERLINE:
            return "underline";
        case POPPLER_ANNOT_SQUIGGLY:
            return "squiggly";
        case POPPLER_ANNOT_STRIKE_OUT:
            return "strike";
        case POPPLER_ANNOT_STAMP:
            return "stamp";
        case POPPLER_ANNOT_INK:
            return "ink";
        default:
            return "other";
    }
}

// The mark's id: its name when that can travel in a field and cannot be taken for an
// index, else "#" and its place in the page's list.
std::string mark_id(PopplerAnnot* a, int index) {
    G_Text name(poppler_annot_get_name(a));
    // A name such as "#2" would be read back as an index by req_mark_change, and a tab or newline
    // would break the reply's columns. The mark named "#2" at place 4 therefore goes out as "#4".
    if (name.present() && name.p[0] != '#' && !std::strpbrk(name.p, "\t\n")) return name.p;
    return "#" + std::to_string(index);
}

// Writes a line a mark: id, kind, box, colour, contents, label. A page_index of 0 or more puts the
// page in front as an extra column; a negative one leaves it out.
void page_marks(PopplerPage* page, int page_index, std::string& out) {
    const double height = page_height(page);
    GList* marks = poppler_page_get_annot_mapping(page);
    int index = 0;
    // The index also counts annotations that are skipped, because req_mark_change counts through
    // the same full list. With a link at 0 and an unnamed note at 1, the note is "#1". Such an id
    // holds only until the page's list changes.
    for (GList* l = marks; l; l = l->next, ++index) {
        auto* m = static_cast<PopplerAnnotMapping*>(l->data);
        const char* kind = mark_kind(m->annot);
        if (!kind) continue;
        if (page_index >= 0) appendf(out, "%d\t", page_index);
        out += mark_id(m->annot, index);
        appendf(out, "\t%s\t", kind);
        append_box(out, m->area, height);
        // poppler's channels have 16 bits and the reply carries the upper 8, so 0xffff becomes ff.
        // A mark without a colour is reported as ffe600.
        PopplerColor* colour = poppler_annot_get_color(m->annot);
        if (colour)
            appendf(out, "\t%02x%02x%02x\t", colour->red >> 8, colour->green >> 8, colour->blue >> 8);
        else
            out += "\tffe600\t";
        g_free(colour);
        G_Text contents(poppler_annot_get_contents(m->annot));
        append_escaped(out, contents.p);
        out.push_back('\t');
        // Only markup annotations have a label. For others the column stays empty, but its tab is
        // already written, so the count of columns holds.
        if (POPPLER_IS_ANNOT_MARKUP(m->annot)) {
            G_Text label(poppler_annot_markup_get_label(POPPLER_ANNOT_MARKUP(m->annot)));
            append_escaped(out, label.p);
        }
        out.push_back('\n');
    }
    poppler_page_free_annot_mapping(marks);
}

PopplerColor poppler_colour(std::string_view text) {
    const Colour16 c = read_colour(text);
    return PopplerColor{c.red, c.green, c.blue};
}

}  // namespace

// Writes a line a field: id, kind, box, read-only flag, value, name, greatest length, then a
// choice's items.
Reply req_fields(Session& s, const Request& r, PopplerPage* page) {
    Reply reply;
    std::string& out = reply.body;
    const double height = page_height(page);
    GList* fields = poppler_page_get_form_field_mapping(page);
    // The first call of page_turn for a document saves and parses all of it, so a page without
    // fields doesn't ask.
    const int turn = fields ? page_turn(s, read_whole(r.field[1]).value_or(0)) : 0;
    for (GList* l = fields; l; l = l->next) {
        auto* m = static_cast<PopplerFormFieldMapping*>(l->data);
        PopplerFormField* f = m->field;
        const PopplerFormFieldType type = poppler_form_field_get_field_type(f);
        appendf(out, "%d\t%s\t", poppler_form_field_get_id(f), field_kind(f));
        // The area is first turned to the page as shown and only then flipped, since height is
        // that of the shown page.
        append_box(out, turned_area(m->area, page, turn), height);
        appendf(out, "\t%d\t", poppler_form_field_is_read_only(f) ? 1 : 0);
        // The value's form follows the type: escaped text, the chosen indexes as in "0,2", or 1
        // and 0 for a button. A signature leaves it empty.
        if (type == POPPLER_FORM_FIELD_TEXT) {
            G_Text text(poppler_form_field_text_get_text(f));
            append_escaped(out, text.p);
        } else if (type == POPPLER_FORM_FIELD_CHOICE) {
            bool first = true;
            for (int i = 0, n = poppler_form_field_choice_get_n_items(f); i < n; ++i)
                if (poppler_form_field_choice_is_item_selected(f, i)) {
                    appendf(out, first ? "%d" : ",%d", i);
                    first = false;
                }
        } else if (type == POPPLER_FORM_FIELD_BUTTON) {
            out += poppler_form_field_button_get_state(f) ? "1" : "0";
        }
        out.push_back('\t');
        G_Text alternate(poppler_form_field_get_alternate_ui_name(f));
        G_Text partial(poppler_form_field_get_partial_name(f));
        G_Text full(poppler_form_field_get_name(f));
        // The alternate name is the one meant for people, so it is preferred. The partial name
        // comes next, and the full name is the last resort.
        append_escaped(out, alternate.present() ? alternate.p : partial.present() ? partial.p : full.p);
        // Only a text field has a length limit to ask for; other types report 0.
        appendf(out, "\t%d", type == POPPLER_FORM_FIELD_TEXT ? poppler_form_field_text_get_max_len(f) : 0);
        // The items come last because their number varies, which leaves the columns before them at
        // fixed places.
        if (type == POPPLER_FORM_FIELD_CHOICE)
            for (int i = 0, n = poppler_form_field_choice_get_n_items(f); i < n; ++i) {
                out.push_back('\t');
                G_Text item(poppler_form_field_choice_get_item(f, i));
                append_escaped(out, item.p);
            }
        out.push_back('\n');
    }
    poppler_page_free_form_field_mapping(fields);
    return reply;
}

// Sets a field by the id that req_fields reported. The change stays in the open document, and a
// later "save" includes it.
Reply req_set(Session& s, const Request& r) {
    auto id = read_whole(r.field[1]);
    PopplerFormField* f = id ? poppler_document_get_form_field(s.doc, *id) : nullptr;
    if (!f) return failed(Status::Not_Found);
    // poppler returns a new reference here, so it has to be released on each of the returns below.
    std::unique_ptr<PopplerFormField, Unref> hold(f);
    if (poppler_form_field_is_read_only(f)) return failed(Status::Bad_Request);
    const std::string& value = r.field[2];
    switch (poppler_form_field_get_field_type(f)) {
        case POPPLER_FORM_FIELD_TEXT:
            poppler_form_field_text_set_text(f, value.c_str());
            break;
        case POPPLER_FORM_FIELD_CHOICE:
            // The value replaces the whole selection. Without this, items chosen earlier in a list
            // with multiple choice would stay selected.
            poppler_form_field_choice_unselect_all(f);
            for (int index : read_choices(value, poppler_form_field_choice_get_n_items(f)))
                poppler_form_field_choice_select_item(f, index);
            break;
        case POPPLER_FORM_FIELD_BUTTON:
            // Only "1" switches a button on; any other value switches it off. A push button has no
            // state to keep, so it is left unchanged and the request still succeeds.
            if (poppler_form_field_button_get_button_type(f) != POPPLER_FORM_BUTTON_PUSH)
                poppler_form_field_button_set_state(f, value == "1");
            break;
        // Signatures and unknown types have no value that can be set here.
        default:
            return failed(Status::Bad_Request);
    }
    return {};
}

// The document with its changes as PDF bytes, or the reason there are none. Besides "save",
// page_turn uses it to get bytes it can parse.
std::expected<std::string, std::string> saved_bytes(PopplerDocument* doc) {
    // The copy is written into memory, not a file: nothing of the document is left on a
    // disk, whatever happens to the helper. poppler writes to a path, so it gets the
    // memory file's.
    const int fd = memfd_create("tanvo-documents-save", MFD_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    char uri[64];
    // Opening this path gives poppler a descriptor of its own on the same memory file. The longest
    // result is 21 characters and 10 digits with the closing zero, 32 bytes, so it fits.
    std::snprintf(uri, sizeof uri, "file:///proc/self/fd/%d", fd);
    GError* error = nullptr;
    // Starts as a failure without a message, which is what remains when the read below comes up
    // short.
    std::expected<std::string, std::string> result = std::unexpected(std::string());
    struct stat st{};
    if (!poppler_document_save(doc, uri, &error)) {
        result = std::unexpected(std::string(error ? error->message : ""));
    } else if (fstat(fd, &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_body) {
        result = std::unexpected(std::string("the saved document is too large"));
    } else {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            // Reads by explicit offset, so the descriptor's own position doesn't matter. A read
            // may return less than asked, so the loop goes on from done; an interrupted one is
            // repeated.
            const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Only a complete copy counts as a result; a cut-off PDF is not handed on.
        if (done == bytes.size()) result = std::move(bytes);
    }
    if (error) g_error_free(error);
    close(fd);
    return result;
}

// The document stays open with its changes, so saving again later gives a full copy with any new
// ones.
Reply req_save(Session& s, const Request&) {
    auto bytes = saved_bytes(s.doc);
    if (!bytes) return failed(Status::Failed, bytes.error());
    return Reply{.body = std::move(*bytes)};
}

Reply req_marks(Session&, const Request&, PopplerPage* page) {
    Reply reply;
    // The page is known from the request, so its column is left out.
    page_marks(page, -1, reply.body);
    return reply;
}

// The marks of all pages in one reply, each line led by its page. A page that can't be loaded adds
// no lines, and the others keep their numbers.
Reply req_marks_all(Session& s, const Request&) {
    Reply reply;
    for (int i = 0, n = poppler_document_get_n_pages(s.doc); i < n; ++i)
        if (Page_Ptr page = page_at(s, i)) page_marks(page.get(), i, reply.body);
    return reply;
}

// Adds a highlight, underline, strike or note over the boxes given. A text mark may span several
// lines of text, so each box becomes a quadrilateral and the annotation's rectangle encloses them
// all.
Reply req_mark(Session& s, const Request& r, PopplerPage* page) {
    const std::vector<Box> boxes = read_boxes(r.field[4]);
    if (boxes.empty()) return failed(Status::Bad_Request);
    const double h = page_height(page);
    GArray* quads = g_array_sized_new(FALSE, FALSE, sizeof(PopplerQuadrilateral), static_cast<guint>(boxes.size()));
    // Limits far outside any page, so the first box replaces all four. The list is known not to be
    // empty by now.
    double left = 1e9, bottom = 1e9, right = -1e9, top = -1e9;
    for (const Box& b : boxes) {
        // Corners in the order top left, top right, bottom left, bottom right, with y going up. On
        // a page 842 high, a box from 50 to 62 below the top has its upper corners at 792 and its
        // lower ones at 780. It needs a name because g_array_append_val takes its address.
        PopplerQuadrilateral q{{b.x0, h - b.y0}, {b.x1, h - b.y0}, {b.x0, h - b.y1}, {b.x1, h - b.y1}};
        g_array_append_val(quads, q);
        left = std::min(left, b.x0);
        right = std::max(right, b.x1);
        bottom = std::min(bottom, h - b.y1);
        top = std::max(top, h - b.y0);
    }
    PopplerRectangle rect{left, bottom, right, top};
    const std::string& kind = r.field[2];
    PopplerAnnot* annot = nullptr;
    if (kind == "highlight") {
        annot = poppler_annot_text_markup_new_highlight(s.doc, &rect, quads);
    } else if (kind == "underline") {
        annot = poppler_annot_text_markup_new_underline(s.doc, &rect, quads);
    } else if (kind == "strike") {
        annot = poppler_annot_text_markup_new_strikeout(s.doc, &rect, quads);
    } else if (kind == "note") {
        // A note is an icon and not an area: a square of 20 points at the top left of the boxes,
        // whatever their size.
        PopplerRectangle note{left, top - 20, left + 20, top};
        annot = poppler_annot_text_new(s.doc, &note);
    }
    // Released before the test below, so an unknown kind doesn't leak it.
    g_array_unref(quads);
    if (!annot) return failed(Status::Bad_Request);
    PopplerColor colour = poppler_colour(r.field[3]);
    poppler_annot_set_color(annot, &colour);
    // Contents and label are optional fields, so the number sent is checked before either is
    // looked at.
    if (r.n > 5 && !r.field[5].empty()) poppler_annot_set_contents(annot, r.field[5].c_str());
    if (r.n > 6 && !r.field[6].empty() && POPPLER_IS_ANNOT_MARKUP(annot))
        poppler_annot_markup_set_label(POPPLER_ANNOT_MARKUP(annot), r.field[6].c_str());
    poppler_page_add_annot(page, annot);
    // The page keeps the annotation from here, and this drops only the reference from its
    // creation.
    g_object_unref(annot);
    return {};
}

// Serves both removing a mark and changing one; field 0, the request's name, tells which. The id
// is one that page_marks wrote, either a name or "#" and a place.
Reply req_mark_change(Session&, const Request& r, PopplerPage* page) {
    const std::string& id = r.field[2];
    std::optional<int> index;
    if (!id.empty() && id[0] == '#') {
        index = read_whole(std::string_view(id).substr(1));
        // A "#" without a usable number can't be a name either, as mark_id doesn't hand out names
        // that begin so.
        if (!index) return failed(Status::Not_Found);
    }
    GList* marks = poppler_page_get_annot_mapping(page);
    PopplerAnnot* found = nullptr;
    int at = 0;
    // Counts every annotation, links and pop-ups included, to agree with page_marks. The first
    // match ends the search, so of two marks with the same name the earlier one is taken.
    for (GList* l = marks; l && !found; l = l->next, ++at) {
        PopplerAnnot* a = static_cast<PopplerAnnotMapping*>(l->data)->annot;
        if (index) {
            if (at == *index) found = a;
        } else if (G_Text name(poppler_annot_get_name(a)); name.p && id == name.p) {
            found = a;
        }
    }
    if (found) {
        if (r.field[0] == "mark-remove") {
            poppler_page_remove_annot(page, found);
        } else {
            // The contents are replaced even by an empty text, which clears them. The colour
            // changes only when one was sent.
            poppler_annot_set_contents(found, r.field[3].c_str());
            if (r.n > 4 && !r.field[4].empty()) {
                PopplerColor colour = poppler_colour(r.field[4]);
                poppler_annot_set_color(found, &colour);
            }
        }
    }
    // found is borrowed from this list, so the list is freed after the change; below, the pointer
    // is only tested for null.
    poppler_page_free_annot_mapping(marks);
    return found ? Reply{} : failed(Status::Not_Found);
}

// Places a picture on the page as a stamp that fills the box. The picture isn't read when the box
// is already bad, and either being bad refuses the request before the document is touched.
Reply req_stamp(Session& s, const Request& r, PopplerPage* page) {
    auto box = read_box(r.field[2]);
    auto picture = box ? read_picture(r.field[3]) : std::nullopt;
    if (!box || !picture) return failed(Status::Bad_Request);
    PopplerRectangle rect = poppler_rect(*box, page_height(page));
    PopplerAnnot* annot = poppler_annot_stamp_new(s.doc, &rect);
    if (!annot) return failed(Status::Failed);
    poppler_page_add_annot(page, annot);
    // poppler reads a few bytes past a picture's last pixel: a row to spare keeps that inside.
    picture->argb.resize(picture->argb.size() + static_cast<std::size_t>(picture->width));
    // cairo draws from the picture's own memory without copying it. The resize has to come first,
    // as it may move the pixels, and the picture must outlive the surface. The height passed
    // leaves out the spare row: a 10 by 5 picture holds 60 words and shows 50.
    cairo_surface_t* image =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(picture->argb.data()), CAIRO_FORMAT_ARGB32,
                                            picture->width, picture->height, picture->width * 4);
    GError* error = nullptr;
    const bool ok = poppler_annot_stamp_set_custom_image(POPPLER_ANNOT_STAMP(annot), image, &error);
    cairo_surface_destroy(image);
    if (error) g_error_free(error);
    // The stamp is already on the page, so a failed picture takes it off again; otherwise an empty
    // stamp would stay in the document and be saved with it.
    if (!ok) poppler_page_remove_annot(page, annot);
    g_object_unref(annot);
    return ok ? Reply{} : failed(Status::Failed);
}

}  // namespace pdfhelper
