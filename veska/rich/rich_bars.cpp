// The bars of a rich text area: the formatting toolbar, whose buttons carry their
// command in their tag, and the link or picture bar with its field.
#include <array>

#include "veska/rich/rich_edit.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

namespace {

// Builds the controls above a rich text area and ties them to it. Each button carries its action
// in its tag and is entered in ctl_of with its area, which is how rich_ctl_click later finds what
// to do and where. The pressed states come from the attributes at the selection, and
// rich_toolbar_built records the state they were built from, so that rich_toolbars_refresh can
// tell when they are out of date.
struct Tool {
    Rich_Action action;
    std::string_view label;
    Attr attr = Attr::Mark;  // Mark: not an attribute toggle
};

// The order here is the order of the buttons. An entry without an attribute keeps Mark and never
// shows as pressed.
constexpr std::array tools{
    Tool{Rich_Action::Bold, "Bold", Attr::Bold},
    Tool{Rich_Action::Italic, "Italic", Attr::Italic},
    Tool{Rich_Action::Underline, "Underline", Attr::Underline},
    Tool{Rich_Action::Strike, "Strikethrough", Attr::Strike},
    Tool{Rich_Action::Code, "Code", Attr::Code},
    Tool{Rich_Action::Highlight, "Highlight", Attr::Highlight},
    Tool{Rich_Action::Link, "Link"},
    Tool{Rich_Action::H1, "Heading 1"},
    Tool{Rich_Action::H2, "Heading 2"},
    Tool{Rich_Action::H3, "Heading 3"},
    Tool{Rich_Action::Bullet, "Bulleted list"},
    Tool{Rich_Action::Numbered, "Numbered list"},
    Tool{Rich_Action::Task, "Task list"},
    Tool{Rich_Action::Quote, "Quote"},
    Tool{Rich_Action::Code_Block, "Code block"},
    Tool{Rich_Action::Rule, "Rule"},
    Tool{Rich_Action::Table, "Table"},
    Tool{Rich_Action::Image, "Picture"},
    Tool{Rich_Action::Undo, "Undo"},
    Tool{Rich_Action::Redo, "Redo"},
};

// rich_ctl_click subtracts rich_ctl_tag again to recover the action, so both sides must use the
// same base.
std::uint64_t tag_of(Rich_Action a) {
    return rich_ctl_tag + static_cast<std::uint64_t>(a);
}

Node control(Ui& ui, Node area, std::string_view label, Rich_Action a, const Button_Options& base,
             std::source_location loc) {
    Button_Options o = base;
    o.tag = tag_of(a);
    // The tag doubles as the key, which keeps controls with different actions apart within a row.
    o.key = tag_of(a);
    o.size = Button_Size::Small;
    Node b = button(ui, label, Msg_Box{}, o, loc);
    text_areas(ui.tree).ctl_of[b] = area;
    return b;
}

// The attributes the next typed text gets, or those over the whole selection.
Attr_Set shown_attrs(const Text_Area_State& s) {
    const Rich_State& r = s.rich_state;
    // Pending attributes count only while the caret stands where they were set; after a move the
    // text decides again.
    if (s.caret == s.anchor && r.pending_valid && r.pending_at == s.caret) return r.pending;
    Pos lo = sel_lo(s), hi = sel_hi(s);
    if (lo == hi) {
        if (hi.off == 0) return 0;
        // An empty selection looks at the byte before the caret: at offset 5 it asks about [4, 5).
        // At offset 0 there is none, so nothing shows as set.
        lo.off = hi.off - 1;
    }
    return document_attrs(*s.doc, lo, hi);
}

}  // namespace

void rich_bars(Ui& ui, Node area, std::source_location loc) {
    Text_Area_State* sp = area_state(ui.tree, area);
    if (!sp || !sp->rich || !sp->doc) return;
    Text_Area_State& s = *sp;
    Rich_State& r = s.rich_state;
    if (r.toolbar) {
        Attr_Set on = shown_attrs(s);
        row(ui, {.gap = Space_Token::xxs, .align = Align::Center}, 1, loc);
        for (const Tool& tool : tools) {
            Button_Options o{.variant = Button_Variant::Ghost, .disabled = s.readonly};
            if (tool.attr != Attr::Mark) o.pressed = has_attr(on, tool.attr);
            control(ui, area, tool.label, tool.action, o, loc);
        }
        end(ui, loc);
        // Must follow the build, since it marks the current caret, anchor, version and pending
        // attributes as shown.
        rich_toolbar_built(s);
    }
    if (!r.link_open) {
        // With the bar closed, a leftover node must not pass for the field in rich_ctl_key.
        r.link_field = no_node;
        return;
    }
    row(ui, {.gap = Space_Token::xs, .align = Align::Center}, 2, loc);
    // The field edits link_text in the area's state directly, and Link_Apply and Image_Apply read
    // it from there.
    r.link_field = text_input(ui,
                              {.value = &r.link_text,
                               .placeholder = r.image_bar ? "Picture source" : "Link address",
                               .flex = 1,
                               .focus = true,
                               .key = 3},
                              loc);
    text_areas(ui.tree).ctl_of[r.link_field] = area;
    Rich_Action apply = r.image_bar ? Rich_Action::Image_Apply : Rich_Action::Link_Apply;
    control(ui, area, "Apply", apply, {}, loc);
    if (!r.image_bar)
        control(ui, area, "Remove link", Rich_Action::Link_Remove, {.variant = Button_Variant::Ghost}, loc);
    control(ui, area, "Close", Rich_Action::Link_Close, {.variant = Button_Variant::Ghost}, loc);
    end(ui, loc);
}

}  // namespace veska
