// Which letters of a page the selection holds, letter boxes merged into line runs, and the
// form fields of a page in reading order.
#include <algorithm>
#include <cmath>
#include <limits>

#include "apps/veska_documents/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"
#include "veska/run/url.hpp"

namespace veska_documents {

// The selection's part on one page, as first and last letter, both included. From page 2 letter 5
// to page 4 letter 3 it gives 5 to the end, then the whole of page 3, then 0 to 3. The result
// isn't ok when the page lies outside, isn't read yet or has no letters.
Letters page_letters(const State& s, int page) {
    if (!s.selecting) return {};
    // The earlier point starts the selection, the anchor on a tie.
    std::array<int, 2> start{s.anchor_page, s.anchor_letter}, finish{s.end_page, s.end_letter};
    // Arrays compare by page first and then by letter, which is the reading order.
    if (finish < start) std::swap(start, finish);
    if (page < start[0] || page > finish[0]) return {};
    const auto c = s.contents.find(page);
    if (c == s.contents.end() || !c->second) return {};
    const int n = static_cast<int>(c->second->text.boxes.size());
    if (n <= 0) return {};
    // Held to the letters there are, because the stored ends may be past this page's last one or
    // below 0.
    const int from = std::min(page == start[0] && start[1] > 0 ? start[1] : 0, n - 1);
    const int to = std::clamp(page == finish[0] ? finish[1] : n - 1, 0, n - 1);
    if (to < from) return {};
    return {true, from, to};
}

// Joins each box only with the run before it, so the boxes must come in reading order. A run of 10
// to 50 across takes a box on its line starting at 54, as that is within 8 of its end, but one at
// 70 starts a new run, which keeps columns apart.
std::vector<Rect> merge_boxes(std::span<const Rect> boxes) {
    std::vector<Rect> out;
    for (const Rect& b : boxes) {
        // Written as negated comparisons so that boxes with NaN in them are dropped along with the
        // empty ones.
        if (!(b[2] > b[0]) || !(b[3] > b[1])) continue;
        if (!out.empty()) {
            Rect& o = out.back();
            // The heights must truly overlap; lines that merely touch edge to edge stay apart.
            const bool same_line = o[3] > b[1] && b[3] > o[1];
            if (same_line && b[0] >= o[0] - 1 && b[0] <= o[2] + 8) {
                o = {std::min(o[0], b[0]), std::min(o[1], b[1]), std::max(o[2], b[2]), std::max(o[3], b[3])};
                continue;
            }
        }
        out.push_back(b);
    }
    return out;
}

// The field's box in page pixels, grown to a size that can be typed in. page_samples tests presses
// against this same frame, so a change here moves the area in which a press belongs to the editor.
Rect field_editor_frame(const Field& f, float z) {
    const float x = f.rect[0] * z, y = f.rect[1] * z;
    const float w = std::max((f.rect[2] - f.rect[0]) * z, 8.0f), h = (f.rect[3] - f.rect[1]) * z;
    if (f.kind == Field_Kind::Multiline) return {x, y, x + w, y + std::max(h, 60.0f)};
    // A low field's editor is centred on it: 18 pixels high gives top = y - 6 and bottom = y + 24.
    // From 30 pixels up the shift is 0 and the field's own height is used.
    const float top = y + std::min(h - 30, 0.0f) / 2;
    return {x, top, x + w, top + std::max(h, 30.0f)};
}

// Gives indices into `fields`, not copies, so they hold only while that list is unchanged.
// Read-only fields and the kinds not named below are left out.
std::vector<std::size_t> fields_in_order(std::span<const Field> fields) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        if (f.read_only) continue;
        switch (f.kind) {
            case Field_Kind::Text:
            case Field_Kind::Multiline:
            case Field_Kind::Password:
            case Field_Kind::Check:
            case Field_Kind::Radio:
            case Field_Kind::Combo:
            case Field_Kind::List: order.push_back(i); break;
            default: break;
        }
    }
    // Tops within 2 points of each other make one line. An insertion sort, as the rule is
    // no strict order (a slanting run of fields chains lines together).
    const auto before = [&](std::size_t a, std::size_t b) {
        // With tops 100 and 101.5 the two fields share a line and the left one comes first, even
        // though it may be the lower; with tops 100 and 103 the upper comes first wherever it
        // stands across.
        const Rect &ra = fields[a].rect, &rb = fields[b].rect;
        if (ra[1] < rb[1] - 2) return true;
        return std::abs(ra[1] - rb[1]) <= 2 && ra[0] < rb[0];
    };
    // Only neighbours are compared and swapped, so fields in the same place keep the order they
    // came in.
    for (std::size_t i = 1; i < order.size(); ++i)
        for (std::size_t j = i; j > 0 && before(order[j], order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    return order;
}

}  // namespace veska_documents

