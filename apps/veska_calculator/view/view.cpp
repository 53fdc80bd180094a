// The calculator's window: the top bar, the display with the sum field and its live
// result, the keypads or the converter, the tape and its menu.
#include <array>

#include "apps/veska_calculator/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/input/input.hpp"
#include "veska/surface/theme_pick.hpp"
#include "veska/tree/containers.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_calculator {

namespace {

using veska::Align;
using veska::Node;
using veska::Space_Token;
using veska::Ui;

// Chooses only the colours of a key, in pad(); what the key sends is set apart from it by Sends.
// Function is the default in Pad_Key, which is why the rows of SCIENCE_KEYS can stop after their
// text.
enum class Key_Look : std::uint8_t { Number, Operator, Function, Primary, Danger };
// Only Key carries text. The other four become messages without a payload in sent(), so their rows
// leave the text empty.
enum class Sends : std::uint8_t { Key, Clear, Back, Negate, Equals };

// One key of a pad. The label is what is drawn and the name is what the clickable is called, so a
// key drawn as a symbol still has a word for it. The tables fill the fields by position, so a
// change in their order must be made in both tables too.
struct Pad_Key {
    std::string_view label, name;
    Sends sends = Sends::Key;
    std::string_view text;  // what a Key types
    Key_Look look = Key_Look::Function;
};
using Pad = std::array<Pad_Key, 20>;

// Laid out row by row, four to a row, as pad() reads it: the key at row r, column c is entry r * 4
// + c, so "=" (entry 19 = 4 * 4 + 3) is at the bottom right. A missing row would still compile and
// leave a blank key at the end that types nothing.
constexpr Pad BASIC_KEYS = {{
    {"AC", "Clear", Sends::Clear, "", Key_Look::Danger},
    {"\u232b", "Backspace", Sends::Back, "", Key_Look::Function},
    {"%", "Percent", Sends::Key, "%", Key_Look::Operator},
    {"\u00f7", "Divide", Sends::Key, "\u00f7", Key_Look::Operator},
    {"7", "7", Sends::Key, "7", Key_Look::Number},
    {"8", "8", Sends::Key, "8", Key_Look::Number},
    {"9", "9", Sends::Key, "9", Key_Look::Number},
    {"\u00d7", "Times", Sends::Key, "\u00d7", Key_Look::Operator},
    {"4", "4", Sends::Key, "4", Key_Look::Number},
    {"5", "5", Sends::Key, "5", Key_Look::Number},
    {"6", "6", Sends::Key, "6", Key_Look::Number},
    {"\u2212", "Minus", Sends::Key, "\u2212", Key_Look::Operator},
    {"1", "1", Sends::Key, "1", Key_Look::Number},
    {"2", "2", Sends::Key, "2", Key_Look::Number},
    {"3", "3", Sends::Key, "3", Key_Look::Number},
    {"+", "Plus", Sends::Key, "+", Key_Look::Operator},
    {"\u00b1", "Change sign", Sends::Negate, "", Key_Look::Number},
    {"0", "0", Sends::Key, "0", Key_Look::Number},
    {".", "Point", Sends::Key, ".", Key_Look::Number},
    {"=", "Equals", Sends::Equals, "", Key_Look::Primary},
}};

// Here the label and the typed text mostly differ: the arcsine key types "asin(", the power key
// "^". Keys for named functions type the opening bracket too, while the square, the factorial and
// the reciprocal type a sign that goes after its operand.
constexpr Pad SCIENCE_KEYS = {{
    {"(", "Open bracket", Sends::Key, "("},
    {")", "Close bracket", Sends::Key, ")"},
    {"x\u02b8", "Power", Sends::Key, "^"},
    {"x\u00b2", "Square", Sends::Key, "\u00b2"},
    {"sin", "Sine", Sends::Key, "sin("},
    {"cos", "Cosine", Sends::Key, "cos("},
    {"tan", "Tangent", Sends::Key, "tan("},
    {"\u221a", "Square root", Sends::Key, "\u221a"},
    {"sin\u207b\u00b9", "Arcsine", Sends::Key, "asin("},
    {"cos\u207b\u00b9", "Arccosine", Sends::Key, "acos("},
    {"tan\u207b\u00b9", "Arctangent", Sends::Key, "atan("},
    {"\u221b", "Cube root", Sends::Key, "\u221b"},
    {"ln", "Natural log", Sends::Key, "ln("},
    {"log", "Log", Sends::Key, "log("},
    {"e\u02e3", "e to the power", Sends::Key, "e^("},
    {"n!", "Factorial", Sends::Key, "!"},
    {"\u03c0", "Pi", Sends::Key, "\u03c0"},
    {"e", "e", Sends::Key, "e"},
    {"Ans", "Last answer", Sends::Key, "ans"},
    {"1/x", "Reciprocal", Sends::Key, "\u207b\u00b9"},
}};

// Turns a key into its message. Key leaves the switch and reaches the last line, where the text is
// copied into a string the message owns. A new Sends value without a case of its own would also
// end there and send its text.
Msg sent(const Pad_Key& k) {
    switch (k.sends) {
        case Sends::Clear:
            return msg::Clear{};
        case Sends::Back:
            return msg::Back{};
        case Sends::Negate:
            return msg::Negate{};
        case Sends::Equals:
            return msg::Equals{};
        case Sends::Key:
            break;
    }
    return msg::Key{std::string(k.text)};
}

// The segment's index becomes the Mode, so the order of the labels in top_bar must follow the
// enum. The clamp comes before the cast: -1 gives 0 and 7 gives 2, so no other Mode value is made
// here.
Msg mode_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Set_Mode{Mode(std::clamp<std::int64_t>(ev.value, 0, 2))};
}
// Index 1 is "Rad" in top_bar; any other value gives degrees.
Msg angle_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Set_Angle{ev.value == 1 ? calccore::Angle::Radians : calccore::Angle::Degrees};
}
// The index counts into calccore::UNIT_KIND_NAMES, the list the Kind select is given.
Msg kind_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Conv_Kind{ev.value};
}
// This index, like the one in to_msg, counts into the units of the current kind, so the same
// number means another unit once the kind changes.
Msg from_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Conv_From{ev.value};
}
Msg to_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Conv_To{ev.value};
}

