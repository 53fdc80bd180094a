// The calculator's state, its messages and the procedures of its application record. The
// sum field's text is the field's own: update only queues edits (Sum_Edit) that the view
// applies to the field right after building it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/calccore/calccore.hpp"
#include "apps/calccore/convert.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/app.hpp"
#include "veska/theme/theme.hpp"

namespace veska_calculator {

enum class Mode : std::uint8_t { Basic, Scientific, Convert };
inline constexpr std::array<std::string_view, 3> MODE_KEYS = {"basic", "scientific", "convert"};
inline constexpr std::array<float, 3> MODE_W = {360, 660, 440};
inline constexpr float tape_width = 260, window_height = 560;

struct Tape_Entry {
    std::string sum;     // as evaluated, open brackets closed
    std::string answer;  // plain, 12 significant digits
};

enum class Sum_Edit_Kind : std::uint8_t { Insert, Delete_Back, Toggle_Sign, Replace_All, Caret_To_End, Select_All };
struct Sum_Edit {
    Sum_Edit_Kind kind{};
    std::string text;
};

namespace msg {
struct Key {
    std::string text;
};
struct Equals {};
struct Clear {};
struct Back {};
struct Negate {};
struct Sum_Typed {};
// The sum has stood unchanged since its change number `typed`.
struct Typing_Paused {
    std::uint64_t typed = 0;
};
struct Set_Mode {
    Mode mode{};
};
struct Set_Angle {
    calccore::Angle angle{};
};
struct Toggle_Tape {};
struct Tape_Use {
    std::int64_t row = 0;
};
struct Tape_Context {
    std::int64_t row = 0;
};
struct Ctx_Close {};
struct Tape_Again {};
struct Tape_Copy {
    bool sum = false;
};
struct Tape_Remove {};
struct Tape_Clear {};
struct Copy_Answer {};
struct Refocus_Done {};
struct Conv_Kind {
    std::int64_t kind = 0;
};
struct Conv_From {
    std::int64_t unit = 0;
};
struct Conv_To {
    std::int64_t unit = 0;
};
struct Conv_Swap {};
struct Conv_Typed {};
struct Appearance_Changed {};
struct Close {};
}  // namespace msg

using Msg_Variant = std::variant<msg::Key, msg::Equals, msg::Clear, msg::Back, msg::Negate, msg::Sum_Typed,
                                 msg::Typing_Paused, msg::Set_Mode, msg::Set_Angle, msg::Toggle_Tape, msg::Tape_Use,
                                 msg::Tape_Context, msg::Ctx_Close, msg::Tape_Again, msg::Tape_Copy, msg::Tape_Remove,
                                 msg::Tape_Clear, msg::Copy_Answer, msg::Refocus_Done, msg::Conv_Kind, msg::Conv_From,
                                 msg::Conv_To, msg::Conv_Swap, msg::Conv_Typed, msg::Appearance_Changed, msg::Close>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

struct State {
    Mode mode = Mode::Basic;
    calccore::Angle angle = calccore::Angle::Degrees;
    veska::Text sum;
    double ans = 0;
    std::vector<Sum_Edit> edits;
    std::string answer, answer_sum;
    calccore::Calc_Error error = calccore::Calc_Error::None;
    // The result line is a live region: readers hear its name as it changes. While the sum
    // is being typed its name stays as it was, and a preview is said once the keys pause, so
    // an answer that comes at once isn't said over a preview (or dropped by a reader that
    // had the preview a moment before).
    bool typing = false;
    std::uint64_t typed = 0;       // changes of the sum
    std::string said;              // the result line's name
    std::string seen_sum;          // the sum as the view last built it
    std::vector<Tape_Entry> tape;  // oldest first
    bool show_tape = false;
    bool ctx_open = false;
    std::int64_t ctx_row = 0;
    bool refocus = true;
    // The refocus follows a choice made in its own control (the mode, the angle, the tape):
    // the sum takes the keys back after a click, but arrow keys and shortcuts keep them.
    bool refocus_after_pointer = false;
    calccore::Unit_Kind conv_kind = calccore::Unit_Kind::Length;
    std::int64_t conv_from = 7, conv_to = 3;  // Miles to Kilometres
    veska::Text conv_text;
    std::string conf_path, appearance_path;
    veska::Theme theme;
    std::string theme_key;
};

// ---- preferences and the window (prefs.cpp) ----

State init();
// The four keys of calculator.conf's text applied to `s`; other lines are passed over.
void prefs_read(State& s, std::string_view text);
// mode, angle, tape and convert written to `conf_path`, other lines kept; failures are silent.
void prefs_save(const State& s);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
int main();

// ---- update (update.cpp) ----

Cmd update(State& s, Msg m);
struct Preview {
    std::string text;  // empty: nothing to show
    bool settled = false;
};
Preview preview(const State& s);
// How long the sum stands still before its preview is said.
inline constexpr std::int64_t preview_pause_ms = 500;
void forget_answer(State& s);
Cmd refocus(State& s);
// The sum with as many ")" appended as brackets are left open.
std::string closed(std::string_view sum);
bool just_evaluated(const State& s);

// ---- sum edits (edits.cpp, apply.cpp) ----

void queue(State& s, Sum_Edit_Kind kind, std::string_view text = {});
bool starts_new_sum(std::string_view text);
// The sum after ± (the sign of its trailing number changed).
std::string negated(std::string_view sum);
// The bytes Back removes with the caret at `caret` and no selection: whole function names
// before a "(" and whole characters.
std::int64_t back_start(std::string_view sum, std::int64_t caret);
// Every queued edit applied to the sum field `field`, in order; the queue is emptied.
void apply(veska::Ui& ui, veska::Node field, State& s);

// ---- view (view.cpp) ----

void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_calculator
