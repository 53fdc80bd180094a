// The set-up wizard's dialog, one step at a time: the drives, a folder or a share, the
// password, the recovery key, the keyring, the summary of the first backup, or bringing
// the history along. It only reads the pane's record (and edits the three fields bound
// to it); every control sends one message.
#include <algorithm>

#include "apps/veska_settings/settings.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Icon;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// The typed text is ignored here. The input edits the bound veska::Text itself, and the steps read
// that field each time they are built, for example to decide whether a button is disabled, so an
// edit needs no other change to the record.
Msg redraw(const veska::Ev<std::string_view>&) {
    return no_change;
}
// Enter in a password field that submits sends the same message as the primary button of
// password_step. The message carries no text: the passwords stay in the pane's bound fields.
Msg create(const veska::Ev<std::string_view>&) {
    return Bk_Create{};
}
// Enter in the address field does what the Connect button does. The address is not in the message
// but in p.share_address.
Msg connect(const veska::Ev<std::string_view>&) {
    return Bk_Place{.kind = Bk_Placing::Connect};
}

// Draws nothing while p.problem is empty. Key 90 belongs to this line: the steps number their own
// children from 1, the shared helpers take 80, 90 and 95, and the drive buttons begin at 100, so a
// new child must stay out of those.
void problem_line(const Backups_Pane& p, Ui& ui) {
    if (!p.problem.empty()) bk_danger(ui, p.problem, 90);
}
// A password field under its label, both in one column.
void password_field(Ui& ui, std::string_view label, veska::Text& value, bool submits, std::uint64_t key);

// Boxes the message for the toolkit and fills in the options that the steps share. The key has to
// differ from those of the other children in the same row or column.
void button(Ui& ui, std::string_view label, Msg m, Button_Variant v, std::uint64_t key, bool disabled = false,
            Icon icon = Icon::None) {
    veska::button(ui, label, boxed(std::move(m)), {.variant = v, .disabled = disabled, .icon = icon, .key = key});
}
// Opens a row and leaves it open: the caller adds its buttons and then calls veska::end. The
// spacer in front of them holds key 1, so the buttons start at key 2.
void buttons_open(Ui& ui) {
    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 95);
    veska::spacer(ui, 0, 1);
}

// An index outside the list gives null, such as -1 for no choice or 3 with three drives. The
// pointer leads into p.drives, so it must not be kept once that list changes.
const Bk_Drive* picked(const Backups_Pane& p) {
    return p.picked >= 0 && std::size_t(p.picked) < p.drives.size() ? &p.drives[std::size_t(p.picked)] : nullptr;
}

// "This drive", "This folder" or "This network share".
std::string kind_of(const Bk_Drive* d) {
    // A uuid settles it before the path or the address is looked at. No choice at all, or an entry
    // without a path, is also called a drive, so the callers have a word to show in each case.
    if (!d || !d->uuid.empty() || d->path.empty()) return "This drive";
    // A share counts as one by its address, or by a path that gvfs_split accepts under the runtime
    // folder. The second test catches a share that was picked in the folder chooser and has no
    // address.
    if (!d->uri.empty() || backupdest::gvfs_split(d->path, backupdest::runtime_dir()).ok) return "This network share";
    return "This folder";
}

// The label goes to the spinner and the text is what stands beside it, so the two can be worded
// differently. The row closes itself, unlike the one from buttons_open.
void working_row(Ui& ui, std::string_view label, std::string_view text) {
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 80);
    veska::spinner(ui, 18, label, 1);
    veska::text(ui, text, {.key = 2});
    veska::end(ui);
}

