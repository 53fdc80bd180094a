/*
 * Runs the background side of viewing a PDF: each job function takes its job object, sends
 * word-list requests to a helper, turns the answer into plain structs and posts one message back.
 * Opening comes first, since it builds the shared Doc whose helper, page sizes and password the
 * later page, text and search jobs rely on. Pictures go through one of two drawers where possible,
 * each guarded by its own lock, and fall back to the main helper. The parsers take the helper's
 * bytes with suspicion: short records are dropped and unreadable numbers get defaults, so a bad
 * answer yields less content rather than an error.
 */
#include "apps/veska_documents/doc/doc.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "apps/veska_documents/core/state.hpp"
#include "sys/secret/secret.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

// Requests go out in list order and their answers are dropped, so a failed one doesn't stop those
// after it.
void pending_send(Doc& doc, const Pending& pending) {
    for (const std::vector<std::string>& request : pending) (void)helper_ask(doc.helper.get(), request);
}

namespace {

// A file's name in quotes, for the messages about it.
std::string quoted_name(std::string_view path) {
    // Only the part after the last slash is shown: "/a/b.pdf" gives b.pdf in quotes, and a path
    // without a slash is shown whole.
    const std::size_t slash = path.rfind('/');
    return "\u201c" + std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)) + "\u201d";
}

// The result is a view into the same characters, so it lives only as long as they do.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Lines ended by LF, a CR before the LF dropped.
std::vector<std::string_view> lines_of(std::string_view body) {
    std::vector<std::string_view> out;
    // Empty lines in the middle are kept, but a final LF adds none: "a\n\nb\n" gives "a", "" and
    // "b". The views point into body, which must outlive them.
    while (!body.empty()) {
        const std::size_t nl = body.find('\n');
        std::string_view line = body.substr(0, nl);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        body.remove_prefix(nl + 1);
    }
    return out;
}

// Empty fields are kept so that positions stay fixed: "a\t\tb" gives three fields. An empty line
// gives one empty field, which the callers' minimum counts then reject.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t tab = line.find('\t');
        out.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return out;
        line.remove_prefix(tab + 1);
    }
}

// Reads the longest numeric start and ignores what follows, so "12x" is 12. Text without a number,
// a value out of range, infinity and NaN all give the fallback, which keeps non-finite values out
// of the layout sums.
float number(std::string_view s, float otherwise) {
    s = trimmed(s);
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || !std::isfinite(v)) return otherwise;
    return v;
}

// Stops at the first character that isn't a digit, so "3.7" gives 3; an empty or overflowing field
// gives the fallback.
int whole(std::string_view s, int otherwise) {
    s = trimmed(s);
    int v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() ? v : otherwise;
}

// Reads four fields without checking, so callers must test the field count first.
Rect rect_of(std::span<const std::string_view> f) {
    return {number(f[0], 0), number(f[1], 0), number(f[2], 0), number(f[3], 0)};
}

// The position of the word in the table becomes the enum value, so table and enum must keep the
// same order. A word not in the table gives the fallback kind.
template <class E, std::size_t N>
E kind_of(std::string_view word, const std::string_view (&words)[N], E other) {
    for (std::size_t i = 0; i < N; ++i)
        if (words[i] == word) return static_cast<E>(i);
    return other;
}

