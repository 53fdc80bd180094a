// The preview pane beside the listing: the focused entry's picture (or text head, or
// icon), its name and kind, its details and the buttons for what usually comes next.
#include <format>

#include "apps/trash/trash.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// 1,048,576 bytes. The test in `preview_hero` is a strict "less than", so a file of exactly this
// size gets its icon instead of its text.
constexpr std::int64_t text_size_max = 1 << 20;

// The tip is passed twice: as the button's own text, though only the icon is drawn, and as the
// tooltip.
void ghost(veska::Ui& ui, veska::Icon icon, Msg m, std::string_view tip, std::uint64_t key) {
    veska::Node b = veska::button(ui, tip, veska::box_msg(std::move(m)),
                                  {.variant = veska::Button_Variant::Ghost, .icon = icon, .icon_only = true, .key = key});
    veska::tooltip(ui, b, tip);
}

}  // namespace

// Draws a label in a column 84 wide and the value in the space left, so the values of rows under
// each other line up. With `tab_stop` the row can also take the focus and is read as one thing,
// the label as its name and the value as its description.
void meta_row(veska::Ui& ui, std::string_view label, std::string_view value, std::uint64_t key, bool tab_stop) {
    veska::Tree& t = ui.tree;
    const veska::Node row = veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Start}, key);
    veska::column(ui, {.width = 84});
    const veska::Node label_text =
        veska::text(ui, label, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true});
    veska::end(ui);
    veska::column(ui, {.flex = 1});
    const veska::Node value_text = veska::text(ui, value, {.role = veska::Text_Role::Caption});
    veska::end(ui);
    veska::end(ui);
    if (!tab_stop) return;
    // The lookup can give null, so the node's data is tested here and again for each of the two
    // texts below.
    if (veska::Node_Data* d = veska::node_get(t, row)) {
        d->access.role = veska::Role::Label;
        d->set(veska::Node_Flag::Focusable);
    }
    veska::set_name(t, row, label);
    veska::set_describe(t, row, value);
    for (const veska::Node n : {label_text, value_text})  // read through the row, not again on their own
        if (veska::Node_Data* d = veska::node_get(t, n)) d->access.role = veska::Role::None;
}

// Fills a box of `w` by `h` with the first of three that applies: a picture or the spinner for it,
// the head of a text, or the icon. Each of the first two returns, so the icon is what remains for
// folders, files of other kinds and pictures that failed.
void preview_hero(State& s, veska::Ui& ui, const File_Entry& e, const std::string& path, float w, float h) {
    const veska::Theme& th = ui.tree.theme;
    const Window& win = *s.win;
    // The time of the last change is part of the key, so a file that has been changed no longer
    // finds its old picture.
    const std::string key = thumb_key(path, e.mtime);
    // A picture that failed before is left out, or its spinner would turn for ever. Files on the
    // network are left out too and go straight on to the text or icon.
    if (!e.is_dir && thumbnailable(e.name) && !win.thumb_failed.contains(key) && !is_network_path(path)) {
        // An entry holding a null isn't a picture yet, so the spinner is shown for it as for a
        // missing one.
        if (auto it = win.thumbs.find(key); it != win.thumbs.end() && it->second) {
            veska::image(ui, it->second.get(),
                         {.width = w, .height = h, .radius = th.radius.md, .label = e.name, .fit = veska::Image_Fit::Contain});
            return;
        }
        veska::row(ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = w, .height = h,
                        .bg = th.color.surface_variant, .radius = th.radius.md});
        veska::spinner(ui, 18, "Loading preview");
        veska::end(ui);
        return;
    }
    if (!e.is_dir && is_textlike(e.name) && e.size < text_size_max) {
        veska::column(ui, {.padding = veska::Space_Token::sm, .align = veska::Align::Stretch, .width = w, .height = h,
                           .bg = th.color.surface_variant, .radius = th.radius.md});
        // The window holds one text head, which may still be that of the file focused before. The
        // paths must match, or the wrong file's text would appear; until then, and for an empty
        // text, dots are shown.
        const bool have = win.text_head_path == path && !win.text_head_text.empty();
        // Counts 16 for each line and drops the fraction: a height of 200 gives 12 lines.
        veska::text(ui, have ? std::string_view(win.text_head_text) : std::string_view("…"),
                    {.role = veska::Text_Role::Caption,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::End,
                     .max_lines = std::int64_t(h / 16)});
        veska::end(ui);
        return;
    }
    veska::row(ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = w, .height = h,
                    .bg = th.color.surface_variant, .radius = th.radius.md});
    veska::theme_icon(ui, icon_name_for(e), 96, {}, icon_enum_for(e), 1);
    veska::end(ui);
}