// ---- the pointer on pages, the selected words and copying ----

namespace veska_documents {

namespace {

constexpr std::string_view no_words_text = "No words to copy here: a scanned page is only a picture of one";

// Points into s.contents, so it is good only until that page's entry is replaced or removed. Null
// means the page hasn't been read, which is not the same as a page with no letters.
const Page_Text* text_of(const State& s, int page) {
    const auto c = s.contents.find(page);
    return c == s.contents.end() || !c->second ? nullptr : &c->second->text;
}

// The lesser of the two counts, so an index below it can be used on both the offsets and the
// boxes.
int letters_of(const Page_Text* t) { return t ? static_cast<int>(std::min(t->at.size(), t->boxes.size())) : 0; }

// Compares one whole letter in UTF-8, the two bytes C2 A0 being the no-break space. An empty
// letter isn't blank here; empty_or_blank takes both.
bool blank(std::string_view l) { return l == " " || l == "\t" || l == "\n" || l == "\r" || l == "\xC2\xA0"; }
bool empty_or_blank(std::string_view l) { return l.empty() || blank(l); }

// Walks UTF-8 by its bytes and stops at the first that isn't white space. An empty text passes as
// only space, and a sequence cut short at the end doesn't.
bool only_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        if (c == 0xC2 && i + 1 < s.size() && (s[i + 1] == '\xA0' || s[i + 1] == '\x85')) {
            ++i;
            continue;
        }
        // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+1680
        if (c == 0xE2 && i + 2 < s.size()) {
            const unsigned char b = static_cast<unsigned char>(s[i + 1]), d = static_cast<unsigned char>(s[i + 2]);
            // d needs no lower limit, as a UTF-8 continuation byte is 0x80 or more.
            if ((b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) || (b == 0x81 && d == 0x9F)) {
                i += 2;
                continue;
            }
        }
        if (c == 0xE3 && i + 2 < s.size() && s[i + 1] == '\x80' && s[i + 2] == '\x80') {
            i += 2;
            continue;
        }
        if (c == 0xE1 && i + 2 < s.size() && s[i + 1] == '\x9A' && s[i + 2] == '\x80') {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

void drop_trailing_lines(std::string& s) {
    while (s.ends_with('\n')) s.pop_back();
}

// Both ways of copying end here: the words at hand from copy_selected, and those copy_work
// gathered. Empty or blank words leave the clipboard as it is.
Cmd words_out(State& s, std::string words) {
    if (only_space(words)) {
        toast_add(s, std::string(no_words_text));
        return {};
    }
    toast_add(s, "Copied");
    return veska::copy_text<Msg>(std::move(words), false);
}

// The letters of the press and of the drag's end, both in order.
struct Ordered {
    int first_page, first_letter, last_page, last_letter;
};
Ordered ordered(const State& s) {
    // Must order the ends just as page_letters does, since write_words is given letters from the
    // one or the other depending on whether the pages are read.
    std::array<int, 2> a{s.anchor_page, s.anchor_letter}, b{s.end_page, s.end_letter};
    if (b < a) std::swap(a, b);
    return {a[0], a[1], b[0], b[1]};
}

// Where a point of page `page` (pixels) lies when it has left that page: the page above or
// below it in the column, and the point in that page's pixels.
std::pair<int, std::array<float, 2>> walked(const State& s, int page, std::array<float, 2> at) {
    const auto& pages = s.doc->pages;
    const float z = s.shown_scale;
    auto [x, y] = at;
    while (y < 0 && page > 0) {
        const auto& up = pages[std::size_t(page - 1)];
        y += up[1] * z + page_gap;
        // Pages are centred on one another, so the left edge shifts by half the difference in
        // width. From a page 842 wide to one 612 wide at scale 1 that is -115: x = 200 becomes 85.
        x += (up[0] - pages[std::size_t(page)][0]) * z * 0.5f;
        --page;
    }
    // Run after the walk upwards too, which settles the gap between pages: with a gap of 10, y =
    // -5 becomes 5 past the end of the page above and is then brought back to -5 on the page
    // below. Above the first page and below the last the point stays outside.
    while (y > pages[std::size_t(page)][1] * z && std::size_t(page) + 1 < pages.size()) {
        const auto& next = pages[std::size_t(page) + 1];
        y -= pages[std::size_t(page)][1] * z + page_gap;
        x += (next[0] - pages[std::size_t(page)][0]) * z * 0.5f;
        ++page;
    }
    return {page, {x, y}};
}

Cmd link_click(State& s, const Link& l) {
    // A place in the document goes before an address when a link has both.
    if (l.page >= 0) return go_page(s, l.page, l.y);
    if (l.uri.empty()) return {};
    if (veska::url_openable(l.uri)) return veska::open_url<Msg>(l.uri);
    // Other kinds of address (file:, smb:, a program's own scheme) are asked about first.
    s.link_asked = l.uri;
    return {};
}

}  // namespace

// The letter under the point, or else the nearest. With no boxes it gives 0, which is no letter,
// so callers make sure first that the page has some.
int letter_at(const Page_Text& t, std::array<float, 2> at) {
    const auto [x, y] = at;
    int best = 0;
    float best_score = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < t.boxes.size(); ++i) {
        const Rect& b = t.boxes[i];
        // Dropped only when empty both ways; a box with height but no width still marks a place in
        // its line.
        if (b[0] >= b[2] && b[1] >= b[3]) continue;
        if (b[0] <= x && x <= b[2] && b[1] <= y && y <= b[3]) return static_cast<int>(i);
        const float dy = std::max({b[1] - y, y - b[3], 0.0f}), dx = std::max({b[0] - x, x - b[2], 0.0f});
        // Distance down counts four times that across, so a point beside a line takes that line:
        // 30 to the right of its end scores 30, while a line only 10 above or below scores 40.
        const float score = 4 * dy + dx;
        if (score < best_score) best_score = score, best = static_cast<int>(i);
    }
    return best;
}

// A letter is the bytes from its offset to the next one's, the last running to the end of the
// text. With offsets 0, 1, 3 letter 1 is a two-byte character. Offsets are held to the text and
// may go backwards, which gives an empty letter. The view lives as long as the page text does.
std::string_view letter(const Page_Text& t, int i) {
    const int n = letters_of(&t);
    if (i < 0 || i >= n) return {};
    const std::size_t from = std::size_t(std::clamp<std::int32_t>(t.at[std::size_t(i)], 0, std::int32_t(t.text.size())));
    const std::size_t to = i + 1 < n ? std::size_t(std::clamp<std::int32_t>(t.at[std::size_t(i) + 1], 0, std::int32_t(t.text.size())))
                                     : t.text.size();
    return to > from ? std::string_view(t.text).substr(from, to - from) : std::string_view();
}

// Appends letters `from` to `to`, both included, and mends breaks the page's text lacks by looking
// at the boxes. Used for pages in the state and for those copy_work reads, so both ways of copying
// give the same words.
void write_words(std::string& out, const Page_Text& t, int from, int to) {
    const int n = letters_of(&t);
    if (n == 0 || to < from) return;
    from = std::max(from, 0);
    to = std::min(to, n - 1);
    // Keeps the last word of one page from running into the first of the next.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    for (int i = from; i <= to; ++i) {
        const std::string_view cur_l = letter(t, i);
        if (i > from && !empty_or_blank(cur_l) && !empty_or_blank(letter(t, i - 1))) {
            const Rect& prev = t.boxes[std::size_t(i - 1)];
            const Rect& cur = t.boxes[std::size_t(i)];
            // The taller box sets the measure. At 10 high a gap of 5 on one line passes 4.5 and
            // gets a space, while a gap of 4 is taken as mere letter spacing. A letter wholly
            // above the last and more than 10 to its right starts a new line.
            const float h = std::max(prev[3] - prev[1], cur[3] - cur[1]);
            if (h > 0 && prev[3] > cur[1] && cur[3] > prev[1] && cur[0] - prev[2] > 0.45f * h)
                out += ' ';  // a word space the page's text lacks
            else if (h > 0 && cur[3] <= prev[1] && cur[0] > prev[2] + h)
                out += '\n';  // up to the top of the next column
        }
        out += cur_l;
    }
}

