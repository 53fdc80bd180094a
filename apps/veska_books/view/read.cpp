// The reader's page: the book's title and the shown section's text, with the steps to the
// previous and next sections of the reading order.
#include "apps/veska_books/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_books {

namespace {
Msg go_submitted(const veska::Ev<std::string_view>&) {
    return Msg(msg::Go_Do{});
}
}  // namespace

void reader_page(State& s, veska::Ui& ui) {
    if (!s.reading) return;
    const Reading& r = *s.reading;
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
    veska::scroll(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch, .flex = 1},
                  100 + static_cast<std::uint64_t>(r.section));
    const std::vector<Paragraph> paras = section_paragraphs(r);
    for (std::size_t i = 0; i < paras.size(); ++i)
        veska::text(ui, paras[i].text,
                    {.role = paras[i].heading == 1   ? veska::Text_Role::Headline
                             : paras[i].heading > 1 ? veska::Text_Role::Title
                                                    : veska::Text_Role::Body,
                     .max_width = 680,
                     .key = 1 + i});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_books
