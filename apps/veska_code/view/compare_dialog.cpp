// The compare dialog: the lines only on disk and only here, with their numbers and three
// lines of context, or the note said instead; Reload and Keep Mine settle the difference
// as the file banner does, Close leaves it.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/paint/paint.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

// Builds the dialog from what the window already holds: w.compare_doc picks the document, and
// w.compare_note or w.compare_lines fills the body. The differences are not worked out here. The
// buttons just send messages, and the one change made directly is compare_clear, when the document
// can no longer be found. Reload and Keep Mine carry the document's id, while Close carries the
// window's.
void compare_dialog(veska::Ui& ui, State& s, Win& w) {
    if (w.compare_doc == 0) return;
    const Doc* d = doc_find(s, w.compare_doc);
    if (!d) {  // closed meanwhile
        compare_clear(w);
        return;
    }
    const veska::Msg_Box close = veska::box_msg(Msg{msg::Compare_Close{w.id}});
    // False means no dialog was opened, so returning needs no end(). After true, the last end() of
    // the function must be reached to close it.
    if (!veska::dialog(ui, true, close, std::format("\u201c{}\u201d: on disk, and here", d->name),
                       {.width = 760, .dismiss_outside = false, .key = 9111}))
        return;
    const veska::Theme& th = ui.tree.theme;
    if (!w.compare_note.empty()) {
        veska::text(ui, w.compare_note, {.key = 1});
    } else {
        veska::text(ui, "\u2212 only on disk    + only here, not saved yet",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
        veska::scroll(ui, {.height = 420}, 2);
        // A gap or a line makes one element under the scroll, so k + 1 stays unique: a gap at
        // index 3 takes key 4 and the line after it key 5.
        for (std::size_t k = 0; k < w.compare_lines.size(); ++k) {
            const codecore::Diff_Line& l = w.compare_lines[k];
            if (l.kind == codecore::Diff_Kind::Gap) {
                veska::text(ui, "\u22ef", {.muted = true, .mono = true, .key = k + 1});
                continue;
            }
            const bool disk = l.kind == codecore::Diff_Kind::Only_Disk, here = l.kind == codecore::Diff_Kind::Only_Here;
            const veska::Color bg = disk   ? veska::times_alpha(th.color.danger, 0.16f)
                                    : here ? veska::times_alpha(th.color.success, 0.16f)
                                           : veska::Color{};
            veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .padding = 1.0f, .bg = bg},
                             k + 1);
            // A line found on both sides shows its number here, so disk_line 40 with here_line 42
            // prints 42. Numbers are right-aligned to five places.
            veska::text(ui, std::format("{:5} {}", disk ? l.disk_line : l.here_line, disk ? "\u2212" : here ? "+" : " "),
                        {.muted = true, .mono = true, .key = 1});
            // An empty line is passed as one space, so the row still has a character to draw.
            veska::text(ui, l.text.empty() ? std::string_view(" ") : std::string_view(l.text),
                        {.muted = !disk && !here, .mono = true, .flex = 1, .key = 2});
            veska::end(ui);
        }
        veska::end(ui);
    }
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Reload", veska::box_msg(Msg{msg::Reload{d->id}}), {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, "Keep Mine", veska::box_msg(Msg{msg::Keep_Mine{d->id}}),
                  {.variant = veska::Button_Variant::Outline, .key = 2});
    veska::spacer(ui, 0, 3);
    veska::button(ui, "Close", close, {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 4});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
