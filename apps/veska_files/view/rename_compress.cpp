// The bulk rename dialog (the rule, a preview of the first new names with the unusable
// ones marked, a summary) and the compress dialog (the name, the kind, a locked zip's
// password). What they show is kept and judged by ops/bulk_rename.cpp and ops/compress.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/fields.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Builds two dialogs from the current window's fields and turns what the user does in them into
// messages. The text inputs are bound to those fields by address, so the messages for typed text
// carry none of it, while the mode, the start number and the kind travel inside theirs. The
// preview, the flags and the counts are drawn as they are found, so they have to be up to date
// before a build. The two builders open and close their containers by hand, and a container left
// open would swallow what is built after it.
constexpr std::array<std::string_view, 2> rename_modes = {"Find and replace", "Pattern"};
// A label's position is its Arc_Format number: compress_dialog passes the format to the select as
// an index, and compress_kind casts the index back. Reordering the labels, or adding one, must go
// together with the enum, with ARC_FORMAT_EXT and with the upper bound 6 of the clamp in
// compress_kind.
constexpr std::array<std::string_view, 7> kinds = {
    "Zip \u2014 opens anywhere", "Zip with a password", "7z \u2014 smallest", "Tar.gz \u2014 the usual on Linux",
    "Tar.xz \u2014 smaller",    "Tar.zst \u2014 quick", "Tar.bz2 \u2014 for older systems"};
constexpr std::size_t preview_rows = 7;

Msg bulk_changed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Bulk_Changed{});
}
Msg bulk_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Bulk_Apply{});
}
Msg bulk_mode(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Bulk_Mode{ev.value});
}
// The number field reports a float, and the fraction is dropped towards zero: 12.9 gives a start
// of 12.
Msg bulk_start(const veska::Ev<float>& ev) {
    return Msg(msg::Bulk_Start{std::int64_t(std::trunc(ev.value))});
}
Msg compress_typed(const veska::Ev<std::string_view>&) {
    return Msg(msg::Compress_Typed{});
}
Msg compress_submit(const veska::Ev<std::string_view>&) {
    return Msg(msg::Compress_Go{});
}
// An index outside the list is pulled to the nearest end before the cast, so -1 becomes 0 and 9
// becomes 6. The result is later an index into ARC_FORMAT_EXT, which is read with no check of its
// own.
Msg compress_kind(const veska::Ev<std::int64_t>& ev) {
    return Msg(msg::Compress_Format{Arc_Format(std::clamp<std::int64_t>(ev.value, 0, 6))});
}

}  // namespace

// A name that can't be used outranks the count of changes: with 3 names changed and 1 of them bad,
// the text speaks of the 1 bad name. The same count turns the text red in bulk_dialog.
std::string bulk_summary(const Window& w) {
    if (w.bulk_bad_count >= 1)
        return std::format("{} new name{} can't be used: already taken, given twice, containing a /, or starting "
                           "with a dot (which would hide it).",
                           w.bulk_bad_count, w.bulk_bad_count == 1 ? "" : "s");
    if (w.bulk_changed == 0) return "No names change yet.";
    return std::format("{} of {} names change.", w.bulk_changed, w.bulk_names.size());
}

// One path is named by its last part, several are counted. A single empty path is shown as a dot,
// since the quotes would otherwise have nothing between them.
std::string compress_title(const Window& w) {
    if (w.compress_paths.empty()) return "Compress";
    if (w.compress_paths.size() == 1)
        return std::format("Compress \u201c{}\u201d",
                           w.compress_paths[0].empty() ? std::string(".") : fsx::base_of(w.compress_paths[0]));
    return std::format("Compress {} items", w.compress_paths.size());
}

