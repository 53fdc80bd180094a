/*
 * Applies one message at a time to the greeter's state and returns the command the loop should
 * carry out. The typed password is kept outside the state in a global buffer: Password_Changed
 * replaces it, authenticate() hands it to greetd, and a change of account, a login attempt or a
 * wake wipes it. The indices of the chosen account and session must stay valid, because
 * authenticate() uses them unchecked.
 */
#include "apps/morrin_greeter/update/update.hpp"

#include <algorithm>
#include <cstring>

#include "apps/morrin_greeter/greetd/greetd.hpp"
#include "apps/morrin_greeter/sessions/sessions.hpp"
#include "apps/morrin_greeter/theme/theme.hpp"
#include "sys/spawn/spawn.hpp"

namespace morrin_greeter {

// A password of pw_room bytes fills this with no terminator, so g_pw_len alone marks its end.
char g_pw_buf[pw_room];
std::size_t g_pw_len = 0;

void pw_clear() {
    // The whole array is wiped, not just the first g_pw_len bytes.
    secret::wipe(g_pw_buf, sizeof g_pw_buf);
    g_pw_len = 0;
}

std::string_view power_command(Power_Kind kind) {
    switch (kind) {
        case Power_Kind::Suspend:
            return "systemctl suspend";
        case Power_Kind::Restart:
            return "systemctl reboot";
        case Power_Kind::Shutdown:
            // Leaves the switch for the final return, which also gives the compiler a value for
            // every path.
            break;
    }
    return "systemctl poweroff";
}

State init() {
    State s;
    s.users = enumerate_users();
    s.sessions = load_sessions();
    // front() needs at least one entry in the user list.
    s.wallpaper = greeter_wallpaper(s.users.front().name);
    s.selected_session = default_session(s.sessions);
    return s;
}

namespace {

morrin::Command authenticate(State& s) {
    const User& u = s.users[std::size_t(s.selected_user)];
    // Both early returns leave the buffer as it is, so what was typed survives them.
    if (u.name.empty()) {
        s.message = "No account selected";
        return {};
    }
    if (g_pw_len == 0) {
        s.message = "Enter your password to continue";
        return {};
    }
    Login_Result r = greetd_login(u.name, pw_str(), s.sessions[std::size_t(s.selected_session)].cmd);
    // Wiped after the login call has read it, whether greetd accepted it or not.
    pw_clear();
    if (r.ok) return morrin::cmd_quit();
    s.message = std::move(r.message);
    return {};
}

}  // namespace

morrin::Command update(State& s, const Msg& m) {
    return std::visit(
        [&]<class M>(const M& msg) -> morrin::Command {
            if constexpr (std::is_same_v<M, Pick_User>) {
                // An index outside the list is ignored before anything changes.
                if (msg.index < 0 || std::size_t(msg.index) >= s.users.size()) return {};
                // The text was typed for the previous account, so it must not carry over to the
                // new one.
                pw_clear();
                s.selected_user = msg.index;
                s.message.clear();
                const std::string& name = s.users[std::size_t(msg.index)].name;
                s.wallpaper = greeter_wallpaper(name);
                return morrin::cmd_set_theme(tanvo_theme(accent_for_user(name)));
            } else if constexpr (std::is_same_v<M, Password_Changed>) {
                std::size_t n = std::min(msg.value.size(), pw_room);
                // Wiping first keeps the tail of a longer password from staying behind: "abc" over
                // "secret" would leave "ret". The message must own its text, since the buffer is
                // gone before the copy.
                secret::wipe(g_pw_buf, sizeof g_pw_buf);
                std::memcpy(g_pw_buf, msg.value.data(), n);
                g_pw_len = n;
                s.message.clear();
            } else if constexpr (std::is_same_v<M, Toggle_Reveal>) {
                s.reveal = !s.reveal;
            } else if constexpr (std::is_same_v<M, Pick_Session>) {
                auto it = std::ranges::find(s.sessions, msg.name, &Session::name);
                // An unknown name keeps the current choice; of two sessions with the same name the
                // first is taken.
                if (it != s.sessions.end()) s.selected_session = int(it - s.sessions.begin());
            } else if constexpr (std::is_same_v<M, Authenticate>) {
                return authenticate(s);
            } else if constexpr (std::is_same_v<M, Power_Action>) {
                (void)spawn::run({.argv = spawn::sh_argv(power_command(msg.kind))});
                // Makes view() show the power screen in place of the login until Wake resets it.
                s.power = msg.kind;
            } else if constexpr (std::is_same_v<M, Wake>) {
                pw_clear();
                s.message.clear();
                s.power.reset();
            }
            return {};
        },
        m);
}

}  // namespace morrin_greeter
