// Over the content: the questions the editor asks, then the toasts.
#include <format>

#include "apps/veska_editor/view/view_parts.hpp"
#include "veska/text/font_choice.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_editor {

namespace {

using B = veska::Button_Variant;

// A question: its body, then "Cancel" and the default button.
void question(veska::Ui& ui, std::uint64_t key, float width, std::string_view title, std::string_view body, Msg no,
              std::string_view yes_label, Msg yes) {
    // The open argument is fixed at true: the caller decides whether to ask by calling this or
    // not. Closing the dialog and pressing Cancel both send the same message, so a dismissed
    // question counts as a no. If dialog returns false, nothing was opened and no end is owed.
    if (!veska::dialog(ui, true, box(no), title, {.width = width, .dismiss_outside = false, .key = key})) return;
    veska::text(ui, body, {.key = 1});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 2);
    veska::button(ui, "Cancel", box(no), {.variant = B::Outline, .key = 1});
    veska::button(ui, yes_label, box(yes), {.variant = B::Primary, .is_default = true, .key = 2});
    // The first end closes the button row and the second the dialog; both are needed on this path.
    veska::end(ui);
    veska::end(ui);
}

// "Don't Save" at the left end, then "Cancel" and "Save", the default.
void close_question(veska::Ui& ui, const Doc& d) {
    using K = msg::Close_Kind;
    // Dismissing sends Cancel, so the changes are neither saved nor thrown away unless one of
    // those two answers is given.
    if (!veska::dialog(ui, true, box(msg::Close_Answer{K::Cancel}),
                       std::format("Save the changes to \u201c{}\u201d?", d.name),
                       {.width = 440, .dismiss_outside = false, .key = 903}))
        return;
    veska::text(ui, "If you don't, they're lost.", {.key = 1});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm}, 2);
    veska::button(ui, "Don't Save", box(msg::Close_Answer{K::Discard}), {.variant = B::Outline, .key = 1});
    // The spacer sets "Don't Save" apart from the other two, which is why this row has no justify
    // as the one in question does. Its key only has to differ from 1, 2 and 3.
    veska::spacer(ui, 0, 4);
    veska::button(ui, "Cancel", box(msg::Close_Answer{K::Cancel}), {.variant = B::Outline, .key = 2});
    veska::button(ui, "Save", box(msg::Close_Answer{K::Save}), {.variant = B::Primary, .is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

// The work a run that ended without saving left, offered back.
void restore_question(veska::Ui& ui, const std::vector<Recovered>& items) {
    // Dismissing is a third answer here, Restore_Later, which neither restores nor discards.
    // There's no Cancel button for it.
    if (!veska::dialog(ui, true, box(msg::Restore_Later{}), "Restore unsaved work?",
                       {.width = 460, .dismiss_outside = false, .key = 904}))
        return;
    veska::text(ui, "The editor closed without saving these. Restore them to carry on, or throw the changes away.",
                {.key = 1});
    // Starting at 10 keeps the item lines clear of key 1 for the text above and key 2 for the
    // button row. Three items get 10, 11 and 12.
    std::uint64_t key = 10;
    // An item with no path had no file yet, so it reads "never saved" where the others show a
    // shortened path.
    for (const Recovered& r : items)
        veska::text(ui,
                    std::format("{} \u2014 {}", r.name, r.path.empty() ? std::string("never saved") : short_path(r.path)),
                    {.role = veska::Text_Role::Caption, .key = key++});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 2);
    veska::button(ui, "Discard", box(msg::Restore_Answer{false}), {.variant = B::Ghost, .key = 1});
    veska::button(ui, "Restore", box(msg::Restore_Answer{true}), {.variant = B::Primary, .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

// The installed families, in the font index's order, once it has been read.
void font_list_build(State& s, veska::Ui& ui) {
    // Returning here or at the next test leaves font_list_built unset, so a later pass tries again
    // until the text engine and its index are ready. Once the list has been copied, this function
    // doesn't refresh it.
    if (s.font_list_built || !ui.tree.text) return;
    const veska::Font_Index& index = veska::font_index(*ui.tree.text);
    if (!index.built) return;
    s.font_list = veska::font_choices(index);
    s.font_list_built = true;
}

// The font picker: a search field over the families, "Default font" first.
void look_picker(State& s, veska::Ui& ui) {
    // Unlike question, this is called on each pass and hands look_open to dialog, which decides
    // whether anything is built.
    if (!veska::dialog(ui, s.look_open, box(msg::Look_Pick{false}), "The font documents are shown in",
                       {.width = 460, .key = 905}))
        return;
    // Placed after the dialog test, so the list isn't built until the picker is first opened.
    font_list_build(s, ui);
    veska::text_input(ui, {.value = &s.font_query,
                           .placeholder = "Search fonts",
                           .label = "Search fonts",
                           .on_cancel = box(msg::Look_Pick{false}),
                           .key = 1});
    veska::scroll(ui, {.max_height = 360}, 2);
    // The rows are indices into s.font_list, narrowed by the query; a negative one stands for
    // "Default font".
    const std::vector<std::int64_t> rows = font_rows(s.font_list, veska::text_view(s.font_query));
    for (std::int64_t i : rows) {
        // The negative row has to be dealt with and skipped here, because the cast to size_t below
        // would turn it into a huge index. Its message names the field but gives no font.
        if (i < 0) {
            veska::list_row(ui, "Default font",
                            {.on_click = box(msg::Look_Set{.which = msg::Look_Field::Font}),
                             .detail = "what the desktop uses",
                             .end = veska::Row_End::Check,
                             .on = s.settings.font.empty(),
                             .key = 1});
            continue;
        }
        const Font_Choice& f = s.font_list[std::size_t(i)];
        // The key comes from the index in the full list, not the place among the rows, so a family
        // keeps it while the search narrows. The family at index 4 has key 14 whether it's drawn
        // fifth or first.
        veska::list_row(ui, f.name,
                        {.on_click = box(msg::Look_Set{.font = f.name, .which = msg::Look_Field::Font}),
                         .detail = f.fixed ? "fixed width" : "",
                         .end = veska::Row_End::Check,
                         .on = f.name == s.settings.font,
                         .key = 10 + std::uint64_t(i)});
    }
    if (rows.empty())
        veska::text(ui, "Nothing matching.", {.role = veska::Text_Role::Caption, .muted = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Called on each pass; every dialog is put up from the state alone. Only the close and restore
// questions exclude each other, so more than one of the others can be built in the same pass.
void overlays(State& s, veska::Ui& ui) {
    // The question about closing comes first. Recovered work stays in s.recovered and is offered
    // in a later pass, once no document is being asked about.
    if (const Doc* d = doc_find(s, s.close_ask))
        close_question(ui, *d);
    else if (!s.recovered.empty())
        restore_question(ui, s.recovered);
    // utf8_ask and reload_ask name a document. When doc_find finds none, there is no question, so
    // a stale id does no harm here.
    if (Doc* d = doc_find(s, s.utf8_ask))
        question(ui, 900, 440, "Save as UTF-8?",
                 std::format("\u201c{}\u201d now has characters that {} can't hold. Saved as UTF-8 it keeps them; "
                             "some old programs read UTF-8 wrongly.",
                             d->name, textfile::encoding_name(d->format)),
                 msg::Utf8_Answer{false}, "Save as UTF-8", msg::Utf8_Answer{true});
    // The path itself is the flag for this question, as it names a file and not a document.
    if (!s.western_path.empty())
        question(ui, 901, 460, "Open as Western text?",
                 std::format("\u201c{}\u201d isn't UTF-8 text. It may be an older Western European file "
                             "(Windows-1252), or not text at all.",
                             short_path(s.western_path)),
                 msg::Legacy_Answer{false}, "Open", msg::Legacy_Answer{true});
    if (Doc* d = doc_find(s, s.reload_ask))
        question(ui, 902, 440, "Reload from disk?",
                 std::format("\u201c{}\u201d has changes that aren't saved. Reloading shows the file as it is on "
                             "disk; Undo brings your changes back.",
                             d->name),
                 msg::Reload_Answer{false}, "Reload", msg::Reload_Answer{true});
    // session_open is tested before dialog is called, and the two end calls inside the block run
    // only if the dialog opened.
    if (s.session_open &&
        veska::dialog(ui, true, box(msg::Session_Open{false}), "Words for this sitting", {.width = 420, .key = 905})) {
        veska::text(ui, "Focus mode shows how it's going. It starts again whenever you turn focus on.", {.key = 1});
        veska::scroll(ui, {.align = veska::Align::Stretch}, 2);
        for (std::size_t i = 0; i < session_targets.size(); ++i) {
            const std::int64_t t = session_targets[i];
            // A target of zero stands for having none, so it's named in words; 500 would read "500
            // words". The row whose value equals the stored setting is marked.
            veska::list_row(ui, t == 0 ? std::string("No target") : std::format("{} words", t),
                            {.on_click = box(msg::Card_Session{t}), .selected = s.settings.session_target == t,
                             .key = i + 1});
        }
        veska::end(ui);
        veska::end(ui);
    }
    // Both calls are unconditional because each function checks its own state.
    project_dialogs(s, ui);
    look_picker(s, ui);
    // The toast's id is its key, so the remaining toasts keep theirs when an earlier one goes.
    for (const Toast& t : s.toasts) {
        veska::Toast_Options o{.tone = t.tone, .key = std::uint64_t(t.id)};
        switch (t.act) {
            case Toast_Act::Save_As:
                o.action = "Save As\u2026";
                break;
            case Toast_Act::Open_Elsewhere:
                o.action = "Open in LibreOffice";
                break;
            case Toast_Act::Open_In_Books:
                o.action = "Open in Books";
                break;
            case Toast_Act::None:
                break;
        }
        // The handler is set only for the acts that were given a label above. The message carries
        // just the id, so a receiver has to look up the toast to learn which act was meant, and
        // the toast must still be there.
        if (t.act != Toast_Act::None) o.on_action = box(msg::Toast_Action{t.id});
        veska::toast(ui, t.text, box(msg::Toast_Done{t.id}), o);
    }
}

}  // namespace veska_editor