// Gives up as soon as one page isn't read, rather than returning words with a hole in them;
// copy_selected then turns to copy_work.
Words selected_words(const State& s) {
    if (!s.selecting || !s.doc) return {};
    const Ordered o = ordered(s);
    Words w;
    for (int p = o.first_page; p <= o.last_page; ++p) {
        const Page_Text* t = text_of(s, p);
        if (!t) return {{}, false};
        if (const Letters l = page_letters(s, p); l.ok) write_words(w.text, *t, l.from, l.to);
    }
    drop_trailing_lines(w.text);
    return w;
}

// Takes the pointer's samples in order and gathers their commands in a batch. A press sets up what
// may follow, moves turn it into a drag, and the release either ends a selection or acts as a
// click. Positions come in page pixels (px); letters, fields, marks and links are looked up in
// page points (pt).
Cmd page_samples(State& s, int page, std::span<const veska::Pointer_Sample> samples) {
    if (!s.doc || page < 0 || std::size_t(page) >= s.doc->pages.size()) return {};
    // Held above 0, as the positions are divided by it.
    const float z = std::max(s.shown_scale, 0.01f);
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    const auto add = [&](Cmd c) {
        if (c.core.kind != veska::Cmd_Kind::None) out.core.cmds.push_back(std::move(c.core));
    };
    for (const veska::Pointer_Sample& sm : samples) {
        const bool left = sm.button == veska::Mouse_Button::Left;
        const std::array<float, 2> px{sm.pos.x, sm.pos.y}, pt{sm.pos.x / z, sm.pos.y / z};
        if (sm.kind == veska::Sample_Kind::Press && sm.button == veska::Mouse_Button::Right) {
            s.menu_open = true;  // the page context menu, at this point of the page
            s.menu_page = page;
            s.menu_at = pt;
        } else if (sm.kind == veska::Sample_Kind::Press && left && s.sign_placing) {
            // The press is used up by placing the signature: the caret, the selection and
            // s.pressed are left as they were.
            Msg at{msg::Sign_At{page, pt}};
            add(sign_update(s, at));
        } else if (sm.kind == veska::Sample_Kind::Press && left) {
            // A press on the focused field's editor is the editor's; any other ends it (the
            // open mark's editor is a popover above the page, whose presses never come here).
            if (const Field* f = s.field_page == page ? field_find(s, page, s.field_id) : nullptr) {
                const Rect r = field_editor_frame(*f, z);
                // Skipped before s.pressed is set, so the release that follows isn't taken for a
                // click on the page either.
                if (r[0] <= px[0] && px[0] <= r[2] && r[1] <= px[1] && px[1] <= r[3]) continue;
            }
            add(field_commit(s));
            s.pressed = true;
            s.dragging = s.multi_selected = s.extended = false;
            s.press_page = page;
            s.press_at = px;
            const Page_Text* t = text_of(s, page);
            const int n = letters_of(t);
            // s.pressed is set by now, so a page with no text can still have its fields, marks and
            // links clicked on release.
            if (n == 0) continue;
            const int k = letter_at(*t, pt);
            // The keyboard's caret goes where the page is pressed.
            s.caret_page = page, s.caret_letter = k;
            s.caret_selecting = false;
            if (sm.clicks == 2) {
                // The word reaches out both ways to the nearest blank or empty letter. A double
                // click on a blank selects that letter alone.
                int from = k, to = k;
                if (!empty_or_blank(letter(*t, k))) {
                    while (from > 0 && !empty_or_blank(letter(*t, from - 1))) --from;
                    while (to < n - 1 && !empty_or_blank(letter(*t, to + 1))) ++to;
                }
                s.anchor_page = s.end_page = page;
                s.anchor_letter = from, s.end_letter = to;
                s.selecting = s.multi_selected = true;
            } else if (sm.clicks >= 3) {
                // The line lies between two line breaks. In "ab\ncd" a press on "b" runs from 0 to
                // the break at 2, and the step below then leaves the break out, giving 0 to 1.
                int from = k, to = k;
                while (from > 0 && letter(*t, from - 1) != "\n") --from;
                while (to < n - 1 && letter(*t, to) != "\n") ++to;
                if (letter(*t, to) == "\n" && from < to) --to;
                s.anchor_page = s.end_page = page;
                s.anchor_letter = from, s.end_letter = to;
                s.selecting = s.multi_selected = true;
            } else if (sm.mods.has(veska::Mod::Shift) && s.selecting) {
                // Only the end moves; the anchor stays where the selection began. `extended` makes
                // the moves that follow keep that anchor too.
                s.end_page = page, s.end_letter = k;
                s.extended = true;
            }
        } else if (sm.kind == veska::Sample_Kind::Move) {
            // A word or line taken by a double or triple click isn't pulled about by the moves
            // before its release.
            if (!s.pressed || s.multi_selected || !sm.buttons.has(veska::Mouse_Button::Left)) continue;
            // Up to 4 pixels each way still count as a click. Once the drag has begun the test is
            // skipped, so the pointer can come back near the press without ending it.
            if (!s.dragging && !s.extended && std::abs(px[0] - s.press_at[0]) <= 4 &&
                std::abs(px[1] - s.press_at[1]) <= 4)
                continue;
            // A drag's positions stay measured from the page that was pressed, even far outside
            // it, so the page really under the pointer has to be worked out.
            const auto [to_page, at] = walked(s, s.press_page, px);
            const Page_Text* t = text_of(s, to_page);
            if (letters_of(t) == 0) continue;
            if (!s.dragging && !s.extended) {
                const Page_Text* from = text_of(s, s.press_page);
                if (letters_of(from) == 0) continue;
                // The anchor is the letter at the press, not at this move, or the letters passed
                // within the first pixels would be lost.
                s.anchor_page = s.press_page;
                s.anchor_letter = letter_at(*from, {s.press_at[0] / z, s.press_at[1] / z});
            }
            s.dragging = true;
            s.end_page = to_page;
            s.end_letter = letter_at(*t, {at[0] / z, at[1] / z});
            s.selecting = true;
        } else if (sm.kind == veska::Sample_Kind::Release && left) {
            if (!s.pressed) continue;
            s.pressed = false;
            if (s.dragging || s.multi_selected || s.extended) {
                // Nothing is copied, and nothing said, while a page of the selection isn't read
                // yet.
                if (Words w = selected_words(s); w.ok && !w.text.empty())
                    add(veska::copy_text<Msg>(std::move(w.text), true));
                s.dragging = false;
                continue;
            }
            // From here the release is a plain click. It drops the selection and goes to the first
            // that lies under it: a check box or radio button, a mark, a field to type in, a field
            // with choices, a link.
            s.selecting = false;
            const auto c = s.contents.find(page);
            if (c == s.contents.end() || !c->second) continue;
            const auto inside = [&](const Rect& r) { return r[0] <= pt[0] && pt[0] <= r[2] && r[1] <= pt[1] && pt[1] <= r[3]; };
            // A check box or radio button under the point turns.
            const Field* turned = nullptr;
            for (const Field& f : c->second->fields)
                if (!f.read_only && (f.kind == Field_Kind::Check || f.kind == Field_Kind::Radio) && inside(f.rect))
                    turned = &f;
            if (turned) {
                add(field_toggle(s, page, *turned));
                continue;
            }
            // A mark under the point opens, once its page's list is current.
            if (const Mark* mk = mark_at(s, page, pt)) {
                // A click on the mark that is already open leaves it as it is instead of closing
                // and showing it again.
                if (!(s.mark_page == page && s.mark_id == mk->id)) {
                    add(mark_close(s));
                    if (!s.changing.contains(page)) mark_show(s, page, *mk);
                }
                continue;
            }
            add(mark_close(s));
            const Field* typed = nullptr;
            for (const Field& f : c->second->fields)
                if (!f.read_only && field_typed_in(f.kind) && inside(f.rect))
                    typed = &f;
            if (typed) {
                field_focus(s, page, *typed);
                continue;
            }
            const Field* choice = nullptr;
            for (const Field& f : c->second->fields)
                if (!f.read_only && (f.kind == Field_Kind::Combo || f.kind == Field_Kind::List) && !f.items.empty() &&
                    inside(f.rect))
                    choice = &f;
            if (choice) {
                s.choice_page = page;
                s.choice_id = choice->id;
                continue;
            }
            for (const Link& l : c->second->links) {
                const Rect& r = l.rect;
                if (r[0] <= pt[0] && pt[0] <= r[2] && r[1] <= pt[1] && pt[1] <= r[3]) {
                    add(link_click(s, l));
                    break;
                }
            }
        }
    }
    return out;
}

