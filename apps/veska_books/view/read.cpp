// The reader's page: the book's title and the shown section's text, its links live, with
// the steps to the previous and next sections of the reading order; the footnote pop-up.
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

// The paragraph's styled runs from the flow's: emphasis kept, links named "L" and their
// index for the update step to follow.
std::vector<veska::Run> paragraph_runs(const bookcore::Flow& f, const Paragraph& p) {
    std::vector<veska::Run> out;
    const bookcore::Block& b = f.blocks[static_cast<std::size_t>(p.block)];
    const veska::Attr_Set heading = p.heading > 0 ? veska::attr_bit(veska::Attr::Bold) : veska::Attr_Set{0};
    if (p.lead > 0) out.push_back({.end = p.lead, .attrs = heading});
    const std::int64_t shift = p.lead - b.start;
    for (std::int32_t i = b.run_lo; i < b.run_hi && i < static_cast<std::int32_t>(f.runs.size()); ++i) {
        const bookcore::Run& r = f.runs[static_cast<std::size_t>(i)];
        const std::int64_t end = std::min<std::int64_t>(r.end, b.end) + shift;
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
    }
    const auto size = static_cast<std::int64_t>(p.text.size());
    if (out.empty() || out.back().end < size) out.push_back({.end = size, .attrs = heading});
    return out;
}

// The page keys' pending turn: the list moved by whole pages (a page is its height less a
// line, so the last line of one page is the first of the next); and where the list stands
// afterwards, for the next key to know whether it leaves the section.
void turn_pages(veska::Ui& ui, veska::Node list, Reading& r) {
    const veska::Scroll_State* ss = ui.tree.scrolls.find(list);
    if (!ss || !(ss->viewport.y > 0)) {
        // Not laid out yet (a section just opened): where a pending move will take it.
        r.turn = 0;
        r.at_start = r.edge <= 0;
        r.at_end = r.edge > 0;
        return;
    }
    const float room = std::max(ss->content.y - ss->viewport.y, 0.0f);
    float y = ss->smooth ? ss->target.y : ss->offset.y;
    if (r.turn != 0) {
        const float page = std::max(ss->viewport.y - 40.0f, ss->viewport.y * 0.5f);
        y = std::clamp(y + static_cast<float>(r.turn) * page, 0.0f, room);
        veska::scroll_to_smooth(ui, list, {ss->offset.x, y});
        r.turn = 0;
    }
    r.at_start = y <= 0.5f;
    r.at_end = y >= room - 0.5f;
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
    const std::vector<Paragraph> paras = section_paragraphs(r);
    const veska::List_Range range = veska::list(ui,
                                                {.count = static_cast<std::int64_t>(paras.size()),
                                                 .estimated_height = 30,
                                                 .key_of = row_key,
                                                 .on_at = veska::handler_fn(listed),
                                                 .gap = veska::Space_Token::md,
                                                 .flex = 1,
                                                 .label = "Text"},
                                                100 + static_cast<std::uint64_t>(r.section));
    if (!ui.scopes.empty()) turn_pages(ui, ui.scopes.back().node, r);
    // A reading measure: lines of at most 620 pixels, narrower when the window is.
    const float measure = std::clamp(veska::window_width(ui) - 270.0f - 64.0f, 200.0f, 620.0f);
    for (std::int64_t i = range.first; i < range.last; ++i) {
        const Paragraph& p = paras[static_cast<std::size_t>(i)];
        const std::vector<veska::Run> runs = paragraph_runs(*r.flow, p);
        veska::styled_text(ui, p.text, runs,
                           {.size = p.heading == 1 ? 26.0f : p.heading > 1 ? 20.0f : 0.0f,
                            .on_link = veska::handler_fn(link_pressed),
                            .any_link = true,
                            .width = measure,
                            .key = row_key(nullptr, i)});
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
