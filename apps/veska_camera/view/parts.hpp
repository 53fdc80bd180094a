// What the window's files share.
#pragma once

#include "apps/veska_camera/core/state.hpp"
#include "veska/tree/tree.hpp"

namespace veska_camera::view_parts {

inline veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}
inline constexpr float bar_height = 104;
// The strip under the preview: the last shot's thumbnail and the shutter.
void bar(const State& s, veska::Ui& ui);

}  // namespace veska_camera::view_parts