void preview_pane(State& s, veska::Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    const File_Entry* found = focused_entry(s);
    if (!found) {
        veska::column(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::lg, .align = veska::Align::Center,
                           .justify = veska::Justify::Center, .flex = 1});
        veska::icon(ui, veska::Icon::Eye, {.size = 36, .color = th.color.on_surface_muted});
        veska::text(ui, "Select a file to preview", {.muted = true, .align = veska::Text_Align::Center});
        veska::end(ui);
        return;
    }
    // A copy, because `s` is passed on below to calls that may change it, and a pointer into the
    // entries might not survive that.
    const File_Entry e = *found;
    const Window& w = *s.win;
    const std::string path = entry_path(s, e);
    const float md = th.space[std::size_t(veska::Space_Token::md)];
    veska::scroll(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::md, .align = veska::Align::Stretch,
                       .flex = 1},
                  0x9E71'0001);
    // The pane's width is held between 220 and 520 and the padding of both sides taken off. With a
    // padding of 12, a pane of 300 leaves 276 for the picture.
    preview_hero(s, ui, e, path, std::clamp(s.preview_w, 220.0f, 520.0f) - 2 * md, 200);
    veska::spacer(ui, th.space[std::size_t(veska::Space_Token::xs)]);
    veska::text(ui, e.name, {.role = veska::Text_Role::Title, .ellipsis = veska::Ellipsis::Middle, .max_lines = 3});
    veska::text(ui, e.is_dir ? std::string("Folder") : kind_str(e), {.role = veska::Text_Role::Caption, .muted = true});
    if (w.selection.rows.size() >= 2)
        veska::text(ui, std::format("One of {} selected", w.selection.rows.size()),
                    {.role = veska::Text_Role::Caption, .muted = true});
    veska::separator(ui);
    meta_row(ui, "Size", e.is_dir ? dir_size_label(s, path) : human_size(e.size), 1);
    // Shown only when a size is known and its first number is at least 1. The rows after it have
    // fixed keys, so they keep them when this one is missing.
    if (auto it = w.pic_sizes.find(thumb_key(path, e.mtime)); it != w.pic_sizes.end() && it->second[0] >= 1)
        meta_row(ui, "Dimensions", std::format("{} × {}", it->second[0], it->second[1]), 2);
    // The test for an empty bin path keeps a window with an empty path from passing for the bin.
    // In the bin the same time is shown, but labelled as the time of deletion.
    const bool bin = !s.bin_files.empty() && w.path == s.bin_files;
    meta_row(ui, bin ? "Deleted" : "Modified", fmt_time(e.mtime), 3);
    // Both branches use key 4, as only one of them is ever drawn.
    if (!e.origin.empty())
        meta_row(ui, "Came from", where_label(s, e.origin), 4);
    else
        meta_row(ui, "Where", where_label(s, parent_of(path)), 4);
    veska::separator(ui);
    veska::row(ui, {.gap = veska::Space_Token::xs, .padding = veska::Space_Token::sm, .align = veska::Align::Center});
    veska::button(ui, "Open", veska::box_msg(Msg(msg::Open_Sel{})),
                  {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Folder_Open, .key = 10});
    veska::spacer(ui, 0, 11);
    ghost(ui, veska::Icon::Maximize_2, Msg(msg::Ql_Open{}), "Preview (Space)", 12);
    // Search results are judged by the folder that was searched, so results from inside an archive
    // still offer to extract. The tests for backups and the bin below go by the window's own path.
    const std::string& place = w.path == "search://" ? w.search_root : w.path;
    const auto arc = arc_split(place);
    if (arc && !arc->archive.empty()) {
        ghost(ui, veska::Icon::File_Archive, Msg(msg::Extract_To_Ask{false}), "Extract to…", 13);
    } else if (!w.path.starts_with("backup://") && !trash::in_trash(w.path)) {
        ghost(ui, veska::Icon::Info, Msg(msg::Props_Start{false}), "Properties (Alt+Enter)", 14);
        ghost(ui, veska::Icon::Trash, Msg(msg::Trash_Sel{}), "Move to Rubbish Bin (Delete)", 15);
    } else if (w.path.starts_with("backup://")) {
        // Restoring is offered only inside a named backup; where the path gives no name, the
        // button is left out.
        if (auto b = bk_split(w.path); b && !b->name.empty())
            ghost(ui, veska::Icon::Rotate_Ccw, Msg(msg::Bk_Restore_Sel{}), "Restore it where it was", 16);
    }
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