// Copies the bits instead of casting the pointer, because the boxes follow text of any length and
// may not be aligned for a float. Four bytes must be readable at p.
float f32le(const std::uint8_t* p) {
    const std::uint32_t u = u32le(std::span<const std::uint8_t>(p, 4));
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The drawer to use: the preferred one when its lock is free, the other when its lock is,
// else the preferred one once free; none when neither is usable. Returned locked.
Drawer* drawer_locked(Doc& d, int preferred) {
    // The low bit picks the drawer, so any number is a valid preference and the index stays 0 or
    // 1.
    Drawer* p = &d.drawers[static_cast<std::size_t>(preferred & 1)];
    Drawer* o = &d.drawers[static_cast<std::size_t>((preferred + 1) & 1)];
    auto usable = [](Drawer* x) { return x->h != nullptr; };
    // First pass: take whichever drawer is free without waiting. The failed flag is read only with
    // the lock held, because page_render sets it under that lock.
    for (Drawer* x : {p, o})
        if (usable(x) && x->h->lock.try_lock()) {
            if (!x->failed) return x;
            x->h->lock.unlock();
        }
    // Second pass: nothing was free, so wait. A drawer may have failed while this thread waited
    // for it, hence the second look at the flag before it is handed out.
    for (Drawer* x : {p, o})
        if (usable(x)) {
            x->h->lock.lock();
            if (!x->failed) return x;
            x->h->lock.unlock();
        }
    return nullptr;
}

}  // namespace

// Freeing a string doesn't clear its memory, so the password is overwritten before the member is
// destroyed.
Doc::~Doc() { secret::wipe(password); }
Open_Job::~Open_Job() { secret::wipe(password); }

// Ends the helpers but not the Doc, which lives on while jobs or messages still hold a reference.
// An empty reference is ignored.
void doc_retire(const Doc_Ref& d) {
    if (!d) return;
    helper_kill(d->helper);
    for (Drawer& dr : d->drawers) helper_kill(dr.h);
}

// Expects width and height as 32-bit little-endian numbers, then four bytes per pixel. A 2 by 3
// picture is thus exactly 8 + 24 = 32 bytes; any other length, or a size other than the one asked
// for, gives no picture.
std::optional<veska::Image> picture_of(std::span<const std::uint8_t> body, int width, int height) {
    if (width < 1 || height < 1 || body.size() < 8) return std::nullopt;
    if (u32le(body) != std::uint32_t(width) || u32le(body.subspan(4)) != std::uint32_t(height)) return std::nullopt;
    // Worked out in 64 bits so that a large width times height can't wrap round and match a short
    // body.
    const std::uint64_t want = 8 + std::uint64_t(width) * std::uint64_t(height) * 4;
    if (body.size() != want) return std::nullopt;
    return veska::image_from_rgba(width, height, body.subspan(8));
}

// The body holds a text length, the text, a box count and then 16 bytes per box: 5 bytes of text
// with two boxes take 4 + 5 + 4 + 32 = 45. A body too short for the text and both counts gives an
// empty result.
Page_Text parse_text(std::span<const std::uint8_t> body) {
    Page_Text t;
    if (body.size() < 4) return t;
    const std::uint64_t length = u32le(body);
    if (body.size() < length + 8) return t;
    const std::uint64_t stated = u32le(body.subspan(static_cast<std::size_t>(length) + 4));
    // The stated count is cut to the boxes that are really there, which bounds both the reserve
    // and the reads below.
    const std::uint64_t count = std::min<std::uint64_t>(stated, (body.size() - length - 8) / 16);
    t.text.assign(reinterpret_cast<const char*>(body.data()) + 4, static_cast<std::size_t>(length));
    const std::uint8_t* boxes = body.data() + 8 + length;
    t.boxes.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* b = boxes + i * 16;
        t.boxes.push_back({f32le(b), f32le(b + 4), f32le(b + 8), f32le(b + 12)});
    }
    // Letter starts by UTF-8 decoding; a byte that starts no valid sequence is a letter.
    const auto* s = reinterpret_cast<const std::uint8_t*>(t.text.data());
    const std::size_t n = t.text.size();
    std::size_t i = 0;
    // Pairs box number i with the byte where letter i starts, so "é" followed by "a" gives 0 and
    // 2. Letters beyond the last box are left out, and boxes beyond the last letter point at the
    // end of the text, so both lists end up equally long.
    while (t.at.size() < count && i < n) {
        t.at.push_back(static_cast<std::int32_t>(i));
        const std::uint8_t c = s[i];
        // The first byte gives the length of the sequence. C0, C1 and F5 upwards can't start valid
        // UTF-8 and count as single letters, as do stray continuation bytes.
        std::size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
        if (len > 1) {
            // A sequence cut off by the end of the text counts as one byte, which also keeps the
            // reads below inside the text.
            if (i + len > n) len = 1;
            for (std::size_t k = 1; k < len; ++k)
                if ((s[i + k] & 0xC0) != 0x80) {
                    len = 1;
                    break;
                }
            // Rejects three-byte forms that are overlong or encode surrogates; the next line does
            // the same for overlong four-byte forms and values above U+10FFFF. After such a reset
            // only one byte is passed, so E0 80 80 makes three letters.
            if (len == 3 && ((c == 0xE0 && s[i + 1] < 0xA0) || (c == 0xED && s[i + 1] > 0x9F))) len = 1;
            if (len == 4 && ((c == 0xF0 && s[i + 1] < 0x90) || (c == 0xF4 && s[i + 1] > 0x8F))) len = 1;
        }
        i += len;
    }
    while (t.at.size() < count) t.at.push_back(static_cast<std::int32_t>(length));
    return t;
}

