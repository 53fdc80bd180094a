// The Snapshots pane's view: what a snapshot is, taking one, the list with its rollback
// question, what is kept, and the restart a rollback waits for.
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Button_Variant;
using veska::Icon;
using veska::Text_Role;
using veska::Ui;

// The position of the chosen segment is what gets sent, and it is read as an index into
// KEEP_CHOICES, so label i has to spell KEEP_CHOICES[i].
constexpr std::string_view KEEP_LABELS[] = {"5", "10", "15", "20", "30", "50"};
// Checks the number of labels only; a reordered or changed value in KEEP_CHOICES has to be carried
// over to the labels by hand.
static_assert(std::size(KEEP_LABELS) == KEEP_CHOICES.size());

// Row ids: the restart 2502, the switch 2503, "How many to keep" 2500, the snapshots 2504 on.
constexpr int row_keep = 2500, row_first_snapshot = 2504;

Msg on_apt(const veska::Ev<bool>& ev) {
    return Msg{Snap_Apt{ev.value}};
}
// The event's value is the segment's position, not a number of snapshots: picking "30" arrives as
// 4 and leaves as Snap_Keep{4}.
Msg on_keep(const veska::Ev<std::int64_t>& ev) {
    return Msg{Snap_Keep{int(ev.value)}};
}

// Opens the row and leaves it open: the caller adds its buttons and then closes it with a
// veska::end of its own.
void buttons_row(Ui& ui, std::uint64_t key) {
    veska::container(ui,
                     {.axis = veska::Axis::Row,
                      .gap = veska::Space_Token::sm,
                      .align = veska::Align::Center,
                      .justify = veska::Justify::End},
                     key);
}

// The first condition that holds decides the text, so the order is a ranking. A note hides the
// loading text and a ready rollback, and a ready rollback hides the count.
std::string status_line(const Snapshots_Pane& p) {
    if (!p.snap_possible)
        return "System snapshots need a btrfs install with snapper. This machine hasn't got one, so there is nothing "
               "to roll back to.";
    if (!p.snap_note.empty()) return p.snap_note;
    if (!p.snap_listed) return "Looking at what's here…";
    if (p.snap_rolled) return "A rollback is ready. It happens when this machine next starts.";
    if (p.snap_list.empty()) return "No snapshots yet. One is taken before each update, if that is switched on below.";
    if (p.snap_list.size() == 1) return "One snapshot, taken before an update or by you.";
    return std::format("{} snapshots. The newest is the one at the top.", p.snap_list.size());
}

// A description wins over the kind, except "Manual snapshot", which counts as none. So a "pre"
// snapshot 1 described that way ends in "before an update", while a "post" snapshot 2 described as
// "apt" ends in "apt". A "single" one without a description gets no suffix.
std::string snapshot_title(const Snapshot& n) {
    std::string suffix;
    if (!n.desc.empty() && n.desc != "Manual snapshot")
        suffix = " · " + n.desc;
    else if (n.kind == "post")
        suffix = " · after an update";
    else if (n.kind == "pre")
        suffix = " · before an update";
    return std::format("#{} · {}{}", n.num, n.date, suffix);
}

// Both questions are driven by the pane's state alone: a button here only sends a message, and the
// dialog goes away once the update has cleared its field.
void dialogs(const Snapshots_Pane& p, Ui& ui) {
    // snap_ask is both the flag and the number. Snapper's snapshot 0 can't be rolled back to here,
    // which leaves 0 free to mean closed, and Snap_Ask{0} is therefore the cancel message.
    if (veska::dialog(ui, p.snap_ask >= 1, veska::box_msg(Msg{Snap_Ask{0}}), "Go back to this snapshot?",
                      {.key = 40})) {
        veska::text(ui, std::format("The system goes back to snapshot #{} when this machine next starts.", p.snap_ask),
                    {.max_lines = 2, .key = 1});
        veska::text(ui,
                    "Your documents, photos and everything else in your Home are left exactly as they are now. "
                    "Programs installed since that snapshot will be gone.",
                    {.role = Text_Role::Caption, .muted = true, .max_lines = 3, .key = 2});
        buttons_row(ui, 3);
        veska::button(ui, "Cancel", veska::box_msg(Msg{Snap_Ask{0}}), {.variant = Button_Variant::Ghost, .key = 1});
        // Takes the number from the same field as the text above, so the snapshot named in the
        // question is the one the message carries.
        veska::button(ui, "Go back to it", veska::box_msg(Msg{Snap_Roll{p.snap_ask}}),
                      {.variant = Button_Variant::Danger, .key = 2});
        // The first end closes the row from buttons_row, the second the dialog; both belong inside
        // the if, since nothing was opened when the dialog isn't shown.
        veska::end(ui);
        veska::end(ui);
    }
    // Used twice, so that the dialog itself and its Cancel button send the same message.
    const Msg cancel{Snap_Restart{Restart_Step::Cancel}};
    if (veska::dialog(ui, p.snap_restart_ask, veska::box_msg(cancel), "Restart now?", {.key = 41})) {
        veska::text(ui, "Open windows are closed, as when you log out, and the machine starts from the snapshot.",
                    {.max_lines = 3, .key = 1});
        buttons_row(ui, 2);
        veska::button(ui, "Cancel", veska::box_msg(cancel), {.variant = Button_Variant::Ghost, .key = 1});
        veska::button(ui, "Restart", veska::box_msg(Msg{Snap_Restart{Restart_Step::Confirm}}),
                      {.variant = Button_Variant::Danger, .key = 2});
        veska::end(ui);
        veska::end(ui);
    }
}

}  // namespace

