// The command palette's dialog: the query field and the matching commands, the highlighted
// one filled; nothing while the palette is closed.
#include <algorithm>

#include "apps/veska_clips/palette/palette.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_clips {

namespace {

// Draws the palette afresh from the state on each call and turns what happens in it into messages.
// The text field edits palette_text in place through a pointer, which is why the message sent on
// typing carries no text. The matches are then worked out from the state again and drawn as
// clickable rows, each sending its own command's index. Apart from that text, the view itself
// changes only palette_fresh.
Msg typed(const veska::Ev<std::string_view>&) {
    return msg::Palette_Typed{};
}
// -1 is no index into PALETTE: submitting the field names no command, whereas a clicked row sends
// its own index.
Msg submitted(const veska::Ev<std::string_view>&) {
    return msg::Palette_Run{-1};
}
// The key press is passed on whole, and what it does to the highlight is left to the message's
// handler.
Msg key_pressed(const veska::Ev<veska::Key_Press>& e) {
    return msg::Palette_Key{e.value};
}

// Limits how many rows are built per frame. Matches past the fortieth aren't drawn, and a narrower
// query brings them into reach.
constexpr std::size_t rows_at_most = 40;

}  // namespace

void palette_view(State& s, veska::Ui& ui) {
    if (!veska::dialog(ui, s.palette_open, veska::box_msg(Msg(msg::Palette_Close{})), "Do something",
                       {.width = 480, .key = 0x5200}))
        return;
    const veska::Theme& th = ui.tree.theme;
    veska::text_input(ui, {.value = &s.palette_text,
                           .placeholder = "Type what you want to do",
                           .on_change = veska::handler_fn<Msg>(typed),
                           .on_submit = veska::handler_fn<Msg>(submitted),
                           .label = "Command",
                           .on_cancel = veska::box_msg(Msg(msg::Palette_Close{})),
                           .on_key = veska::handler_fn<Msg>(key_pressed),
                           .focus = s.palette_fresh,
                           .key = 1});
    // Cleared once the field has been given the value, so focus is asked for on a single frame.
    // Left set, it would ask again on every frame. A closed palette returns before this line, so
    // the flag waits for the next opening.
    s.palette_fresh = false;
    const std::vector<std::int64_t> found = palette_matches(s);
    if (found.empty()) {
        veska::text(ui, "Nothing by that name.", {.muted = true, .key = 2});
    } else {
        veska::scroll(ui, {.gap = veska::Space{2}, .max_height = 340}, 3);
        for (std::size_t at = 0; at < std::min(found.size(), rows_at_most); ++at) {
            const Palette_Entry& e = PALETTE[std::size_t(found[at])];
            // palette_row is a place among the matches, while found holds indexes into PALETTE.
            // With found {7, 2} and palette_row 1, the lit row is PALETTE[2].
            const bool lit = std::int64_t(at) == s.palette_row;
            // The key comes from the command's index and not its place in the list, so PALETTE[2]
            // is 0x102 wherever it lands as the query changes.
            veska::Node line = veska::row(ui,
                                          {.gap = veska::Space{8},
                                           .padding = veska::Space{8},
                                           .align = veska::Align::Center,
                                           .bg = lit ? th.color.primary_container : veska::Color{},
                                           .radius = 6},
                                          0x100 + std::uint64_t(found[at]));
            veska::clickable(ui, line, {.on_click = veska::box_msg(Msg(msg::Palette_Run{found[at]})), .label = e.name});
            veska::text(ui, e.name, {.flex = 1, .key = 1});
            if (!e.keys.empty()) veska::text(ui, e.keys, {.size = 12, .muted = true, .key = 2});
            veska::end(ui);
        }
        // This ends the scroll area, which is opened only when there are matches; the dialog is
        // ended separately, on both paths.
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_clips