// ---- the keyboard's caret ----

namespace {

struct Caret_At {
    // A place between letters, so `at` runs from 0 to the number of letters, one more value than
    // there are letters. The default comparison goes by page and then place, as select_between and
    // page_caret need.
    int page = 0, at = 0;  // before letter `at` of the page
    friend auto operator<=>(const Caret_At&, const Caret_At&) = default;
};

bool line_break(const Page_Text& t, int i) {
    return letter(t, i) == "\n";
}
int line_start(const Page_Text& t, int k) {
    while (k > 0 && !line_break(t, k - 1)) --k;
    return k;
}
int line_end(const Page_Text& t, int k) {
    const int n = letters_of(&t);
    while (k < n && !line_break(t, k)) ++k;
    // Either the index of the line's break or the number of letters: the place after the line's
    // last letter.
    return k;
}
// Where a place stands across its line: the left of its letter, or the right of the letter
// before it at a line's end.
float place_x(const Page_Text& t, int k) {
    const int n = letters_of(&t);
    if (n == 0) return 0;
    // A line break isn't measured by its own box; its place takes the right edge of the letter
    // before.
    if (k < n && !line_break(t, k)) return t.boxes[std::size_t(k)][0];
    return k > 0 ? t.boxes[std::size_t(k - 1)][2] : t.boxes[0][0];
}
// The place of the line [from, to] nearest across to x.
int nearest_in_line(const Page_Text& t, int from, int to, float x) {
    // The place at the line's end is among those tried. On a tie the first place wins.
    int best = from;
    float best_d = std::numeric_limits<float>::infinity();
    for (int k = from; k <= to; ++k)
        if (const float d = std::abs(place_x(t, k) - x); d < best_d) best_d = d, best = k;
    return best;
}

// The page text's letters, or none while it is not read yet.
const Page_Text* lettered(const State& s, int page) {
    // Gives null for a page number out of range as well, so moved can ask for the page before the
    // first or after the last without a test of its own.
    const Page_Text* t = s.doc && page >= 0 && std::size_t(page) < s.doc->pages.size() ? text_of(s, page) : nullptr;
    return letters_of(t) > 0 ? t : nullptr;
}

Caret_At moved(const State& s, Caret_At c, msg::Caret_Step step) {
    using msg::Caret_Step;
    // Needs a caret page with letters, which caret_move makes sure of before calling.
    const Page_Text& t = *lettered(s, c.page);
    const int n = letters_of(&t);
    const int last = static_cast<int>(s.doc->pages.size()) - 1;
    switch (step) {
        case Caret_Step::Left:
            if (c.at > 0) return {c.page, c.at - 1};
            // From a page's start the caret goes to the end of the page above. If that page isn't
            // read or has no text, the caret stays where it is.
            if (const Page_Text* up = lettered(s, c.page - 1)) return {c.page - 1, letters_of(up)};
            return c;
        case Caret_Step::Right:
            if (c.at < n) return {c.page, c.at + 1};
            if (lettered(s, c.page + 1)) return {c.page + 1, 0};
            return c;
        case Caret_Step::Down: {
            // Worked out from the present place at each step, so passing through a short line
            // shifts the column for the lines after it.
            const float x = place_x(t, c.at);
            // e is the break that ends this line, so the next begins at e + 1. In "abcd\nef" from
            // place 3, e is 4 and the places tried are 5 to 7.
            if (const int e = line_end(t, c.at); e < n)
                return {c.page, nearest_in_line(t, e + 1, line_end(t, e + 1), x)};
            if (const Page_Text* next = lettered(s, c.page + 1))
                return {c.page + 1, nearest_in_line(*next, 0, line_end(*next, 0), x)};
            return c;
        }
        case Caret_Step::Up: {
            const float x = place_x(t, c.at);
            // b - 1 is the break that ends the line above, and so also that line's last place. In
            // "abcd\nef" from place 6, b is 5 and the places tried are 0 to 4.
            if (const int b = line_start(t, c.at); b > 0)
                return {c.page, nearest_in_line(t, line_start(t, b - 1), b - 1, x)};
            if (const Page_Text* up = lettered(s, c.page - 1)) {
                const int m = letters_of(up);
                return {c.page - 1, nearest_in_line(*up, line_start(*up, m), m, x)};
            }
            return c;
        }
        case Caret_Step::Line_Start:
            return {c.page, line_start(t, c.at)};
        case Caret_Step::Line_End:
            return {c.page, line_end(t, c.at)};
        case Caret_Step::Start:
            return lettered(s, 0) ? Caret_At{0, 0} : Caret_At{c.page, 0};
        case Caret_Step::End:
            if (const Page_Text* end = lettered(s, last)) return {last, letters_of(end)};
            return {c.page, n};
    }
    return c;
}

// The selection between two places, as the letters from the first to the one before the last.
void select_between(State& s, Caret_At a, Caret_At b) {
    // Places lie between letters while the selection names letters, so the end goes back by one:
    // places 3 and 6 select letters 3 to 5. Two equal places hold nothing.
    if (b < a) std::swap(a, b);
    if (a == b) {
        s.selecting = false;
        return;
    }
    // A last place at a page's start ends the selection on the page before.
    if (b.at == 0 && b.page > a.page) {
        // From page 1 place 4 to page 2 place 0, with 50 letters on page 1, the end becomes place
        // 50 there and so letter 49. Without this step the end letter would be -1.
        const Page_Text* up = lettered(s, b.page - 1);
        b = {b.page - 1, up ? letters_of(up) : 1};
    }
    s.anchor_page = a.page, s.anchor_letter = a.at;
    s.end_page = b.page, s.end_letter = b.at - 1;
    s.selecting = true;
}

// Scrolls the view the least that shows the caret's line.
void caret_shown(State& s) {
    const Page_Text* t = lettered(s, s.caret_page);
    if (!t) return;
    const int n = letters_of(t);
    // At a line's break the break's own box is used, and at the end of the text that of the last
    // letter.
    const Rect& b =
        t->boxes[std::size_t(std::clamp(s.caret_letter < n ? s.caret_letter : s.caret_letter - 1, 0, n - 1))];
    const std::vector<float> tops = page_tops(s.doc->pages, s.shown_scale, std::max(s.ui_scale, 1.0f));
    const float top = tops[std::size_t(s.caret_page)] + b[1] * s.shown_scale - 8;
    const float bottom = tops[std::size_t(s.caret_page)] + b[3] * s.shown_scale + 8;
    s.hold_page = -1;
    // The view stays still when the line, with its margin of 8 pixels, already shows. The top is
    // tested first, so a line taller than the view is shown from its top.
    if (top < s.offset[1])
        s.offset[1] = top;
    else if (bottom > s.offset[1] + s.view_h)
        s.offset[1] = bottom - s.view_h;
    clamp_offset(s);
}

}  // namespace