// Has two faces. With drives it lists them and offers Next; without any it explains what to plug
// in and offers to look again. The folder or share button is there in both.
void choose_drive(const Backups_Pane& p, Ui& ui) {
    if (!p.drives.empty()) {
        bk_caption(ui,
                   "Which drive should your backups go on? It can be used for other things too: backups go in a folder "
                   "of their own.",
                   1);
        // The position in the list serves both as the message's value and, added to 100, as the
        // key. The third drive sends Bk_Pick{2} and has key 102.
        for (std::size_t i = 0; i < p.drives.size(); ++i) {
            const Bk_Drive& d = p.drives[i];
            // A drive whose free space could not be read says nothing of it.
            const std::string free = d.free >= 0 ? " \xe2\x80\x94 " + bk_size(d.free) + " free" : std::string();
            // A drive with 2,500,000,000 bytes free reads "Disk — 2.5 GB free". One of unknown
            // size that holds backups reads "stick · has backups already", so neither part depends
            // on the other.
            button(ui, d.name + free + (d.has ? " \xc2\xb7 has backups already" : ""), Bk_Pick{int(i)},
                   p.picked == int(i) ? Button_Variant::Primary : Button_Variant::Ghost, 100 + i, false,
                   Icon::Hard_Drive);
        }
    } else {
        veska::text(ui,
                    "Plug in a drive \xe2\x80\x94 a USB drive or an external disk \xe2\x80\x94 and open it in Files, "
                    "then come back here. Or back up to a folder on another disk, or on a network share.",
                    {.key = 2});
    }
    button(ui, "A folder or network share\xe2\x80\xa6", Bk_Place{.kind = Bk_Placing::Open}, Button_Variant::Ghost, 3,
           false, Icon::Network);
    buttons_open(ui);
    if (!p.drives.empty()) {
        button(ui, "Cancel", Bk_Setup{false}, Button_Variant::Ghost, 2);
        // Disabled until a drive is picked. The choice is kept as an index, with a negative one
        // for none.
        button(ui, "Next", Bk_Next{}, Button_Variant::Primary, 3, p.picked < 0);
    } else {
        // Sends the message that opens the wizard, so looking again is the same as starting the
        // set-up anew.
        button(ui, "Look again", Bk_Setup{true}, Button_Variant::Ghost, 4);
        button(ui, "Cancel", Bk_Setup{false}, Button_Variant::Ghost, 2);
    }
    veska::end(ui);
}

// Takes the pane as non-const because the input below edits p.share_address in place.
void choose_place(Backups_Pane& p, Ui& ui) {
    bk_caption(ui,
               "Back up to a folder on another disk in this computer, or on a network share \xe2\x80\x94 one you've "
               "connected to in Files can be chosen in the folder chooser too.",
               1);
    button(ui, "Choose a folder\xe2\x80\xa6", Bk_Place{.kind = Bk_Placing::Choose}, Button_Variant::Outline, 2, false,
           Icon::Folder);
    bk_caption(ui, "Or type a network share's address:", 3);
    // Keys start again at 1 inside this row, because they only have to differ among children of
    // the same parent.
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 4);
    veska::text_input(ui, {.value = &p.share_address,
                           .placeholder = "smb://server/share/folder",
                           .on_change = veska::handler_fn(redraw),
                           .on_submit = veska::handler_fn(connect),
                           .label = "A network share's address",
                           .flex = 1,
                           .key = 1});
    // Looks only at whether anything was typed. Whether the address is any good shows later,
    // through p.problem.
    button(ui, "Connect", Bk_Place{.kind = Bk_Placing::Connect}, Button_Variant::Outline, 2,
           veska::text_view(p.share_address).empty());
    veska::end(ui);
    problem_line(p, ui);
    // Built by hand and not with buttons_open, because "Open Files" stands before the spacer and
    // the other two after it. It uses the same key, 95, so this step must not call buttons_open as
    // well.
    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 95);
    button(ui, "Open Files", Bk_Place{.kind = Bk_Placing::Files}, Button_Variant::Ghost, 1, false, Icon::Folder_Open);
    veska::spacer(ui, 0, 2);
    // There is no message for going one step back: this sends Bk_Setup{true}, just as "Look again"
    // does on the drive step.
    button(ui, "Back", Bk_Setup{true}, Button_Variant::Ghost, 3);
    button(ui, "Cancel", Bk_Setup{false}, Button_Variant::Ghost, 4);
    veska::end(ui);
}

