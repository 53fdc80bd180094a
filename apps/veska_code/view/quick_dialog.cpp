// The Go to File dialog (Ctrl+P): the query field over the best matches, each the file's
// name with its folder, the highlighted one opened by Enter or a click.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// The three handlers capture nothing, so the window's id reaches them through the event's tag,
// which the query field sets from `w.id`; each casts it back into its message.
Msg changed(const veska::Ev<std::string_view>& ev) {
    return msg::Quick_Changed{std::int64_t(ev.tag)};
}
Msg submitted(const veska::Ev<std::string_view>& ev) {
    return msg::Quick_Submit{std::int64_t(ev.tag)};
}
Msg key(const veska::Ev<veska::Key_Press>& ev) {
    return msg::Quick_Key{std::int64_t(ev.tag), ev.value.key};
}

}  // namespace

// Drawn from `w.quick` on each pass, and changes go out as messages. The dialog, the scroll area
// and the tree each need their own `end`, innermost first; when `dialog` returns false there is
// nothing to close.
void quick_dialog(veska::Ui& ui, Win& w) {
    Quick_State& q = w.quick;
    const veska::Msg_Box close = veska::box_msg(Msg{msg::Quick_Close{w.id}});
    if (!veska::dialog(ui, q.open, close, "Go to File", {.width = 560, .key = 9111})) return;
    veska::text_input(ui, {.value = &q.text,
                           .placeholder = "Go to a file \u2014 :42 for a line",
                           .on_change = veska::handler_fn(changed),
                           .on_submit = veska::handler_fn(submitted),
                           .label = "File",
                           .on_cancel = close,
                           .on_key = veska::handler_fn(key),
                           .focus = true,
                           .tag = std::uint64_t(w.id),
                           .key = 1});
    veska::scroll(ui, {.gap = veska::Space_Token::sm, .max_height = 380}, 2);
    // An empty ranking has two meanings: the file list is still being gathered, or the query fits
    // nothing.
    if (q.ranking.matches.empty()) {
        veska::text(ui, q.indexing ? "Listing the project\u2026" : "No file matches.", {.muted = true, .key = 1});
    } else {
        veska::tree_view(ui, {.label = "Files"}, 2);
        for (std::size_t r = 0; r < q.ranking.matches.size(); ++r) {
            // A match holds an index into `q.files`, so the ranking must belong to the list now
            // held.
            const std::string& rel = q.files[std::size_t(q.ranking.matches[r].file)];
            const std::size_t slash = rel.rfind('/');
            // "src/view/a.cpp" becomes "a.cpp   src/view"; a file with no slash in its path shows
            // its name alone.
            const std::string label = slash == std::string::npos
                                          ? rel
                                          : std::format("{}   {}", rel.substr(slash + 1), rel.substr(0, slash));
            veska::Tree_Item_Opts o;
            // The message carries the row's place in the ranking, the same numbering as `q.sel`,
            // not the index into `q.files`.
            o.on_click = veska::box_msg(Msg{msg::Quick_Pick{w.id, std::int64_t(r)}});
            o.selected = std::int64_t(r) == q.sel;
            o.icon = file_icon(slash == std::string::npos ? rel : rel.substr(slash + 1));
            o.key = r + 1;
            if (veska::tree_item(ui, label, o)) veska::end(ui);
        }
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
