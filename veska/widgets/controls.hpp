// Controls that choose a value: segmented controls and radio lists over choice groups,
// drop-down selects, and sliders with their tracks, marks and readouts.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "veska/input/input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

// ---- choice groups: segmented controls and radio lists ----

// A group of mutually exclusive options: its items in order (refilled every pass), the
// selected index, how many options it has, and the segmented control's extras.
struct Choice_State {
    std::pmr::vector<Node> items;
    std::int64_t selected = 0, count = 0;
    bool segmented = false;
    bool hug = false;  // the segmented control sizes itself to its labels
    using allocator_type = std::pmr::polymorphic_allocator<>;
    Choice_State() = default;
    explicit Choice_State(const allocator_type& a) : items(a) {}
};
struct Choices {
    Node_Map<Choice_State> states;
    explicit Choices(Tree& t) : states(t) {}
};
Choices& choices_of(Tree& t);
Choice_State* choice_state(Tree& t, Node group);

struct Segmented_Look {
    std::array<float, 4> track_padding{};
    float padding_x = 0, min_padding_x = 0, padding_y = 0, gap = 0, icon_size = 0, radius = 0, segment_radius = 0;
    Text_Look text;
    Color track{}, ink{}, selected_fill{}, selected_ink{};
    Shadow_Style selected_shadow;
};
Segmented_Look segmented_look(const Theme& th);

// The group node (Custom kind, role Radio_Group); it opens no scope.
Node choice_group(Ui& ui, std::int64_t selected, std::int64_t count, bool seg, std::string_view label,
                  bool disabled = false, std::uint64_t tag = 0, std::uint64_t key = 0,
                  std::source_location loc = std::source_location::current());
// Option i of `group`, built in the current scope; the caller adds its name and content.
Node choice_item(Ui& ui, Node group, std::int64_t i, bool picked, const Handler<std::int64_t>& on_change,
                 std::source_location loc = std::source_location::current());

