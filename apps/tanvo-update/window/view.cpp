// The window: the heading (what is under way or how it ended), apt's words and progress,
// the packages the upgrade changes with where each stands, and Close.
#include "apps/tanvo-update/window/state.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_update {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Ui;

// What an item's line says of where it stands.
std::string_view step_word(const Item& i) {
    static constexpr std::string_view words[3][3] = {
        {"Waiting", "Upgrading\u2026", "Upgraded"},
        {"New", "Installing\u2026", "Installed"},
        {"To be removed", "Removing\u2026", "Removed"},
    };
    return words[std::size_t(i.change)][std::size_t(i.step)];
}

void item_row(Ui& ui, const Item& i, std::uint64_t key) {
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, key);
    veska::text(ui, i.name, {.nowrap = true, .ellipsis = veska::Ellipsis::End, .flex = 1, .key = 1});
    veska::text(ui, step_word(i),
                {.role = veska::Text_Role::Caption, .muted = i.step != Step::Working, .nowrap = true, .key = 2});
    veska::end(ui);
}

}  // namespace

void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t);
    }
    for (std::string_view k : {"Escape", "Ctrl+W", "Ctrl+Q"}) veska::shortcut(typed, k, Msg{msg::Close{}});
    const veska::Theme& th = ui.tree.theme;
    const bool failed = s.phase == Phase::Finished && !s.ok;
    veska::container(
        ui, {.gap = Space_Token::md, .padding = Space_Token::lg, .align = Align::Stretch, .flex = 1, .bg = th.color.bg},
        1);
    veska::text(ui, heading(s),
                {.role = veska::Text_Role::Title, .color = failed ? th.color.danger : veska::Color{}, .key = 2});
    if (s.phase != Phase::Finished || !s.items.empty()) {
        const std::string_view doing = s.phase == Phase::Installing && s.what.empty() ? "Asking for your password\u2026"
                                                                                      : std::string_view(s.what);
        veska::text(ui, doing,
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .key = 3});
        veska::progress(ui, float(s.percent) / 100.0f, "How far the updates have gone", 0, 0, s.phase == Phase::Looking,
                        4);
    }
    if (!s.items.empty()) {
        const bool changed = s.phase == Phase::Finished && s.ok;
        veska::text(ui, changed ? "What changed" : "What will change", {.role = veska::Text_Role::Label, .key = 5});
        veska::scroll(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}, 6);
        for (std::size_t i = 0; i < s.items.size(); ++i) item_row(ui, s.items[i], i + 1);
        veska::end(ui);
    } else {
        veska::spacer(ui, 0, 7);
    }
    veska::row(ui, {.justify = veska::Justify::End}, 8);
    veska::button(ui, "Close", veska::box_msg(Msg{msg::Close{}}),
                  {.variant = veska::Button_Variant::Primary, .disabled = s.phase == Phase::Installing, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_update
