// The bar of a backup's folder: when the backup was made, what it offers, the steps to the
// same folder in the backups before and after it, Restore for the selection, and what of
// the folder isn't on this computer now with the button that puts it back.
#include <ctime>
#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

// Draws the bar above a backup's folder as a column of up to two rows: the title, the explanation,
// the steps to neighbouring backups and Restore in the first, and a note about items no longer on
// the computer in the second. The place comes from splitting the window's path with bk_split, and
// what is known of the folder comes from w.bk_here. That record belongs to the path in its place
// field, so it counts only while place equals the window's path. bk_missing_words decides whether
// the second row exists, and bk_gone_rows supplies the number for both its words and its button.
std::int64_t bk_gone_rows(const Window& w) {
    std::int64_t n = 0;
    for (std::int64_t row : w.rows) n += w.entries[std::size_t(row)].gone ? 1 : 0;
    return n;
}

// An empty result means there is no second row. That is the case on the list of backups, while
// bk_here still describes another path, when bk_here.ours is false, and when nothing is missing.
// Otherwise bk_here.real picks the wording: a count of gone rows when it is true, the name of the
// folder itself when it is false.
std::string bk_missing_words(const State& s) {
    const Window& w = *s.win;
    const auto b = bk_split(w.path);
    if (!b || b->name.empty() || w.bk_here.place != w.path || !w.bk_here.ours) return {};
    const std::string& inner = b->rest;
    if (w.bk_here.real) {
        const std::int64_t n = bk_gone_rows(w);
        if (n == 0) return {};
        return n == 1 ? "1 item here isn't on your computer now."
                      : std::format("{} items here aren't on your computer now.", count_words(n));
    }
    // At the top of a backup there is no inner folder whose name could be quoted.
    if (inner.empty()) return {};
    // Only the last part of the inner path is named: "Pictures/2021/May" gives "May", while
    // "Pictures" has no slash and is used whole.
    const std::size_t slash = inner.rfind('/');
    return std::format("\u201c{}\u201d isn't on your computer now. Go up a folder to restore all of it.",
                       slash == std::string::npos ? inner : inner.substr(slash + 1));
}

void bk_bar(State& s, veska::Ui& ui) {
    const Window& w = *s.win;
    const auto muted = ui.tree.theme.color.on_surface_muted;
    const auto b = bk_split(w.path);
    const std::string title = bk_bar_title(s, std::int64_t(std::time(nullptr)));
    // After a move to another folder bk_here can still hold the neighbours of the previous one, so
    // both step buttons stay disabled until place matches the path again.
    const bool stale = w.bk_here.place != w.path;
    veska::column(ui, {.gap = veska::Space_Token::xs, .padding = veska::Space_Token::sm}, 0xB1E0);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 0xB1E1);
    veska::icon(ui, veska::Icon::Rotate_Ccw, {.size = 16, .color = muted});
    // The title is empty on the list of backups, where no single backup is open.
    if (!title.empty())
        veska::text(ui, title, {.role = veska::Text_Role::Label, .nowrap = true, .weight = veska::Font_Weight::Semibold});
    veska::text(ui, header_words(s),
                {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                 .flex = 1});
    // The list of backups has no older or newer version of itself, so the steps and Restore appear
    // only once the path names a backup.
    if (b && !b->name.empty()) {
        const bool no_older = stale || w.bk_here.older.empty(), no_newer = stale || w.bk_here.newer.empty();
        veska::Node older = veska::button(ui, "Older", veska::box_msg(Msg(msg::Bk_Step{false})),
                                          {.variant = veska::Button_Variant::Ghost, .disabled = no_older,
                                           .icon = veska::Icon::Chevron_Left, .size = veska::Button_Size::Small,
                                           .key = 0xB1E2});
        veska::tooltip(ui, older, no_older ? "No earlier backup has this folder" : "This folder in the backup before this one");
        veska::Node newer = veska::button(ui, "Newer", veska::box_msg(Msg(msg::Bk_Step{true})),
                                          {.variant = veska::Button_Variant::Ghost, .disabled = no_newer,
                                           .icon = veska::Icon::Chevron_Right, .size = veska::Button_Size::Small,
                                           .key = 0xB1E3});
        veska::tooltip(ui, newer, no_newer ? "No later backup has this folder" : "This folder in the backup after this one");
        if (!w.selection.rows.empty())
            veska::button(ui, "Restore", veska::box_msg(Msg(msg::Bk_Restore_Sel{})),
                          {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Rotate_Ccw,
                           .size = veska::Button_Size::Small, .key = 0xB1E4});
    }
    veska::end(ui);
    if (const std::string missing = bk_missing_words(s); !missing.empty()) {
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 0xB1E5);
        veska::icon(ui, veska::Icon::Info, {.size = 16, .color = ui.tree.theme.color.primary});
        // With a button to follow, the text keeps its own width so that the button sits right
        // beside it; without one it takes the rest of the row.
        veska::text(ui, missing, {.role = veska::Text_Role::Caption, .nowrap = true, .flex = w.bk_here.real ? 0.0f : 1.0f});
        if (w.bk_here.real) {
            // In this branch the count is at least 1, because bk_missing_words returns nothing for
            // a count of 0. One gone row reads "Restore It", two or more "Restore Them".
            veska::Node put = veska::button(ui, bk_gone_rows(w) == 1 ? "Restore It" : "Restore Them",
                                            veska::box_msg(Msg(msg::Bk_Restore_Missing{})),
                                            {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Rotate_Ccw,
                                             .size = veska::Button_Size::Small, .key = 0xB1E6});
            veska::tooltip(ui, put, "Put back what isn't on your computer now, where it was. Nothing that's there is touched.");
        }
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_files
