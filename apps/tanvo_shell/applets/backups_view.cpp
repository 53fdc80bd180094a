// The Backups button, whose look sums up how the backups stand, and its popover.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "apps/backupwords/backupwords.hpp"
#include "apps/tanvo_shell/applets/backups_applet.hpp"
#include "apps/tanvo_shell/bars/lanes.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widgets.hpp"

namespace tanvo_shell {

// The order matters: a backup running or asked for hides an earlier failure, and a failure hides
// an overdue backup.
Backups_Standing backups_standing(const State& s, std::int64_t now) {
    const Backups_Applet& b = s.backups;
    if (b.running || b.requested) return Backups_Standing::Busy;
    // An old error text alone doesn't count; the last try must be later than the last success.
    if (!b.last_error.empty() && b.last_try > b.last_ok) return Backups_Standing::Failed;
    if (b.last_ok > 0) {
        // The limit in seconds is 14 days without a schedule, 10 days when backups are a week
        // (10,080 minutes) or more apart, and 3 days otherwise. With hourly backups, a success
        // exactly 259,200 s old is still Fine and one second more makes it Overdue.
        std::int64_t limit = b.every == 0 ? 1'209'600 : b.every >= 10'080 ? 864'000 : 259'200;
        return now - b.last_ok > limit ? Backups_Standing::Overdue : Backups_Standing::Fine;
    }
    // No success and no failure on record isn't shown as a problem; backups_describe tells this
    // case apart by last_ok.
    return Backups_Standing::Fine;
}

double backups_fraction(const Backups_Applet& b) {
    switch (b.phase) {
        case Backups_Phase::Starting:
            return -1;
        case Backups_Phase::Finishing:
            return 1;
        case Backups_Phase::Working:
            break;
    }
    // Asking for a total of at least 1 also keeps the division below from dividing by zero. More
    // bytes than the total means the total can't be relied on, so the share is unknown.
    if (b.total < 1 || b.bytes > b.total || !b.counted) return -1;  // no share of a total still counted
    // Stops at 0.99 so that 1 is left to the finishing phase: 1,000 of 1,000 bytes while still
    // working gives 0.99.
    return std::clamp(double(b.bytes) / double(b.total), 0.0, 0.99);
}

std::string backups_ago(std::int64_t then, std::int64_t now) {
    std::int64_t d = now - then;
    // Also catches a time in the future, which a clock set back can cause: the difference is then
    // negative.
    if (d <= 59) return "just now";
    if (d < 120) return "a minute ago";
    // The division rounds down, so 179 s is "2 minutes ago" and 3,599 s is "59 minutes ago". The
    // branch above takes everything below 120 s, which keeps the plural right.
    if (d < 3600) return std::to_string(d / 60) + " minutes ago";
    if (d < 7200) return "an hour ago";
    if (d < 43'200) return std::to_string(d / 3600) + " hours ago";
    // From 12 hours on the shared wording takes over; it needs both times, not just the
    // difference.
    return backupwords::when_words(then, now, backupwords::Older::Date);
}

std::string backups_count(std::int64_t n) {
    return backupwords::count_words(n);
}

std::string backups_files(std::int64_t n) {
    // Only exactly 1 takes the singular, so zero reads as "files".
    return backups_count(n) + (n == 1 ? " file" : " files");
}

std::string backups_size(std::int64_t n) {
    return backupwords::size_words(n);
}

namespace {

// The user's own name for the destination wins. The fallbacks carry their article so that they fit
// inside a sentence, as in "No backup to the drive yet".
std::string destination_word(const Backups_Applet& b) {
    if (!b.name.empty()) return b.name;
    switch (backupdest::kind(backups_destination(b))) {
        case backupdest::Kind::None:
            return "the backup drive";
        case backupdest::Kind::Drive:
            return "the drive";
        case backupdest::Kind::Folder:
            return "the folder";
        case backupdest::Kind::Share:
            return "the network share";
    }
    return "the backup drive";
}

veska::Msg_Box backups_msg(Backups_Kind k) {
    return veska::box_msg(Msg{Backups_Event{k}});
}

}  // namespace

// Tests in the same order as backups_standing, so the sentence agrees with the button's look. An
// overdue backup has no sentence of its own here: it gets the "Last backup" one, whose age tells
// it.
std::string backups_status_line(const State& s, std::int64_t now) {
    const Backups_Applet& b = s.backups;
    if (b.running) {
        if (b.phase == Backups_Phase::Starting) return "Getting ready to back up…";
        if (b.phase == Backups_Phase::Finishing) return "Finishing the backup…";
        // While the home is still counted the total is what was found so far.
        if (!b.counted && b.bytes < b.total)
            return "Backing up… " + backups_size(b.bytes) + " of at least " + backups_size(b.total);
        // Needs a finished count and a total not yet passed. With no total, or with more bytes
        // copied than it says, the line falls through to the number of files so far.
        if (b.counted && b.total >= 1 && b.bytes <= b.total)
            return "Backing up… " + backups_size(b.bytes) + " of about " + backups_size(b.total);
        return "Backing up… " + backups_files(b.files) + " so far (" + backups_size(b.bytes) + ")";
    }
    if (b.requested) return "Starting the backup…";
    if (!b.last_error.empty() && b.last_ok < b.last_try) return "The last backup didn't happen: " + b.last_error;
    if (b.last_ok >= 1)
        return "Last backup " + backups_ago(b.last_ok, now) + " — " + backups_files(b.last_files) + ", " +
               backups_size(b.last_bytes);
    return "No backup to " + destination_word(b) + " yet";
}

std::string backups_describe(const State& s, std::int64_t now) {
    switch (backups_standing(s, now)) {
        case Backups_Standing::Fine:
            return s.backups.last_ok <= 0 ? "no backup yet" : "backups are up to date";
        case Backups_Standing::Busy:
            return "backing up now";
        case Backups_Standing::Failed:
            return "the last backup didn't happen";
        case Backups_Standing::Overdue:
            // Whole days, rounded down. Overdue needs more than 259,200 s, so the number is at
            // least 3 and the plural holds.
            return "no backup for " + std::to_string((now - s.backups.last_ok) / 86'400) + " days";
    }
    return {};
}

void backups_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key) {
    if (!s.backup_set_up) return;
    const Backups_Applet& b = s.backups;
    // Wall-clock seconds, because last_ok is in Unix seconds; the monotonic nanoseconds of
    // requested_at can't be compared with it.
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Backups_Standing standing = backups_standing(s, now);
    const bool busy = standing == Backups_Standing::Busy;
    // Zero stands for no open popover, so it is ruled out before the comparison. With the same
    // applet on several bars, only the surface that was pressed shows it.
    const bool open_here = s.backups_surface != 0 && s.backups_surface == ui.surface_tag;
    const double fraction = backups_fraction(b);
    const veska::Theme& th = ui.tree.theme;
    const bool horizontal = bar.edge == panelconf::Edge::Top || bar.edge == panelconf::Edge::Bottom;
    // A lane count below 1 is taken as one lane. A single-lane top or bottom bar of size 43 gets
    // the small button, one of 44 the regular.
    const bool small = bar.style == panelconf::Style::Bar && horizontal && std::max(bar.lanes, 1) <= 1 && bar.size < 44;
    veska::Node btn = veska::button(ui, "Backups", backups_msg(Backups_Kind::Toggle),
                                    {.variant = veska::Button_Variant::Ghost,
                                     .icon = busy ? veska::Icon::Refresh_Cw : veska::Icon::Hard_Drive,
                                     .icon_only = true,
                                     .size = small ? veska::Button_Size::Small : veska::Button_Size::Regular,
                                     .pressed = open_here,
                                     .key = key});
    veska::Button_Extras extras{.icon_color = busy ? th.color.primary : veska::Color{}};
    extras.badge = veska::Button_Badge{};
    if (standing == Backups_Standing::Failed) extras.badge = veska::Button_Badge{.dot = true, .color = th.color.danger};
    if (standing == Backups_Standing::Overdue)
        extras.badge = veska::Button_Badge{.dot = true, .color = th.color.warning};
    // An unknown share is -1, which is also the value passed when not busy; raising it to 0 keeps
    // a busy button apart from an idle one.
    extras.progress = busy ? float(std::max(fraction, 0.0)) : -1.0f;
    veska::button_options(ui, btn, extras);
    veska::set_describe(ui.tree, btn, backups_describe(s, now));

    // Each press that opens the popover raises the counter, so its nodes get keys unlike those of
    // the time before. The counter sits above bit 40, and the small numbers mixed in below (1 to
    // 9) keep the nodes of one opening distinct.
    const std::uint64_t pk = (s.backups_open_gen << 40) ^ key;
    // The popover is only begun when it is open on this surface. Once begun, it and the two
    // containers inside it need the three end calls at the bottom, so don't return early between
    // here and there.
    if (!open_here || !veska::popover(ui, btn, true, backups_msg(Backups_Kind::Close),
                                      {.placement = popup_side(bar.edge), .key = pk ^ 1}))
        return;
    veska::container(ui, {.gap = 10.0f, .padding = 14.0f, .align = veska::Align::Stretch, .width = 320}, pk ^ 2);
    veska::text(ui, "Backups",
                {.role = veska::Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = pk ^ 3});
    veska::text(ui, backups_status_line(s, now),
                {.role = veska::Text_Role::Body, .ellipsis = veska::Ellipsis::End, .max_lines = 4, .key = pk ^ 4});
    // The last argument marks the share as unknown, so the 0 passed in its place isn't read as a
    // real measurement.
    if (busy)
        veska::progress(ui, float(std::max(fraction, 0.0)), "How far the backup has got", 0, 0, fraction < 0);
    else if (standing == Backups_Standing::Failed && b.last_ok >= 1)
        veska::text(ui, "The last one that worked was " + backups_ago(b.last_ok, now) + ".",
                    {.role = veska::Text_Role::Caption, .muted = true, .max_lines = 2, .key = pk ^ 5});
    // Waits for a definite Away: while the first check is out the answer is Unknown, and no hint
    // is shown that might prove wrong a moment later.
    if (!b.running && !b.requested && b.here == Backups_Here::Away) {
        std::string word = destination_word(b), hint;
        switch (backupdest::kind(backups_destination(b))) {
            case backupdest::Kind::Folder:
                hint = "The folder " + word + " isn't there right now. Is its disk connected?";
                break;
            case backupdest::Kind::Share:
                // Without an address the user has to connect the share; with one, starting the
                // backup does it, which is why backups_can_start allows that case.
                hint = b.uri.empty()
                           ? "Connect to the network share " + word + " in Files to back up."
                           : "The network share " + word + " isn't connected. Backing up connects to it again.";
                break;
            default:
                hint = "Plug in " + word + " to back up.";
        }
        veska::text(ui, hint, {.role = veska::Text_Role::Caption, .muted = true, .max_lines = 3, .key = pk ^ 6});
    }
    veska::container(ui, {.axis = veska::Axis::Row, .gap = veska::Space_Token::sm, .justify = veska::Justify::End},
                     pk ^ 7);
    veska::button(ui, "Backups settings…", backups_msg(Backups_Kind::Settings),
                  {.variant = veska::Button_Variant::Ghost, .key = pk ^ 8});
    // Uses the same test that backups_update repeats when the message arrives, as the state may
    // have changed since this was drawn.
    veska::button(ui, "Back up now", backups_msg(Backups_Kind::Now),
                  {.variant = veska::Button_Variant::Primary, .disabled = !backups_can_start(s), .key = pk ^ 9});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace tanvo_shell