// Each line is a key, a space and a value. Unknown keys are ignored, a repeated title or author
// replaces the earlier one, and every page line adds a page, so their order is the page order.
Open_Facts parse_open(std::string_view body) {
    Open_Facts f;
    for (std::string_view line : lines_of(body)) {
        const std::size_t sp = line.find(' ');
        const std::string_view key = line.substr(0, sp);
        const std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        if (key == "title") {
            f.title = trimmed(rest);
        } else if (key == "author") {
            f.author = trimmed(rest);
        } else if (key == "signatures") {
            f.signatures = std::max(0, whole(rest, 0));
        } else if (key == "page") {
            const std::size_t sp2 = rest.find(' ');
            float w = number(rest.substr(0, sp2), 1);
            float h = sp2 == std::string_view::npos ? 1 : number(rest.substr(sp2 + 1), 1);
            // Sides are at least 1, which lets page_work divide by the width. "page 612 792" gives
            // 612 by 792, while "page 612" gives 612 by 1.
            f.pages.push_back({std::max(w, 1.0f), std::max(h, 1.0f)});
        }
    }
    return f;
}

std::vector<Outline_Entry> parse_outline(std::string_view body, std::size_t pages) {
    std::vector<Outline_Entry> out;
    for (std::string_view line : lines_of(body)) {
        auto f = fields_of(line);
        if (f.size() < 4) continue;
        Outline_Entry e{.depth = whole(f[0], 0), .page = whole(f[1], -1), .y = std::max(0.0f, number(f[2], 0)),
                        .title = std::string(trimmed(f[3]))};
        // An entry pointing past the last page stays in the outline but loses its target: with 10
        // pages, page 10 becomes -1.
        if (e.page >= 0 && static_cast<std::size_t>(e.page) >= pages) e.page = -1;
        out.push_back(std::move(e));
    }
    return out;
}

// Takes four rectangle numbers, a page, a position and a text per line. The page is -1 when it
// can't be read.
std::vector<Link> parse_links(std::string_view body) {
    std::vector<Link> out;
    for (std::string_view line : lines_of(body)) {
        const auto f = fields_of(line);
        if (f.size() < 7) continue;
        out.push_back({rect_of(std::span(f).first(4)), whole(f[4], -1), number(f[5], 0), std::string(f[6])});
    }
    return out;
}

