/*
 * Appends an incremental update to a PDF that adds a visible signature field, with a run of zeros
 * where the signature will go. The appearance's first page becomes a form XObject, a widget shows
 * it, and the page's and the form's lists gain that widget. New and changed objects gather in an
 * Update, then are written behind the base bytes, followed by the signature dictionary and a
 * cross-reference section of the kind the document ends with. Offsets are noted while writing, so
 * nothing already written may change its length later; /ByteRange is filled in last, over padding
 * of a fixed size.
 */
#include "apps/pdfhelper/pdf/signature_field.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "apps/pdfhelper/pdf/file.hpp"
#include "apps/pdfhelper/signature_room.hpp"

namespace pdfhelper {

namespace {

using Failure = std::unexpected<std::string>;

// Bounds how much of the appearance's file one signature can pull into the document.
constexpr std::size_t max_copied_objects = 4096;
// Thirty digits and two spaces fill it exactly; the size check near the end of add_signature_field
// keeps the offsets within ten digits.
constexpr std::size_t range_room = 32;  // "a b c": three offsets of at most ten digits

// The objects of the update, by number; the signature dictionary is written apart.
struct Update {
    // The next free object number. It has to start above the document's own numbers, or a new
    // object would replace an old one.
    std::uint32_t next = 0;
    // Sorted by number, and a second put under a number replaces the first, so an object is
    // written once.
    std::map<std::uint32_t, std::pair<std::uint16_t, Pdf_Object>> objects;

