// Fields that hold a typed value: the number field with its step buttons and the OKLCH
// colour picker.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <string>
#include <string_view>

#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/paint/icon.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

struct Field_Look;

// ---- number fields ----

// One number field: its text (the formatted value or what the user typed), the last
// committed value (always within min..max), its range, step and decimals.
struct Spin_State {
    Text text;
    float value = 0, min = 0, max = 0, step = 0;
    int decimals = 0;
    Node field{};  // the text input
    std::pmr::string label;
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Spin_State(const allocator_type& a) : text(a.resource()), label(a) {}
};
// A step button: its field's outer node and direction (−1 or +1).
struct Spin_Step {
    Node outer{};
    int dir = 0;
};
struct Spins {
    Node_Map<Spin_State> states;
    Node_Map<Node> outer_of;  // text input → outer node
    Node_Map<Handler<float>> handlers;
    Node_Map<Spin_Step> steps;
    Node editing{};  // the number input that had the focus after the last batch of events
    explicit Spins(Tree& t)
        : states(t), outer_of(t, Map_Phase::Forget), handlers(t, Map_Phase::Forget), steps(t, Map_Phase::Forget) {}
};
Spin_State* spin_state(Tree& t, Node outer);

struct Number_Options {
    float step = 1;
    std::string_view label;
    float width = 0;
    bool disabled = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A text input holding the formatted value between min and max, and a Decrease and an
// Increase button. Enter, leaving the field, Up and Down (ten steps with Shift) and the
// buttons commit; Escape undoes an edit. Returns the outer node.
Node number_input(Ui& ui, float value, const Handler<float>& on_change, float min, float max,
                  const Number_Options& o = {}, std::source_location loc = std::source_location::current());
// `v` with `decimals` digits after the point, in the Ui's decimal separator.
std::string number_format(const Ui& ui, int decimals, float v);
// The field's text as a number; the current value when it does not read as one.
float number_parse(const Spin_State& st);
bool number_step(Ui& ui, Node outer, int dir, int mult);
bool number_commit(Ui& ui, Node outer, float v);
std::string spin_button_name(std::string_view word, std::string_view label);
void spin_button(Ui& ui, const Field_Look& lk, Node outer, int dir, Icon ic, std::string_view name, bool disabled,
                 std::uint64_t key, std::source_location loc = std::source_location::current());
bool number_key(Ui& ui, Key key, Mods mods);

// ---- colour picker ----

// One picker: the OKLCH channels, the hex field's text, the colour last taken from the
// application or sent to it (−1s before the first build) and its inner nodes.
struct Picker_State {
    float L = 0, C = 0, h = 0;
    Text hex;
    Color last{-1, -1, -1, -1};
    Node field{}, hue{}, chroma{}, light{}, swatch{};
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Picker_State(const allocator_type& a) : hex(a.resource()) {}
};
struct Pickers {
    Node_Map<Picker_State> states;
    Node_Map<Handler<Color>> handlers;
    Node_Map<Node> field_of;  // hex field → picker
    Node editing{};           // the hex field that had the focus after the last batch of events
    explicit Pickers(Tree& t) : states(t), handlers(t, Map_Phase::Forget), field_of(t, Map_Phase::Forget) {}
};
Picker_State* picker_state(Tree& t, Node picker);

// A swatch and a "Hex" field over Hue, Chroma and Lightness sliders; `on_change` gets the
// colour each time the user makes it differ from the last one sent.
Node color_picker(Ui& ui, Color color, const Handler<Color>& on_change, std::string_view label, float width = 0,
                  std::uint64_t key = 0, std::source_location loc = std::source_location::current());
// One labelled channel slider of a picker, whose track shows `track`'s colours.
Node picker_slider(Ui& ui, Node picker, std::string_view name, float value, float min, float max, Slider_Track track,
                   std::uint64_t key, std::source_location loc = std::source_location::current());
// Shows `c` in every part of the picker and sends it when it differs from the last.
void picker_commit(Ui& ui, Node picker, Color c, bool from_sliders);
Color picker_track_hue(Tree& t, Node n, float f);
Color picker_track_chroma(Tree& t, Node n, float f);
Color picker_track_light(Tree& t, Node n, float f);

}  // namespace veska
