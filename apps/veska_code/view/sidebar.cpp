// The sidebar: the switch between the Files and Search panes, and the Files pane with the
// project's tree. Every row carries the window and its node in its tag.
#include <array>

#include "apps/veska_code/state.hpp"
#include "veska/input/input.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/tree_view.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_code {

namespace {

// Masks the node's part of a row's tag, the low 24 bits; the window's id lies above it.
constexpr std::uint64_t node_bits = (1ull << 24) - 1;

// Window 2 and node 7 give 2 * 16777216 + 7 = 33554439, which `tag_win` and `tag_node` split back
// into 2 and 7. A node index must stay below 16777216 to come back unchanged.
std::uint64_t row_tag(std::int64_t w, std::int64_t node) {
    return std::uint64_t(w) << 24 | (std::uint64_t(node) & node_bits);
}
std::int64_t tag_win(std::uint64_t tag) {
    return std::int64_t(tag >> 24);
}
std::int64_t tag_node(std::uint64_t tag) {
    return std::int64_t(tag & node_bits);
}

// Segment 1 is Search and any other value means Files, which has to agree with the order of
// `sides` and with the index that `sidebar` passes as current.
Msg side_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Side_Set{std::int64_t(ev.tag), ev.value == 1 ? Side::Search : Side::Files};
}
// Passes on the state the row asks for, so the receiver is told to open or close the folder rather
// than to flip it.
Msg expand_msg(const veska::Ev<bool>& ev) {
    return msg::Tree_Expand{tag_win(ev.tag), tag_node(ev.tag), ev.value};
}
Msg activate_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Tree_Activate{tag_win(ev.tag), tag_node(ev.tag)};
}
Msg menu_msg(const veska::Ev<std::int64_t>& ev) {
    return msg::Tree_Menu{tag_win(ev.tag), tag_node(ev.tag)};
}

// What can be done with a node; the project folder itself is neither renamed nor binned.
void tree_menu(veska::Ui& ui, const Win& w) {
    const std::int64_t n = w.menu_node;
    // A negative node means no menu is wanted. The other two tests drop a menu whose node is no
    // longer in the tree or is marked dead, before its index is used.
    if (n < 0 || n >= std::int64_t(w.tree.nodes.size()) || w.tree.nodes[std::size_t(n)].dead) return;
    if (!veska::context_menu(ui, true, veska::box_msg(Msg{msg::Tree_Menu_Close{w.id}}), 220, 9100)) return;
    auto box = [](Msg m) { return veska::box_msg(std::move(m)); };
    veska::menu_item(ui, "New File\u2026", box(msg::Name_Ask{w.id, Name_Kind::New_File, n}),
                     {.icon = veska::Icon::File_Plus, .key = 1});
    veska::menu_item(ui, "New Folder\u2026", box(msg::Name_Ask{w.id, Name_Kind::New_Folder, n}),
                     {.icon = veska::Icon::Folder_Plus, .key = 2});
    // The project folder is node 0. Entries left out for it leave gaps in the keys instead of
    // renumbering, so the remaining entries have the same key for every node.
    if (n != 0) {
        veska::separator(ui, 3);
        veska::menu_item(ui, "Rename\u2026", box(msg::Name_Ask{w.id, Name_Kind::Rename, n}),
                         {.icon = veska::Icon::Pencil, .key = 4});
        veska::menu_item(ui, "Move to Rubbish Bin", box(msg::Delete_Ask{w.id, n}), {.icon = veska::Icon::Trash, .key = 5});
    }
    veska::separator(ui, 6);
    veska::menu_item(ui, "Copy Path", box(msg::Copy_Path{w.id, n, false}), {.icon = veska::Icon::Copy, .key = 7});
    // The last field of `Copy_Path` asks for the relative form, which has no use for the folder
    // the paths are relative to.
    if (n != 0) veska::menu_item(ui, "Copy Relative Path", box(msg::Copy_Path{w.id, n, true}), {.key = 8});
    veska::menu_item(ui, "Show in Files", box(msg::Reveal{w.id, n}), {.icon = veska::Icon::Folder_Open, .key = 9});
    veska::end(ui);
}

