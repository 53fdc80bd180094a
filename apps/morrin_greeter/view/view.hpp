// The greeter's screens: the login screen (clock, logo, account, password field, account
// chips, session picker, power buttons) over the dimmed wallpaper, and the power screens.
#pragma once

#include "apps/morrin_greeter/model/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_greeter {

// The fixed ids of the password field, the reveal toggle, the submit button and the
// session picker.
inline constexpr morrin::Widget_ID password_id = 0x70617373'776f7264;
inline constexpr morrin::Widget_ID reveal_id = 0x72657665'616c0000;
inline constexpr morrin::Widget_ID submit_id = 0x7375626d'69740000;
inline constexpr morrin::Widget_ID picker_id = 0x73657373'696f6e73;

morrin::View view(const State& s, morrin::Ctx& ctx);
morrin::View login_view(const State& s, morrin::Ctx& ctx, float w, float h);

// A chip's label: the display name up to its first space.
std::string chip_label(std::string_view real_name);
// A chip's widget id: FNV-1a of the account name with the top bit set.
morrin::Widget_ID chip_id(std::string_view name);

}  // namespace morrin_greeter
