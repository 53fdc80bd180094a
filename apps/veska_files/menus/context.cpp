// The listing's context menu: the rows for the window's location and the menu's row, then
// built as toolkit menu items; and the question a drop asks before copying or moving.
#include <cctype>
#include <format>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/kinds/kinds.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/menus/menus.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/widgets/overlays.hpp"

namespace veska_files {

namespace {

using I = veska::Icon;

// Collects menu rows in display order. Each submenu() needs a matching end() after its rows: the
// builder passes over a closed submenu by looking for that End row.
struct Rows {
    std::vector<Menu_Row> out;
    void item(std::string label, Msg m, I icon = I::None, std::string keys = {}) {
        out.push_back({Menu_Row::Kind::Item, std::move(label), std::move(keys), icon, std::move(m), {}, false});
    }
    // `on` is stored in an optional, so an unchecked row holds false rather than nothing; that is
    // what keeps it apart from a plain item.
    void check(std::string label, Msg m, bool on, bool radio, std::string keys = {}) {
        out.push_back({Menu_Row::Kind::Item, std::move(label), std::move(keys), I::None, std::move(m), on, radio});
    }
    // A row that only explains why something can't be done now. It is marked disabled, and its
    // message would merely close the menu.
    void dimmed(std::string label, I icon) {
        out.push_back({Menu_Row::Kind::Item, std::move(label), {}, icon, Msg(msg::Ctx_Close{}), {}, false, true});
    }
    void separator() { out.push_back({Menu_Row::Kind::Separator}); }
    void submenu(std::string label, I icon) { out.push_back({Menu_Row::Kind::Submenu, std::move(label), {}, icon}); }
    void end() { out.push_back({Menu_Row::Kind::End}); }
};

// "Open", or "Open 3 items" for two or more.
std::string counted(std::string_view one, std::string_view many, std::size_t n) {
    // `many` is picked at run time, hence vformat instead of format, and must hold one {} for the
    // number: with n = 3, "Open {} items" gives "Open 3 items". Both 0 and 1 give `one`.
    return n > 1 ? std::vformat(many, std::make_format_args(n)) : std::string(one);
}

bool is_folder(const File_Entry& e) {
    return e.is_dir || e.link_dir;
}

// A null `e` means the background, where the extract message carries true for the whole archive;
// on a row it carries false for the selection.
void archive_rows(Rows& r, const File_Entry* e, std::size_t n) {
    if (!e) {
        r.item("Extract all to…", Msg(msg::Extract_To_Ask{true}), I::File_Archive);
        r.item("Reload", Msg(msg::Reload{}), I::Refresh_Cw, "F5");
        return;
    }
    r.item(counted("Open", "Open {} items", n), Msg(msg::Open_Sel{}), I::Folder_Open, "Enter");
    r.item(counted("Extract to…", "Extract {} items to…", n), Msg(msg::Extract_To_Ask{false}), I::File_Archive);
}

void backup_rows(Rows& r, const State& s, const File_Entry& e, std::size_t n) {
    r.item(counted("Open", "Open {} items", n), Msg(msg::Open_Sel{}), I::Folder_Open, "Enter");
    if (n == 1 && !is_folder(e)) r.item("Preview", Msg(msg::Ql_Open{}), I::Maximize_2, "Space");
    const auto split = bk_split(s.win->path);
    if (!split || split->name.empty()) return;  // the list of backups: whole backups aren't restored here
    r.separator();
    r.item(counted("Restore", "Restore {} items", n), Msg(msg::Bk_Restore_Sel{}), I::Rotate_Ccw);
    r.item(counted("Restore to…", "Restore {} items to…", n), Msg(msg::Bk_Restore_To_Ask{}), I::Folder_Open);
}

void network_rows(Rows& r, bool row) {
    if (row) r.item("Open", Msg(msg::Open_Sel{}), I::Folder_Open, "Enter");
    r.item("Connect to server…", Msg(msg::Net_Connect_Start{}), I::Link);
    r.item("Reload", Msg(msg::Reload{}), I::Refresh_Cw, "F5");
}

void background_rows(Rows& r, const State& s) {
    const Window& w = *s.win;
    // The check for an empty bin_files keeps a window with an empty path from being taken for the
    // bin.
    const bool home_bin = !s.bin_files.empty() && w.path == s.bin_files;
    if (home_bin) {
        r.item("Empty Rubbish Bin", Msg(msg::Empty_Bin_Ask{}), I::Trash);
        r.separator();
    }
    // Rows that create or paste something need a real folder outside every bin, so virtual
    // locations and the bins of other drives skip this block as well.
    if (!is_virtual(w.path) && !trash::in_trash(w.path)) {
        r.item("New folder", Msg(msg::New_Folder{}), I::Folder_Plus, "Ctrl+Shift+N");
        r.item("New file", Msg(msg::New_File{}), I::File_Plus);
        if (!w.templates.empty()) {
            r.submenu("New document", I::File_Plus);
            // The message carries the position in w.templates, not the path: the second template
            // sends index 1. The list has to keep its order between building the menu and handling
            // the choice.
            for (std::size_t i = 0; i < w.templates.size(); ++i)
                r.item(template_label(w.templates[i]), Msg(msg::New_From_Template{std::int64_t(i)}));
            r.end();
        }
        r.item("Paste", Msg(msg::Paste_Ask{}), I::Clipboard, "Ctrl+V");
        r.separator();
        r.item("Open terminal here", Msg(msg::Terminal_Here{}), I::Terminal);
        r.item("Disk Usage of This Folder", Msg(msg::Usage_Here{}), I::Hard_Drive);
        // A negative index means the folder isn't among the places yet.
        if (place_index(s, w.path) < 0) r.item("Add to Places", Msg(msg::Place_Add{}), I::Star);
        if (const auto l = bk_menu_label(s, "Browse Backups Here", w.path, true)) {
            if (l->enabled) r.item(l->label, Msg(msg::Bk_Browse_Here{false, 0}), I::Rotate_Ccw);
            else r.dimmed(l->label, I::Rotate_Ccw);
        }
        r.separator();
    }
    // a backup's folder with entries the home folder no longer has
    if (const auto b = bk_split(w.path);
        b && !b->name.empty() && w.bk_here.place == w.path && w.bk_here.real && bk_gone_rows(w) > 0) {
        // bk_here can still describe another location, so its place is compared with the window's
        // path before its `real` flag counts.
        r.item("Restore Missing Items", Msg(msg::Bk_Restore_Missing{}), I::Rotate_Ccw);
        r.separator();
    }
    r.submenu("Sort by", I::Arrow_Up_Down);
    const auto cols = cols_of(s);
    // The column's position serves both as the message's argument and as the value compared with
    // sort_col, so reordering the columns changes what a stored sort_col means.
    for (std::size_t c = 0; c < cols.size(); ++c)
        r.check(std::string(cols[c].title), Msg(msg::Sort_By{std::int64_t(c)}), w.sort_col == std::int64_t(c), true);
    r.separator();
    // Column 1 is worded as dates, column 2 as sizes and the others as text. With sort_col 2,
    // "Smallest first" sends Sort_Dir{false} and "Largest first" sends Sort_Dir{true}.
    const char* up = w.sort_col == 1 ? "Oldest first" : w.sort_col == 2 ? "Smallest first" : "A to Z";
    const char* down = w.sort_col == 1 ? "Newest first" : w.sort_col == 2 ? "Largest first" : "Z to A";
    r.check(up, Msg(msg::Sort_Dir{false}), !w.sort_desc, true);
    r.check(down, Msg(msg::Sort_Dir{true}), w.sort_desc, true);
    r.end();
    // This message carries the state wanted, the opposite of the current one, while the hidden
    // files row below sends a plain toggle.
    r.check("Icon view", Msg(msg::Set_Grid{!w.grid}), w.grid, false);
    r.check("Show hidden files", Msg(msg::Toggle_Hidden{}), s.show_hidden, false, "Ctrl+H");
    r.separator();
    if (!w.path.starts_with("backup://")) r.item("Copy folder path", Msg(msg::Copy_Path{}), I::Link);
    if (!is_virtual(w.path)) r.item("Properties", Msg(msg::Props_Start{true}), I::Info);
    r.item("Select all", Msg(msg::Select_All{}), I::Square_Check, "Ctrl+A");
    r.item("Reload", Msg(msg::Reload{}), I::Refresh_Cw, "F5");
}

// "Older Versions…" for an item of the home folder while backups are set up.
void ov_menu_item(Rows& r, const State& s, const File_Entry& e) {
    const Window& w = *s.win;
    // An entry's own target wins when it has one. Otherwise the path is joined from the folder and
    // the name, with "/" turned into "" first so that the root gives "/etc" and not "//etc".
    const std::string path = !e.target.empty() ? e.target : (w.path == "/" ? "" : w.path) + "/" + e.name;
    const auto l = bk_menu_label(s, "Older Versions\u2026", path, false);
    if (!l) return;
    if (l->enabled) r.item(l->label, Msg(msg::Ov_Open{}), I::Rotate_Ccw);
    else r.dimmed(l->label, I::Rotate_Ccw);
}

// `e` is the row the menu was opened on and `n` the size of the selection. Rows that make sense
// for one item only test n == 1, while the counted labels speak for the whole selection.
void row_rows(Rows& r, const State& s, const File_Entry& e, std::size_t n) {
    const Window& w = *s.win;
    const bool home_bin = !s.bin_files.empty() && w.path == s.bin_files;
    const bool virt = is_virtual(w.path);
    const bool file = !is_folder(e);
    r.item(counted("Open", "Open {} items", n), Msg(msg::Open_Sel{}), I::Folder_Open, "Enter");
    if (n == 1 && file) {
        r.item("Open with…", Msg(msg::Open_With_Start{}), I::External_Link);
        r.item("Preview", Msg(msg::Ql_Open{}), I::Maximize_2, "Space");
    }
    if (home_bin) r.item("Restore", Msg(msg::Restore_Sel{}), I::Undo_2);
    r.separator();
    r.item("Cut", Msg(msg::Cut_Sel{}), I::Scissors, "Ctrl+X");
    r.item("Copy", Msg(msg::Copy_Sel{}), I::Copy, "Ctrl+C");
    r.item("Copy path", Msg(msg::Copy_Path{}), I::Link, "Ctrl+Shift+C");
    if (!virt && !home_bin) r.item("Duplicate", Msg(msg::Duplicate_Sel{}), I::Copy);
    r.separator();
    // Names can't be changed in virtual locations or the home bin. Editing starts on the row under
    // the menu, also when several are selected.
    if (!virt && !home_bin)
        r.item(counted("Rename", "Rename {} items…", n), Msg(msg::Edit_Start{w.ctx_row}), I::Pencil, "F2");
    if (n == 1 && !home_bin && !file) {
        r.item("Open in new window", Msg(msg::Row_New_Window{}), I::External_Link);
        r.item("Open in terminal", Msg(msg::Terminal_Here{}), I::Terminal);
        r.item("Disk Usage", Msg(msg::Usage_Row{}), I::Hard_Drive);
        if (place_index(s, entry_path(s, e)) < 0) r.item("Add to Places", Msg(msg::Place_Add{}), I::Star);
    }
    if (n == 1 && !home_bin && file && is_image(e.name))
        r.item("Set as wallpaper", Msg(msg::Wallpaper_Sel{}), I::Image);
    if (!home_bin) {
        // The extract rows appear only when the whole selection is archives: b.zip and c.tar.gz
        // count 2 of 2, but with a.txt added it is 2 of 3 and they are left out. A selected row
        // outside w.rows isn't counted, which also withholds them.
        std::size_t archives = 0;
        for (std::int64_t row : w.selection.rows)
            if (row >= 0 && std::size_t(row) < w.rows.size()) {
                const File_Entry& x = w.entries[std::size_t(w.rows[std::size_t(row)])];
                archives += !is_folder(x) && is_archive(x.name);
            }
        if (archives == n) {
            r.item("Extract here", Msg(msg::Extract_Sel{}), I::File_Archive);
            r.item("Extract to…", Msg(msg::Extract_To_Ask{false}), I::Folder_Open);
        }
        r.item("Compress…", Msg(msg::Compress_Sel{}), I::Archive);
    }
    if (n == 1 && !home_bin) ov_menu_item(r, s, e);
    if (n == 1) r.item("Properties", Msg(msg::Props_Start{false}), I::Info, "Alt+Enter");
    r.separator();
    // in_trash is wider than home_bin: it also covers a drive's own bin, where Delete can only
    // mean deleting for good.
    if (trash::in_trash(w.path)) {
        r.item("Delete permanently…", Msg(msg::Delete_Ask{}), I::Trash, "Delete");
    } else {
        r.item("Move to Rubbish Bin", Msg(msg::Trash_Sel{}), I::Trash, "Delete");
        r.item("Delete permanently…", Msg(msg::Delete_Ask{}), I::None, "Shift+Delete");
    }
}

}  // namespace

std::optional<Bk_Menu_Label> bk_menu_label(const State& s, std::string_view what, std::string_view path,
                                           bool home_too) {
    if (!s.bk_set_up || s.home.empty() || is_virtual(path) || trash::in_trash(path)) return std::nullopt;
    // The slash test keeps out siblings that share the prefix. With home "/home/me",
    // "/home/me/work" is below it, while "/home/men/x" has 'n' where the slash must be, and
    // "/home/me/" is too short to name anything inside.
    const bool below = path.size() > s.home.size() + 1 && path.starts_with(s.home) && path[s.home.size()] == '/';
    if (!below && !(home_too && path == s.home)) return std::nullopt;
    // Tested from best to worst: a backup root enables the item, a mounted drive without one dims
    // it, and with no mount the reason comes from bk_away.
    if (!s.bk_root.empty()) return Bk_Menu_Label{std::string(what), true};
    if (!s.bk_mount.empty()) return Bk_Menu_Label{std::format("{} (no backups on {} yet)", what, s.bk_name), false};
    std::string away = bk_away(s);
    // The reason begins a sentence elsewhere but stands in parentheses here, so its first letter
    // is lowered. The cast is needed because tolower is undefined for negative char values.
    if (!away.empty()) away[0] = char(std::tolower(static_cast<unsigned char>(away[0])));
    return Bk_Menu_Label{std::format("{} ({})", what, away), false};
}

std::vector<Menu_Row> context_rows(const State& s) {
    const Window& w = *s.win;
    Rows r;
    const File_Entry* e = nullptr;
    // Two steps: ctx_row indexes the shown rows, and the value there indexes the entries. A
    // ctx_row of −1 or past the end leaves `e` null, which means the background.
    if (w.ctx_row >= 0 && std::size_t(w.ctx_row) < w.rows.size()) e = &w.entries[std::size_t(w.rows[std::size_t(w.ctx_row)])];
    const std::size_t n = w.selection.rows.size();
    // A search takes the menu of where it searches, so results inside an archive offer extracting
    // instead of cut and rename.
    const std::string& place = w.path == "search://" ? w.search_root : w.path;
    if (const auto arc = arc_split(place); arc && !arc->archive.empty())
        archive_rows(r, e, n);
    else if (w.path.starts_with("backup://") && e)
        backup_rows(r, s, *e, n);
    else if (w.path == "network://" || w.path.starts_with("uri:"))
        network_rows(r, e != nullptr);
    else if (!e) {
        if (!w.desktop) background_rows(r, s);
    } else
        row_rows(r, s, *e, n);
    // The move is spelled out because returning a member of a local would copy the vector.
    return std::move(r.out);
}

void context_menu(State& s, veska::Ui& ui) {
    const Window& w = *s.win;
    if (!veska::context_menu(ui, w.ctx_open, veska::box_msg(Msg(msg::Ctx_Close{})), 220, 0xC7C7'0000'0000'0001ull)) return;
    // Worked out anew whenever the open menu is built, so labels and checks follow the current
    // state.
    const std::vector<Menu_Row> rows = context_rows(s);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Menu_Row& row = rows[i];
        switch (row.kind) {
            case Menu_Row::Kind::Item:
                veska::menu_item(ui, row.label, veska::box_msg(row.msg),
                                 {.shortcut = row.keys,
                                  .disabled = row.disabled,
                                  .icon = row.icon,
                                  .checked = row.checked,
                                  .radio = row.radio});
                break;
            case Menu_Row::Kind::Separator: veska::separator(ui); break;
            case Menu_Row::Kind::Submenu:
                // A closed submenu builds nothing inside: its rows up to its end are passed over.
                if (!veska::submenu(ui, row.label, {.icon = row.icon}))
                    while (i + 1 < rows.size() && rows[i].kind != Menu_Row::Kind::End) ++i;
                // The skip stops on the End row and the loop's own step passes it, so veska::end
                // isn't called for a submenu that never opened: with Submenu at 4 and End at 8,
                // building goes on at 9. It stops at the first End, so submenus can't be nested.
                break;
            case Menu_Row::Kind::End: veska::end(ui); break;
        }
    }
    // Closes the menu itself; the End rows above close only submenus that were opened.
    veska::end(ui);
}

void drop_menu(State& s, veska::Ui& ui) {
    const Window& w = *s.win;
    // Without dropped paths there is nothing to ask about, so the menu stays closed even while
    // drop_open is set. Dismissing it sends the same Cancel answer as the last item.
    const bool open = w.drop_open && !w.drop_paths.empty();
    if (!veska::context_menu(ui, open, veska::box_msg(Msg(msg::Drop_Answer{Drop_Choice::Cancel})), 180,
                             0xC7C7'0000'0000'0002ull))
        return;
    veska::menu_item(ui, "Copy here", veska::box_msg(Msg(msg::Drop_Answer{Drop_Choice::Copy})), {.icon = I::Copy});
    veska::menu_item(ui, "Move here", veska::box_msg(Msg(msg::Drop_Answer{Drop_Choice::Move})), {.icon = I::Scissors});
    veska::separator(ui);
    veska::menu_item(ui, "Cancel", veska::box_msg(Msg(msg::Drop_Answer{Drop_Choice::Cancel})));
    veska::end(ui);
}

}  // namespace veska_files
