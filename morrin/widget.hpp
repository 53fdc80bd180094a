// The per-window widget store: what the frame's widgets leave for the loop (a next-frame
// deadline, text input wanted, the pointer shape). The widgets themselves come with layout.
#pragma once

#include <cstdint>

#include "morrin/morrin.hpp"

namespace morrin {

struct Widget_Store {
    std::int64_t next_frame_deadline_ns = 0;  // monotonic; 0: none
    bool wants_text_input = false;
    Cursor_Shape wants_cursor = Cursor_Shape::Default;
};

inline Widget_Store* widget_store_new() {
    return new Widget_Store{};
}
inline void widget_store_free(Widget_Store* s) {
    delete s;
}

}  // namespace morrin
