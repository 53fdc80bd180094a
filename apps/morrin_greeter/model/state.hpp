// The greeter's state, messages and the typed password's one buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morrin/widgets.hpp"

namespace morrin_greeter {

struct User {
    std::string name;       // the account name; empty only in the fallback entry
    std::string real_name;  // GECOS up to its first comma, trimmed; else the name
};

struct Session {
    std::string name;              // "Tanvo (Wayland)", "Xfce (X11)"
    std::vector<std::string> cmd;  // what greetd starts
};

enum class Power_Kind : std::uint8_t { Suspend, Restart, Shutdown };

struct State {
    std::vector<User> users;  // never empty
    int selected_user = 0;
    bool reveal = false;
    std::vector<Session> sessions;  // never empty
    int selected_session = 0;
    std::string message;  // under the password field; empty for none
    std::string wallpaper;
    std::optional<Power_Kind> power;  // set: the power screen shows
};

struct Pick_User {
    int index = 0;
};
struct Password_Changed {
    morrin::Secret_Text value;
};
struct Toggle_Reveal {};
struct Pick_Session {
    std::string name;
};
struct Authenticate {};
struct Power_Action {
    Power_Kind kind = Power_Kind::Suspend;
};
struct Wake {};
using Msg = std::variant<Pick_User, Password_Changed, Toggle_Reveal, Pick_Session, Authenticate, Power_Action, Wake>;

// The typed password: one fixed buffer of the process, zeroed after every attempt, on every
// change of account and on waking.
inline constexpr std::size_t pw_room = 256;
extern char g_pw_buf[pw_room];
extern std::size_t g_pw_len;
inline std::string_view pw_str() {
    return {g_pw_buf, g_pw_len};
}
void pw_clear();

}  // namespace morrin_greeter