// The view's helpers work on the untyped Ui, whose widgets take a boxed message; this keeps the
// boxing in one place.
veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

// Builds the row with the modes, the angle switch and the tape button. The switch is there in
// Scientific mode only, but s.angle is also handed to the conversion in convert_view, so the last
// choice still counts there. The fixed keys leave the tape button at 14 whether or not the switch
// is present.
void top_bar(State& s, Ui& ui) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 10);
    constexpr std::array<std::string_view, 3> modes = {"Basic", "Scientific", "Convert"};
    veska::segmented(ui, std::int64_t(s.mode), modes, veska::handler_fn(mode_msg), {.label = "Mode", .key = 11});
    veska::spacer(ui, 0, 12);
    if (s.mode == Mode::Scientific) {
        constexpr std::array<std::string_view, 2> angles = {"Deg", "Rad"};
        veska::segmented(ui, std::int64_t(s.angle), angles, veska::handler_fn(angle_msg),
                         {.label = "Angles", .key = 13});
    }
    Node tape = veska::button(ui, "Tape", box(msg::Toggle_Tape{}),
                              {.variant = veska::Button_Variant::Ghost,
                               .icon = veska::Icon::List,
                               .icon_only = true,
                               .pressed = s.show_tape,
                               .focus_on_click = true,
                               .key = 14});
    veska::tooltip(ui, tape, "The tape: every sum and its answer (Ctrl+H)");
    veska::end(ui);
}

