// The queued sum edits applied to the sum field through its own operations, so that its
// caret, selection and undo steps stay its own; each change comes back as Sum_Typed.
#include "apps/veska_calculator/core/state.hpp"
#include "veska/widgets/editor_actions.hpp"
#include "veska/widgets/widget_text_input.hpp"

namespace veska_calculator {

// Works through the queue in the order pressed. The sum and its end are read afresh for each edit,
// because the one before may have changed the text.
void apply(veska::Ui& ui, veska::Node field, State& s) {
    for (const Sum_Edit& e : s.edits) {
        const std::string_view sum = veska::text_view(s.sum);
        const auto end = std::int64_t(sum.size());
        switch (e.kind) {
            case Sum_Edit_Kind::Insert:
                // After an answer the caret may be anywhere in it, so the selection is set first:
                // on 42, "7" replaces everything, while "+" goes to the end and gives 42+.
                if (just_evaluated(s)) {
                    if (starts_new_sum(e.text))
                        veska::text_input_set_selection(ui, field, 0, end);
                    else
                        veska::text_input_set_selection(ui, field, end, end);
                }
                veska::input_put(ui, field, e.text, true, true);
                break;
            case Sum_Edit_Kind::Delete_Back: {
                // This range covers the whole sum, so Back right after an answer clears it
                // whatever is selected.
                std::int64_t lo = 0, hi = end;
                if (!just_evaluated(s)) {
                    std::int64_t anchor = 0, caret = 0;
                    if (const veska::Text_Input_State* st = veska::text_input_state(ui.tree, field)) {
                        anchor = st->anchor;
                        caret = st->caret;
                    }
                    // The anchor can lie after the caret, so the two are put in order.
                    lo = std::min(anchor, caret);
                    hi = std::max(anchor, caret);
                    // With nothing selected, back_start finds where the last piece begins, in
                    // bytes: "sin(" goes whole, and "3²" becomes "3".
                    if (lo == hi) lo = back_start(sum, hi);
                }
                veska::text_input_set_selection(ui, field, lo, hi);
                veska::input_put(ui, field, "", true, true);
                break;
            }
            case Sum_Edit_Kind::Toggle_Sign: {
                std::string next = negated(sum);
                veska::text_input_set_selection(ui, field, 0, end);
                veska::input_put(ui, field, next, true, true);
                break;
            }
            case Sum_Edit_Kind::Replace_All:
                veska::text_input_set_selection(ui, field, 0, end);
                veska::input_put(ui, field, e.text, true, true);
                break;
            case Sum_Edit_Kind::Caret_To_End:
                veska::text_input_set_selection(ui, field, end, end);
                break;
            case Sum_Edit_Kind::Select_All:
                veska::text_input_set_selection(ui, field, 0, end);
                break;
        }
    }
    // Emptied only after the loop, since e refers into the queue; edits left here would be applied
    // again on the next call.
    s.edits.clear();
}

}  // namespace veska_calculator
