// The window: for now the library's counts and the scan under way.
#include <string>

#include "apps/veska_music/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_music {

void view(State& s, veska::Ui_Of<Msg> typed) {
    veska::Ui& ui = *typed.core;
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "F5", Msg{msg::Rescan{}});
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = veska::Space_Token::md,
                      .padding = veska::Space_Token::xl,
                      .align = veska::Align::Start,
                      .flex = 1,
                      .bg = th.color.bg},
                     1);
    veska::text(ui, "Music", {.role = veska::Text_Role::Headline, .key = 1});
    const std::string counts = std::to_string(s.lib.tracks.size()) + " songs, " + std::to_string(s.lib.albums.size()) +
                               " albums, " + std::to_string(s.lib.artists.size()) + " artists";
    veska::text(ui, counts, {.key = 2});
    if (s.scanning)
        veska::text(ui, "Looking for music… " + std::to_string(s.scan_count) + " found", {.muted = true, .key = 3});
    for (std::size_t i = 0; i < s.unreachable.size(); ++i)
        veska::text(ui, "Can't read " + s.unreachable[i], {.muted = true, .key = 100 + i});
    veska::end(ui);
}

}  // namespace veska_music
