// Splits: two panes side by side (axis Row) or stacked (Column) with a divider between
// them that the pointer drags and the keyboard moves. The application owns the size of
// one pane and hears of every change; in narrow mode one pane shows at a time, with a
// back button and Escape leading from the second (the detail) back to the first.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <string>
#include <string_view>

#include "veska/input/input.hpp"
#include "veska/run/handler.hpp"
#include "veska/theme/theme.hpp"
#include "veska/tree/node.hpp"
#include "veska/tree/tree.hpp"

namespace veska {

// Which pane of a split keeps the size the application gives; the other flexes.
enum class Split_Sized : std::uint8_t { First, Second };

// A split: its panes and divider as last built, the size as given (clamped), and the drag.
struct Split_State {
    Axis axis = Axis::Row;
    float size = 0, gap = 0;
    float sent = 0;  // the last size sent during the current drag; 0: none yet
    float min = 0, max = 0;
    Split_Sized sized = Split_Sized::First;
    int count = 0;  // panes built in this pass
    Node divider{}, first{}, second{};
    bool hover = false, dragging = false;
    float start_pos = 0, start_size = 0;
    float divider_w = 1;
    bool collapsed = false, detail = false, shown_detail = false;
    std::pmr::string back_label;
    explicit Split_State(std::pmr::memory_resource* m = std::pmr::get_default_resource()) : back_label(m) {}
};

// The splits of a tree: each one's record, change handler and close message (narrow
// mode's back button and Escape), the one whose divider is under the pointer and the one
// being dragged.
struct Splits {
    Node_Map<Split_State> states;
    Node_Map<Handler<float>> changes;
    Node_Map<Msg_Box> closes;
    Node hover{}, drag{};
    explicit Splits(Tree& t) : states(t), changes(t, Map_Phase::Forget), closes(t, Map_Phase::Forget) {}
};
// The tree's splits, or null before its first split.
Splits* splits_find(Tree& t);
Split_State* split_state(Tree& t, Node split);

// Narrow mode: never, or always one pane at a time.
enum class Collapse : std::uint8_t { Never, Always };

struct Split_Options {
    float size = 0;  // of the sized pane along the axis
    Handler<float> on_change;
    Axis axis = Axis::Row;
    float min = 0;  // of each pane
    float max = 0;  // of the sized pane; 0 or less: none
    Split_Sized sized = Split_Sized::First;
    Collapse collapse = Collapse::Never;
    bool detail = false;  // in narrow mode: the second pane shows
    Msg_Box on_close;     // in narrow mode: back from the detail
    std::string_view back_label;
    Space gap;
    float flex = 0, width = 0, height = 0;
    std::uint64_t tag = 0;
    std::uint64_t key = 0;
};
// Opens the split; the caller builds exactly two `pane`s (each closed with `end`) and
// closes the split with `end`.
Node split(Ui& ui, const Split_Options& o, std::source_location loc = std::source_location::current());

struct Pane_Options {
    Space gap, padding;
    Align align = Align::Start;
    Color bg{};
    bool glass = false;     // the theme's sidebar material
    std::uint64_t key = 0;  // 0: its place (1 the first, 2 the second)
    // What readers call the pane ("Sidebar"): it is then a grouping of that name; else its
    // children are the split's.
    std::string_view label;
};
// Opens the next pane of the innermost split (the divider goes before the second).
Node pane(Ui& ui, const Pane_Options& o = {}, std::source_location loc = std::source_location::current());

inline constexpr std::uint64_t split_divider_key = 0x53504C4954000001ull;
inline constexpr std::uint64_t split_back_key = 0x53504C4954000002ull;

// The split whose divider's grab band holds `pos`, from `hit` up; none when there is none.
Node split_at(Ui& ui, Node hit, Vec2 pos);
bool split_hover_update(Ui& ui, Node hit, Vec2 pos);
bool split_press(Ui& ui, Node hit, Vec2 pos);
// A move while a divider is held: true when it sent a new size.
bool split_drag(Ui& ui, Vec2 pos);
// The end of a divider drag: false when none ran.
bool split_release(Ui& ui, Vec2 pos);
// Arrows (Shift: 32 px, else 8), Home and End on a focused divider.
bool split_key(Ui& ui, Key key, Mods mods);
// Escape in a split showing its detail in narrow mode: its close message.
bool split_escape(Ui& ui);
// The allowed size nearest to `value`: each pane keeps `min`, the sized one stays within `max`.
float split_clamp(Ui& ui, Node split, float value);
void paint_split_divider(Tree& t, Node n, Node_Data& nd, Layer& out);

}  // namespace veska
