// The smart tools' messages, carried in the program's message as one alternative
// (`msg::Smart`): Select Subject, its readback, the finder's answers and Stop.
#pragma once

#include <memory>
#include <optional>
#include <variant>

#include "apps/veska_paint/smart/finder.hpp"
#include "veska/run/cmd.hpp"

namespace veska_paint {

namespace msg {
// Select › Subject (Ctrl+Alt+S): the op given, else the selection tools' choice.
struct Select_Subject {
    std::optional<imagecore::Select_Op> op;
};
struct Subject_Read {
    veska::Canvas_Read r;
};
struct Finder_Done {
    std::shared_ptr<Found> found;
};
// The status line's Stop, and Escape.
struct Subject_Stop {};
using Smart_Msg = std::variant<Select_Subject, Subject_Read, Finder_Done, Subject_Stop>;
struct Smart {
    Smart_Msg m;
};
}  // namespace msg

}  // namespace veska_paint