// Serves two steps. For a new password it shows two fields and checks them while the user types;
// for backups that exist already it shows one field, which takes their password or the recovery
// key.
void password_step(Backups_Pane& p, Ui& ui) {
    std::string kind = kind_of(picked(p));
    const bool theirs = p.step == Bk_Step::Their_Password;
    // Views into the two bound fields, taken afresh on each build and not to be kept beyond it.
    const std::string_view pw = veska::text_view(p.password), again = veska::text_view(p.password_again);
    if (theirs) {
        bk_caption(ui,
                   kind +
                       " has backups in it already. Type their password (or the recovery key) and this computer backs "
                       "up there too.",
                   1);
        password_field(ui, "The backups' password", p.password, true, 2);
    } else {
        bk_caption(ui,
                   "Choose a password for your backups. You'll need it to get files back on another computer, or after "
                   "installing again \xe2\x80\x94 this computer remembers it in your keyring for the backups it makes "
                   "itself.",
                   1);
        password_field(ui, "Password", p.password, false, 2);
        password_field(ui, "The same password again", p.password_again, true, 3);
        // At most one of the two lines shows, so they can share key 4, and length comes first.
        // "abc" gives the length line whatever the second field holds; "abcdefgh" with "abcd"
        // gives the mismatch line; an empty second field gives none.
        if (!pw.empty() && pw.size() < 8)
            bk_danger(ui, "At least 8 characters, please \xe2\x80\x94 this password guards everything in your backups.",
                      4);
        else if (!pw.empty() && !again.empty() && again != pw)
            bk_danger(ui, "Those two don't match yet.", 4);
    }
    problem_line(p, ui);
    buttons_open(ui);
    button(ui, "Cancel", Bk_Setup{false}, Button_Variant::Ghost, 2);
    if (theirs) {
        std::string lower = kind;
        // Works because every text kind_of returns begins with "This": "This folder" becomes "Use
        // this folder".
        lower[0] = 't';
        button(ui, "Use " + lower, Bk_Create{}, Button_Variant::Primary, 3, pw.empty());
    } else {
        // An empty second field differs from the first, so the button stays disabled then too,
        // though no line says so yet. Their password has no such length test above, as it was
        // chosen earlier.
        button(ui, "Make the backup", Bk_Create{}, Button_Variant::Primary, 3, pw.size() < 8 || again != pw);
    }
    veska::end(ui);
}

// The label is used twice, as the visible text above the field and as the field's own label. Only
// the field told to submit gets an Enter handler, so Enter in the first of two new passwords does
// nothing.
void password_field(Ui& ui, std::string_view label, veska::Text& value, bool submits, std::uint64_t key) {
    veska::column(ui, {.gap = veska::Space(4.0f), .align = Align::Stretch}, key);
    veska::text(ui, label, {.role = Text_Role::Label, .key = 1});
    veska::text_input(ui, {.value = &value,
                           .on_change = veska::handler_fn(redraw),
                           .on_submit = submits ? veska::handler_fn(create) : veska::Handler<std::string_view>{},
                           .label = label,
                           .password = true,
                           .key = 2});
    veska::end(ui);
}

// The one step whose button row has no Cancel: the user goes on by saying that the key is written
// down.
void recovery_step(const Backups_Pane& p, Ui& ui) {
    bk_caption(
        ui,
        "Write it down and keep it somewhere safe, away from this computer. If the password is ever forgotten "
        "it's the only way into your backups \xe2\x80\x94 nobody, including Tanvo, can get them back without one "
        "or the other.",
        2);
    // Shown, never announced or kept: the tree wipes it when it goes.
    veska::text(ui, backupcore::as_text(p.recovery),
                {.role = Text_Role::Title, .mono = true, .sensitive = true, .key = 3});
    problem_line(p, ui);
    buttons_open(ui);
    button(ui, "I've written it down", Bk_Written{}, Button_Variant::Primary, 2);
    veska::end(ui);
}

// The exact cases come first, or 60 would read "every 1 hours" and 1440 "every 24 hours". Of the
// rest, 45 gives "every 45 minutes", 90 gives "every 90 minutes" and 180 gives "every 3 hours".
// Zero means no schedule and gives an empty text.
std::string schedule_phrase(int every) {
    if (every == 0) return {};
    if (every == 60) return "every hour";
    if (every == 1440) return "once a day";
    if (every == 10080) return "once a week";
    if (every % 60 != 0) return "every " + std::to_string(every) + " minutes";
    return "every " + std::to_string(every / 60) + " hours";
}

