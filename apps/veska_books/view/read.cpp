// The reader's page: the book's title and the shown section's text, with the steps to the
// previous and next sections of the reading order.
#include "apps/veska_books/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_books {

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
    veska::button(ui, "Next section", veska::box_msg(Msg(msg::Read_Step{1})),
                  {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Chevron_Right, .icon_only = true,
                   .key = 3});
    veska::end(ui);
    veska::scroll(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch, .flex = 1},
                  100 + static_cast<std::uint64_t>(r.section));
    const std::vector<std::string> paras = section_paragraphs(r);
    for (std::size_t i = 0; i < paras.size(); ++i) veska::text(ui, paras[i], {.max_width = 680, .key = 1 + i});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_books
