// Feedback widgets: the progress bar (a fraction or an endless sweep), the busy spinner,
// and toasts at the window's bottom edge that close themselves unless hovered.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "veska/input/input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

enum class Tone : std::uint8_t { Neutral, Primary, Success, Warning, Danger };

Node progress(Ui& ui, float value, std::string_view label, float width = 0, float flex = 0, bool indeterminate = false,
              std::uint64_t key = 0, std::source_location loc = std::source_location::current());
void paint_progress(Tree& t, Node n, Node_Data& nd, Layer& out);

Node spinner(Ui& ui, float size, std::string_view label, std::uint64_t key = 0,
             std::source_location loc = std::source_location::current());
void paint_spinner(Tree& t, Node n, Node_Data& nd, Layer& out);

struct Toast_Look {
    Color fill{}, ink{}, border{};
    float border_width = 0, radius = 0;
    std::array<float, 4> padding{};
    float gap = 0, max_width = 0;
    Shadow_Style shadow;
    float margin = 0, stack_gap = 0, close_size = 0, close_icon_size = 0;
    Text_Look text;
};
Toast_Look toast_look(const Theme& th, Tone tone = Tone::Neutral);

struct Toast_Options {
    std::string_view action;  // shown only with `on_action`
    std::optional<Msg_Box> on_action;
    float duration_ms = 5000;  // 0 or less: 5000
    Tone tone = Tone::Neutral;
    std::uint64_t key = 0;  // 0: the text names the toast
    float bottom_room = 0;  // kept free above the bottom edge: a bar of controls the toast stays off
};
// A message box at the bottom edge; `on_close` is queued when its time is up (later while
// the pointer rests on it) or its "Dismiss" button is pressed, and the application then
// stops building it. Toasts built in one pass stack upwards.
Node toast(Ui& ui, std::string_view text, const Msg_Box& on_close, const Toast_Options& o = {},
           std::source_location loc = std::source_location::current());
// The words a toast shows for `text`: each quoted name (between \u201c and \u201d) and each
// run without blanks of over 48 characters shortened to its first and last 22 around "\u2026".
std::string toast_words(std::string_view text);
// The key a toast of this text takes when none is given.
std::uint64_t toast_key(std::string_view text);

struct Toasts {
    Node_Map<double> deadlines;  // on the tree's clock, ms
    Node_Map<Msg_Box> on_close;
    std::int64_t count = 0;  // toasts built in the pass of `epoch`
    std::uint32_t epoch = 0;
    explicit Toasts(Tree& t) : deadlines(t), on_close(t, Map_Phase::Forget) {}
};
// Extends hovered toasts' deadlines and queues the close message of every toast whose
// time is up; the after-events step.
void toast_tick(Ui& ui);

}  // namespace veska
