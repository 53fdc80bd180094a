// The Backups pane's view: the state of the backups with "Back up now", the schedule,
// what is left out, the saved networks, the destination and the history, and the dialogs
// for stopping, leaving things out and the history. It only reads the pane's record and
// the clock; every control sends one message.
#include <algorithm>
#include <chrono>

#include "apps/backupcore/backupcore.hpp"
#include "apps/backupwords/backupwords.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

// Draws the pane anew from the State on each call of backups_view and changes nothing itself:
// buttons and switches carry messages, and the next drawing shows what came of them. facts_of
// first boils the record and one reading of the clock down to Facts, which the sections share so
// that they agree with each other. The dialogs are called before the sections, each drawing only
// while its flag is set. Every container opened must be closed by a veska::end in the same
// function, and section_open takes two of them.
void bk_caption(veska::Ui& ui, std::string_view text, std::uint64_t key, bool muted) {
    veska::text(ui, text, {.role = veska::Text_Role::Caption, .muted = muted, .key = key});
}
// Empty when the schedule is manual (every is 0), since a timer that can't run does no harm then.
// timer_why is set in the middle of a sentence, so it must come without a full stop.
std::string bk_timer_words(const Backups_Pane& p) {
    if (p.cfg.every == 0 || p.timer_why.empty()) return {};
    return "Automatic backups can't run in this session: " + p.timer_why + ". Back up from this page until they can.";
}

void bk_danger(veska::Ui& ui, std::string_view text, std::uint64_t key) {
    veska::text(ui, text, {.role = veska::Text_Role::Caption, .color = ui.tree.theme.color.danger, .key = key});
}

namespace {

using backupdest::Kind;
using veska::Align;
using veska::Button_Variant;
using veska::Icon;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// The position is what counts: the selection sends an index, and when_section finds the index to
// show in bk_every_choices. The two lists must keep the same order and length.
constexpr std::string_view schedule_labels[] = {"Manually",       "Every hour", "Every 3 hours", "Every 6 hours",
                                                "Every 12 hours", "Every day",  "Every week"};

// The value is the position in schedule_labels, not a length of time.
Msg on_schedule(const veska::Ev<std::int64_t>& ev) {
    return Bk_Schedule{int(ev.value)};
}
// True means the networks are backed up, the opposite sense of networks_off in the record.
Msg on_networks(const veska::Ev<bool>& ev) {
    return Bk_Networks{ev.value};
}

struct Facts {
    std::int64_t now = 0;
    Kind kind = Kind::None;
    bool set_up = false;
    bool reachable = false;
    bool blocked = false;  // "Back up now" can't start
};

Facts facts_of(const Backups_Pane& p, std::int64_t now) {
    Facts f;
    f.now = now;
    f.kind = bk_kind(p.cfg);
    // Being enabled isn't enough: with neither a drive nor a path there is nowhere to back up to,
    // and the pane offers the setup instead.
    f.set_up = p.cfg.enabled && !(p.cfg.drive.empty() && p.cfg.path.empty());
    f.reachable = !p.mount.empty();
    // A destination out of reach blocks the button, except a share with a saved address, which the
    // backup connects to again by itself. So an unplugged drive blocks, and so does a lost share
    // known only by its path.
    f.blocked = !f.reachable && !(f.kind == Kind::Share && !p.cfg.uri.empty());
    return f;
}

}  // namespace

