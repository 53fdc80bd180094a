// The reader's page: the book's title and the shown section's text, its links live, with
// the steps to the previous and next sections of the reading order (a spinner while a long
// one is built); the footnote pop-up.
#include <algorithm>
#include <format>

#include "apps/bookcore/flow/flow.hpp"
#include "apps/veska_books/view/view.hpp"
#include "veska/rich/rich_views.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/scroll.hpp"
#include "veska/tree/tree.hpp"
#include "veska/views/list.hpp"
#include "veska/views/window_width.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_books {

namespace {
Msg go_submitted(const veska::Ev<std::string_view>&) {
    return Msg(msg::Go_Do{});
}

Msg link_pressed(const veska::Ev<std::string>& ev) {
    return Msg(msg::Read_Link{ev.value});
}

// The list tells where it stands once it is built: a section just opened then takes its
// pending place.
Msg listed(const veska::Ev<veska::List_At>&) {
    return Msg(msg::Reader_Listed{});
}

std::uint64_t row_key(void*, std::int64_t index) {
    return reader_row_base + static_cast<std::uint64_t>(index) + 1;
}

// The styled runs of the flow's text from `from` to `to` in paragraph `p`'s block, after `lead`
// bytes of its list marker: emphasis kept, links named "L" and their index for the update step
// to follow.
std::vector<veska::Run> slice_runs(const bookcore::Flow& f, const Paragraph& p, std::int64_t from, std::int64_t to,
                                   std::int64_t lead) {
    std::vector<veska::Run> out;
    const bookcore::Block& b = f.blocks[static_cast<std::size_t>(p.block)];
    const veska::Attr_Set heading = p.heading > 0 ? veska::attr_bit(veska::Attr::Bold) : veska::Attr_Set{0};
    if (lead > 0) out.push_back({.end = lead, .attrs = heading});
    const std::int64_t size = lead + to - from, shift = lead - from;
    to = std::min<std::int64_t>(to, b.end);
    const auto lo = f.runs.begin() + std::clamp<std::int64_t>(b.run_lo, 0, std::ssize(f.runs));
    const auto hi = f.runs.begin() + std::clamp<std::int64_t>(b.run_hi, lo - f.runs.begin(), std::ssize(f.runs));
    for (auto it = std::upper_bound(lo, hi, from, [](std::int64_t at, const bookcore::Run& r) { return at < r.end; });
         it != hi; ++it) {
        const bookcore::Run& r = *it;
        const std::int64_t end = std::min<std::int64_t>(r.end, to) + shift;
        if (end <= (out.empty() ? 0 : out.back().end)) continue;
        veska::Run run{.end = end, .attrs = heading};
        namespace rf = bookcore::run_flag;
        if (r.flags & rf::bold) run.attrs |= veska::attr_bit(veska::Attr::Bold);
        if (r.flags & rf::italic) run.attrs |= veska::attr_bit(veska::Attr::Italic);
        if (r.flags & rf::underline) run.attrs |= veska::attr_bit(veska::Attr::Underline);
        if (r.flags & rf::strike) run.attrs |= veska::attr_bit(veska::Attr::Strike);
        if (r.flags & rf::mono) run.attrs |= veska::attr_bit(veska::Attr::Code);
        if (r.link >= 0) {
            run.attrs |= veska::attr_bit(veska::Attr::Link);
            run.href = std::format("L{}", r.link);
        }
        out.push_back(std::move(run));
        if (r.end >= to) break;
    }
    if (out.empty() || out.back().end < size) out.push_back({.end = size, .attrs = heading});
    return out;
}

// The size of a paragraph's text (0: the body's).
float paragraph_size(const Paragraph& p) {
    return p.heading == 1 ? 26.0f : p.heading > 1 ? 20.0f : 0.0f;
}

ostel::Direction paragraph_direction(const Paragraph& p) {
    return p.rtl ? ostel::Direction::RTL : ostel::Direction::LTR;
}

// Where row i's text begins in the flow: its piece's start, or for a piece after the first of
// its block the start of the last line the piece before it lays out alone at the reading
// measure, so that the line a cut falls in is drawn whole at the top of this row. Kept in the
// reading for that measure: each cut is laid out once.
std::int64_t row_start(veska::Tree& t, Reading& r, const std::vector<Paragraph>& paras, std::int64_t i, float measure) {
    const Paragraph& p = paras[static_cast<std::size_t>(i)];
    if (i == 0 || paras[static_cast<std::size_t>(i - 1)].block != p.block) return p.start;
    if (r.seams_at != measure || r.seams.size() != paras.size()) {
        r.seams.assign(paras.size(), -1);
        r.seams_at = measure;
    }
    std::int32_t& seam = r.seams[static_cast<std::size_t>(i)];
    if (seam < 0) {
        const Paragraph& before = paras[static_cast<std::size_t>(i - 1)];
        const veska::Rich_Layout lay =
            veska::styled_text_layout(t, before.text, slice_runs(*r.flow, before, before.start, p.start, before.lead),
                                      paragraph_size(before), measure, paragraph_direction(before));
        // Where the piece is one line, it keeps it.
        const std::int64_t last = lay.lines.back().start - before.lead;
        seam = last > 0 ? static_cast<std::int32_t>(before.start + last) : p.start;
    }
    return seam;
}

// Row i's text as it is drawn, from where it begins to where the next row of its block begins
// (else its block's end), with the list marker before a block's first, and its runs.
struct Row_Text {
    std::string text;
    std::vector<veska::Run> runs;
};
Row_Text row_text(veska::Tree& t, Reading& r, const std::vector<Paragraph>& paras, std::int64_t i, float measure) {
    const Paragraph& p = paras[static_cast<std::size_t>(i)];
    const std::int64_t from = row_start(t, r, paras, i, measure);
    const bool last = i + 1 >= std::ssize(paras) || paras[static_cast<std::size_t>(i + 1)].block != p.block;
    const std::int64_t to = last ? p.start + std::ssize(p.text) - p.lead : row_start(t, r, paras, i + 1, measure);
    const std::int64_t lead = from == p.start ? p.lead : 0;
    Row_Text out;
    out.text.reserve(static_cast<std::size_t>(lead + to - from));
    out.text.append(std::string_view(p.text).substr(0, static_cast<std::size_t>(lead)));
    out.text.append(
        std::string_view(r.flow->text).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    out.runs = slice_runs(*r.flow, p, from, to, lead);
    return out;
}

// The room under row i: the space between paragraphs, none between the pieces of one
// (its text goes on in the next row) nor after the last.
float row_gap(const veska::Tree& t, const std::vector<Paragraph>& paras, std::int64_t i) {
    const bool between = i + 1 < std::ssize(paras) &&
                         paras[static_cast<std::size_t>(i + 1)].block != paras[static_cast<std::size_t>(i)].block;
    return between ? veska::space_size(t.theme.space, veska::Space_Token::md) : 0.0f;
}

// The section's lines as the list lays them out, a run of rows at a time: a row built at
// the last build gives its own layout, another is laid out here as it will be, and its
// height (with the room under it) goes to the list, so that the rows' tops are right
// before they are shown. Places are relative to the top of the row `anchor`.
struct Page_Walk {
    veska::Ui& ui;
    veska::List_State& list;
    Reading& r;
    const std::vector<Paragraph>& paras;
    struct Built {
        std::uint64_t key;
        veska::Node text;   // the row's paragraph
        float top, height;  // where the last layout put the row
    };
    std::vector<Built> built;
    float measure = 0, width = 0;
    float line_min = 0;  // the shortest line met

    Page_Walk(veska::Ui& u, veska::Node n, veska::List_State& l, Reading& rd, const std::vector<Paragraph>& p,
              float reading_measure)
        : ui(u), list(l), r(rd), paras(p), measure(reading_measure), width(reading_measure) {
        const veska::Scroll_State* ss = ui.tree.scrolls.find(n);
        const float laid_at = ss->offset.y - ss->shift_since_layout.y;  // the last layout's offset
        for (veska::Node c = veska::node_get(ui.tree, n)->first;
             const veska::Node_Data* d = veska::node_get(ui.tree, c); c = d->next)
            if (const veska::Node_Data* text = veska::node_get(ui.tree, d->first);
                d->key > reader_row_base && text && text->rect.w > 0 && d->rect.h > 0) {
                built.push_back({d->key, d->first, d->rect.y + laid_at, d->rect.h});
                width = text->rect.w;  // the paragraphs' laid-out width, every one's the same
                // The list's tops as the layout placed the rows, also of rows first built
                // at the last build (the list notes their heights only as it closes).
                veska::list_row_measured(list, d->key, d->rect.h);
            }
    }
    // Row i's lines below `top`, its top; its height.
    float row(std::int64_t i, float top, std::vector<Line_Span>& out) {
        const Paragraph& p = paras[static_cast<std::size_t>(i)];
        const std::uint64_t key = row_key(nullptr, i);
        const veska::Rich_Layout* lay = nullptr;
        veska::Rich_Layout own;
        for (const Built& b : built)
            if (b.key == key) {
                if (veska::Styled_State* st = veska::styled_state(ui.tree, b.text))
                    lay = &veska::styled_layout(ui.tree, *st, width);
                break;
            }
        if (!lay) {
            const Row_Text row = row_text(ui.tree, r, paras, i, measure);
            own = veska::styled_text_layout(ui.tree, row.text, row.runs, paragraph_size(p), width,
                                            paragraph_direction(p));
            lay = &own;
        }
        for (const veska::Rich_Line& l : lay->lines) out.push_back({top + l.y, top + l.y + lay->line_h});
        if (lay->line_h > 0 && (line_min == 0 || lay->line_h < line_min)) line_min = lay->line_h;
        const float height = lay->height + row_gap(ui.tree, paras, i);
        veska::list_row_measured(list, key, height);
        return height;
    }
    // The lines of the rows from `anchor` down, until one passes `bottom`; `ends` says
    // whether the last row ends by then.
    std::vector<Line_Span> down(std::int64_t anchor, float bottom, bool* ends = nullptr) {
        std::vector<Line_Span> out;
        float top = 0;
        std::int64_t i = anchor;
        for (; i < std::ssize(paras) && top <= bottom; ++i) top += row(i, top, out);
        if (ends) *ends = i >= std::ssize(paras) && top <= bottom + 0.5f;
        return out;
    }
    // The lines of the rows from `anchor` up, until one begins above `top`.
    std::vector<Line_Span> up(std::int64_t anchor, float top) {
        std::vector<Line_Span> out;
        row(anchor, 0, out);
        float at = 0;
        for (std::int64_t i = anchor - 1; i >= 0 && at > top; --i) {
            std::vector<Line_Span> above;
            at -= row(i, 0, above);
            for (Line_Span& l : above) l = {l.top + at, l.bottom + at};
            out.insert(out.begin(), above.begin(), above.end());
        }
        return out;
    }
    // The row the place y of the last layout is in, and how far below its top.
    std::pair<std::int64_t, float> at(float y) const {
        for (const Built& b : built)
            if (y >= b.top && y < b.top + b.height)
                return {static_cast<std::int64_t>(b.key - reader_row_base - 1), y - b.top};
        const std::int64_t i = std::min<std::int64_t>(veska::list_row_at(list, y), std::ssize(paras) - 1);
        return {i, y - veska::list_top(list, i)};
    }
};

// The page keys' pending turn and the section's last page asked for: the list moved to
// the page's first line; and where it stands afterwards, for the next key to know whether
// it leaves the section.
void turn_pages(veska::Ui& ui, veska::Node list, Reading& r, const std::vector<Paragraph>& paras, float measure) {
    veska::Scroll_State* ss = ui.tree.scrolls.find(list);
    veska::List_State* ls = ui.lists.find(list);
    if (!ss || !ls || !(ss->viewport.y > 0) || paras.empty() || !r.flow) {
        // Not laid out yet (a section just opened): where a pending move will take it.
        r.turn = 0;
        r.at_start = r.edge <= 0 && !r.to_end;
        r.at_end = r.edge > 0 || r.to_end;
        return;
    }
    const float h = ss->viewport.y;
    Page_Walk walk(ui, list, *ls, r, paras, measure);
    const float y = ss->smooth ? ss->target.y : ss->offset.y;
    const auto [anchor, within] = walk.at(y);
    float to = within;  // the page's place below the anchor's top
    if (r.to_end) {
        const std::int64_t last = std::ssize(paras) - 1;
        const std::vector<Line_Span> lines = walk.up(last, -h);
        to = veska::list_top(*ls, last) - veska::list_top(*ls, anchor) + page_before(lines, lines.back().bottom, h);
    }
    for (std::int64_t i = 0; i < r.turn; ++i) to = page_after(walk.down(anchor, to + 2 * h), to, h);
    for (std::int64_t i = 0; i < -r.turn; ++i) to = page_before(walk.up(anchor, to - h), to, h);
    if (r.to_end || r.turn != 0) {
        // Kept by the row of the page's first line, whose height (as those of the rows
        // between) the walk noted: rows measured later above it move it with them.
        const float target = std::max(veska::list_top(*ls, anchor) + to, 0.0f);
        r.land_row = std::min<std::int64_t>(veska::list_row_at(*ls, target), std::ssize(paras) - 1);
        r.land_at = target - veska::list_top(*ls, r.land_row);
        // The rows the list builds above the page once it is there, laid out now: met
        // unmeasured (End in a section of long paragraphs) they would push the page down.
        std::vector<Line_Span> above;
        for (std::int64_t i = std::max<std::int64_t>(r.land_row - veska::list_rows_above, 0); i < r.land_row; ++i)
            walk.row(i, 0, above);
    }
    r.turn = 0;
    r.to_end = false;
    // Where the page is, or lands when a turn is under way.
    const bool landing = r.land_row >= 0 && r.land_row < std::ssize(paras);
    const std::int64_t row = landing ? r.land_row : anchor;
    const float below = landing ? r.land_at : within;
    bool ends = false;
    walk.down(row, below + h, &ends);  // the page's rows laid out, to know whether it ends the section
    r.tail = std::max(h - walk.line_min, 0.0f);
    ss->content.y = std::max(ss->content.y, veska::list_total(*ls) + r.tail);
    // The rows' heights noted move the rows' tops: the page shown stays where it is.
    if (const float shift = veska::list_top(*ls, anchor) + within - y; !ss->smooth && std::abs(shift) > 0.01f)
        veska::scroll_to(ui, list, {ss->offset.x, ss->offset.y + shift});
    // A turn glides to its page's first line, aimed again while rows measured on the way
    // move it, until it is there. A page more than two pages away (End, a section entered
    // at its end, keys pressed fast) is jumped to: a glide there would lay out every row
    // on the way, each moving it by how far its height was from the estimate.
    const float want = std::max(veska::list_top(*ls, row) + below, 0.0f);
    if (landing) {
        if (std::abs((ss->smooth ? ss->target.y : ss->offset.y) - want) > 0.5f) {
            const bool far = std::abs(ss->offset.y - want) > 2 * h;
            if (!(far ? veska::scroll_to(ui, list, {ss->offset.x, want})
                      : veska::scroll_to_smooth(ui, list, {ss->offset.x, want})))
                r.land_row = -1;
        } else if (!ss->smooth && std::ranges::any_of(walk.built, [&](const Page_Walk::Built& b) {
                       return b.key == row_key(nullptr, row);
                   })) {
            r.land_row = -1;  // there, as the last layout placed it
        }
    }
    r.at_start = want <= 0.5f;
    r.at_end = ends;
}
}  // namespace

void reader_page(State& s, veska::Ui& ui) {
    if (!s.reading) return;
    Reading& r = *s.reading;
    veska::column(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::lg, .align = veska::Align::Stretch,
                       .flex = 1},
                  32);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    veska::button(ui, "Previous section", veska::box_msg(Msg(msg::Read_Step{-1})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Chevron_Left, .icon_only = true,
                   .key = 1});
    veska::text(ui, reading_title(r),
                {.role = veska::Text_Role::Title, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                 .align = veska::Text_Align::Center, .flex = 1, .key = 2});
    if (r.building) veska::spinner(ui, 16, "Opening the section", 6);  // a long one, built off the UI thread
    const veska::Node go = veska::button(ui, "Go to a page", veska::box_msg(Msg(msg::Go_Open{})),
                                         {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::List_Ordered,
                                          .icon_only = true, .key = 4});
    if (veska::popover(ui, go, s.go_open, veska::box_msg(Msg(msg::Go_Close{})), {.min_width = 260, .key = 5})) {
        veska::text_input(ui, {.value = &s.go_text,
                               .placeholder = "A page, or a percentage",
                               .on_submit = veska::handler_fn(go_submitted),
                               .focus = true,
                               .key = 1});
        if (!s.go_error.empty())
            veska::text(ui, s.go_error, {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
    }
    veska::button(ui, "Next section", veska::box_msg(Msg(msg::Read_Step{1})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Chevron_Right, .icon_only = true,
                   .key = 3});
    veska::end(ui);
    const std::vector<Paragraph>& paras = section_paragraphs(r);
    const veska::List_Range range = veska::list(ui,
                                                {.count = static_cast<std::int64_t>(paras.size()),
                                                 .estimated_height = 30,
                                                 .key_of = row_key,
                                                 .on_at = veska::handler_fn(listed),
                                                 .flex = 1,
                                                 .label = "Text",
                                                 .tail_pad = r.tail},
                                                100 + static_cast<std::uint64_t>(r.section));
    // A reading measure: lines of at most 620 pixels, narrower when the window is.
    const float measure = std::clamp(veska::window_width(ui) - 270.0f - 64.0f, 200.0f, 620.0f);
    if (!ui.scopes.empty()) turn_pages(ui, ui.scopes.back().node, r, paras, measure);
    // A row: the paragraph and the room under it.
    for (std::int64_t i = range.first; i < range.last; ++i) {
        const Paragraph& p = paras[static_cast<std::size_t>(i)];
        const Row_Text row = row_text(ui.tree, r, paras, i, measure);
        veska::column(ui, {}, row_key(nullptr, i));
        veska::styled_text(ui, row.text, row.runs,
                           {.size = paragraph_size(p),
                            .direction = paragraph_direction(p),
                            .on_link = veska::handler_fn(link_pressed),
                            .any_link = true,
                            .width = measure,
                            .key = 1});
        if (const float gap = row_gap(ui.tree, paras, i); gap > 0) veska::spacer(ui, gap, 2);
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void reader_note(State& s, veska::Ui& ui) {
    const std::string_view note = s.reading ? std::string_view(s.reading->note) : std::string_view();
    if (veska::dialog(ui, !note.empty(), veska::box_msg(Msg(msg::Note_Close{})), "Note", {.key = 42})) {
        veska::text(ui, note, {.max_width = 480, .key = 1});
        veska::row(ui, {.justify = veska::Justify::End}, 2);
        veska::button(ui, "Close", veska::box_msg(Msg(msg::Note_Close{})), {.key = 1});
        veska::end(ui);
        veska::end(ui);
    }
}

}  // namespace veska_books