// Builds the caption, the sum field and the answer, in an order that matters: the field must exist
// before apply() can work on it, and the preview is taken after that. It also writes to the State,
// keeping track of what the answer's spoken name should be.
void display(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = Space_Token::xs,
                      .padding = Space_Token::sm,
                      .align = Align::Stretch,
                      .bg = th.color.surface_variant,
                      .radius = th.radius.lg},
                     20);
    // The caption line has one of three contents, all under key 21, and an error wins over the
    // past sum. The index is capped at 6, so ERROR_TEXT needs at least seven entries and a higher
    // error value shows the seventh.
    if (s.error != calccore::Calc_Error::None) {
        veska::text(ui, calccore::ERROR_TEXT[std::min<std::size_t>(std::size_t(s.error), 6)],
                    {.role = veska::Text_Role::Caption,
                     .color = th.color.danger,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::Middle,
                     .align = veska::Text_Align::End,
                     .key = 21});
    } else if (just_evaluated(s) && !s.answer_sum.empty()) {
        // Once = has been pressed the field no longer shows what was asked, so the sum is repeated
        // above it: "3+4" reads "3+4 =".
        veska::text(ui, s.answer_sum + " =",
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::Middle,
                     .align = veska::Text_Align::End,
                     .key = 21});
    } else {
        // A space rather than nothing keeps the line's height, so the field and the answer don't
        // jump when an error or a past sum comes or goes.
        veska::text(ui, " ", {.role = veska::Text_Role::Caption, .key = 21});
    }
    // The field is given s.sum itself by pointer, which is why Sum_Typed carries no text.
    // Submitting does what the = key does, and cancelling what AC does. Focus is asked for when
    // refocus is set, except when it follows a pointer while focus_visible is on: with all three
    // flags true the result is false, and the focus isn't pulled away from where the keyboard user
    // had it.
    Node field = veska::text_input(ui, {.value = &s.sum,
                                        .placeholder = "0",
                                        .on_change = veska::handler_msg<std::string_view>(Msg{msg::Sum_Typed{}}),
                                        .on_submit = veska::handler_msg<std::string_view>(Msg{msg::Equals{}}),
                                        .label = "Sum",
                                        .quiet = true,
                                        .on_cancel = box(msg::Clear{}),
                                        .tabular = true,
                                        .focus = s.refocus && !(s.refocus_after_pointer && ui.tree.focus_visible),
                                        .key = 22});
    // Has to come before preview(), so that the answer and the comparison with seen_sum below are
    // made from the sum as edited in this pass.
    apply(ui, field, s);
    Preview p = preview(s);
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = Align::Center}, 23);
    // The space holds the line open while there is no answer, and the muted colour marks a preview
    // that = hasn't settled yet.
    Node answer = veska::text(ui, p.text.empty() ? " " : p.text,
                              {.role = veska::Text_Role::Display,
                               .muted = !p.settled,
                               .nowrap = true,
                               .ellipsis = veska::Ellipsis::Middle,
                               .align = veska::Text_Align::End,
                               .tabular = true,
                               .flex = 1,
                               .key = 24});
    // The answer follows the keys, whichever control has the focus: a reader hears it, as
    // "= 10" at once when = has settled it, and the preview, or the sum as it stands while
    // it has none ("7+"), once the keys pause. A sum changed since the last pass (also by an
    // edit the view has just applied, before its change message reaches update) is typing.
    if (veska::Node_Data* d = veska::node_get(ui.tree, answer)) d->access.live = veska::Live::Polite;
    // A view into s.sum, not a copy; s.seen_sum and s.said take copies of it where the text must
    // outlast this pass.
    const std::string_view sum = veska::text_view(s.sum);
    // This block can only turn typing on. A sum that changed because = settled it doesn't count as
    // typing, though a flag already set stays set.
    if (sum != s.seen_sum) {
        s.seen_sum = sum;
        s.typing = s.typing || !p.settled;
    }
    // While typing is on and the answer isn't settled, said keeps its old value, which is why it
    // lives in the State. With "7+3" and a preview of "10" it becomes "10" after the pause, or "=
    // 10" if settled; with no preview it falls back to the sum.
    if (p.settled || !s.typing) s.said = p.text.empty() ? std::string(sum) : p.settled ? "= " + p.text : p.text;
    // Set in each pass from s.said, because the text drawn may already be newer than what is to be
    // spoken.
    veska::set_name(ui.tree, answer, s.said);
    // The button is there only with an answer to copy, but Ctrl+Shift+C in view() sends the same
    // message without this test, so its handler can't count on there being one. A click doesn't
    // take the focus, so typing can go on in the field.
    if (!p.text.empty()) {
        Node copy = veska::button(ui, "Copy the answer", box(msg::Copy_Answer{}),
                                  {.variant = veska::Button_Variant::Ghost,
                                   .icon = veska::Icon::Copy,
                                   .icon_only = true,
                                   .size = veska::Button_Size::Small,
                                   .focus_on_click = false,
                                   .key = 25});
        veska::tooltip(ui, copy, "Copy the answer (Ctrl+Shift+C)");
    }
    // Closes the answer's row (23); the next call closes the whole display (20).
    veska::end(ui);
    veska::end(ui);
}