void snapshots_view(State& s, Ui& ui) {
    const Snapshots_Pane& p = s.snapshots;
    section_open(ui, "What this is", 1);
    veska::container(ui, {.gap = veska::Space_Token::xs, .padding = 12.0f, .align = veska::Align::Stretch}, 1);
    veska::text(ui, status_line(p), {.max_lines = 3, .key = 1});
    veska::text(ui,
                "A snapshot is the system only. It is NOT a backup of your documents, photos or anything else in your "
                "Home — rolling back puts the system files back and leaves your Home exactly as it is.",
                {.role = Text_Role::Caption, .muted = true, .max_lines = 3, .key = 2});
    veska::end(ui);
    section_close(ui);
    // Leaves before the dialogs too: without snapshots no question is drawn, even if snap_ask is
    // still set.
    if (!p.snap_possible) return;

    section_open(ui, "Now", 2);
    row_open(s, ui, 2501, "Take a snapshot",
             "Worth doing before you change something yourself. It takes a moment and costs almost no space.");
    // Label and disabled state both follow snap_busy, while the key stays 1, so it remains the
    // same button as an operation starts and ends.
    veska::button(ui, p.snap_busy ? "Working…" : "Take one now", veska::box_msg(Msg{Snap_Take{}}),
                  {.variant = Button_Variant::Primary, .disabled = p.snap_busy, .icon = Icon::Camera, .key = 1});
    veska::button(ui, "Refresh", veska::box_msg(Msg{Snap_Refresh{}}),
                  {.variant = Button_Variant::Ghost, .disabled = p.snap_busy, .icon = Icon::Refresh_Cw, .key = 2});
    veska::end(ui);
    if (p.snap_rolled) {
        row_open(s, ui, 2502, "Restart to finish",
                 "The rollback is ready. The system goes back when this machine next starts; nothing has changed yet.");
        // Not tied to snap_busy, unlike the other buttons of the pane. It only opens the question;
        // the Confirm step is sent from the dialog.
        veska::button(ui, "Restart now", veska::box_msg(Msg{Snap_Restart{Restart_Step::Ask}}),
                      {.variant = Button_Variant::Primary, .icon = Icon::Power, .key = 1});
        veska::end(ui);
    }
    section_close(ui);

    section_open(ui, "Snapshots", 3);
    // An empty list means two things: before the first Snap_Loaded nothing is known yet,
    // afterwards there really are no snapshots.
    if (!p.snap_listed) {
        veska::text(ui, "Looking…", {.role = Text_Role::Caption, .muted = true, .key = 1});
    } else if (p.snap_list.empty()) {
        veska::text(ui, "Nothing here yet.", {.role = Text_Role::Caption, .muted = true, .key = 2});
    } else {
        veska::scroll(ui, {.align = veska::Align::Stretch, .max_height = 280}, 3);
        for (std::size_t i = 0; i < p.snap_list.size(); ++i) {
            const Snapshot& n = p.snap_list[i];
            // Row ids follow the position, not snapper's number: four snapshots take 2504 to 2507.
            // The range is open at its end, so new fixed rows need ids outside it.
            row_open(s, ui, row_first_snapshot + int(i), snapshot_title(n));
            // Carries snapper's number rather than the row's position, so the message still means
            // the same snapshot if the list is reloaded in between.
            veska::button(ui, "Go back to this", veska::box_msg(Msg{Snap_Ask{n.num}}),
                          {.variant = Button_Variant::Ghost, .disabled = p.snap_busy, .icon = Icon::Undo_2, .key = 1});
            // Sends the deletion itself, with no question in between. Only the icon is drawn;
            // "Delete" stays as the button's accessible name.
            veska::button(ui, "Delete", veska::box_msg(Msg{Snap_Drop{n.num}}),
                          {.variant = Button_Variant::Ghost,
                           .disabled = p.snap_busy,
                           .icon = Icon::Trash,
                           .icon_only = true,
                           .key = 2});
            veska::end(ui);
        }
        veska::end(ui);
    }
    section_close(ui);

    section_open(ui, "Keeping them", 4);
    row_open(s, ui, 2503, "Take one before every update", "So a bad update is one restart away from undone.");
    // The row already draws this text, so the switch hides its own label and keeps it as its
    // accessible name.
    veska::toggle(ui, p.snap_apt, "Take one before every update", veska::handler_fn(on_apt),
                  {.disabled = p.snap_busy, .hide_label = true, .key = 1});
    veska::end(ui);
    row_open(s, ui, row_keep, "How many to keep",
             "The oldest are removed as new ones are taken, so they can't fill the disk.");
    // snapper's limit needn't be one of the choices, so the nearest is marked: 25 lies as far from
    // 20 as from 30 and marks "20". Marking changes nothing in snapper; only a pick sends
    // Snap_Keep.
    veska::segmented(ui, keep_choice(p.snap_keep), KEEP_LABELS, veska::handler_fn(on_keep),
                     {.label = "How many to keep", .disabled = p.snap_busy, .key = 1});
    veska::end(ui);
    section_close(ui);

    // Comes after the last section is closed, so the dialogs are not nested inside a section or
    // row.
    dialogs(p, ui);
}

}  // namespace veska_settings