    // Only reserves the number, which lets others refer to an object before its content exists.
    // The content follows through put() or is written by hand.
    Pdf_Ref take() { return {next++, 0}; }
    // Keeps the generation of the reference, so a changed object of the document replaces itself.
    void put(Pdf_Ref ref, Pdf_Object obj) { objects[ref.num] = {ref.gen, std::move(obj)}; }
};

// Copies `obj` from the appearance's file into the update, every object it refers to
// renumbered.
std::expected<Pdf_Object, std::string> copy_over(Pdf_File& from, const Pdf_Object& obj, Update& up,
                                                 std::map<std::uint32_t, Pdf_Ref>& moved, int depth) {
    // References count as levels too, so a long chain of objects also ends here.
    if (depth > pdf_max_depth) return Failure("the appearance is nested too deeply");
    if (const Pdf_Ref* r = obj.as<Pdf_Ref>()) {
        // Objects met before are reused, so one that is shared is copied once. Only the number is
        // compared, not the generation.
        if (auto at = moved.find(r->num); at != moved.end()) return Pdf_Object{at->second};
        if (moved.size() >= max_copied_objects) return Failure("the appearance has too many objects");
        const Pdf_Ref to = up.take();
        // Noted before the target is read: an object that leads back to itself, say through
        // /Parent, then finds its new number here and the recursion stops.
        moved[r->num] = to;
        auto target = pdf_load(from, *r);
        if (!target) return Failure(target.error());
        auto copied = copy_over(from, *target, up, moved, depth + 1);
        if (!copied) return copied;
        up.put(to, std::move(*copied));
        return Pdf_Object{to};
    }
    if (const Pdf_Array* a = obj.as<Pdf_Array>()) {
        Pdf_Array out;
        for (const Pdf_Object& item : *a) {
            auto c = copy_over(from, item, up, moved, depth + 1);
            if (!c) return c;
            out.push_back(std::move(*c));
        }
        return Pdf_Object{std::move(out)};
    }
    auto copy_dict = [&](const Pdf_Dict& d) -> std::expected<Pdf_Dict, std::string> {
        Pdf_Dict out;
        for (std::size_t i = 0; i < d.keys.size(); ++i) {
            auto c = copy_over(from, d.values[i], up, moved, depth + 1);
            if (!c) return Failure(c.error());
            out.set(d.keys[i], std::move(*c));
        }
        return out;
    };
    if (const Pdf_Dict* d = obj.as<Pdf_Dict>()) {
        auto c = copy_dict(*d);
        if (!c) return Failure(c.error());
        return Pdf_Object{std::move(*c)};
    }
    if (const Pdf_Stream* s = obj.as<Pdf_Stream>()) {
        auto c = copy_dict(s->dict);
        if (!c) return Failure(c.error());
        // The data stays filtered and its filter entries come along in the dictionary, so nothing
        // is decoded. pdf_write sets /Length anew.
        return Pdf_Object{Pdf_Stream{std::move(*c), s->data}};
    }
    // Null, booleans, numbers, names and strings hold no references.
    return obj;
}

// A point of the page as it shows (top-left origin, turned clockwise by `turn`) in the
// page's user space.
std::array<double, 2> user_point(const std::array<double, 4>& crop, int turn, double x, double y) {
    // `crop` is left, bottom, right, top. With {0, 0, 600, 800} the shown point (10, 20) lands on
    // (10, 780) unturned, (20, 10) at 90, (590, 20) at 180 and (580, 790) at 270.
    switch (turn) {
        case 90:
            return {crop[0] + y, crop[1] + x};
        case 180:
            return {crop[2] - x, crop[1] + y};
        case 270:
            return {crop[2] - y, crop[3] - x};
        default:
            return {crop[0] + x, crop[3] - y};
    }
}

// The first page of the appearance's PDF as a form XObject in the update.
std::expected<Pdf_Ref, std::string> add_appearance(const Signature_Field& field, int turn, Update& up) {
    // The record only views field.appearance, which the caller keeps alive during this call.
    auto look = pdf_open(field.appearance);
    if (!look) return Failure("the signature's appearance: " + look.error());
    auto pages = pdf_pages(*look);
    if (!pages || pages->empty()) return Failure("the signature's appearance has no page");
    auto page = pdf_load(*look, pages->front());
    const Pdf_Dict* pd = page ? page->as<Pdf_Dict>() : nullptr;
    if (!pd) return Failure("the signature's appearance has no page");
    std::map<std::uint32_t, Pdf_Ref> moved;

    Pdf_Stream form;
    // A page without contents is accepted and gives an empty form.
    if (const Pdf_Object* contents = pd->find("Contents")) {
        auto c = pdf_resolve(*look, *contents);
        if (!c) return Failure(c.error());
        if (const Pdf_Stream* s = c->as<Pdf_Stream>()) {
            // A single content stream is taken as stored, so the entries that say how to decode it
            // must come with it.
            form.data = s->data;
            for (std::string_view key : {"Filter", "DecodeParms"})
                if (const Pdf_Object* v = s->dict.find(key)) form.dict.set(key, *v);
        } else if (const Pdf_Array* parts = c->as<Pdf_Array>()) {
            for (const Pdf_Object& part : *parts) {
                auto p = pdf_resolve(*look, part);
                const Pdf_Stream* s = p ? p->as<Pdf_Stream>() : nullptr;
                if (!s) return Failure("the signature's appearance is damaged");
                // Parts may use different filters and cannot be joined while encoded. They are
                // decoded first, and the form then names no filter.
                auto data = pdf_decode(*look, *s);
                if (!data) return Failure(data.error());
                form.data += *data;
                // Keeps the last word of one part from running into the first of the next: "1 0"
                // and "0 rg" would otherwise read "1 00 rg".
                form.data.push_back('\n');
            }
        }
    }
    form.dict.set("Type", pdf_name("XObject"));
    form.dict.set("Subtype", pdf_name("Form"));
    form.dict.set("BBox", {Pdf_Array{pdf_int(0), pdf_int(0), pdf_real(field.width), pdf_real(field.height)}});
    // The page shows its user space turned clockwise; the appearance turns back so that
    // it reads upright.
    const int c = turn == 0 ? 1 : turn == 180 ? -1 : 0, s = turn == 90 ? 1 : turn == 270 ? -1 : 0;
    // At 90 this is [0 1 -1 0 0 0], a quarter turn anticlockwise, which undoes the page's
    // clockwise one. No shift is needed, because viewers fit the turned box into the widget's
    // /Rect.
    form.dict.set("Matrix", {Pdf_Array{pdf_int(c), pdf_int(s), pdf_int(-s), pdf_int(c), pdf_int(0), pdf_int(0)}});
    for (std::string_view key : {"Resources", "Group"})
        if (const Pdf_Object* v = pd->find(key)) {
            // `moved` serves both keys, so an object used by resources and group alike is copied
            // once.
            auto copied = copy_over(*look, *v, up, moved, 0);
            if (!copied) return Failure(copied.error());
            form.dict.set(key, std::move(*copied));
        }
    const Pdf_Ref ref = up.take();
    up.put(ref, {std::move(form)});
    return ref;
}

// `holder[key]` (an array, a reference to one, or nothing) with `item` added, written back
// where it was found; true when that was in `holder` itself.
std::expected<bool, std::string> append_to_list(Pdf_File& file, Pdf_Dict& holder, std::string_view key, Pdf_Ref item,
                                                Update& up) {
    // The result tells the caller what to write back: false means the array is an object of its
    // own, already put in the update, and `holder` is unchanged.
    Pdf_Object* list = holder.find(key);
    if (const Pdf_Ref* r = list ? list->as<Pdf_Ref>() : nullptr) {
        auto target = pdf_load(file, *r);
        if (!target) return Failure(target.error());
        if (Pdf_Array* a = target->as<Pdf_Array>()) {
            a->push_back(Pdf_Object{item});
            up.put(*r, std::move(*target));
            return false;
        }
    }
    if (Pdf_Array* a = list ? list->as<Pdf_Array>() : nullptr) {
        a->push_back(Pdf_Object{item});
        return true;
    }
    // Reached when the key is absent, or when neither the value nor what it refers to is an array;
    // the new list then replaces it.
    holder.set(key, {Pdf_Array{Pdf_Object{item}}});
    return true;
}

void write_object(std::string& out, std::map<std::uint32_t, std::pair<std::uint16_t, std::uint64_t>>& offsets,
                  std::uint32_t num, std::uint16_t gen, const Pdf_Object& obj) {
    // Noted before the object's first byte, as cross-reference entries point at its "n g obj".
    // `out` starts with the base document, so its size is an offset in the whole file.
    offsets[num] = {gen, out.size()};
    out += std::to_string(num) + " " + std::to_string(gen) + " obj\n";
    pdf_write(out, obj);
    out += "\nendobj\n";
}

// Runs of consecutive numbers: the subsections of a cross-reference section.
template <class Visit>
void each_run(const std::map<std::uint32_t, std::pair<std::uint16_t, std::uint64_t>>& offsets, Visit visit) {
    // Numbers 5, 6, 7 and 12 give two visits, 5 to 7 and 12 alone. `visit` gets the first entry
    // and the one past the last; the map's order makes neighbours adjacent.
    auto it = offsets.begin();
    while (it != offsets.end()) {
        auto end = std::next(it);
        std::uint32_t last = it->first;
        while (end != offsets.end() && end->first == last + 1) last = (end++)->first;
        visit(it, end);
        it = end;
    }
}

}  // namespace

// Gives the whole document, base included, with /Contents still zeros. Checks on the document come
// first, and any failure returns a message without a partial result.
std::expected<Prepared_File, std::string> add_signature_field(std::string_view base, const Signature_Field& field) {
    auto opened = pdf_open(base);
    if (!opened) return Failure("the document's structure could not be read: " + opened.error());
    Pdf_File& file = *opened;
    // In an encrypted document the added strings and streams would have to be encrypted as well.
    if (file.trailer.find("Encrypt")) return Failure("an encrypted document cannot be prepared for signing");
    // It must be a reference: the catalog may be rewritten under this number, and the new trailer
    // names it again.
    const Pdf_Object* root_obj = file.trailer.find("Root");
    const Pdf_Ref* root = root_obj ? root_obj->as<Pdf_Ref>() : nullptr;
    if (!root) return Failure("the document names no catalog");
    auto pages = pdf_pages(file);
    if (!pages) return Failure("the document's pages could not be read: " + pages.error());
    if (field.page < 0 || static_cast<std::size_t>(field.page) >= pages->size())
        return Failure("the document's page tree does not hold that page");
    const Pdf_Ref page_ref = (*pages)[static_cast<std::size_t>(field.page)];
    auto page = pdf_load(file, page_ref);
    if (!page || !page->as<Pdf_Dict>()) return Failure("the page is damaged");
    auto catalog = pdf_load(file, *root);
    if (!catalog || !catalog->as<Pdf_Dict>()) return Failure("the document's catalog is damaged");

    const int turn = pdf_page_turn(file, *page->as<Pdf_Dict>());
    // Two opposite corners. After turning, either may be the lower or the left one, so /Rect below
    // takes the smaller and larger of each coordinate.
    const auto a = user_point(field.crop, turn, field.box.x0, field.box.y0);
    const auto b = user_point(field.crop, turn, field.box.x1, field.box.y1);

    Update up;
    // One above the highest number in use, so take() gives out only fresh ones.
    up.next = file.size;
    auto look = add_appearance(field, turn, up);
    if (!look) return Failure(look.error());
    // `sig` is reserved here for the widget's /V but never put in the update, because it is
    // written by hand further down.
    const Pdf_Ref sig = up.take(), widget = up.take();

    Pdf_Dict w;
    w.set("Type", pdf_name("Annot"));
    w.set("Subtype", pdf_name("Widget"));
    w.set("FT", pdf_name("Sig"));
    w.set("T", pdf_text(field.name));
    w.set("V", pdf_ref(sig));
    w.set("F", pdf_int(4));  // printed
    w.set("P", pdf_ref(page_ref));
    w.set("Rect", {Pdf_Array{pdf_real(std::min(a[0], b[0])), pdf_real(std::min(a[1], b[1])),
                             pdf_real(std::max(a[0], b[0])), pdf_real(std::max(a[1], b[1]))}});
    Pdf_Dict ap;
    ap.set("N", pdf_ref(*look));
    w.set("AP", {std::move(ap)});
    up.put(widget, {std::move(w)});

    Pdf_Dict& page_dict = *page->as<Pdf_Dict>();
    auto page_changed = append_to_list(file, page_dict, "Annots", widget, up);
    if (!page_changed) return Failure(page_changed.error());
    // Needed only when the list sits in the page's own dictionary; otherwise the array's object
    // alone has changed.
    if (*page_changed) up.put(page_ref, *page);

    Pdf_Dict& cat = *catalog->as<Pdf_Dict>();
    Pdf_Object* form_obj = cat.find("AcroForm");
    auto fill_form = [&](Pdf_Dict& form) -> std::expected<void, std::string> {
        if (auto r = append_to_list(file, form, "Fields", widget, up); !r) return Failure(r.error());
        form.set("SigFlags", pdf_int(3));  // signatures exist; append only
        return {};
    };
    if (const Pdf_Ref* form_ref = form_obj ? form_obj->as<Pdf_Ref>() : nullptr) {
        // The form is an object of its own, so it is rewritten under its number and the catalog
        // stays as it was.
        const Pdf_Ref at = *form_ref;
        auto form = pdf_load(file, at);
        if (!form) return Failure(form.error());
        // A reference that leads to null or to something other than a dictionary gets an empty
        // form in its place.
        if (!form->as<Pdf_Dict>()) form = Pdf_Object{Pdf_Dict{}};
        if (auto r = fill_form(*form->as<Pdf_Dict>()); !r) return Failure(r.error());
        up.put(at, std::move(*form));
    } else if (Pdf_Dict* form = form_obj ? form_obj->as<Pdf_Dict>() : nullptr) {
        if (auto r = fill_form(*form); !r) return Failure(r.error());
        // A form held inside the catalog has no number of its own, so the whole catalog is written
        // again.
        up.put(*root, *catalog);
    } else {
        // With no usable form, a new object is made and the catalog must be rewritten to point at
        // it.
        Pdf_Dict fresh;
        if (auto r = fill_form(fresh); !r) return Failure(r.error());
        const Pdf_Ref at = up.take();
        up.put(at, {std::move(fresh)});
        cat.set("AcroForm", pdf_ref(at));
        up.put(*root, *catalog);
    }

    // The update: the objects, the signature dictionary with its two runs to fill later,
    // then the cross-reference section.
    std::string out(base);
    // The first object has to start on a fresh line. This byte goes in before any offset is noted.
    if (out.empty() || (out.back() != '\n' && out.back() != '\r')) out.push_back('\n');
    std::map<std::uint32_t, std::pair<std::uint16_t, std::uint64_t>> offsets;
    for (const auto& [num, entry] : up.objects) write_object(out, offsets, num, entry.first, entry.second);

    // Written piece by piece instead of through pdf_write, because the places of /ByteRange and
    // /Contents inside it must be known.
    offsets[sig.num] = {0, out.size()};
    out += std::to_string(sig.num) + " 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached";
    out += " /Name ";
    pdf_write(out, pdf_text(field.signer));
    out += " /M ";
    pdf_write(out, pdf_string(field.when));
    if (!field.reason.empty()) {
        out += " /Reason ";
        pdf_write(out, pdf_text(field.reason));
    }
    out += " /ByteRange [0 ";
    const std::size_t range_at = out.size();
    // Spaces are plain white space in an array, so numbers shorter than the room leave it valid.
    out.append(range_room, ' ');
    out += "] /Contents ";
    // From the '<' itself to just past the '>': both brackets belong to the gap that the byte
    // range leaves out.
    const std::size_t run_start = out.size();
    out.push_back('<');
    // Two hex digits for each byte of room.
    out.append(2 * signature_room, '0');
    out.push_back('>');
    const std::size_t run_end = out.size();
    out += " >>\nendobj\n";

    Pdf_Dict trailer;
    trailer.set("Size", pdf_int(up.next));
    trailer.set("Root", pdf_ref(*root));
    for (std::string_view key : {"Info", "ID"})
        if (const Pdf_Object* v = file.trailer.find(key)) trailer.set(key, *v);
    // A repaired file's sections lead nowhere: readers repair it again, this update included.
    if (file.last_xref && !file.repaired) trailer.set("Prev", pdf_int(static_cast<std::int64_t>(*file.last_xref)));
    // Taken before the section's first byte, for startxref to point at "xref" or at the stream's
    // object.
    std::size_t xref_at = out.size();
    if (file.last_is_stream) {
        // The document's sections are streams: so is this one, uncompressed, itself included.
        const Pdf_Ref xs = up.take();
        // The stream's own number raised `next`, so the size set above is one too low by now.
        trailer.set("Size", pdf_int(up.next));
        // Must come before the runs are visited, or the section would not list itself.
        offsets[xs.num] = {0, xref_at};
        Pdf_Array index;
        std::string rows;
        each_run(offsets, [&](auto first, auto end) {
            index.push_back(pdf_int(first->first));
            index.push_back(pdf_int(std::distance(first, end)));
            for (auto it = first; it != end; ++it) {
                const std::uint64_t at = it->second.second;
                // Seven bytes a row, as /W [1 4 2] says: type 1 for a plain object, the offset and
                // the generation, high bytes first. Offset 12345 in hex with generation 0 gives 01
                // 00 01 23 45 00 00.
                rows.push_back('\1');
                for (int k = 3; k >= 0; --k) rows.push_back(static_cast<char>(at >> (8 * k)));
                rows.push_back(static_cast<char>(it->second.first >> 8));
                rows.push_back(static_cast<char>(it->second.first));
            }
        });
        trailer.set("Type", pdf_name("XRef"));
        trailer.set("Index", {std::move(index)});
        trailer.set("W", {Pdf_Array{pdf_int(1), pdf_int(4), pdf_int(2)}});
        out += std::to_string(xs.num) + " 0 obj\n";
        // A stream section has no separate trailer; its entries sit in the stream's dictionary.
        pdf_write(out, {Pdf_Stream{std::move(trailer), std::move(rows)}});
        out += "\nendobj\n";
    } else {
        out += "xref\n";
        each_run(offsets, [&](auto first, auto end) {
            out += std::to_string(first->first) + " " + std::to_string(std::distance(first, end)) + "\n";
            for (auto it = first; it != end; ++it) {
                char row[32];
                // Exactly 20 bytes, line end included, as the table format demands: readers find
                // an entry by multiplying.
                std::snprintf(row, sizeof row, "%010llu %05u n\r\n", static_cast<unsigned long long>(it->second.second),
                              static_cast<unsigned>(it->second.first));
                out += row;
            }
        });
        out += "trailer\n";
        pdf_write(out, {std::move(trailer)});
        out += "\n";
    }
    out += "startxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
    // Keeps offsets within the four bytes of a stream row and the ten digits allowed in
    // /ByteRange.
    if (out.size() > 0xffffffffull - 64) return Failure("the prepared document is too large");

    Prepared_File prepared;
    prepared.turn = turn;
    // Two pairs of start and length, around the gap. With the gap from 1000 to 1100 in a file of
    // 1500 bytes this is 0 1000 1100 400.
    prepared.range = {0, static_cast<std::int64_t>(run_start), static_cast<std::int64_t>(run_end),
                      static_cast<std::int64_t>(out.size() - run_end)};
    char text[range_room + 1];
    const int n = std::snprintf(text, sizeof text, "%lld %lld %lld", static_cast<long long>(prepared.range[1]),
                                static_cast<long long>(prepared.range[2]), static_cast<long long>(prepared.range[3]));
    // Replaces as many bytes as it writes, so the offsets and the range just computed still hold;
    // the rest of the room stays blank.
    out.replace(range_at, static_cast<std::size_t>(n), text, static_cast<std::size_t>(n));
    prepared.bytes = std::move(out);
    return prepared;
}

}  // namespace pdfhelper