// Draws one pad as five rows of four cells, all with flex 1 so that they share the space. The node
// keys derive from the pad's own: for 32 the rows are 3201 to 3205 and the cells 3210 to 3229, so
// the two ranges can't meet. Two pads shown together need different keys. The science flag only
// picks the text role.
void pad(Ui& ui, const Pad& keys, std::uint64_t key, bool science) {
    const veska::Theme& th = ui.tree.theme;
    // Gives the background and the ink, read from the current theme at each build so that a new
    // theme recolours the keys. Danger has the same fill as Function and differs in its ink alone.
    auto colours = [&](Key_Look look) -> std::pair<veska::Color, veska::Color> {
        switch (look) {
            case Key_Look::Number:
                return {th.color.fill_strong, th.color.on_surface};
            case Key_Look::Operator:
                return {th.color.primary_container, th.color.on_primary_container};
            case Key_Look::Function:
                return {th.color.fill, th.color.on_surface};
            case Key_Look::Primary:
                return {th.color.primary, th.color.on_primary};
            case Key_Look::Danger:
                return {th.color.fill, th.color.danger};
        }
        // Reached only by a value that is none of the enumerators; it gets the colours of
        // Function.
        return {th.color.fill, th.color.on_surface};
    };
    veska::container(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}, key);
    // Five rows of four must match the 20 entries of Pad: a smaller Pad would be read past its
    // end, and a larger one would lose its last keys.
    for (std::size_t r = 0; r < 5; ++r) {
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::xs, .align = Align::Stretch, .flex = 1},
                         key * 100 + r + 1);
        for (std::size_t c = 0; c < 4; ++c) {
            const Pad_Key& k = keys[r * 4 + c];
            auto [bg, ink] = colours(k.look);
            // The cell is a container of its own so that the whole coloured area takes the click,
            // not just the label in it.
            Node cell = veska::container(ui,
                                         {.align = Align::Center,
                                          .justify = veska::Justify::Center,
                                          .flex = 1,
                                          .bg = bg,
                                          .radius = th.radius.md},
                                         key * 100 + 10 + r * 4 + c);
            veska::text(ui, k.label,
                        {.role = science ? veska::Text_Role::Label : veska::Text_Role::Title,
                         .color = ink,
                         .nowrap = true,
                         .key = 1});
            veska::end(ui);
            // Made on the finished cell, after its end(). Clicking a key doesn't move the focus to
            // it, so the sum field can keep it while the pad is used.
            veska::clickable(ui, cell, {.on_click = box(sent(k)), .label = k.name, .focus_on_click = false});
        }
        veska::end(ui);
    }
    veska::end(ui);
}

// In Scientific mode the extra pad goes to the left of the basic one and the two share the width.
// The basic pad has key 32 in both modes, so it stays the same node when the mode changes.
void keypad(State& s, Ui& ui) {
    veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Stretch, .flex = 1}, 30);
    if (s.mode == Mode::Scientific) pad(ui, SCIENCE_KEYS, 31, true);
    pad(ui, BASIC_KEYS, 32, false);
    veska::end(ui);
}