// Once a backup runs, only the note and Close remain, and the early return must close its own
// button row first. Close sends the same message as Later.
void ready_step(const Backups_Pane& p, Ui& ui) {
    if (p.status.running) {
        veska::text(ui, "Your first backup has started. You can follow it on the Backups page.", {.key = 1});
        buttons_open(ui);
        button(ui, "Close", Bk_Ready{false}, Button_Variant::Primary, 2);
        veska::end(ui);
        return;
    }
    // Before a measurement has begun neither branch applies and no amount is shown; the rest of
    // the step doesn't wait for it.
    if (p.measuring)
        working_row(ui, "Working out how much there is", "Working out how much there is to back up\xe2\x80\xa6");
    else if (p.measured)
        veska::text(ui,
                    "About " + bk_size(p.measure.bytes) + " in " + bk_count(p.measure.files) +
                        " files from your Home go to " + p.cfg.name + ".",
                    {.key = 2});
    // An empty phrase picks the caption without a rhythm, so the sentence never ends in a bare
    // comma.
    const std::string phrase = schedule_phrase(p.cfg.every);
    bk_caption(ui,
               phrase.empty() ? std::string("The first backup copies all of it, so it takes a while. After that only "
                                            "what's changed is copied.")
                              : "The first backup copies all of it, so it takes a while. After that only what's "
                                "changed is copied, " +
                                    phrase + ".",
               3);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 4);
    veska::text(ui, "Left out: " + bk_left_out_hint(p),
                {.role = Text_Role::Caption, .muted = true, .flex = 1, .key = 1});
    button(ui, "Leave a folder out\xe2\x80\xa6", Bk_Leave_Out{.kind = Bk_Left::Add_Folders}, Button_Variant::Outline, 2,
           false, Icon::Folder);
    veska::end(ui);
    if (std::string_view why = bk_left_problem_text(p.left_problem); !why.empty()) bk_danger(ui, why, 5);
    // A warning about the timer takes the place of the closing hint, under the same key. The
    // promise that a backup starts by itself is therefore never made beside it.
    if (const std::string timer = bk_timer_words(p); !timer.empty())
        bk_danger(ui, timer, 6);
    else
        bk_caption(ui,
                   p.cfg.every != 0 ? "Or close this, and the first backup starts by itself within ten minutes."
                                    : "Or close this, and back up whenever you like from this page.",
                   6);
    buttons_open(ui);
    button(ui, "Later", Bk_Ready{false}, Button_Variant::Ghost, 2);
    button(ui, "Back Up Now", Bk_Ready{true}, Button_Variant::Primary, 3, false, Icon::Save);
    veska::end(ui);
}

