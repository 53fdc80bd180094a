// Per-node records of the basic widgets that the tree keeps: button extras and page stacks.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

#include "platform/event.hpp"
#include "veska/tree/geometry.hpp"
#include "veska/tree/node.hpp"

namespace veska {

// A mark along one edge of a button.
struct Button_Mark {
    platform::Edge side = platform::Edge::Top;
    float length = 0, thickness = 0;
    Color color{};
    std::int64_t count = 0;
    friend bool operator==(const Button_Mark&, const Button_Mark&) = default;
};

// The colour a button's mark was last painted in and is fading to.
struct Button_Mark_Paint {
    Color from{}, to{};
    bool painted = false;
};

// A button's options, read back by its next build; removed once all are zero or false.
struct Button_Opts {
    float max_width = 0;  // 0: none
    float icon_size = 0;  // 0: the look's
    Color icon_color{};   // all zero: the ink
    Button_Mark mark;
    bool quiet = false, italic = false;
    friend bool operator==(const Button_Opts&, const Button_Opts&) = default;
};

// A badge over a button's top-right corner: a short text or a dot; empty when neither.
struct Button_Badge {
    std::string text;
    bool dot = false;
    Color color{};  // all zero: the look's
    friend bool operator==(const Button_Badge&, const Button_Badge&) = default;
};
// The badge now and the last one that was not empty (what shrinks away).
struct Button_Badge_Use {
    Button_Badge badge, shown;
};
enum class Progress_Style : std::uint8_t { Bar, Ring };
// A button's progress indicator: a fraction or busy, along the bottom or around its picture.
struct Button_Progress_Use {
    float value = 0;
    bool on = false;
    Progress_Style style = Progress_Style::Bar;
    bool busy = false;
    friend bool operator==(const Button_Progress_Use&, const Button_Progress_Use&) = default;
};

// The control that opened a page of a page stack.
struct Page_Opener {
    std::int64_t page = 0;
    Node node{};
};
// A page stack: the page shown, how deep the stack is, whether it was measured yet, and
// the controls that opened its pages (focus goes back to them).
struct Pages_State {
    std::int64_t page = 0, depth = 0;
    bool measured = false;
    std::pmr::vector<Page_Opener> openers;
    using allocator_type = std::pmr::polymorphic_allocator<>;
    Pages_State() = default;
    explicit Pages_State(const allocator_type& a) : openers(a) {}
};

}  // namespace veska