// Works the conversion out afresh at each build from the State and stores no result, so there is
// nothing to bring up to date when the amount, a unit or the kind changes.
void convert_view(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    std::span<const calccore::Unit> units = calccore::units_of(s.conv_kind);
    std::vector<std::string_view> names;
    // Keeps the order of the units, because conv_from and conv_to are indices that must mean the
    // same in this list and in the calculation. Both selects share it, so the two units are always
    // of one kind.
    for (const calccore::Unit& u : units) names.push_back(u.name);
    calccore::Conversion c =
        calccore::converted(veska::text_view(s.conv_text), s.conv_kind, s.conv_from, s.conv_to, s.angle, s.ans);
    veska::container(ui, {.gap = Space_Token::md, .align = Align::Stretch, .flex = 1}, 40);
    veska::select(ui, std::int64_t(s.conv_kind), calccore::UNIT_KIND_NAMES, veska::handler_fn(kind_msg),
                  {.width = 220, .label = "Kind", .key = 41});
    // Opens two containers, the card and a row in it, and leaves both open: the caller adds its
    // widgets and then calls end() twice. The small keys inside can be the same in both cards
    // because the cards have different keys, 42 and 44.
    auto card = [&](std::uint64_t key, std::string_view caption) {
        veska::container(ui,
                         {.gap = Space_Token::sm,
                          .padding = Space_Token::md,
                          .align = Align::Stretch,
                          .bg = th.color.surface_variant,
                          .radius = th.radius.lg},
                         key);
        veska::text(ui, caption, {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
        veska::container(ui, {.axis = veska::Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, 2);
    };
    card(42, "From");
    veska::text_input(ui, {.value = &s.conv_text,
                           .placeholder = "1",
                           .on_change = veska::handler_msg<std::string_view>(Msg{msg::Conv_Typed{}}),
                           .label = "Amount",
                           .flex = 1,
                           .focus = !ui.tree.focus_visible,  // the Mode group's arrow keys keep the keys there
                           .key = 3});
    veska::select(ui, s.conv_from, names, veska::handler_fn(from_msg), {.width = 190, .label = "From", .key = 4});
    // Closes the row that card() opened; the next end() closes the card itself.
    veska::end(ui);
    veska::end(ui);
    veska::container(ui, {.axis = veska::Axis::Row, .align = Align::Start, .justify = veska::Justify::Center}, 43);
    Node swap = veska::button(ui, "Swap", box(msg::Conv_Swap{}),
                              {.variant = veska::Button_Variant::Ghost,
                               .icon = veska::Icon::Arrow_Up_Down,
                               .focus_on_click = true,
                               .key = 1});
    veska::tooltip(ui, swap, "Swap the units");
    veska::end(ui);
    card(44, "To");
    // An empty result, whatever the reason, shows as a muted dash, so the row keeps its shape and
    // the select its place.
    veska::text(ui, c.result.empty() ? "\u2014" : c.result,
                {.role = veska::Text_Role::Headline,
                 .muted = c.result.empty(),
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::Middle,
                 .tabular = true,
                 .flex = 1,
                 .key = 3});
    veska::select(ui, s.conv_to, names, veska::handler_fn(to_msg), {.width = 190, .label = "To", .key = 4});
    veska::end(ui);
    // Comes after the row's end(), so it is a line of the card below the result and not a third
    // item beside them.
    if (!c.result.empty()) veska::text(ui, c.summary, {.role = veska::Text_Role::Caption, .muted = true, .key = 5});
    veska::end(ui);
    veska::end(ui);
}

// Builds the side panel at a fixed width, leaving the rest to the calculator's column. The heading
// stays outside the scroll area, so it and the Clear button remain in sight however long the tape
// is.
void tape(State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui,
                     {.gap = Space_Token::sm,
                      .padding = Space_Token::md,
                      .align = Align::Stretch,
                      .width = tape_width,
                      .bg = th.color.surface_variant},
                     50);
    veska::container(ui, {.axis = veska::Axis::Row, .align = Align::Center}, 51);
    veska::text(ui, "Tape", {.role = veska::Text_Role::Title, .flex = 1, .key = 1});
    if (!s.tape.empty())
        veska::button(ui, "Clear", box(msg::Tape_Clear{}),
                      {.variant = veska::Button_Variant::Ghost,
                       .size = veska::Button_Size::Small,
                       .focus_on_click = true,
                       .key = 2});
    veska::end(ui);
    if (s.tape.empty()) {
        veska::text(ui, "Each sum and its answer lands here. Click one to use its answer again.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 52});
    } else {
        veska::scroll(ui, {.align = Align::Stretch, .flex = 1}, 53);
        // Shows the last entry of the vector at the top. The index is unsigned, so it is tested
        // before it is lowered: three entries give 2, 1, 0, and an empty tape gives no pass at
        // all.
        for (std::size_t i = s.tape.size(); i-- > 0;) {
            const Tape_Entry& row = s.tape[i];
            std::string answer = calccore::grouped(row.answer);
            // The key follows the entry's place in the vector, not on the screen, so adding one at
            // the end leaves the keys of the others alone. It starts at 1; removing an entry moves
            // the keys of those after it down by one.
            Node entry = veska::container(
                ui, {.padding = Space_Token::sm, .align = Align::Stretch, .radius = th.radius.md}, i + 1);
            veska::text(ui, row.sum,
                        {.role = veska::Text_Role::Caption,
                         .muted = true,
                         .nowrap = true,
                         .ellipsis = veska::Ellipsis::Middle,
                         .align = veska::Text_Align::End,
                         .key = 1});
            veska::text(ui, answer,
                        {.role = veska::Text_Role::Title,
                         .nowrap = true,
                         .ellipsis = veska::Ellipsis::Middle,
                         .align = veska::Text_Align::End,
                         .tabular = true,
                         .key = 2});
            veska::end(ui);
            // Uses the answer as stored, while the line drawn above has it grouped.
            std::string label = row.sum + " = " + row.answer;
            // The messages carry the entry's index as it was when this view was built, not the
            // entry itself.
            veska::clickable(ui, entry,
                             {.on_click = box(msg::Tape_Use{std::int64_t(i)}),
                              .label = label,
                              .on_context = box(msg::Tape_Context{std::int64_t(i)}),
                              .focus_on_click = true});
        }
        veska::end(ui);
    }
    veska::end(ui);
}

// When context_menu returns false there is no menu to fill and no end() to call, hence the early
// return. Only "Use this answer" carries the row, from s.ctx_row; the other items send none, so
// their handlers must take it from the State. In Tape_Copy, true means the sum and false the
// answer.
void tape_menu(State& s, Ui& ui) {
    if (!veska::context_menu(ui, s.ctx_open, box(msg::Ctx_Close{}), 200, 60)) return;
    veska::menu_item(ui, "Use this answer", box(msg::Tape_Use{s.ctx_row}), {.key = 1});
    veska::menu_item(ui, "Edit this sum again", box(msg::Tape_Again{}), {.key = 2});
    veska::separator(ui, 3);
    veska::menu_item(ui, "Copy the answer", box(msg::Tape_Copy{false}), {.icon = veska::Icon::Copy, .key = 4});
    veska::menu_item(ui, "Copy the sum", box(msg::Tape_Copy{true}), {.key = 5});
    veska::separator(ui, 6);
    veska::menu_item(ui, "Remove from the tape", box(msg::Tape_Remove{}), {.icon = veska::Icon::X, .key = 7});
    veska::end(ui);
}

}  // namespace

// Builds the whole window from the State: the theme first, then the shortcuts, then a row with the
// main column and, if shown, the tape beside it. The shortcuts need the typed handle; everything
// else goes through its untyped core.
void view(State& s, veska::Ui_Of<Msg> typed) {
    Ui& ui = *typed.core;
    // Compared with the theme last asked for, by name alone, so a theme with changed colours under
    // the same name isn't taken up here. The finishing is done on a copy and s.theme stays as it
    // was.
    if (ui.tree.theme_asked.name != s.theme.name) {
        veska::Theme t = s.theme;
        veska::theme_finish(t, nullptr);
        veska::tree_theme(ui.tree, t, veskatheme::tanvo_a11y());
    }
    veska::shortcut(typed, "Ctrl+W", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+Q", Msg{msg::Close{}});
    veska::shortcut(typed, "Ctrl+1", Msg{msg::Set_Mode{Mode::Basic}});
    veska::shortcut(typed, "Ctrl+2", Msg{msg::Set_Mode{Mode::Scientific}});
    veska::shortcut(typed, "Ctrl+3", Msg{msg::Set_Mode{Mode::Convert}});
    // The tape button's tooltip names this shortcut, and the copy button's names Ctrl+Shift+C;
    // they have to be changed together.
    veska::shortcut(typed, "Ctrl+H", Msg{msg::Toggle_Tape{}});
    veska::shortcut(typed, "Ctrl+Shift+C", Msg{msg::Copy_Answer{}});
    // Read after the theme may have been replaced above, so the background belongs to the same
    // theme as the widgets.
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.axis = veska::Axis::Row, .align = Align::Stretch, .flex = 1, .bg = th.color.bg}, 1);
    veska::container(ui, {.gap = Space_Token::sm, .padding = Space_Token::md, .align = Align::Stretch, .flex = 1}, 2);
    top_bar(s, ui);
    // Convert mode builds neither the sum field nor the keypad, so the work display() does on the
    // State, such as applying edits and choosing the spoken answer, rests meanwhile.
    if (s.mode == Mode::Convert) {
        convert_view(s, ui);
    } else {
        display(s, ui);
        keypad(s, ui);
    }
    veska::end(ui);
    if (s.show_tape) tape(s, ui);
    veska::end(ui);
    // Placed after the root row has been closed, so the menu isn't laid out as one more column of
    // the window.
    tape_menu(s, ui);
}

}  // namespace veska_calculator
