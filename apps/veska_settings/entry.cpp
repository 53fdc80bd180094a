// tanvo-settings' modes: the search index, the effects demo, the GTK export, or the window.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "apps/veska_settings/settings.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_settings {

// The tests run in a fixed order, whatever the order on the command line: with both --apply-gtk
// and --index the result is Index.
Mode mode_of(std::span<const std::string> a) {
    auto has = [&](std::string_view option) {
        // Skips the first argument, the program's own name; the size test also keeps begin() + 1
        // valid when the span is empty.
        return a.size() > 1 && std::ranges::find(a.begin() + 1, a.end(), option) != a.end();
    };
    if (has("--index")) return Mode::Index;
    if (has("--effects-demo")) return Mode::Effects_Demo;
    if (has("--apply-gtk")) return Mode::Apply_Gtk;
    return Mode::Window;
}

void main() {
    Mode mode = mode_of(args());
    if (mode == Mode::Index) {
        // Answered before the theme and accessibility preferences are loaded, as the index needs
        // neither.
        std::string text = index_text();
        (void)!::write(STDOUT_FILENO, text.data(), text.size());
        return;
    }
    // The apps below hold this theme by address, so it has to live until veska::run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::A11y_Prefs a11y = veskatheme::tanvo_a11y();
    if (mode == Mode::Effects_Demo) {
        veska::App<Demo_State, Demo_Msg> demo{
            .title = "Trying your effects",
            .app_id = "tanvo-effects-demo",
            .size = {440, 240},
            .update = demo_update,
            .view = demo_view,
            .theme = &theme,
            .a11y = a11y,
        };
        (void)veska::run(demo);
        return;
    }
    if (mode == Mode::Apply_Gtk) {
        apply_gtk();
        return;
    }
    veska::App<State, Msg> app{
        .title = "Settings",
        .app_id = "tanvo-settings",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = a11y,
        .subscriptions = subscriptions,
    };
    if (veska::Error e = veska::run(app); e != veska::Error::None) {
        // The name is a string_view, which need not end in a null, so it is printed with an
        // explicit length.
        std::string_view n = veska::name(e);
        std::fprintf(stderr, "tanvo-settings: %.*s\n", int(n.size()), n.data());
    }
}

}  // namespace veska_settings
