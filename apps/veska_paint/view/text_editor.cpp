// The editor over the canvas: while a text session is open, a small card under the text
// layer's words that edits them (the same words as the text panel's), with the keyboard
// given to it when the session starts.
#include "apps/veska_paint/view/vector_panel.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_paint {

namespace {

Msg words_typed(const veska::Ev<std::int64_t>&) {
    return msg::Vector{msg::Text_Edit{}};
}

}  // namespace

void text_editor(State& s, veska::Ui& ui) {
    using namespace veska;
    const auto box = text_editor_box(s);
    if (!box || !s.text_doc) return;
    const auto [x, y, w, h] = *box;
    card(ui, {.gap = Space(4.0f), .padding = Space(8.0f), .width = w, .height = h, .elevation = Elevation_Level::Mid, .offset = {x, y}},
         0x7e10);
    text_area(ui, s.text_doc.get(),
              {.placeholder = "Type the words",
               .on_change = handler_fn(words_typed),
               .label = "The words on the picture",
               .height = h - 40,
               .key = 1,
               .focus = s.text_focus});
    s.text_focus = false;
    text(ui, "Escape when done.", {.role = Text_Role::Caption, .muted = true, .nowrap = true, .key = 2});
    end(ui);
}

}  // namespace veska_paint