void bulk_dialog(State& s, veska::Ui& ui, bool open) {
    Window& w = *s.win;
    const veska::Theme& th = ui.tree.theme;
    // When the dialog isn't built there is nothing to close, so this return comes before the first
    // container is opened and skips the calls to end.
    if (!veska::dialog(ui, open, veska::box_msg(Msg(msg::Bulk_Close{})),
                       std::format("Rename {} items", w.bulk_names.size()), {.width = 540, .key = 0xD1A1'0000'000Dull}))
        return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    // A mode other than 1 counts as find and replace, both here and in the branch below, so the
    // marked segment and the fields shown agree.
    veska::segmented(ui, w.bulk_mode == 1 ? 1 : 0, rename_modes, veska::handler_fn(bulk_mode),
                     {.label = "How to rename", .flex = 1, .key = 2});
    // The height is fixed because the two modes hold different fields; the separator and the
    // preview under them stay where they are when the mode changes.
    veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch, .height = 100}, 3);
    if (w.bulk_mode != 1) {
        veska::text_input(ui, {.value = &w.bulk_find,
                               .placeholder = "Find",
                               .on_change = veska::handler_fn(bulk_changed),
                               .on_submit = veska::handler_fn(bulk_submit),
                               .on_cancel = veska::box_msg(Msg(msg::Bulk_Close{})),
                               .focus = true,
                               .key = 1});
        veska::text_input(ui, {.value = &w.bulk_replace,
                               .placeholder = "Replace with",
                               .on_change = veska::handler_fn(bulk_changed),
                               .on_submit = veska::handler_fn(bulk_submit),
                               .on_cancel = veska::box_msg(Msg(msg::Bulk_Close{})),
                               .key = 2});
    } else {
        veska::text_input(ui, {.value = &w.bulk_pattern,
                               .placeholder = "Pattern, like Holiday ###",
                               .on_change = veska::handler_fn(bulk_changed),
                               .on_submit = veska::handler_fn(bulk_submit),
                               .label = "Pattern",
                               .on_cancel = veska::box_msg(Msg(msg::Bulk_Close{})),
                               .key = 3});
        veska::text(ui, "# is a counter (### gives 001), * is the old name. The extension stays.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 4});
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 5);
        veska::text(ui, "Start at", {.role = veska::Text_Role::Caption, .muted = true, .key = 1});
        // The stored start is clamped to the field's own range before it is shown. A float holds
        // whole numbers exactly up to 16,777,216, so steps of 1 are not lost anywhere below the
        // limit of a million.
        veska::number_input(ui, std::clamp<float>(float(w.bulk_start), 0, 1'000'000), veska::handler_fn(bulk_start),
                            0, 1'000'000, {.step = 1, .label = "Start at", .width = 120, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
    veska::separator(ui, 4);
    // The preview can be shorter than the list of names, so both lengths bound the loop along with
    // the seven rows. With 12 names and 12 previews, 7 rows are shown.
    const std::size_t shown = std::min({w.bulk_names.size(), w.bulk_preview.size(), preview_rows});
    veska::column(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch}, 5);
    for (std::size_t i = 0; i < shown; ++i) {
        // The flags have a length of their own; a row past their end counts as usable instead of
        // reading outside the vector.
        const bool bad = i < w.bulk_bad.size() && w.bulk_bad[i];
        // Row keys run from 100 to 106, apart from the 99 of the line that counts the rest in the
        // same column.
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 100 + i);
        veska::text(ui, w.bulk_names[i],
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::Middle,
                     .flex = 1,
                     .key = 1});
        veska::text(ui, "\u2192", {.role = veska::Text_Role::Caption, .muted = true, .key = 2});
        veska::text(ui, w.bulk_preview[i],
                    {.role = veska::Text_Role::Caption,
                     .color = bad ? th.color.danger : veska::Color{},
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::Middle,
                     .flex = 1,
                     .key = 3});
        veska::end(ui);
    }
    // Counted from the rows really drawn, not from the limit of seven: 12 names with 3 previews
    // would say 9 more.
    if (w.bulk_names.size() > shown)
        veska::text(ui, std::format("\u2026and {} more", w.bulk_names.size() - shown),
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 99});
    veska::end(ui);
    veska::text(ui, bulk_summary(w),
                {.role = veska::Text_Role::Caption,
                 .color = w.bulk_bad_count >= 1 ? th.color.danger : veska::Color{},
                 .muted = w.bulk_bad_count == 0,
                 .key = 6});
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 7);
    veska::button(ui, "Cancel", veska::box_msg(Msg(msg::Bulk_Close{})),
                  {.variant = veska::Button_Variant::Ghost, .key = 1});
    // A single bad name blocks the whole rename, and so does a rule that changes nothing. The
    // label still gives the number of changes, so it reads "Rename 0" at the start.
    veska::button(ui, std::format("Rename {}", w.bulk_changed), veska::box_msg(Msg(msg::Bulk_Apply{})),
                  {.variant = veska::Button_Variant::Primary,
                   .disabled = w.bulk_bad_count >= 1 || w.bulk_changed == 0,
                   .is_default = true,
                   .key = 2});
    // The three ends close, in this order, the row of buttons, the outer column and the dialog
    // itself.
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void compress_dialog(State& s, veska::Ui& ui, bool open) {
    Window& w = *s.win;
    if (!veska::dialog(ui, open, veska::box_msg(Msg(msg::Compress_Cancel{})), compress_title(w),
                       {.width = 460, .key = 0xD1A1'0000'000Eull}))
        return;
    // Decides both whether the password field is built and whether an empty password holds back
    // the Compress button, so the button can't wait for a field that isn't there.
    const bool locked = w.compress_format == Arc_Format::Zip_Locked;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 2);
    veska::text_input(ui, {.value = &w.compress_field,
                           .placeholder = "Name",
                           .on_change = veska::handler_fn(compress_typed),
                           .on_submit = veska::handler_fn(compress_submit),
                           .flex = 1,
                           .on_cancel = veska::box_msg(Msg(msg::Compress_Cancel{})),
                           .focus = true,
                           .key = 1});
    // The extension stands beside the field and follows the kind at each build, so the typed text
    // is the name without it.
    veska::text(ui, ARC_FORMAT_EXT[std::size_t(w.compress_format)], {.muted = true, .nowrap = true, .key = 2});
    veska::end(ui);
    veska::select(ui, std::int64_t(w.compress_format), kinds, veska::handler_fn(compress_kind),
                  {.placeholder = "", .width = 300, .label = "Kind", .key = 3});
    if (locked) {
        veska::text_input(ui, {.value = &w.compress_password,
                               .placeholder = "Password",
                               .on_change = veska::handler_fn(compress_typed),
                               .on_submit = veska::handler_fn(compress_submit),
                               .password = true,
                               .on_cancel = veska::box_msg(Msg(msg::Compress_Cancel{})),
                               .focus = true,
                               .key = 4});
        veska::text(ui,
                    "Anyone with the password can open it. On Windows it opens in 7-Zip; Windows' own Explorer "
                    "can't open it.",
                    {.role = veska::Text_Role::Caption, .muted = true, .key = 5});
    }
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 6);
    veska::button(ui, "Cancel", veska::box_msg(Msg(msg::Compress_Cancel{})),
                  {.variant = veska::Button_Variant::Ghost, .key = 1});
    // The test uses compress_name and not the raw field, so text that it turns into an empty name
    // blocks the button too. The password is looked at just for the locked zip; for another kind,
    // what the password field holds makes no difference.
    veska::button(ui, "Compress", veska::box_msg(Msg(msg::Compress_Go{})),
                  {.variant = veska::Button_Variant::Primary,
                   .disabled = compress_name(w).empty() || (locked && veska::text_view(w.compress_password).empty()),
                   .is_default = true,
                   .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
