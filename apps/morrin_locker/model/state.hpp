// The locker's state and messages, and the typed password's one buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "morrin/widgets.hpp"

namespace morrin_locker {

struct State {
    std::string user;     // the account being unlocked; empty when no name is found
    std::string message;  // the line under the password field; empty for none
    int battery = -1;     // 0..100, -1 without a battery
    std::string wallpaper;
    bool unlocked = false;
};

// The field's whole new text, in zeroing memory.
struct Password_Changed {
    morrin::Secret_Text value;
};
struct Authenticate {};
using Msg = std::variant<Password_Changed, Authenticate>;

// The typed password: one fixed buffer of the process, outside the state, zeroed after
// every attempt. A length of `pw_room` means the field held that much or more.
inline constexpr std::size_t pw_room = 513;
extern char g_pw_buf[pw_room];
extern std::int64_t g_pw_len;
inline std::string_view pw_view() {
    return {g_pw_buf, std::size_t(g_pw_len)};
}
void pw_clear();

}  // namespace morrin_locker