// Returns true when the step was worked out on the page's text, even if the caret stayed in place,
// and false when that page, or the end page asked for, has no letters to go by.
bool caret_move(State& s, msg::Caret_Move m) {
    if (!s.doc || !lettered(s, s.caret_page)) return false;
    // The document's ends are reached whether or not the text of their pages is known yet:
    // without it the caret goes to the page's start and the view there, as on a page of no text.
    using msg::Caret_Step;
    const int end_page = m.step == Caret_Step::Start ? 0 : static_cast<int>(s.doc->pages.size()) - 1;
    if ((m.step == Caret_Step::Start || m.step == Caret_Step::End) && !lettered(s, end_page)) {
        s.caret_page = end_page, s.caret_letter = 0;
        s.caret_selecting = false;
        s.selecting = false;
        return false;
    }
    // The stored letter is held to the page's places before it is used, as moved takes it as
    // given.
    const Caret_At from{s.caret_page, std::clamp(s.caret_letter, 0, letters_of(lettered(s, s.caret_page)))};
    // A selection made otherwise (the pointer, Select All) is left by the caret's own.
    if (m.extend && !s.caret_selecting) s.caret_anchor_page = from.page, s.caret_anchor_letter = from.at;
    const Caret_At to = moved(s, from, m.step);
    s.caret_page = to.page, s.caret_letter = to.at;
    // Set only when the step went to another page.
    s.caret_focus = to.page != from.page;
    if (m.extend) {
        s.caret_selecting = true;
        // The anchor stays fixed while steps extend the selection, which is made anew each time.
        // From place 5, two steps right select letters 5 to 6; four steps left from there select 3
        // to 4.
        select_between(s, {s.caret_anchor_page, s.caret_anchor_letter}, to);
    } else {
        s.caret_selecting = false;
        s.selecting = false;
    }
    caret_shown(s);
    return true;
}

