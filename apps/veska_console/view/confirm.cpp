// The two confirmations that guard closing the window or a tab while a program other than
// the shell still runs in it.
#include <format>

#include "apps/veska_console/core/state.hpp"
#include "apps/veska_console/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_console {

namespace {

// Opens and ends its own row, under key 2 beside the question's key 1; the dialog around it is
// still the caller's to end. The closing button is the default, so Enter confirms.
void buttons(veska::Ui& ui, std::string_view close, Msg on_close) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 2);
    veska::button(ui, "Cancel", box(msg::Close_Cancel{}), {.variant = veska::Button_Variant::Ghost, .key = 1});
    veska::button(ui, close, box(std::move(on_close)),
                  {.variant = veska::Button_Variant::Danger, .is_default = true, .key = 2});
    veska::end(ui);
}

}  // namespace

std::string close_question(const State& s) {
    int busy = 0;
    // Each busy tab adds 1, so this counts tabs and not programs: three tabs with two busy read
    // "in 2 of its tabs".
    for (const auto& t : s.tabs) busy += termcore::term_busy(*t->term);
    if (s.tabs.size() <= 1) return "A program is still running in it, and closing ends it.";
    if (busy == 1) return "A program is still running in one of its tabs, and closing ends it.";
    return std::format("Programs are still running in {} of its tabs, and closing ends them.", busy);
}

std::string close_tab_question(const Tab& t) {
    std::string name = termcore::term_foreground_name(*t.term);
    // Falls back to a general wording when the foreground program has no name to show.
    if (name.empty()) return "A program is still running in it, and closing ends it.";
    return std::format("{} is still running in it, and closing ends it.", name);
}

void close_ask(State& s, veska::Ui& ui) {
    // A false result means there is nothing to fill and no end to call; after a true one the body
    // must reach the matching end.
    if (!veska::dialog(ui, s.close_confirm, box(msg::Close_Cancel{}), "Close the terminal?",
                       {.width = 420, .key = 910}))
        return;
    veska::text(ui, close_question(s), {.key = 1});
    buttons(ui, "Close", msg::Close_Do{});
    veska::end(ui);
}

void link_ask(State& s, veska::Ui& ui) {
    // The target's kind doubles as the open flag: the question shows while s.link_ask holds a
    // target.
    if (!veska::dialog(ui, s.link_ask.kind != Target_Kind::None, box(msg::Link_Answer{false}), "Open this link?",
                       {.width = 460, .key = 930}))
        return;
    veska::text(ui, "The link's text reads otherwise. It leads to:", {.key = 1});
    veska::text(ui, s.link_ask.text, {.key = 2});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", box(msg::Link_Answer{false}), {.variant = veska::Button_Variant::Ghost, .key = 1});
    veska::button(ui, "Open", box(msg::Link_Answer{true}), {.is_default = true, .key = 2});
    // The first end closes the button row, the second the dialog.
    veska::end(ui);
    veska::end(ui);
}

void close_tab_ask(State& s, veska::Ui& ui) {
    // If the tab has gone while the question stood, the lookup gives null and the question closes
    // by itself.
    Tab* t = s.close_tab ? tab_by_id(s, s.close_tab) : nullptr;
    if (!veska::dialog(ui, t != nullptr, box(msg::Close_Cancel{}), "Close this tab?", {.width = 420, .key = 920}))
        return;
    veska::text(ui, close_tab_question(*t), {.key = 1});
    buttons(ui, "Close tab", msg::Tab_Close_Do{});
    veska::end(ui);
}

}  // namespace veska_console
