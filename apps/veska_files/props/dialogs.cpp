// The properties dialog (details, the permission grid, the copy-on-write switch for btrfs
// folders) and quick look (the large picture, text or icon, one line of facts).
#include <sys/stat.h>

#include <format>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/props/props.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Builds the two dialogs afresh from State on each call: properties from the window's props, and
// quick look from the focused entry. Neither changes the data it shows; the controls post messages
// such as Props_Toggle, Optimise_Toggle and Open_Sel, and the next build shows the outcome.
// Containers opened here must be closed by a matching end in the same order, the dialog's own end
// coming last. The two keys keep the dialogs apart in the tree.
constexpr std::uint64_t props_key = 0xD1A1'0000'000Bull, ql_key = 0xD1A1'0000'000Full;
// The limit is exclusive: a text file of 1048575 bytes is shown as text, one of 1048576 gets the
// hero picture instead.
constexpr std::int64_t text_size_max = 1 << 20;

// Sends only the permission bit's number, which the checkbox carries as its tag, and not the box's
// new value.
Msg toggled(const veska::Ev<bool>& ev) {
    return Msg(msg::Props_Toggle{std::uint32_t(ev.tag)});
}
Msg optimise(const veska::Ev<bool>& ev) {
    return Msg(msg::Optimise_Toggle{ev.value});
}

// A path with no last part gets a dot, so the dialog still has a title.
std::string last_part_of(std::string_view path) {
    const std::string_view b = base_name(path);
    return b.empty() ? std::string(".") : std::string(b);
}

// One row for each class of user and one column for each right. The execute bit is worded "Open"
// for a folder, where it governs entering it, and "Run" for a file.
void permission_grid(veska::Ui& ui, const Window& w) {
    static constexpr std::string_view who[] = {"Owner", "Group", "Everyone"};
    const std::string_view third = w.props.is_dir ? "Open" : "Run";
    const std::string_view what[] = {"Read", "Write", third};
    veska::column(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch}, 20);
    for (int r = 0; r < 3; ++r) {
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1 + std::uint64_t(r));
        // The fixed width lines the checkboxes up under each other, whatever the length of the
        // label.
        veska::column(ui, {.width = 84}, 1);
        veska::text(ui, who[r], {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true});
        veska::end(ui);
        for (int c = 0; c < 3; ++c) {
            // Counts down from the owner's read bit, 8, to everyone's execute bit, 0. Group write
            // is r = 1, c = 1, so 8 - 4 = 4, which is octal 020. Mode 0644 therefore ticks bits 8,
            // 7, 5 and 2.
            const std::uint32_t bit = std::uint32_t(8 - (r * 3 + c));
            veska::Node box = veska::checkbox(ui, (w.props.mode >> bit) & 1u, what[c], veska::handler_fn(toggled),
                                              {.tag = bit, .key = 10 + std::uint64_t(c)});
            veska::tooltip(ui, box, std::format("{} can {}", who[r], ostel::ucd::lower_case(what[c])));
        }
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace

// A folder is just called "Folder", with no size, as its entry's size isn't that of its contents.
std::string quick_look_caption(const State& s, const File_Entry& e, const std::string& path) {
    const std::string what = e.is_dir ? std::string("Folder") : std::format("{} \u00b7 {}", kind_str(e), human_size(e.size));
    return std::format("{} \u00b7 Modified {} \u00b7 {}", what, fmt_time(e.mtime), where_label(s, parent_of(path)));
}

