// The older-versions dialog: while the backups are searched, a spinner; then why nothing
// can be shown, or a note and one card per version (newest first) with its actions, and
// what Restore and Restore a Copy do.
#include <format>

#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

// The notes that explain something return at once; None leaves the switch and gets the count, such
// as "3 versions, newest first." for three rows.
std::string ov_note_words(const Ov_State& ov) {
    switch (ov.note) {
        case Ov_Note::Not_Yet:
            return std::format(
                "\u201c{}\u201d isn't in your backups: it's new since the last backup, or it's something backups leave "
                "out.",
                ov.name);
        case Ov_Note::Only_Current:
            return std::format("Your backups have only the version of \u201c{}\u201d you have now.", ov.name);
        case Ov_Note::Only_One:
            return "Your backups have one version of this folder.";
        case Ov_Note::None:
            break;
    }
    return ov.rows.size() == 1 ? std::string("One version.") : std::format("{} versions, newest first.", ov.rows.size());
}

// Needs a current window, since s.win is dereferenced before open is looked at. When the dialog
// call returns false nothing has been opened, so the early return needs no end; past it, each
// container must be closed in turn, the dialog last.
void versions_dialog(State& s, veska::Ui& ui, bool open) {
    const Ov_State& ov = s.win->ov;
    const veska::Theme& th = ui.tree.theme;
    const auto close = veska::box_msg(Msg(msg::Ov_Close{}));
    if (!veska::dialog(ui, open, close, std::format("Older Versions of \u201c{}\u201d", ov.name),
                       {.width = 640, .key = 0xD1A1'0000'000Cull}))
        return;
    veska::column(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Stretch}, 1);
    // True only when there are versions on show. It decides how strongly the Close button at the
    // bottom is drawn.
    const bool listed = !ov.waiting && ov.err.empty() && !ov.rows.empty();
    // Waiting is tested first, then the error, so an old error or old rows in the state stay
    // hidden while a search runs.
    if (ov.waiting) {
        veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 2);
        veska::spinner(ui, 18, "Looking");
        veska::text(ui, std::format("Looking through your backups on {}\u2026", s.bk_name), {.muted = true});
        veska::end(ui);
    } else if (!ov.err.empty()) {
        veska::text(ui, ov.err, {.color = th.color.danger, .key = 3});
    } else {
        // A plain count is muted, while a note that explains why there is little or nothing to
        // choose from is drawn at full strength.
        veska::text(ui, ov_note_words(ov), {.muted = ov.note == Ov_Note::None, .key = 4});
        if (!ov.rows.empty()) {
            // The list grows by 52 a row up to 380 and scrolls beyond that: three rows take 156,
            // seven take 364, and eight would need 416 and are held at 380.
            veska::scroll(ui, {.gap = 4.0f, .height = std::min(380.0f, 52.0f * float(ov.rows.size()))}, 5);
            for (std::size_t i = 0; i < ov.rows.size(); ++i) {
                const Ov_Row& r = ov.rows[i];
                const auto index = std::int64_t(i);
                veska::Color card = th.color.on_surface;
                // Scales the alpha of a copy of the text colour to 4%, so the card is a faint tint
                // that suits light and dark themes alike.
                card[3] *= 0.04f;
                veska::row(ui, {.gap = 8.0f, .padding = veska::Space_Token::sm, .align = veska::Align::Center,
                                .bg = card, .radius = th.radius.md},
                           0x100 + i);
                veska::icon(ui, r.is_dir ? veska::Icon::Folder : veska::Icon::File, {.size = 18});
                veska::column(ui, {.flex = 1});
                veska::text(ui, r.at, {.role = veska::Text_Role::Label, .nowrap = true,
                                       .ellipsis = veska::Ellipsis::End, .weight = veska::Font_Weight::Semibold});
                veska::text(ui, r.detail, {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true,
                                           .ellipsis = veska::Ellipsis::End});
                veska::end(ui);
                // The version that matches what is there now gets a line of text in place of the
                // buttons, since restoring it would change nothing.
                if (r.same) {
                    veska::text(ui, "The one you have now", {.role = veska::Text_Role::Caption, .muted = true});
                } else {
                    const bool dir = r.is_dir;
                    // The buttons name a version by its index in ov.rows, so whatever handles
                    // Ov_Act must see the rows in the same order as they were drawn here. Folders
                    // are browsed and files are opened, but both go through the same message.
                    veska::Node look = veska::button(
                        ui, dir ? "Browse" : "Open",
                        veska::box_msg(Msg(msg::Ov_Act{index, dir ? Ov_Action::Browse : Ov_Action::Open})),
                        {.variant = veska::Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 1});
                    veska::tooltip(ui, look, dir ? "Look through it in the backup" : "Open a read-only copy of it");
                    veska::button(ui, "Restore a Copy", veska::box_msg(Msg(msg::Ov_Act{index, Ov_Action::Copy})),
                                  {.variant = veska::Button_Variant::Outline, .size = veska::Button_Size::Small, .key = 2});
                    veska::button(ui, "Restore", veska::box_msg(Msg(msg::Ov_Act{index, Ov_Action::Restore})),
                                  {.variant = veska::Button_Variant::Secondary, .size = veska::Button_Size::Small,
                                   .key = 3});
                }
                veska::end(ui);
            }
            veska::end(ui);
        }
        // The explanation appears only with the notes that leave something to restore. Its wording
        // follows ov.is_dir, the item the dialog is about, and must be kept true to what the
        // Restore actions do.
        if (ov.note == Ov_Note::None || ov.note == Ov_Note::Only_One)
            veska::text(ui,
                        ov.is_dir ? "Restore puts that version's files back where they were. Any of yours that differ "
                                    "go to the Rubbish Bin first, so it can be undone; files you've added since stay. "
                                    "Restore a Copy puts it beside this folder instead."
                                  : "Restore puts that version back in place of yours, which goes to the Rubbish Bin, "
                                    "so it can be undone. Restore a Copy puts it beside yours instead. Open shows it "
                                    "without changing anything.",
                        {.role = veska::Text_Role::Caption, .muted = true, .key = 6});
    }
    veska::end(ui);
    veska::row(ui, {.gap = veska::Space_Token::sm, .justify = veska::Justify::End}, 7);
    // Close is the default button in both cases, and no Restore button sets is_default, so a
    // restore has to be chosen on purpose. It is drawn as the primary button only when no versions
    // are listed, because then it is the one thing left to do.
    veska::button(ui, "Close", close,
                  {.variant = listed ? veska::Button_Variant::Ghost : veska::Button_Variant::Primary,
                   .is_default = true,
                   .key = 1});
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_files
