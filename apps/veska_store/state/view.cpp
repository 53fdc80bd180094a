// The store's window while its pages are not built: where the catalogue stands, what the
// queue is doing, and the toasts.
#include <format>

#include "apps/veska_store/state/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_store {

// Draws the whole window from the state and changes the state only by the messages its shortcuts
// and toasts carry.
void view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    // The theme is finished and handed to the tree only when its name differs from the one last
    // asked for; the work is done on a copy, so the state's theme stays as it was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.gap = veska::Space_Token::md, .padding = veska::Space_Token::lg, .flex = 1, .bg = th.color.bg},
                     1);
    veska::text(ui, "Store", {.role = veska::Text_Role::Headline, .key = 1});
    const std::string status =
        s.catalog ? std::format("{} apps in the catalogue", s.catalog->apps.size()) : "Reading the catalogue…";
    veska::text(ui, status, {.key = 2});
    // Operations are keyed by their place, the first as 101, clear of the texts' 1 and 2.
    std::uint64_t key = 100;
    for (const Op& op : s.ops)
        veska::text(ui, op.running ? std::format("{} — {}% {}", what_words(op), op.percent, op.what) : what_words(op),
                    {.role = veska::Text_Role::Label, .key = ++key});
    // The toast's id is both its key and what its message carries, so the end of one names that
    // toast whatever its place in the list.
    for (const Toast& t : s.toasts)
        veska::toast(ui, t.text, veska::box_msg(Msg{msg::Toast_Done{.id = t.id}}),
                     {.duration_ms = 4000, .key = std::uint64_t(t.id)});
    veska::end(ui);
}

}  // namespace veska_store
