// The dialogs of the tree and the project: the name of a new file or folder, or the new
// name of an item, with the folder it goes in and why a name cannot be used; the question
// before an item goes to the Rubbish Bin; and the question before a replace-all.
#include <format>

#include "apps/veska_code/state.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// Draws three separate dialogs, each ruled by its own field of the window: name_kind with
// name_node, delete_node, and replace_ask. Each function returns early when its question is not
// being asked, so all can be called on every pass. They change no files and no tree nodes: the
// buttons and the name field send messages with the window's id, and other code acts on them. The
// tree is addressed by index, so an index is checked for range and for a dead node before it is
// used.
Msg submitted(const veska::Ev<std::string_view>& ev) {
    return msg::Name_Submit{std::int64_t(ev.tag)};
}

// The default covers Rename. None would land there too, but name_dialog returns before asking for
// a title in that case.
std::string_view title_of(Name_Kind k) {
    switch (k) {
        case Name_Kind::New_File: return "New File";
        case Name_Kind::New_Folder: return "New Folder";
        default: return "Rename";
    }
}

}  // namespace

void name_dialog(veska::Ui& ui, Win& w) {
    // The index may outlast the node it was taken for, so a negative, too large or dead one draws
    // nothing. Index 0 is accepted here, unlike in delete_question.
    const std::int64_t node = w.name_node;
    if (w.name_kind == Name_Kind::None || node < 0 || node >= std::int64_t(w.tree.nodes.size()) ||
        w.tree.nodes[std::size_t(node)].dead)
        return;
    const Tree_Node& n = w.tree.nodes[std::size_t(node)];
    const veska::Msg_Box cancel = veska::box_msg(Msg{msg::Name_Cancel{w.id}});
    if (!veska::dialog(ui, true, cancel, title_of(w.name_kind), {.width = 420, .dismiss_outside = false, .key = 9102})) return;
    const bool rename = w.name_kind == Name_Kind::Rename;
    std::string_view place = n.path;
    // For a new item the node is the folder it goes in, so its own path is the place. For a rename
    // the node is the item itself, and the place is its parent's path. Without a parent the path
    // is cut just before the name: for "/a/b/c.txt" with name_at 5, substr(0, 4) gives "/a/b". A
    // name_at of 0 gives an empty place, where subtracting 1 would wrap round to a huge length.
    if (rename) place = n.parent >= 0 ? std::string_view(w.tree.nodes[std::size_t(n.parent)].path)
                                      : place.substr(0, n.name_at ? n.name_at - 1 : 0);
    // The project folder itself is shown by its name, and places below it by their path relative
    // to it.
    const std::string shown = place == w.folder ? w.folder_name : std::string(rel_path(w.folder, place));
    veska::text(ui, std::format("In {}", shown), {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
    // The field works on w.name_text through a pointer. The window's id travels in tag and comes
    // back in submitted(), so submitting the field and pressing the button send the same
    // Name_Submit.
    veska::text_input(ui, {.value = &w.name_text,
                           .on_submit = veska::handler_fn(submitted),
                           .label = "Name",
                           .on_cancel = cancel,
                           .focus = true,
                           .tag = std::uint64_t(w.id),
                           .key = 2});
    // Key 3 belongs to the error alone, so the button row keeps key 4 whether or not an error
    // shows.
    if (!w.name_error.empty()) veska::text(ui, w.name_error, {.color = ui.tree.theme.color.danger, .key = 3});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 4);
    veska::button(ui, "Cancel", cancel, {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, rename ? "Rename" : "Make", veska::box_msg(Msg{msg::Name_Submit{w.id}}),
                  {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

void delete_question(veska::Ui& ui, Win& w) {
    const std::int64_t node = w.delete_node;
    // Index 0 is refused as well as negative ones, so the tree's first node can never be offered
    // for deletion.
    if (node < 1 || node >= std::int64_t(w.tree.nodes.size()) || w.tree.nodes[std::size_t(node)].dead) return;
    const Tree_Node& n = w.tree.nodes[std::size_t(node)];
    const veska::Msg_Box cancel = veska::box_msg(Msg{msg::Delete_Cancel{w.id}});
    if (!veska::dialog(ui, true, cancel, std::format("Move \u201c{}\u201d to the Rubbish Bin?", n.name()),
                       {.width = 440, .dismiss_outside = false, .key = 9103}))
        return;
    veska::text(ui,
                n.is_dir ? "Everything in this folder goes with it. You can get it back from the Rubbish Bin."
                         : "You can get it back from the Rubbish Bin.",
                {.key = 1});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 2);
    veska::button(ui, "Cancel", cancel, {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, "Move to Rubbish Bin", veska::box_msg(Msg{msg::Delete_Do{w.id}}),
                  {.variant = veska::Button_Variant::Danger, .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

void replace_question(veska::Ui& ui, Win& w) {
    if (!w.replace_ask) return;
    const veska::Msg_Box cancel = veska::box_msg(Msg{msg::Replace_Cancel{w.id}});
    if (!veska::dialog(ui, true, cancel, "Replace all?", {.width = 460, .dismiss_outside = false, .key = 9104})) return;
    const std::size_t files = w.results.size();
    veska::text(ui,
                std::format("{} {} of \u201c{}\u201d in {} {} become \u201c{}\u201d.", w.total,
                            w.total == 1 ? "match" : "matches", w.searched_query, files, files == 1 ? "file" : "files",
                            veska::text_view(w.replace_text)),
                {.key = 1});
    veska::text(ui,
                "Open files change as an edit you can undo with Ctrl+Z. Other files are saved now; Undo Replace All "
                "puts them back.",
                {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Cancel", cancel, {.variant = veska::Button_Variant::Outline, .key = 1});
    veska::button(ui, "Replace All", veska::box_msg(Msg{msg::Replace_Do{w.id}}),
                  {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_code