// Shows progress while p.copy is set and the question before that. Only the question offers the
// three ways on; a running copy can only be stopped.
void bring_step(const Backups_Pane& p, Ui& ui) {
    const Bk_Drive* d = picked(p);
    const std::string there = d ? d->name : std::string();
    if (p.copy) {
        working_row(ui, "Copying", "Copying your backups to " + there + "\xe2\x80\xa6");
        // Each counter is loaded once, so the amount and the percentage in the line come from the
        // same two values even if the copy moves on meanwhile.
        const std::int64_t total = p.copy->total.load(), done = p.copy->bytes.load();
        // Keeps the line away until the total is known, which also keeps the division from a zero.
        // The percentage stops at 99: 500 of 1000 shows 50%, 1000 of 1000 still 99%.
        if (total > 0)
            bk_caption(ui,
                       bk_size(done) + " of " + bk_size(total) + " (" +
                           std::to_string(std::min<std::int64_t>(99, done * 100 / total)) + "%)",
                       2);
        buttons_open(ui);
        button(ui, "Stop", Bk_Copy_Stop{}, Button_Variant::Ghost, 2);
        veska::end(ui);
        return;
    }
    veska::text(ui,
                "You have " + bk_backups_count(std::int64_t(p.snaps.size())) + " on " + p.cfg.name +
                    ". They can be copied to " + there +
                    ", and backups carry on there with the same password and recovery key. Or start fresh on " + there +
                    ", with a new password.",
                {.key = 3});
    // Holds back the copy only on known numbers. An unknown free space of -1 fails the first test,
    // and an unknown size of -1 can't be larger than the space, so neither claims that there isn't
    // enough.
    const bool too_small = d && d->free >= 1 && d->free < p.used;
    std::string size;
    if (p.used >= 0)
        size = too_small ? "They take " + bk_size(p.used) + ", and " + there + " has " + bk_size(d->free) +
                               " free \xe2\x80\x94 not enough."
                         : "They take " + bk_size(p.used) + ".";
    bk_caption(ui,
               (size.empty() ? std::string() : size + " ") + "Either way, the backups on " + p.cfg.name +
                   " stay there until you delete them.",
               4);
    problem_line(p, ui);
    buttons_open(ui);
    button(ui, "Cancel", Bk_Setup{false}, Button_Variant::Ghost, 2);
    button(ui, "Start Fresh", Bk_Bring{false}, Button_Variant::Secondary, 3);
    // Disabled while the size of the history is still unknown as well as when it doesn't fit.
    // Starting fresh copies nothing and needs neither.
    button(ui, "Bring My History", Bk_Bring{true}, Button_Variant::Primary, 4, p.used < 0 || too_small);
    veska::end(ui);
}

}  // namespace

void bk_setup_dialog(State& s, Ui& ui) {
    Backups_Pane& p = s.backups;
    std::string_view title = "Where should backups go?";
    // Every step is named and there is no default, so a compiler can point out a step that is
    // added later and forgotten here. The same goes for the second switch.
    switch (p.step) {
        case Bk_Step::New_Password:
            title = "Choose a password";
            break;
        case Bk_Step::Their_Password:
            title = "The backups' password";
            break;
        case Bk_Step::Recovery_Key:
            title = "Your recovery key";
            break;
        case Bk_Step::Working:
            title = "Setting up backups";
            break;
        case Bk_Step::Keyring_Failed:
            title = "The password wasn't kept";
            break;
        case Bk_Step::Ready:
            title = "Ready to back up";
            break;
        case Bk_Step::Bring_History:
            title = "Bring your backup history?";
            break;
        case Bk_Step::Choose_Drive:
        case Bk_Step::Choose_Place:
            break;
    }
    // When this returns false nothing was opened, so there is nothing to end. When it returns true
    // the dialog stays open for the chosen step and the last line of this function closes it.
    if (!veska::dialog(ui, p.setup, boxed(Bk_Setup{false}), title, {.width = 500, .key = 64})) return;
    switch (p.step) {
        case Bk_Step::Choose_Drive:
            choose_drive(p, ui);
            break;
        case Bk_Step::Choose_Place:
            choose_place(p, ui);
            break;
        case Bk_Step::New_Password:
        case Bk_Step::Their_Password:
            password_step(p, ui);
            break;
        case Bk_Step::Recovery_Key:
            recovery_step(p, ui);
            break;
        case Bk_Step::Working:
            working_row(ui, p.busy_text,
                        p.busy_text.empty() ? std::string_view("One moment\xe2\x80\xa6") : p.busy_text);
            break;
        // Here p.problem is the body of the step, not an extra line under it, so it is drawn as
        // plain text. Trying again has a message of its own and doesn't go back to the password
        // step.
        case Bk_Step::Keyring_Failed:
            veska::text(ui, p.problem, {.key = 1});
            buttons_open(ui);
            button(ui, "Cancel", Bk_Setup{false}, Button_Variant::Ghost, 2);
            button(ui, "Try Again", Bk_Key_Retry{}, Button_Variant::Primary, 3);
            veska::end(ui);
            break;
        case Bk_Step::Ready:
            ready_step(p, ui);
            break;
        case Bk_Step::Bring_History:
            bring_step(p, ui);
            break;
    }
    veska::end(ui);
}

}  // namespace veska_settings