struct Segmented_Options {
    std::span<const Icon> icons;
    std::string_view label;
    float width = 0;  // 0 or less: as wide as the labels need
    float flex = 0;
    bool disabled = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A row of segments; a click or an arrow key sends the new index.
Node segmented(Ui& ui, std::int64_t selected, std::span<const std::string_view> labels,
               const Handler<std::int64_t>& on_change, const Segmented_Options& o = {},
               std::source_location loc = std::source_location::current());
Vec2 segmented_measure(Ui& ui, Node n, Constraints c);
void paint_choice_under(Tree& t, Node n, Node_Data& nd, Layer& out);
void paint_choice_over(Tree& t, Node n, Node_Data& nd, Layer& out);
bool choice_key(Ui& ui, Key key, Mods mods);

struct Radio_List_Options {
    bool disabled = false;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A column of radio rows.
Node radio_list(Ui& ui, std::int64_t selected, std::span<const std::string_view> labels,
                const Handler<std::int64_t>& on_change, std::string_view label, const Radio_List_Options& o = {},
                std::source_location loc = std::source_location::current());
void paint_radio_dot(Tree& t, Node n, Node_Data& nd, Layer& out);

// ---- drop-down select ----

struct Select_Options {
    std::string_view placeholder = "Select…";
    float width = 0;  // 0: as wide as the widest text needs, at most 420
    bool disabled = false;
    std::string_view label;  // empty: the placeholder names it
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// A field-like button showing the chosen option; it opens a menu of every option, and
// choosing one sends its index.
Node select(Ui& ui, std::int64_t selected, std::span<const std::string_view> options,
            const Handler<std::int64_t>& on_change, const Select_Options& o = {},
            std::source_location loc = std::source_location::current());

// The width of a text set on one line, as its widest laid-out line; without a ready text
// engine, half the size per code point. A size outside (0, 4096] measures 0.
float text_widest(Tree& t, std::string_view s, Font_Weight weight, Family_Id family, float size);

// ---- sliders ----

enum class Slider_Size : std::uint8_t { Regular, Large };
// A custom track's colour at fraction f (0 at the left end, 1 at the right).
using Slider_Track = Color (*)(Tree& t, Node n, float f);
using Slider_Format = std::string (*)(float v);

// One slider's own state: what it shows while dragged or held, its range and marks.
struct Slider_State {
    float value = 0, min = 0, max = 0, step = 0;
    bool dragging = false;
    Slider_Size size = Slider_Size::Regular;
    Icon icon = Icon::None;
    Slider_Track track = nullptr;
    bool holding = false;
    double hold_until = 0;  // on the tree's clock, ms
    std::pmr::vector<float> marks;
    Slider_Format format = nullptr;
    std::pmr::string value_text, readout;
    float readout_x = 0;  // from the node's left edge
    using allocator_type = std::pmr::polymorphic_allocator<>;
    Slider_State() = default;
    explicit Slider_State(const allocator_type& a) : marks(a), value_text(a), readout(a) {}
};
struct Sliders {
    Node_Map<Slider_State> states;
    Node_Map<Handler<float>> commits;
    // Channel sliders of colour pickers, and what a change of one recomputes.
    Node_Map<Node> picker_of;
    void (*picker_changed)(Ui& ui, Node picker) = nullptr;
    explicit Sliders(Tree& t) : states(t), commits(t, Map_Phase::Forget), picker_of(t, Map_Phase::Forget) {}
};
Sliders& sliders_of(Tree& t);
Slider_State* slider_state(Tree& t, Node n);

struct Slider_Look {
    float width = 0, height = 0, track_height = 0, thumb_size = 0, thumb_border_width = 0;
    Color track{}, fill{}, thumb{}, thumb_border{};
    Shadow_Style thumb_shadow;
    float large_height = 0, large_icon_size = 0;
    Color large_track{}, large_fill{}, large_thumb{};
    Shadow_Style large_thumb_shadow;
    Color large_fill_ink{}, large_thumb_ink{}, large_track_ink{};
    Color readout_fill{}, readout_ink{}, readout_border{};
    float readout_radius = 0;
    Text_Look readout_text;
};
Slider_Look slider_look(const Theme& th);

struct Slider_Options {
    float step = 0;  // 0 or less: continuous
    float width = 0, flex = 0;
    Slider_Size size = Slider_Size::Regular;
    Icon icon = Icon::None;
    std::string_view label;
    bool disabled = false;
    Msg_Box on_icon;  // with a Large size and an icon: a round button over the left end
    std::string_view icon_label;
    bool icon_pressed = false;
    Handler<float> on_commit;  // at the end of a drag and after each key
    bool focus_on_click = true;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
Node slider(Ui& ui, float value, float min, float max, const Handler<float>& on_change, const Slider_Options& o = {},
            std::source_location loc = std::source_location::current());
// The slider node itself (without the icon button).
Node slider_track(Ui& ui, float value, float min, float max, const Handler<float>& on_change,
                  const Slider_Options& o = {}, std::source_location loc = std::source_location::current());
// Snap marks (sorted here) and the format of the readout and the accessible value text.
void slider_options(Ui& ui, Node n, std::span<const float> marks, Slider_Format format = nullptr);
struct Slider_At {
    float value = 0;
    bool ok = false;
};
Slider_At slider_value_at(Tree& t, Node n, float x);
bool slider_set(Ui& ui, Node n, float v);
// A value given from outside the pointer (a key, a screen reader): held to the range, put on
// the step, set and committed; false for a slider that is gone or disabled.
bool slider_take(Ui& ui, Node n, float v);
bool slider_pointer(Ui& ui, Node n, Vec2 pos);
void slider_hover(Ui& ui, Vec2 pos);
bool slider_key(Ui& ui, Key key, Mods mods);
void slider_commit(Ui& ui, Node n);
void slider_value_text(Tree& t, Node n, Slider_State& st);
void slider_readout_set(Tree& t, Node n, Slider_State& st, bool show, float v, float x);
Vec2 slider_parts_measure(Ui& ui, Node n, Constraints c);
void paint_slider(Tree& t, Node n, Node_Data& nd, Layer& out);
void slider_paint_marks(Tree& t, Layer& out, const Slider_State& st, bool disabled, float x0, float length, float cy,
                        float height, float frac, float opacity);
void slider_paint_readout(Tree& t, Layer& out, const Slider_Look& look, const Slider_State& st, Rect rect,
                          Slider_Size size, float opacity);

}  // namespace veska