// The caret and the selection's other end on this page, as byte offsets into its text rather than
// letter numbers. Empty for a page with no letters, and while a selection made by the pointer
// stands.
Page_Caret page_caret(const State& s, int page) {
    const Page_Text* t = lettered(s, page);
    if (!t || (s.selecting && !s.caret_selecting)) return {};
    const int n = letters_of(t);
    const auto byte = [&](int k) {
        k = std::clamp(k, 0, n);
        // The place after the last letter has no offset of its own and becomes the text's length.
        return k < n ? std::int64_t(t->at[std::size_t(k)]) : std::int64_t(t->text.size());
    };
    const Caret_At caret{s.caret_page, s.caret_letter}, anchor{s.caret_anchor_page, s.caret_anchor_letter};
    if (!s.selecting) return page == caret.page ? Page_Caret{byte(caret.at), byte(caret.at)} : Page_Caret{};
    // The selection's part on this page: the caret's end where the caret is, else the page's edge.
    const Caret_At lo = std::min(caret, anchor), hi = std::max(caret, anchor);
    if (page < lo.page || page > hi.page) return {};
    const std::int64_t from = page == lo.page ? byte(lo.at) : 0, to = page == hi.page ? byte(hi.at) : byte(n);
    // The caret's end comes first. With the anchor on page 1 at place 10 and the caret on page 2
    // at place 4, page 2 gives place 4 and then 0, and page 1 gives its end and then place 10,
    // each as a byte offset.
    if (page == caret.page) return {byte(caret.at), caret == lo ? to : from};
    return {to, from};
}