std::vector<Mark> parse_marks(std::string_view body, int page, bool with_page) {
    std::vector<Mark> out;
    // With a leading page field, every later field moves up by one and a line needs 10 fields
    // instead of 9. The page argument is then unused.
    const std::size_t at = with_page ? 1 : 0;
    for (std::string_view line : lines_of(body)) {
        const auto f = fields_of(line);
        if (f.size() < 9 + at) continue;
        Mark m{.page = with_page ? whole(f[0], 0) : page, .id = std::string(f[at])};
        m.kind = kind_of(f[at + 1], mark_kinds, Mark_Kind::Other);
        m.rect = rect_of(std::span(f).subspan(at + 2, 4));
        std::uint32_t rgb = 0;
        const std::string_view c = f[at + 6];
        // Reads hex digits without a prefix: "ff8000" gives 0xFF8000. Unreadable text leaves the
        // colour at 0, and the mask drops everything above the low 24 bits.
        std::from_chars(c.data(), c.data() + c.size(), rgb, 16);
        m.rgb = rgb & 0xFFFFFF;
        // Unescaping comes after the split, so whatever characters it brings back can't shift the
        // fields.
        m.note = unescaped(f[at + 7]);
        m.author = unescaped(f[at + 8]);
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<Field> parse_fields(std::string_view body) {
    std::vector<Field> out;
    for (std::string_view line : lines_of(body)) {
        const auto f = fields_of(line);
        if (f.size() < 10) continue;
        Field x{.id = whole(f[0], -1), .kind = kind_of(f[1], field_kinds, Field_Kind::Other),
                .rect = rect_of(std::span(f).subspan(2, 4)), .read_only = f[6] == "1", .value = unescaped(f[7]),
                .name = unescaped(f[8]), .max_len = std::max(0, whole(f[9], 0))};
        // Ten fields are fixed; everything from the eleventh on is one item each, so a line of 12
        // fields carries two items.
        for (std::size_t i = 10; i < f.size(); ++i) x.items.push_back(unescaped(f[i]));
        out.push_back(std::move(x));
    }
    return out;
}

std::vector<Hit> parse_hits(std::string_view body) {
    std::vector<Hit> out;
    for (std::string_view line : lines_of(body)) {
        const auto f = fields_of(line);
        if (f.size() < 5) continue;
        out.push_back({whole(f[0], 0), rect_of(std::span(f).subspan(1, 4))});
    }
    return out;
}

// Shrinks both sides by the same factor until the longer one meets the limit: a picture twice the
// limit wide is halved in both directions. The floor of 1 keeps a very thin picture from rounding
// down to nothing.
std::array<int, 2> capped_size(int width, int height) {
    if (width <= picture_side_max && height <= picture_side_max) return {std::max(width, 1), std::max(height, 1)};
    const float f = float(picture_side_max) / float(std::max(width, height));
    return {std::max(1, int(float(width) * f)), std::max(1, int(float(height) * f))};
}

// Pieces run left to right, then down, starting at 0, 0. The last in each row and column takes
// what is left: a width of the limit plus 10 gives one full piece and one 10 wide. A size within
// the limit gives a single piece.
std::vector<std::array<int, 4>> tile_grid(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    std::vector<std::array<int, 4>> out;
    for (int y = 0; y < height; y += picture_side_max)
        for (int x = 0; x < width; x += picture_side_max)
            out.push_back({x, y, std::min(picture_side_max, width - x), std::min(picture_side_max, height - y)});
    return out;
}

void open_work(veska::Job& job) {
    std::unique_ptr<Open_Job> in = veska::job_take<Open_Job>(job);
    if (!in) return;
    // Only a file that doesn't exist is answered here; for other access errors the helper is still
    // asked and its status decides the message.
    if (::access(in->path.c_str(), F_OK) != 0 && errno == ENOENT) {
        secret::wipe(in->password);
        in->helper.reset();
        veska::job_post(job,
                        Msg{msg::Opened{.path = in->path, .seq = in->seq, .err = uri::missing_file_text(in->path)}});
        return;
    }
    std::vector<std::string> req{"open", in->path};
    if (!in->password.empty()) req.push_back(in->password);
    Answer a = helper_ask(in->helper.get(), req);
    // The request holds its own copy of the password, so it is cleared as soon as the answer is
    // in.
    for (std::string& f : req) secret::wipe(f);
    msg::Opened out{.path = in->path, .seq = in->seq};
    if (a.status == 0) {
        Open_Facts facts = parse_open(a.body.text());
        // An answer without any page counts as a failure, so a Doc posted from here has at least
        // one page.
        if (facts.pages.empty()) {
            in->helper.reset();
            out.err = quoted_name(in->path) + " has no pages.";
        } else {
            auto d = std::make_shared<Doc>();
            d->path = in->path;
            d->fp = fingerprint(in->path);
            d->helper = in->helper;
            d->pages = std::move(facts.pages);
            d->title = std::move(facts.title);
            d->author = std::move(facts.author);
            d->signatures = facts.signatures;
            // Kept because page_render needs it again when a drawer first opens the file.
            d->password = in->password;
            // The outline is optional: if this request fails, the document still opens with an
            // empty one.
            Answer o = helper_ask(d->helper, {"outline"});
            if (o.status == 0) d->outline = parse_outline(o.body.text(), d->pages.size());
            out.doc = std::move(d);
        }
    } else if (a.status == 3) {
        // The helper asks for a password. It is handed back in the message instead of being
        // dropped, and wrong is set only if a password had already been tried.
        out.locked = true;
        out.wrong = !in->password.empty();
        out.helper = in->helper;
    } else {
        out.err = a.status == 4 ? quoted_name(in->path) + " can't be read: it's empty, damaged or no PDF."
                                : "Documents' PDF reader stopped while opening " + quoted_name(in->path) + ".";
    }
    secret::wipe(in->password);
    // Drops just this job's hold on the helper; on success the Doc keeps its own, and for a locked
    // file the message does.
    in->helper.reset();
    veska::job_post(job, Msg{std::move(out)});
}

// Renders one piece of a page, x and y being its offset within the page drawn at the given scale.
// Whenever no drawer can do it, the main helper is asked for the same thing, so a lost drawer
// doesn't by itself lose the picture.
Answer page_render(Doc& d, int page, int x, int y, int width, int height, bool edited, int preferred, float scale) {
    char sc[32];
    std::snprintf(sc, sizeof sc, "%.4f", double(scale));
    const std::vector<std::string> req{"render", std::to_string(page), sc, std::to_string(x), std::to_string(y),
                                       std::to_string(width), std::to_string(height)};
    // Edited pages go straight to the main helper: pending_send sends its requests there, while a
    // drawer works from a file it opened itself.
    Drawer* dr = edited ? nullptr : drawer_locked(d, preferred);
    if (!dr) return helper_ask(d.helper.get(), req);
    // drawer_locked returned with the lock taken, so it is adopted, not locked again. Until it is
    // released, requests must use helper_ask_held.
    std::unique_lock hold(dr->h->lock, std::adopt_lock);
    // A drawer opens its file on first use. If that fails it is marked failed, and drawer_locked
    // then passes it over.
    if (!dr->ready) {
        std::vector<std::string> open{"open", dr->path};
        if (!d.password.empty()) open.push_back(d.password);
        const Answer a = helper_ask_held(*dr->h, open);
        for (std::string& f : open) secret::wipe(f);
        dr->ready = a.status == 0;
        dr->failed = !dr->ready;
        if (dr->failed) {
            // Released before the main helper is asked, so that others don't wait on this drawer
            // during that request.
            hold.unlock();
            return helper_ask(d.helper.get(), req);
        }
    }
    Answer a = helper_ask_held(*dr->h, req);
    // Only a helper that is gone rules the drawer out; other error statuses are returned to the
    // caller as they are.
    if (a.status == status_gone) {
        dr->failed = true;
        hold.unlock();
        return helper_ask(d.helper.get(), req);
    }
    return a;
}

void page_work(veska::Job& job) {
    std::unique_ptr<Page_Job> in = veska::job_take<Page_Job>(job);
    if (!in) return;
    Doc& d = *in->doc;
    msg::Page_Done out{.doc = in->doc, .page = in->page, .key = in->key};
    // The view may have moved on since the job was queued. The page must belong to the current
    // generation and lie in the range from want_lo up to, but not including, want_hi; otherwise it
    // is reported as skipped without being drawn.
    const bool wanted = d.want_gen.load(std::memory_order_relaxed) == in->gen &&
                        in->page >= d.want_lo.load(std::memory_order_relaxed) &&
                        in->page < d.want_hi.load(std::memory_order_relaxed);
    if (!wanted || in->page < 0 || static_cast<std::size_t>(in->page) >= d.pages.size()) {
        out.skipped = true;
        veska::job_post(job, Msg{std::move(out)});
        return;
    }
    // Too large for one picture but within the budget: in pieces at the full size, the
    // first of them the message's picture; larger still, one picture made smaller.
    const bool tiled = (in->width > picture_side_max || in->height > picture_side_max) &&
                       std::uint64_t(in->width) * std::uint64_t(in->height) * 4 <= tiled_bytes_max;
    const auto [w, h] = tiled ? std::array<int, 2>{in->width, in->height} : capped_size(in->width, in->height);
    // Pixels per page unit: a page 612 wide drawn 1224 pixels wide gives 2. The width after
    // capping is used, so a reduced picture gets a matching scale.
    const float scale = float(w) / d.pages[static_cast<std::size_t>(in->page)][0];
    int n = 0;
    for (const auto& [x, y, tw, th] : tile_grid(w, h)) {
        // Pieces prefer drawers 0 and 1 in turn, which spreads a tiled page over both.
        Answer a = page_render(d, in->page, x, y, tw, th, in->edited, n++ % 2, scale);
        std::optional<veska::Image> img;
        if (a.status == 0) img = picture_of(a.body.bytes(), tw, th);
        out.gone = a.status == status_gone;
        // One missing piece throws away those already drawn, so the message carries either the
        // whole page or no picture. An answer of the wrong size counts as missing too.
        if (!img) {
            out.img.reset();
            out.tiles.clear();
            break;
        }
        auto pic = std::make_shared<veska::Image>(std::move(*img));
        if (!out.img)
            out.img = std::move(pic);
        else
            out.tiles.push_back({x, y, std::move(pic)});
    }
    veska::job_post(job, Msg{std::move(out)});
}

// Four separate requests fill one page's contents, and each part that fails stays empty without
// affecting the others.
void more_work(veska::Job& job) {
    std::unique_ptr<More_Job> in = veska::job_take<More_Job>(job);
    if (!in) return;
    const std::string page = std::to_string(in->page);
    auto c = std::make_shared<Page_Contents>();
    // A helper that has died only leaves every part empty.
    if (Answer a = helper_ask(in->doc->helper, {"text", page}); a.status == 0) c->text = parse_text(a.body.bytes());
    if (Answer a = helper_ask(in->doc->helper, {"links", page}); a.status == 0) c->links = parse_links(a.body.text());
    if (Answer a = helper_ask(in->doc->helper, {"fields", page}); a.status == 0)
        c->fields = parse_fields(a.body.text());
    // The page was part of the request, so the lines carry no page field and the job's number is
    // used for each mark.
    if (Answer a = helper_ask(in->doc->helper, {"marks", page}); a.status == 0)
        c->marks = parse_marks(a.body.text(), in->page, false);
    veska::job_post(job, Msg{msg::More_Done{.doc = in->doc, .page = in->page, .contents = std::move(c)}});
}

// A failed search posts an empty list, just like one without matches. The job's seq goes back with
// the hits so that an answer can be matched to its query.
void find_work(veska::Job& job) {
    std::unique_ptr<Find_Job> in = veska::job_take<Find_Job>(job);
    if (!in) return;
    Answer a = helper_ask(in->doc->helper, {"find", in->query});
    veska::job_post(job, Msg{msg::Found{.doc = in->doc,
                                        .seq = in->seq,
                                        .hits = a.status == 0 ? parse_hits(a.body.text()) : std::vector<Hit>{}}});
}

}  // namespace veska_documents
