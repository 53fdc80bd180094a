// What the window's files share.
#pragma once

#include <string>

#include "apps/veska_camera/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_camera::view_parts {

inline veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}
inline constexpr float bar_height = 104;
// The strip under the preview: the last shot's thumbnail, the shutter and the buttons of
// the effects, the timer and the settings.
void bar(const State& s, veska::Ui& ui);
// The two popovers, anchored to their buttons (popovers.cpp).
void effects_popover(const State& s, veska::Ui& ui, veska::Node anchor);
void settings_popover(const State& s, veska::Ui& ui, veska::Node anchor);
// "%d × %d" of a picture size, with " (Full HD)" or " (HD)"; empty for 0 × 0.
std::string size_words(int w, int h);

}  // namespace veska_camera::view_parts