// When the dialog isn't to be drawn it returns before any end, since nothing was opened. Otherwise
// the body is in one of three states: still loading, failed, or the details.
void props_dialog(State& s, veska::Ui& ui, bool open) {
    Window& w = *s.win;
    if (!veska::dialog(ui, open, veska::box_msg(Msg(msg::Props_Close{})), last_part_of(w.props_path),
                       {.width = 470, .key = props_key}))
        return;
    // The details scroll where the window is too low for them, so Close stays on screen.
    veska::scroll(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch}, 1);
    const Props_Data& d = w.props;
    // Tested before d.ok, so that details not yet read show a spinner and not the failure text.
    if (!w.props_loaded) {
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
        veska::spinner(ui, 16, "Reading", 1);
        veska::text(ui, "Reading\u2026", {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
    } else if (!d.ok) {
        veska::text(ui, "Couldn't read this item's details.", {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
    } else {
        // Each detail a Tab stop of its own, so that a reader reaches and reads every one.
        auto detail = [&](std::string_view label, std::string_view value, std::uint64_t key) {
            meta_row(ui, label, value, key, true);
        };
        detail("Kind", d.is_dir ? std::string("Folder") : d.mime.empty() ? std::string("File") : d.mime, 3);
        detail("Size", d.is_dir ? dir_size_label(s, w.props_path) : file_size_words(d.size), 4);
        // Left out for anything without a known width. A picture of 4000 by 3000 shows as 12.0 MP.
        if (d.w >= 1)
            detail("Dimensions", std::format("{} \u00d7 {} \u00b7 {:.1f} MP", d.w, d.h, double(d.w) * double(d.h) / 1e6),
                   5);
        detail("Where", where_label(s, parent_of(w.props_path)), 6);
        detail("Modified", fmt_time(d.mtime), 7);
        detail("Owner", std::format("{} \u00b7 group {}", d.owner, d.group), 8);
        // One link is the normal case for a file, and a folder's count reflects its subfolders on
        // many file systems, so neither is shown.
        if (!d.is_dir && d.nlink >= 2) detail("Hard links", std::format("{}", d.nlink), 9);
        detail("Permissions", permission_words(d.mode), 10);
        veska::separator(ui, 11);
        permission_grid(ui, w);
        // Only btrfs folders get the switch, as the text below it speaks of btrfs alone.
        if (d.is_dir && d.is_btrfs) {
            veska::separator(ui, 21);
            veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 22);
            // Disabled while the work runs, so a second toggle can't be sent before the first is
            // done.
            veska::checkbox(ui, d.nocow, "Optimise for gaming", veska::handler_fn(optimise),
                            {.disabled = w.optimising, .key = 1});
            if (w.optimising) veska::spinner(ui, 14, "Optimising", 2);
            veska::end(ui);
            veska::text(ui,
                        "Stops big game files fragmenting on btrfs. A folder with files in it is copied once, so it "
                        "needs that much free space; close apps using it first.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = 23});
        }
    }
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 3);
    veska::button(ui, "Close", veska::box_msg(Msg(msg::Props_Close{})),
                  {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

// Shows the focused entry, so moving the focus changes what an open dialog displays. The body is
// the loaded picture if there is one, else the start of a small text file, else the large hero.
void quick_look_dialog(State& s, veska::Ui& ui, bool open) {
    const File_Entry* found = open ? focused_entry(s) : nullptr;
    // The empty entry stands in when nothing is focused, because the dialog call below needs a
    // title even when closed.
    const File_Entry e = found ? *found : File_Entry{};
    if (!veska::dialog(ui, open && found, veska::box_msg(Msg(msg::Ql_Close{})), e.name, {.width = 800, .key = ql_key}))
        return;
    Window& w = *s.win;
    const veska::Theme& th = ui.tree.theme;
    // An entry with a target of its own is looked up there; joining the window's path with the
    // name is right only for entries that lie in that folder.
    const std::string path = e.target.empty() ? join(w.path, e.name) : e.target;
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch}, 1);
    if (w.ql_image) {
        veska::image(ui, w.ql_image.get(),
                     {.width = 752, .height = 480, .radius = th.radius.md, .label = e.name, .fit = veska::Image_Fit::Contain});
    } else if (!e.is_dir && is_textlike(e.name) && e.size < text_size_max) {
        veska::scroll(ui, {.padding = veska::Space_Token::md, .align = veska::Align::Stretch, .height = 480,
                           .bg = th.color.surface_variant},
                      2);
        // The loaded text may still be that of the entry focused before, so it is shown only when
        // its path matches; until then an ellipsis stands in its place.
        const bool have = w.text_head_path == path;
        veska::text(ui, have ? std::string_view(w.text_head_text) : std::string_view("\u2026"),
                    {.nowrap = true, .ellipsis = veska::Ellipsis::End, .max_lines = 400, .key = 1});
        veska::end(ui);
    } else {
        preview_hero(s, ui, e, path, 752, 480);
    }
    veska::text(ui, quick_look_caption(s, e, path),
                {.role = veska::Text_Role::Caption,
                 .muted = true,
                 .nowrap = true,
                 .ellipsis = veska::Ellipsis::Middle,
                 .key = 3});
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 3);
    // Open_Sel names no path: it acts on the window's selection and not on the path worked out
    // above.
    veska::button(ui, "Open", veska::box_msg(Msg(msg::Open_Sel{})),
                  {.variant = veska::Button_Variant::Outline, .icon = veska::Icon::Folder_Open, .key = 1});
    veska::spacer(ui, 0, 2);
    veska::button(ui, "Close", veska::box_msg(Msg(msg::Ql_Close{})),
                  {.variant = veska::Button_Variant::Primary, .is_default = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
