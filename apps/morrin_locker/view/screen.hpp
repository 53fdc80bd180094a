// The lock screen: on the output with the keyboard focus the greeting, status, clock and
// the identity card with the password field; on the others the greeting, status, clock and
// a lock line. Rebuilt from the state on every frame.
#pragma once

#include <any>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "apps/morrin_locker/model/state.hpp"
#include "morrin/morrin.hpp"

namespace morrin_locker {

inline constexpr morrin::Widget_ID password_id = 0x6c6f636b'70617373;

// The embedded windows by slot (null: none) and the slot with keyboard focus.
extern std::array<morrin::Window*, 8> g_windows;
extern int g_focus;

// The focused output's screen; also the preview window's view.
morrin::View view(const State& s, morrin::Ctx& ctx);
// The screen of the other outputs.
morrin::View other_view(const State& s, morrin::Ctx& ctx);
morrin::View status_cluster(const State& s, morrin::Ctx& ctx);
morrin::View crown(morrin::Ctx& ctx, float size);
morrin::View wordmark(morrin::Ctx& ctx, float size);
// The first bytes of the first two space-separated words, ASCII letters upper-cased; "?"
// when there is none.
std::string initials_of(std::string_view name);

// The slot that shows the card: the focus when it holds a window, else the lowest that
// does; -1 without windows.
int card_slot();
// Draws every window once; the messages of the card's screen go to `queue`.
void render_all(morrin::Renderer& r, const morrin::Theme& theme, const morrin::Labels& labels,
                std::vector<std::any>& queue, const State& s);

}  // namespace morrin_locker