// The first case that fits wins: still loading, running, not set up, last try failed, last
// success, no backup yet. A running backup comes before the settings, so its progress shows even
// if the pane has been told to stop meanwhile.
std::string bk_status_title(const Backups_Pane& p, std::int64_t now) {
    const Facts f = facts_of(p, now);
    const Bk_Status& st = p.status;
    if (!p.loaded) return "Looking\xe2\x80\xa6";
    // While the home is still counted the total is what was found so far: no share of it is told.
    if (st.running && !st.counted && st.total > st.bytes)
        return "Backing up\xe2\x80\xa6 " + bk_size(st.bytes) + " of at least " + bk_size(st.total) + ".";
    // The total must be above zero for the division below, and not less than what is done. If the
    // backup has outgrown its estimate, the title falls through to the plain count of files.
    if (st.running && st.counted && st.total > 0 && st.total >= st.bytes) {
        // Whole percent, rounded down: 5 of 8 gives 62. It is held at 99, as 8 of 8 would say 100
        // while the backup is still running.
        std::int64_t pct = std::clamp<std::int64_t>(st.bytes * 100 / st.total, 0, 99);
        return "Backing up\xe2\x80\xa6 " + bk_size(st.bytes) + " of about " + bk_size(st.total) + " (" +
               std::to_string(pct) + "%).";
    }
    if (st.running)
        return "Backing up\xe2\x80\xa6 " + bk_files_count(st.files) + " so far (" + bk_size(st.bytes) + ").";
    if (!f.set_up)
        return "Your files aren't being backed up. Choose a drive, a folder or a network share, and Tanvo backs up "
               "everything in your Home to it \xe2\x80\x94 documents, photos, settings, the lot.";
    // An error counts only while no success has come after it. With the last try at 200 and the
    // last success at 100 it shows; once both are 200 the line about the last backup takes over.
    if (!p.st.last_error.empty() && p.st.last_ok < p.st.last_try) {
        // The failures that send the user here say, here, what to do on this page.
        const bool missing = p.st.last_error == backupwords::key_missing,
                   refused = p.st.last_error == backupwords::key_refused;
        if (missing || refused)
            return std::string("The last backup didn't happen: this computer's backup key ") +
                   (missing ? "isn't in the keyring" : "doesn't open the backup any more") +
                   ". To set it up again, choose \xe2\x80\x9c"
                   "Back up somewhere else\xe2\x80\xa6\xe2\x80\x9d below, pick " +
                   p.cfg.name + " and type the backups' password.";
        return "The last backup didn't happen: " + p.st.last_error;
    }
    // Zero stands for "never succeeded", which leads to the last line.
    if (p.st.last_ok != 0)
        return "Last backup " + bk_when(p.st.last_ok, f.now) + ": " + bk_files_count(p.st.last_files) + ", " +
               bk_size(p.st.last_bytes) + ".";
    return "Set up to back up to " + p.cfg.name + ". No backup yet.";
}

bool bk_now_blocked(const Backups_Pane& p) {
    // The clock plays no part in blocked, so any time will do here.
    return facts_of(p, 0).blocked;
}