Cmd copy_selected(State& s) {
    if (!s.selecting) return words_out(s, {});
    Words w = selected_words(s);
    if (w.ok) return words_out(s, std::move(w.text));
    const Ordered o = ordered(s);
    toast_add(s, "Copying\u2026");
    // Some page isn't read yet, so the words are fetched away from the state: the job is given the
    // document and the two ends, and `copied` finishes the copy.
    return veska::job<Msg>(copy_work, Copy_Job{s.doc, o.first_page, o.first_letter, o.last_page, o.last_letter}, {});
}

void copy_work(veska::Job& job) {
    std::unique_ptr<Copy_Job> in = veska::job_take<Copy_Job>(job);
    if (!in) return;
    msg::Copied out{.doc = in->doc};
    for (int p = in->first_page; p <= in->last_page; ++p) {
        Answer a = helper_ask(in->doc->helper, {"text", std::to_string(p)});
        // A page whose text can't be had is left out, and the copy goes on with the others.
        if (a.status != 0) continue;
        const Page_Text t = parse_text(a.body.bytes());
        const int n = letters_of(&t);
        if (n == 0) continue;
        // Pages between the first and the last are taken whole; the end is held to the letters
        // there are, as it was chosen before this text was read.
        write_words(out.words, t, p == in->first_page ? in->first_letter : 0,
                    p == in->last_page ? std::min(in->last_letter, n - 1) : n - 1);
    }
    drop_trailing_lines(out.words);
    veska::job_post(job, Msg{std::move(out)});
}

Cmd copied(State& s, msg::Copied m) {
    // Words from a document that has been closed since are dropped, so they can't replace what is
    // on the clipboard.
    if (m.doc != s.doc) return {};
    return words_out(s, std::move(m.words));
}

}  // namespace veska_documents
