// morrin-greeter: the older login greeter, run by greetd as its greeter.
#include <SDL3/SDL.h>

#include <clocale>
#include <cstdlib>

#include "apps/cmdline/cmdline.hpp"
#include "apps/morrin_greeter/sessions/sessions.hpp"
#include "apps/morrin_greeter/theme/theme.hpp"
#include "apps/morrin_greeter/update/update.hpp"
#include "apps/morrin_greeter/view/view.hpp"

namespace {

constexpr std::string_view usage =
    "usage: morrin-greeter\n"
    "\n"
    "The classic login screen, which greetd starts in the compositor's login mode.\n";

}  // namespace

int main(int argc, char** argv) {
    // A set result ends the process here with that status, before the accounts are read or SDL is
    // started.
    if (auto end = cmdline::answer(argc, argv, {.name = "morrin-greeter", .usage = usage}))
        return *end;
    // Only the time and character categories follow the user's locale; the others stay "C", so
    // number formatting keeps its decimal point.
    std::setlocale(LC_TIME, "");
    std::setlocale(LC_CTYPE, "");
    // SDL reads this variable when video starts, so it has to be set before run; the 1 replaces a
    // value already there.
    if (const char* wl = std::getenv("WAYLAND_DISPLAY"); wl && *wl) setenv("SDL_VIDEODRIVER", "wayland", 1);
    std::vector<morrin_greeter::User> users = morrin_greeter::enumerate_users();
    morrin::App<morrin_greeter::State, morrin_greeter::Msg> app;
    app.title = "Tanvo OS";
    app.size = {1280, 800};
    app.window_flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_RESIZABLE;
    // front() needs no check: the list holds at least the fallback entry, whose name is empty.
    app.theme = morrin_greeter::tanvo_theme(morrin_greeter::accent_for_user(users.front().name));
    app.init = morrin_greeter::init;
    app.update = morrin_greeter::update;
    app.view = morrin_greeter::view;
    morrin::run(std::move(app));
    // The buffer is a global and outlives the app, so it is zeroed once more after the event loop
    // has returned.
    morrin_greeter::pw_clear();
    return 0;
}
