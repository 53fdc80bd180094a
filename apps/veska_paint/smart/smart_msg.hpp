// The smart tools' messages, carried in the program's message as one alternative
// (`msg::Smart`): Select Subject, its readback, the finder's answers and Stop.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <variant>

#include "apps/veska_paint/smart/erase.hpp"
#include "apps/veska_paint/smart/finder.hpp"
#include "veska/run/cmd.hpp"

namespace veska_paint {

namespace msg {
// Select › Subject (Ctrl+Alt+S): the op given, else the selection tools' choice.
struct Select_Subject {
    std::optional<imagecore::Select_Op> op;
};
// Layer › Remove Background: the subject of the active layer's own pixels kept by its mask.
struct Remove_Background {};
struct Subject_Read {
    veska::Canvas_Read r;
};
struct Finder_Done {
    std::shared_ptr<Found> found;
};
// Magic Erase: the layer's pixels over the erase region read back.
struct Erase_Read {
    veska::Canvas_Read r;
};
// "Around it": the segment chosen, 0 to 2 (others are clamped).
struct Erase_Reach_Set {
    int position = 1;
};
// "A click" of the Object tool: true for "Take away", false for "Add".
struct Object_Take {
    bool take = false;
};
// The selection read back for an object taken away by its own shape.
struct Sel_Taken {
    veska::Canvas_Read r;
};
// The status line's Stop, and Escape.
struct Subject_Stop {};
// The offer to install the finder's models: what the user was doing when they were found
// missing; accepted or declined; the installation's steps and its end.
struct Smart_Get_Ask {
    Find_Kind kind = Find_Kind::Subject;
    imagecore::Select_Op op = imagecore::Select_Op::Replace;
    std::uint32_t layer = 0;
};
struct Smart_Get_Go {};
struct Smart_Get_No {};
struct Smart_Get_Step {
    int pct = 0;
    std::string what;
};
struct Smart_Get_Done {
    bool ok = false;
    std::string why;
};
using Smart_Msg = std::variant<Select_Subject, Remove_Background, Subject_Read, Erase_Read, Erase_Reach_Set, Finder_Done, Subject_Stop, Object_Take, Sel_Taken, Smart_Get_Ask, Smart_Get_Go,
                               Smart_Get_No, Smart_Get_Step, Smart_Get_Done>;
struct Smart {
    Smart_Msg m;
};
}  // namespace msg

// The installation of the finder's models through the package helper (TANVO_STORE_APT_HELPER,
// else pkexec and the store's helper): each step and the end handed to `post` as they come;
// a helper still running at `limit` is killed.
inline constexpr std::chrono::milliseconds install_limit{3'600'000};
void install_run(const std::function<void(msg::Smart_Msg)>& post, std::chrono::milliseconds limit = install_limit);

}  // namespace veska_paint