// Builds the options for any node's row; `tree_rows` uses them as they are, while `files_pane`
// adjusts them for the project folder. The index must be valid.
veska::Tree_Item_Opts row_opts(const Win& w, std::int64_t i) {
    const Tree_Node& n = w.tree.nodes[std::size_t(i)];
    veska::Tree_Item_Opts o;
    o.on_click = veska::box_msg(Msg{msg::Tree_Click{w.id, i}});
    o.on_select = veska::box_msg(Msg{msg::Tree_Select{w.id, i}});  // the keys only select
    o.selected = w.tree.selected == i;
    o.muted = n.ignored;
    o.on_context = veska::handler_fn(menu_msg);
    // The click and select messages already hold the window and node; the menu, expand and
    // activate handlers read both from this tag.
    o.tag = row_tag(w.id, i);
    // The key comes from the node's index, not its place among its siblings, so a row keeps its
    // key when rows above it come or go.
    o.key = std::uint64_t(i) + 1;
    // Only a folder gets an expanded state and a handler for changing it; only a file can be
    // activated.
    if (n.is_dir) {
        o.expanded = n.open;
        o.on_change = veska::handler_fn(expand_msg);
        o.icon = n.open ? veska::Icon::Folder_Open : veska::Icon::Folder;
    } else {
        o.icon = file_icon(n.name());
        o.on_activate = veska::handler_fn(activate_msg);
    }
    return o;
}

// Draws the children of a node and calls itself for each row that returns true, closing that row
// afterwards. A dead child is skipped together with everything below it.
void tree_rows(veska::Ui& ui, const Win& w, std::int64_t node) {
    for (std::int64_t c : w.tree.nodes[std::size_t(node)].children) {
        const Tree_Node& n = w.tree.nodes[std::size_t(c)];
        if (n.dead) continue;
        if (veska::tree_item(ui, n.name(), row_opts(w, c))) {
            tree_rows(ui, w, c);
            veska::end(ui);
        }
    }
}

void files_pane(veska::Ui& ui, Win& w) {
    veska::scroll(ui, {.padding = veska::Space_Token::xs, .flex = 1}, 2);
    // The root row reads node 0, so an empty tree must be kept out.
    if (!w.tree.nodes.empty()) {
        veska::Node tree = veska::tree_view(ui, {.label = "Files"}, 3);
        // The request is cleared once it is met, or the tree would take the keyboard on every
        // pass. As this runs only when there are nodes, a request made earlier waits for them.
        if (w.tree_focus) {
            veska::set_focus(ui, tree, true);
            w.tree_focus = false;
        }
        if (!doc_active(w)) veska::focus_when_none(ui, tree);  // else the editor takes the keys
        // The project folder's row starts from the common options, then is never muted, cannot be
        // activated and has a folder icon whatever its node says; its label is the window's folder
        // name.
        veska::Tree_Item_Opts root = row_opts(w, 0);
        root.muted = false;
        root.on_activate = {};
        root.icon = w.tree.nodes[0].open ? veska::Icon::Folder_Open : veska::Icon::Folder;
        if (veska::tree_item(ui, w.folder_name, root)) {
            tree_rows(ui, w, 0);
            veska::end(ui);
        }
        veska::end(ui);
    }
    veska::end(ui);
    // Drawn after the scroll area is closed, so the menu is not part of its content.
    tree_menu(ui, w);
}

}  // namespace

// Names that count as text are settled first, by language; the extension list is consulted only
// for the rest, and whatever it doesn't hold gets the archive icon.
veska::Icon file_icon(std::string_view name) {
    if (!codecore::not_text_name(name)) return lang_of(name) == Lang::Plain ? veska::Icon::File_Text : veska::Icon::File_Code;
    std::string lower(name);
    // Lowers ASCII letters only, so "PHOTO.PNG" matches ".png" while the bytes of other characters
    // stay as they are.
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    for (std::string_view ext : {".png", ".jpg", ".jpeg", ".gif", ".webp", ".svg", ".ico", ".bmp"})
        if (lower.ends_with(ext)) return veska::Icon::File_Image;
    return veska::Icon::File_Archive;
}

// The panes share this container but use different keys in it, 2 for Files and 3 and 4 for Search,
// beside the switch's row at 1.
void sidebar(veska::Ui& ui, Win& w) {
    veska::container(ui, {.flex = 1}, 7200);
    veska::container(ui, {.axis = veska::Axis::Row, .padding = veska::Space_Token::sm}, 1);
    static constexpr std::array<std::string_view, 2> sides = {"Files", "Search"};
    veska::segmented(ui, w.side == Side::Search ? 1 : 0, sides, veska::handler_fn(side_msg),
                     {.label = "Sidebar", .flex = 1, .tag = std::uint64_t(w.id), .key = 2});
    veska::end(ui);
    if (w.side == Side::Files) files_pane(ui, w);
    else search_pane(ui, w);
    veska::end(ui);
}

}  // namespace veska_code
