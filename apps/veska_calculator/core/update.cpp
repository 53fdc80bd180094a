// What each message does: keys and edits queued for the sum field, Equals and the tape,
// the modes, the converter's choices and the theme.
#include <algorithm>

#include "apps/conf/conf.hpp"
#include "apps/veska_calculator/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"

namespace veska_calculator {

namespace {

// A row number may be out of date by the time it is used, as the tape can be shortened while the
// menu's row is remembered.
bool row_ok(const State& s, std::int64_t row) {
    return row >= 0 && row < std::int64_t(s.tape.size());
}

// Works out the trimmed sum. Success adds a tape row and queues the answer for the field; an error
// leaves the tape and the last answer untouched.
void equals(State& s) {
    // Both views look into the field's own text. They stay valid to the end because the edits here
    // are queued, not applied.
    const std::string_view sum = veska::text_view(s.sum);
    const std::string_view t = conf::trim(sum);
    calccore::Evaluation r = calccore::evaluate(t, s.angle, s.ans);
    switch (r.error) {
        case calccore::Calc_Error::Empty:
            return;
        case calccore::Calc_Error::None:
            break;
        case calccore::Calc_Error::Unfinished:
        case calccore::Calc_Error::Not_A_Sum:
            if (t.empty()) return;
            s.error = calccore::Calc_Error::Not_A_Sum;
            // A sum it can't work out is selected: the next key starts a new one, an arrow
            // key goes back to mending it.
            queue(s, Sum_Edit_Kind::Select_All);
            return;
        default:
            // Other errors are kept to be shown, and the sum stays unselected as it was typed.
            s.error = r.error;
            return;
    }
    // Without this, each further press of = would add a row with the answer as its own sum.
    if (!s.answer.empty() && sum == s.answer && t == s.answer) return;  // = again on an answer
    std::string answer = calccore::format(false, 12, r.value);
    std::string recorded = closed(t);
    s.tape.push_back(Tape_Entry{recorded, answer});
    // Keeps the full value, not the 12 digits put in the field, so later sums that use it lose
    // nothing to rounding.
    s.ans = r.value;
    // The move has to come after the tape row has taken its copy.
    s.answer_sum = std::move(recorded);
    s.answer = answer;
    queue(s, Sum_Edit_Kind::Replace_All, answer);
}

void sum_typed(State& s) {
    s.error = calccore::Calc_Error::None;
    const std::string_view sum = veska::text_view(s.sum);
    // A sum equal to the answer is still that answer, so it must not be forgotten here.
    if (s.answer.empty() || sum == s.answer) return;
    if (sum.size() > s.answer.size() && sum.starts_with(s.answer)) {
        std::string_view rest = sum.substr(s.answer.size());
        // With the answer 5, typing 7 makes "57"; the rest "7" starts a new sum and replaces the
        // field. Typing + makes "5+", which stays and goes on from the answer.
        if (starts_new_sum(rest)) queue(s, Sum_Edit_Kind::Replace_All, rest);
    }
    forget_answer(s);
}

// A change of the sum while it is typed (not the answer put in by Equals): the preview
// waits for the keys to pause.
Cmd typing(State& s) {
    // Relies on sum_typed() having run first, since that forgets an answer the typing has changed.
    if (just_evaluated(s)) return {};
    s.typing = true;
    // Every change starts its own delay with its own number. After three quick changes the
    // messages carry 1, 2 and 3, and just the last equals s.typed and ends the typing.
    return veska::delay<Msg>(preview_pause_ms, Msg{msg::Typing_Paused{++s.typed}});
}

Cmd copy_answer(const State& s) {
    std::string text = preview(s).text;
    if (text.empty()) return {};
    // Grouping commas are for display; "1,234.5" is copied as "1234.5".
    std::erase(text, ',');
    return veska::copy_text<Msg>(std::move(text));
}

}  // namespace

// Compares text instead of keeping a flag, so it turns false as soon as the field differs from the
// answer.
bool just_evaluated(const State& s) {
    return !s.answer.empty() && veska::text_view(s.sum) == s.answer;
}

std::string closed(std::string_view sum) {
    std::int64_t depth = 0;
    for (char c : sum) {
        if (c == '(') ++depth;
        // Stops at zero, so a stray ")" can't use up a later "(": "2)+(3" counts 0, 1 and gets one
        // ")".
        if (c == ')') depth = std::max<std::int64_t>(0, depth - 1);
    }
    return std::string(sum) + std::string(std::size_t(depth), ')');
}

Preview preview(const State& s) {
    // Right after Equals the stored value is formatted, not the rounded text in the field worked
    // out again.
    if (just_evaluated(s)) return {calccore::format(true, 12, s.ans), true};
    calccore::Evaluation r = calccore::evaluate(veska::text_view(s.sum), s.angle, s.ans);
    // A sum that can't be worked out yet shows nothing here; errors are set by Equals.
    if (r.error != calccore::Calc_Error::None) return {};
    return {calccore::format(true, 12, r.value), false};
}

// s.ans is left alone, so the last value can still be used in the next sum.
void forget_answer(State& s) {
    s.answer.clear();
    s.answer_sum.clear();
}

// Asks for the focus and puts the caret at the end. The request stands for 80 ms, until
// Refocus_Done clears it. In Convert mode nothing is asked for.
Cmd refocus(State& s) {
    if (s.mode == Mode::Convert) return {};
    s.refocus = true;
    queue(s, Sum_Edit_Kind::Caret_To_End);
    return veska::delay<Msg>(80, Msg{msg::Refocus_Done{}});
}

Cmd update(State& s, Msg m) {
    // The lambda has one branch per kind of message. A branch either returns its command or falls
    // to the empty one at the end.
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Key>) {
                queue(s, Sum_Edit_Kind::Insert, v.text);
            } else if constexpr (std::is_same_v<T, msg::Equals>) {
                // Ends the typing before the answer comes. A delay still running can then do no
                // more than clear the flag again.
                s.typing = false;
                equals(s);
            } else if constexpr (std::is_same_v<T, msg::Clear>) {
                // Empties the field through an edit without text. The tape and s.ans are kept.
                forget_answer(s);
                s.error = calccore::Calc_Error::None;
                queue(s, Sum_Edit_Kind::Replace_All);
            } else if constexpr (std::is_same_v<T, msg::Back>) {
                queue(s, Sum_Edit_Kind::Delete_Back);
            } else if constexpr (std::is_same_v<T, msg::Negate>) {
                queue(s, Sum_Edit_Kind::Toggle_Sign);
            } else if constexpr (std::is_same_v<T, msg::Sum_Typed>) {
                sum_typed(s);
                return typing(s);
            } else if constexpr (std::is_same_v<T, msg::Typing_Paused>) {
                if (v.typed == s.typed) s.typing = false;
            } else if constexpr (std::is_same_v<T, msg::Set_Mode>) {
                if (v.mode == s.mode) return {};
                // The new mode must be in place first, because prefs_save() writes it and
                // refocus() tests it.
                s.mode = v.mode;
                prefs_save(s);
                s.refocus_after_pointer = true;
                return refocus(s);
            } else if constexpr (std::is_same_v<T, msg::Set_Angle>) {
                s.angle = v.angle;
                prefs_save(s);
                s.refocus_after_pointer = true;
                return refocus(s);
            } else if constexpr (std::is_same_v<T, msg::Toggle_Tape>) {
                s.show_tape = !s.show_tape;
                prefs_save(s);
                s.refocus_after_pointer = true;
                return refocus(s);
            } else if constexpr (std::is_same_v<T, msg::Tape_Use>) {
                s.ctx_open = false;
                if (!row_ok(s, v.row)) return {};
                const std::string& answer = s.tape[std::size_t(v.row)].answer;
                if (s.mode == Mode::Convert) {
                    // Set directly, because queued edits go to the sum field and not to the
                    // converter's.
                    veska::text_set(s.conv_text, answer);
                    return {};
                }
                queue(s, Sum_Edit_Kind::Insert, answer);
                return refocus(s);
            } else if constexpr (std::is_same_v<T, msg::Tape_Context>) {
                s.ctx_open = true;
                // Stored unchecked; the menu's actions test the row when they use it.
                s.ctx_row = v.row;
            } else if constexpr (std::is_same_v<T, msg::Ctx_Close>) {
                s.ctx_open = false;
            } else if constexpr (std::is_same_v<T, msg::Tape_Again>) {
                s.ctx_open = false;
                if (!row_ok(s, s.ctx_row)) return {};
                // An old answer would spoil the recalled sum: with 5 remembered, "57-1" would look
                // like "7-1" typed after it and be cut down to that.
                forget_answer(s);
                queue(s, Sum_Edit_Kind::Replace_All, s.tape[std::size_t(s.ctx_row)].sum);
                return refocus(s);
            } else if constexpr (std::is_same_v<T, msg::Tape_Copy>) {
                s.ctx_open = false;
                if (!row_ok(s, s.ctx_row)) return {};
                const Tape_Entry& row = s.tape[std::size_t(s.ctx_row)];
                return veska::copy_text<Msg>(v.sum ? row.sum : row.answer);
            } else if constexpr (std::is_same_v<T, msg::Tape_Remove>) {
                s.ctx_open = false;
                // The rows after it move up by one, so row numbers held from before may now mean
                // another entry.
                if (row_ok(s, s.ctx_row)) s.tape.erase(s.tape.begin() + s.ctx_row);
            } else if constexpr (std::is_same_v<T, msg::Tape_Clear>) {
                s.tape.clear();
                return refocus(s);
            } else if constexpr (std::is_same_v<T, msg::Copy_Answer>) {
                return copy_answer(s);
            } else if constexpr (std::is_same_v<T, msg::Refocus_Done>) {
                s.refocus = s.refocus_after_pointer = false;
            } else if constexpr (std::is_same_v<T, msg::Conv_Kind>) {
                if (v.kind < 0 || v.kind >= std::int64_t(calccore::unit_kind_count)) return {};
                auto kind = calccore::Unit_Kind(v.kind);
                // Choosing the current kind again keeps the chosen units.
                if (kind == s.conv_kind) return {};
                s.conv_kind = kind;
                auto n = std::int64_t(calccore::units_of(kind).size());
                // Old indices may not exist in the new kind, so it starts from the first unit to
                // the second, or from 0 to 0 where there is a single unit.
                s.conv_from = 0;
                s.conv_to = n >= 2 ? 1 : n - 1;
                prefs_save(s);
            } else if constexpr (std::is_same_v<T, msg::Conv_From> || std::is_same_v<T, msg::Conv_To>) {
                // The limit depends on the current kind, so the same index can be valid for one
                // kind and refused for another.
                if (v.unit < 0 || v.unit >= std::int64_t(calccore::units_of(s.conv_kind).size())) return {};
                (std::is_same_v<T, msg::Conv_From> ? s.conv_from : s.conv_to) = v.unit;
                prefs_save(s);
            } else if constexpr (std::is_same_v<T, msg::Conv_Swap>) {
                std::swap(s.conv_from, s.conv_to);
                prefs_save(s);
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                veska::Theme t = veskatheme::tanvo_theme();
                // The name decides: a theme loaded under the same name isn't put in place. The key
                // is copied before the move empties t.
                if (t.name != s.theme_key) {
                    s.theme_key = t.name;
                    s.theme = std::move(t);
                }
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                return veska::quit<Msg>();
            }
            // Conv_Typed has no branch of its own and ends here with the state unchanged.
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace veska_calculator