namespace {

// Used only while the destination is out of reach. The share has two answers, split on the saved
// uri just as facts_of does it: with one, backing up connects by itself; without one, the user has
// to connect first.
std::string reach_hint(const Backups_Pane& p, const Facts& f) {
    const std::string& n = p.cfg.name;
    switch (f.kind) {
        case Kind::Folder:
            return "The folder " + n + " isn't there right now. Is its disk connected?";
        case Kind::Share:
            if (!p.cfg.uri.empty())
                return "The network share " + n + " isn't connected. Backing up connects to it again.";
            return "Connect to the network share " + n + " in Files to back up.";
        default:
            return "Plug in " + n + " to back up.";
    }
}

void status_section(State& s, Ui& ui, const Facts& f) {
    const Backups_Pane& p = s.backups;
    section_open(ui, "Your backups", 1);
    row_open(s, ui, 2601, bk_status_title(p, f.now));
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    // One of two buttons stands here. They have different keys so that the setup button and the
    // backup button aren't taken for the same control when one replaces the other.
    if (!f.set_up)
        veska::button(ui, "Set up backups\xe2\x80\xa6", boxed(Bk_Setup{true}),
                      {.variant = Button_Variant::Primary, .icon = Icon::Hard_Drive, .key = 1});
    else
        veska::button(ui, p.status.running ? "Backing up\xe2\x80\xa6" : "Back up now", boxed(Bk_Now{}),
                      {.variant = Button_Variant::Primary,
                       .disabled = p.status.running || f.blocked,
                       .icon = Icon::Save,
                       .key = 2});
    veska::end(ui);
    // Closes what row_open began; the end before it closed the row of buttons. The column that
    // follows therefore sits in the section, below the row.
    veska::end(ui);
    veska::column(ui, {.gap = Space_Token::xs, .padding = Space_Token::md, .align = Align::Stretch}, 2700);
    // Left out while a backup runs, when telling the user to plug something in would contradict
    // the title above.
    if (f.set_up && !f.reachable && !p.status.running) bk_caption(ui, reach_hint(p, f), 1);
    // With the history open, history_list shows this text in the dialog, so it isn't repeated
    // behind it.
    if (!p.said.empty() && !p.history_open) bk_caption(ui, p.said, 2, false);
    bk_caption(ui,
               "Everything in your Home is backed up \xe2\x80\x94 documents, photos, music, and the settings that make "
               "your apps and desktop yours. Backups are encrypted: without the password or the recovery key, nobody "
               "can read them.",
               3);
    veska::end(ui);
    // This end and the next close the two levels opened by section_open; the other sections finish
    // the same way.
    veska::end(ui);
    veska::end(ui);
}

void when_section(State& s, Ui& ui, const Facts& f) {
    const Backups_Pane& p = s.backups;
    section_open(ui, "When", 2);
    // Only the folder and the share have words of their own. The drive's words also serve when no
    // kind is known.
    std::string_view hint =
        f.kind == Kind::Folder  ? "While the folder is there \xe2\x80\x94 and straight away when it's back after the "
                                  "time has passed."
        : f.kind == Kind::Share ? "While the network share can be reached \xe2\x80\x94 it's connected to again when a "
                                  "backup is due."
                                : "While the drive is plugged in \xe2\x80\x94 and straight away when it's plugged in "
                                  "after the time has passed.";
    row_open(s, ui, 2603, "Back up", hint);
    auto it = std::ranges::find(bk_every_choices, p.cfg.every);
    // A value that isn't among the choices, written into the file by hand perhaps, shows as
    // position 1, "Every hour". Only the display falls back: the setting itself stays until the
    // user picks something.
    std::int64_t shown = it == std::end(bk_every_choices) ? 1 : it - std::begin(bk_every_choices);
    veska::select(ui, shown, schedule_labels, veska::handler_fn(on_schedule), {.width = 180, .label = "Back up"});
    veska::end(ui);
    // The column is opened only when there is something to say, as its padding would otherwise
    // leave a gap.
    if (const std::string timer = bk_timer_words(p); !timer.empty()) {
        veska::column(ui, {.padding = Space_Token::md, .align = Align::Stretch}, 2604);
        bk_danger(ui, timer, 1);
        veska::end(ui);
    }
    veska::end(ui);
    veska::end(ui);
}

void left_out_section(State& s, Ui& ui) {
    section_open(ui, "Left out", 5);
    row_open(s, ui, 2605, "Left out", bk_left_out_hint(s.backups));
    veska::button(ui, "Choose\xe2\x80\xa6", boxed(Bk_Leave_Out{.kind = Bk_Left::Open}),
                  {.variant = Button_Variant::Secondary, .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void networks_section(State& s, Ui& ui) {
    const Backups_Pane& p = s.backups;
    section_open(ui, "Also backed up", 6);
    // Passwords that couldn't be read matter only while networks are backed up. With the switch
    // off, the general hint shows even if the last backup left names behind.
    std::string hint = !p.cfg.networks_off && !p.st.networks_unread.empty()
                           ? "The last backup couldn't read the passwords of " + p.st.networks_unread +
                                 ": NetworkManager gives them only to an administrator signed in at this computer. "
                                 "After a restore, they'll be asked for."
                           : "Their passwords go in too, encrypted like everything else.";
    row_open(s, ui, 2606, "Wi-Fi and VPN connections", hint);
    // The switch shows the record turned round, matching on_networks. Its label is hidden because
    // the row already carries the same words, but it is still passed along to name the control.
    veska::toggle(ui, !p.cfg.networks_off, "Wi-Fi and VPN connections", veska::handler_fn(on_networks),
                  {.hide_label = true, .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void destination_section(State& s, Ui& ui, const Facts& f) {
    const Backups_Pane& p = s.backups;
    // These are the words for a drive, and also for no known kind, where only place differs. The
    // two cases below replace all three together, so title, state and place always speak of the
    // same thing.
    std::string_view title = "Backup drive", state = f.reachable ? "plugged in" : "not plugged in",
                     place = f.kind == Kind::Drive ? "the drive" : "the backup drive";
    if (f.kind == Kind::Folder)
        title = "Backup folder", state = f.reachable ? "available" : "not available now", place = "the folder";
    if (f.kind == Kind::Share)
        title = "Network share", state = f.reachable ? "reachable" : "not reachable now", place = "the network share";
    section_open(ui, title, 3);
    row_open(s, ui, 2604, p.cfg.name + " (" + std::string(state) + ")",
             "Old backups thin out as they age \xe2\x80\x94 every one from the last day, one a day for a month, one a "
             "week after that \xe2\x80\x94 and the oldest go when " +
                 std::string(place) + " fills up.");
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    // The same message as the first setup sends: a change of destination goes through the setup
    // dialog.
    veska::button(ui, "Back up somewhere else\xe2\x80\xa6", boxed(Bk_Setup{true}),
                  {.variant = Button_Variant::Ghost, .key = 1});
    veska::button(ui, "Stop backing up", boxed(Bk_Stop{}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void history_section(State& s, Ui& ui, const Facts& f) {
    const Backups_Pane& p = s.backups;
    section_open(ui, "Backup history", 4);
    // The order matters: a destination out of reach is named before anything else, then a listing
    // still under way, then its failure. Only after these does an empty list really mean that
    // there are no backups.
    std::string hint;
    if (!f.reachable)
        hint = std::string(f.kind == Kind::Folder  ? "Make " + p.cfg.name + " available"
                           : f.kind == Kind::Share ? "Connect to " + p.cfg.name
                                                   : "Plug in " + p.cfg.name) +
               " to see the backups on it.";
    else if (!p.listed)
        hint = "Looking\xe2\x80\xa6";
    else if (!p.why.empty())
        hint = p.why;
    else if (!p.snaps.empty())
        hint = bk_backups_count(std::int64_t(p.snaps.size())) + ", the oldest from " +
               bk_when(p.snaps.back().unix, f.now) + ".";
    else
        hint = "No backups there yet.";
    row_open(s, ui, 2607, "Backup history", hint);
    // Opens only on a finished listing without an error. An empty list is no hindrance; the dialog
    // then says that there are none.
    veska::button(
        ui, "Show\xe2\x80\xa6", boxed(Bk_History{true}),
        {.variant = Button_Variant::Secondary, .disabled = !(f.reachable && p.listed && p.why.empty()), .key = 3});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

void stop_dialog(State& s, Ui& ui) {
    const Backups_Pane& p = s.backups;
    // Dismissing the dialog sends the same message as "Keep backing up". When it isn't open the
    // function returns without an end, for nothing was opened; past this point the last end closes
    // it.
    if (!veska::dialog(ui, p.stop_open, boxed(Bk_Stop{.cancel = true}), "Stop backing up?", {.width = 440, .key = 60}))
        return;
    veska::text(ui,
                "This computer stops backing up to " + p.cfg.name +
                    ". The backups already on it stay there, and you can pick it again later.",
                {.key = 1});
    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 2);
    // The spacer takes up the free width and pushes both buttons to the right.
    veska::spacer(ui, 0, 1);
    veska::button(ui, "Keep backing up", boxed(Bk_Stop{.cancel = true}), {.variant = Button_Variant::Ghost, .key = 2});
    veska::button(ui, "Stop", boxed(Bk_Stop{.confirmed = true}), {.variant = Button_Variant::Danger, .key = 3});
    veska::end(ui);
    veska::end(ui);
}

void left_out_dialog(State& s, Ui& ui) {
    const Backups_Pane& p = s.backups;
    if (!veska::dialog(ui, p.left_open, boxed(Bk_Leave_Out{.kind = Bk_Left::Close}), "Left out of your backups",
                       {.width = 520, .key = 61}))
        return;
    const veska::Theme& th = ui.tree.theme;
    bk_caption(ui, "These stay on this computer \xe2\x80\x94 they just aren't copied to your backups.", 1);
    veska::scroll(ui, {.align = Align::Stretch, .height = 196}, 2);
    if (p.cfg.excludes.empty()) bk_caption(ui, "Nothing of yours is left out.", 1);
    // Keys start at 100 to stay clear of the fixed ones used in this list. They follow the
    // position, so they stay unique even if two entries look alike.
    for (std::size_t i = 0; i < p.cfg.excludes.size(); ++i) {
        const std::string& e = p.cfg.excludes[i];
        const std::string shown = bk_shown_exclude(e);
        // The flags come from the load job and may lag behind an entry just added, which shows as
        // a folder until they catch up.
        const bool file = i < p.ex_file.size() && p.ex_file[i];
        veska::row(ui, {.gap = Space_Token::sm, .padding = veska::Space(6.0f), .align = Align::Center}, 100 + i);
        veska::icon(ui, file ? Icon::File : Icon::Folder, {.size = 16, .color = th.color.on_surface_muted, .key = 1});
        veska::text(ui, shown, {.nowrap = true, .ellipsis = veska::Ellipsis::Middle, .flex = 1, .key = 2});
        // Every row's button reads "Back it up", so its accessible name says which entry it
        // belongs to.
        const std::string named = "Back up " + shown;
        veska::button(
            ui, "Back it up", boxed(Bk_Leave_Out{.kind = Bk_Left::Back_Up, .hash = name_hash(e)}),
            {.variant = Button_Variant::Ghost, .size = veska::Button_Size::Small, .key = 3, .access_name = named});
        veska::end(ui);
    }
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    veska::button(ui, "Add a folder\xe2\x80\xa6", boxed(Bk_Leave_Out{.kind = Bk_Left::Add_Folders}),
                  {.variant = Button_Variant::Outline, .icon = Icon::Folder, .key = 1});
    veska::button(ui, "Add a file\xe2\x80\xa6", boxed(Bk_Leave_Out{.kind = Bk_Left::Add_Files}),
                  {.variant = Button_Variant::Outline, .icon = Icon::File, .key = 2});
    veska::end(ui);
    // left_problem is a code, and those without a text draw nothing here.
    if (std::string_view why = bk_left_problem_text(p.left_problem); !why.empty()) bk_danger(ui, why, 4);
    veska::spacer(ui, 4, 5);
    bk_caption(ui,
               "Always left out: caches, the Rubbish Bin, thumbnails, browser caches, apps from Flatpak that can be "
               "downloaded again, Steam's game files, lock files, and folders marked as caches.",
               6);
    veska::row(ui, {.justify = veska::Justify::End}, 7);
    veska::button(ui, "Done", boxed(Bk_Leave_Out{.kind = Bk_Left::Close}),
                  {.variant = Button_Variant::Primary, .is_default = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
}

void history_list(const Backups_Pane& p, Ui& ui, const Facts& f) {
    if (!p.said.empty()) bk_caption(ui, p.said, 10, false);
    const std::string me = backupcore::host_name();
    if (!p.snaps.empty()) {
        // 34 for each row and 6 over, up to 300: three backups take 108 and eight take 278, while
        // nine would need 312 and so scroll.
        float h = std::min(300.0f, float(p.snaps.size()) * 34 + 6);
        veska::scroll(ui, {.align = Align::Stretch, .height = h}, 11);
        veska::column(ui, {.gap = veska::Space(2.0f), .align = Align::Stretch}, 1);
        for (std::size_t i = 0; i < p.snaps.size(); ++i) {
            const Bk_Snap& b = p.snaps[i];
            std::string line =
                bk_when(b.unix, f.now) + " \xe2\x80\x94 " + bk_files_count(b.files) + ", " + bk_size(b.bytes);
            // Several computers can share one destination, so a backup made elsewhere says where
            // it came from.
            if (b.host != me) line += " (from " + b.host + ")";
            veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 100 + i);
            veska::text(ui, line, {.flex = 1, .key = 1});
            // Both buttons name the backup by a hash of its name, so a list that is loaded again
            // between drawing and click doesn't shift them to another backup.
            veska::button(ui, "Browse", boxed(Bk_Browse{name_hash(b.name)}),
                          {.variant = Button_Variant::Ghost, .icon = Icon::Folder_Open, .key = 2});
            veska::button(ui, "Delete\xe2\x80\xa6", boxed(Bk_History_Ask{Bk_Ask::One, name_hash(b.name)}),
                          {.variant = Button_Variant::Ghost, .key = 3});
            veska::end(ui);
        }
        // Closes the column of rows, and the next end closes the scroll area around it.
        veska::end(ui);
        veska::end(ui);
    } else {
        veska::text(ui, "No backups there yet.", {.muted = true, .key = 12});
    }
    // A negative number means the room hasn't been measured yet; zero is a real answer.
    bk_caption(ui,
               p.used < 0 ? std::string("Working out how much room they take\xe2\x80\xa6")
                          : "They take " + bk_size(p.used) + " on " + p.cfg.name + ".",
               13);
    veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 14);
    // Only asks: the deletion waits for the confirmation in history_dialog. The hash is 0 because
    // no single backup is meant.
    veska::button(
        ui,
        p.cfg.drive.empty() ? "Delete all backups here\xe2\x80\xa6" : "Delete all backups on this drive\xe2\x80\xa6",
        boxed(Bk_History_Ask{Bk_Ask::All, 0}),
        {.variant = Button_Variant::Ghost, .disabled = p.snaps.empty(), .key = 1});
    veska::spacer(ui, 0, 2);
    veska::button(ui, "Close", boxed(Bk_History{false}), {.variant = Button_Variant::Primary, .key = 3});
    veska::end(ui);
}

// One dialog with four faces: a deletion at work, the question about all backups, the question
// about one, and the list. history_busy is looked at first, so the confirm buttons are gone while
// a deletion runs and it can't be sent twice.
void history_dialog(State& s, Ui& ui, const Facts& f) {
    const Backups_Pane& p = s.backups;
    if (!veska::dialog(ui, p.history_open, boxed(Bk_History{false}), "Backup history", {.width = 560, .key = 62}))
        return;
    // Shared by both questions. Keeping sends Bk_Ask::None, which is the state that shows the list
    // again, while going ahead carries no name, since what was asked about is already in the
    // pane's record.
    auto confirm_row = [&](std::string_view keep, std::string_view go) {
        veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 24);
        veska::spacer(ui, 0, 1);
        veska::button(ui, keep, boxed(Bk_History_Ask{Bk_Ask::None, 0}), {.variant = Button_Variant::Ghost, .key = 2});
        veska::button(ui, go, boxed(Bk_History_Go{}), {.variant = Button_Variant::Danger, .key = 3});
        veska::end(ui);
    };
    if (p.history_busy) {
        veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 20);
        veska::spinner(ui, 18, "Deleting", 1);
        veska::text(ui, "Deleting\xe2\x80\xa6", {.key = 2});
        veska::end(ui);
    } else if (p.ask == Bk_Ask::All) {
        veska::text(ui,
                    p.snaps.size() == 1
                        ? "Delete the only backup on " + p.cfg.name + "?"
                        : "Delete all " + std::to_string(p.snaps.size()) + " backups on " + p.cfg.name + "?",
                    {.role = Text_Role::Title, .key = 21});
        veska::text(ui,
                    "Every computer's backups there go, with the keys that open them, and they can't be got back. "
                    "This computer stops backing up there: to start afresh, set up backups again.",
                    {.key = 22});
        confirm_row("Keep them", "Delete All");
    } else if (p.ask == Bk_Ask::One) {
        const std::string me = backupcore::host_name();
        std::int64_t when = 0;
        // The warning is for this computer's newest backup only, and the list is newest first.
        // With one from another computer, then A and B from this one, A is its newest although it
        // stands second; for B, mine_before is already set by A.
        bool newest_mine = false, mine_before = false;
        for (const Bk_Snap& b : p.snaps) {
            if (b.name == p.ask_name) {
                when = b.unix;
                newest_mine = !mine_before && b.host == me;
                break;
            }
            // Comes after the comparison, so the backup asked about never counts as one before
            // itself.
            if (b.host == me) mine_before = true;
        }
        veska::text(ui, "Delete the backup from " + bk_when(when, f.now) + "?", {.role = Text_Role::Title, .key = 21});
        veska::text(ui, "It can't be got back. What only it held goes from the drive; what other backups hold stays.",
                    {.key = 22});
        // A backup from another computer gets no warning, nor does an older one of this
        // computer's.
        if (newest_mine)
            bk_danger(ui, "It's this computer's newest backup: without it, a restore goes back to the one before.", 23);
        confirm_row("Keep it", "Delete");
    } else {
        history_list(p, ui, f);
    }
    veska::end(ui);
}

}  // namespace

void backups_view(State& s, veska::Ui& ui) {
    // The clock is read once for the whole drawing, so all the "when" texts are reckoned from the
    // same moment.
    const Facts f = facts_of(
        s.backups,
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    // The dialogs come before the early return below, so they can open while no destination is set
    // up; the setup dialog has to.
    stop_dialog(s, ui);
    left_out_dialog(s, ui);
    history_dialog(s, ui, f);
    bk_setup_dialog(s, ui);
    status_section(s, ui, f);
    // Without a destination there is no schedule, drive or history to show. What to leave out and
    // the networks can be chosen beforehand.
    if (!f.set_up) {
        left_out_section(s, ui);
        networks_section(s, ui);
        return;
    }
    when_section(s, ui, f);
    left_out_section(s, ui);
    networks_section(s, ui);
    destination_section(s, ui, f);
    history_section(s, ui, f);
}

}  // namespace veska_settings
