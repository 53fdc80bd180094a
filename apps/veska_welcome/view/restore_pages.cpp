// The restore pages: the places that hold backups, the unlock field, the list of backups,
// what the picked one brings back, the steps while it runs and the account at the end.
#include <algorithm>
#include <chrono>
#include <format>

#include "apps/backupwords/backupwords.hpp"
#include "apps/tanvo-backup/restore_all.hpp"
#include "apps/veska_welcome/view/view.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_welcome {

namespace {

using backupwords::capital;
using backupwords::count_words;
using backupwords::size_words;
using veska::Align;
using veska::Axis;
using veska::Icon;
using veska::Node;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

// The order is the order of the Step values: page_restoring reads step_titles[i], step_state[i]
// and step_notes[i] with one index and casts that same index to Step for running_line. A title
// moved here without its enumerator would stand over another step's state and notes. The array has
// step_count places, so a step added without a title would show an empty one rather than fail to
// compile.
constexpr std::string_view step_titles[step_count] = {"Your files", "Your saved passwords and sign-ins",
                                                      "Your Wi-Fi and VPN connections", "Your apps",
                                                      "Backing up to the drive"};

// A name as the pages show it: control characters (a line feed) and bytes that aren't
// UTF-8 as U+FFFD.
std::string shown(std::string_view name) {
    return ostel::ucd::display_file_name(name);
}

// The fallback is worded to fit inside a sentence, since callers place the result after "on" or
// "to": with nothing picked, s.drive being -1 for example, the summary reads "carries on backing
// up to the drive". The sign is tested before the cast to size_t, where -1 would turn into a huge
// index.
std::string drive_name(const State& s) {
    if (s.drive >= 0 && s.drive < int(s.drives.size())) return shown(s.drives[std::size_t(s.drive)].name);
    return "the drive";
}

// Null when s.snap is outside the list, negative included, so callers test it before use. The
// pointer goes into s.snaps itself: it holds only until that vector is changed, so take it afresh
// for each drawing and don't keep it in state.
const Snap* picked(const State& s) {
    return s.snap >= 0 && s.snap < int(s.snaps.size()) ? &s.snaps[std::size_t(s.snap)] : nullptr;
}

// Wall-clock time in whole seconds since the Unix epoch, the unit the backups' unix_time is
// compared in. A steady clock wouldn't do here, as its zero has nothing to do with the times
// backups were made.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string when(std::int64_t made, std::int64_t now) {
    return backupwords::when_words(made, now);
}

// A label as a sentence goes on with it: "Today at 09:07" → "today at 09:07".
std::string in_sentence(std::string_view label) {
    // Just the first byte is looked at, and just A to Z is changed: 'T' - 'A' + 'a' gives 't'. An
    // empty label, or one that begins with a digit or with a byte of a longer UTF-8 character,
    // comes back as it was.
    std::string out(label);
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = char(out[0] - 'A' + 'a');
    return out;
}

// Key 2 is the default because the pages that call this give their headline key 1 and number their
// own parts from 10 up. A caller that puts something else at key 2 beside it must pass another
// key.
void lead(Ui& ui, std::string_view text, std::uint64_t key = 2) {
    veska::text(ui, text, {.muted = true, .key = key});
}

void danger_text(Ui& ui, std::string_view text, std::int64_t lines, std::uint64_t key) {
    veska::text(ui, text, {.color = ui.tree.theme.color.danger, .max_lines = lines, .key = key});
}

// The row is a container of its own, so keys 1 and 2 inside it don't meet the page's keys; the
// caller's key has to be unique among the row's siblings. The label names the spinner and the text
// is what stands beside it.
void busy_row(Ui& ui, std::string_view label, std::string_view text, std::uint64_t key) {
    veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::sm, .align = Align::Center}, key);
    veska::spinner(ui, 18, label, 1);
    veska::text(ui, text, {.muted = true, .key = 2});
    veska::end(ui);
}

// Makes an already built container clickable as a whole, so both callers keep the node they got
// from container() and call this after its children are in and it has been ended. The pick shows
// to the eye as a background colour; the description says it in words, and is set to empty for the
// others.
void pick_msg(Ui& ui, Node n, Msg m, std::string_view label, bool selected) {
    veska::clickable(ui, n, {.on_click = veska::box_msg(std::move(m)), .label = label});
    veska::set_describe(ui.tree, n, selected ? "selected" : "");
}

// The event's text is ignored here and in unlock_msg: page_unlock gives the field a pointer to
// s.password, so the messages only say that something was typed or submitted and don't carry the
// password with them.
Msg edited(const veska::Ev<std::string_view>&) {
    return Msg{msg::Edited{}};
}
Msg unlock_msg(const veska::Ev<std::string_view>&) {
    return Msg{msg::Unlock{}};
}
// The value is sent as the switch has it, where on means "add them". State holds the opposite,
// skip_networks, which page_summary turns round when it draws the switch, so whatever takes
// Set_Networks has to keep the two senses apart.
Msg networks_msg(const veska::Ev<bool>& ev) {
    return Msg{msg::Set_Networks{ev.value}};
}

// A button of the page, in the ghost look unless another is given.
void action(Ui& ui, std::string_view label, Msg m, Icon icon, std::uint64_t key,
            veska::Button_Variant look = veska::Button_Variant::Ghost) {
    veska::button(ui, label, veska::box_msg(std::move(m)), {.variant = look, .icon = icon, .key = key});
}

// Draws one of three pages: a spinner before the first look is over, the cards of the drives
// found, or advice when there were none. The parts have their own keys from 10 to 13, so the list
// and the empty page aren't taken for one another when a look changes which of them is drawn.
void page_drive(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::text(ui, "Your backup drive", {.role = Text_Role::Headline, .key = 1});
    lead(ui, "The drive your backups are on, plugged into this computer — or the network share, connected in Files.");
    // An empty s.drives means two things, not looked yet and looked but found none, and this flag
    // tells them apart. Without it the page would say "No backup drive yet" while the look was
    // still going on. The early return also keeps back the buttons and the folder note until there
    // is an answer.
    if (!s.drives_looked) {
        busy_row(ui, "Looking for your backup drive", "Looking for your backup drive…", 10);
        return;
    }
    if (!s.drives.empty()) {
        veska::container(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 10);
        for (std::size_t i = 0; i < s.drives.size(); ++i) {
            const Drive& d = s.drives[i];
            // Compared as int because s.drive can be negative when nothing is picked; it then
            // equals no index and no card is highlighted.
            const bool here = int(i) == s.drive;
            const std::string whose = shown(hosts_words(d.hosts));
            // The node is kept so that pick_msg can make the whole card clickable once its icon
            // and text are in. Both its key and the Pick_Drive message use the position in
            // s.drives, so a message means the right drive only while that list keeps its order.
            Node card = veska::container(ui,
                                         {.axis = Axis::Row,
                                          .gap = 14,
                                          .padding = 16,
                                          .align = Align::Center,
                                          .bg = here ? th.color.primary_container : th.color.fill,
                                          .radius = 14},
                                         i);
            veska::icon(ui, d.share ? Icon::Network : Icon::Hard_Drive,
                        {.size = 26, .color = th.color.primary, .key = 1});
            veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch, .flex = 1}, 2);
            veska::text(ui, shown(d.name), {.role = Text_Role::Title, .key = 1});
            veska::text(ui, capital(whose), {.muted = true, .key = 2});
            veska::end(ui);
            veska::end(ui);
            pick_msg(ui, card, Msg{msg::Pick_Drive{int(i)}}, std::format("{} — {}", shown(d.name), whose), here);
        }
        veska::end(ui);
        veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::sm}, 11);
        action(ui, "Look Again", Msg{msg::Look_Drives{}}, Icon::Refresh_Cw, 1);
        action(ui, "Look in a Folder…", Msg{msg::Look_Folder{}}, Icon::Folder_Open, 2);
        veska::end(ui);
    } else {
        veska::container(ui, {.gap = Space_Token::sm, .align = Align::Center}, 12);
        veska::icon(ui, Icon::Hard_Drive, {.size = 26, .color = th.color.primary, .key = 1});
        veska::text(ui, "No backup drive yet", {.role = Text_Role::Title, .key = 2});
        veska::text(ui,
                    "Plug in the drive your backups are on and open it in Files — or connect to the network share "
                    "they're on, in Files — then press Look Again. It shows here as soon as it's there.",
                    {.max_lines = 4, .align = veska::Text_Align::Center, .key = 3});
        veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::sm}, 4);
        action(ui, "Look Again", Msg{msg::Look_Drives{}}, Icon::Refresh_Cw, 1, veska::Button_Variant::Secondary);
        action(ui, "Look in a Folder…", Msg{msg::Look_Folder{}}, Icon::Folder_Open, 2);
        action(ui, "Open Files", Msg{msg::Open_Files{}}, Icon::Folder, 3);
        veska::end(ui);
        veska::end(ui);
    }
    // Outside both branches on purpose of use: the folder button is in each of them, so its note
    // can appear under the cards as well as under the empty page.
    if (!s.folder_note.empty()) danger_text(ui, s.folder_note, 2, 13);
}

// Takes the state as non-const, unlike the other page functions here, because the text field is
// bound straight to s.password. While an unlock runs the field is disabled and gives up the focus,
// so the password can't be edited under it; once s.unlocking is false again the field asks for the
// focus back, ready for another try beside the reason in s.unlock_why.
void page_unlock(State& s, Ui& ui) {
    heading(ui, "Unlock your backups",
            std::format("Your backups on {} are encrypted. Type the password you chose for them, or the recovery "
                        "key you wrote down — either opens them.",
                        drive_name(s)));
    veska::container(ui, {.axis = Axis::Row}, 10);
    veska::text_input(ui, {.value = &s.password,
                           .on_change = veska::handler_fn(edited),
                           .on_submit = veska::handler_fn(unlock_msg),
                           .label = "Password or recovery key",
                           .width = 420,
                           .disabled = s.unlocking,
                           .password = true,
                           .focus = !s.unlocking,
                           .key = 1});
    veska::end(ui);
    if (!s.unlock_why.empty()) danger_text(ui, s.unlock_why, 3, 11);
    if (s.unlocking) busy_row(ui, "Unlocking", "Unlocking…", 12);
}

// Relies on s.snaps being newest first: the badge goes to index 0, and the short list is the front
// part of the full one. A row's index is therefore the same in both, and Pick_Backup can carry it
// as an index into s.snaps whether or not the older ones are showing.
void page_pick(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::text(ui, "Which backup?", {.role = Text_Role::Headline, .key = 1});
    lead(ui, "The newest is chosen. Pick an older one to go back further.");
    const std::int64_t now = now_seconds();
    // At most six rows until s.show_older is set. With 9 backups, 6 are listed and the button
    // below reads "Older Backups (3)"; with 6 or fewer all are listed, nothing is left over and
    // the button isn't drawn.
    const std::size_t listed = !s.show_older && s.snaps.size() >= 6 ? 6 : s.snaps.size();
    // Two made in one minute would look alike: they are told to the second (the list is
    // newest first, the labels are counted from the newest).
    std::vector<backupwords::Labelled> times;
    // Walks the list backwards so when_labels gets the times oldest first, then turns the result
    // round to match s.snaps again. For backups C, B, A, newest first, it is given A, B, C, and
    // after the reverse labels[0] is C's. Leave out either turn and rows would carry each other's
    // times. Labels are made for the whole list rather than the listed part, so a row's label
    // doesn't change when the older ones are shown.
    for (auto it = s.snaps.rbegin(); it != s.snaps.rend(); ++it) times.push_back({it->unix_time, {}});
    std::vector<std::string> labels = backupwords::when_labels(times, now);
    std::ranges::reverse(labels);
    veska::container(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 10);
    for (std::size_t i = 0; i < listed; ++i) {
        const Snap& b = s.snaps[i];
        const bool here = int(i) == s.snap;
        const std::string& made = labels[i];
        Node row = veska::container(ui,
                                    {.axis = Axis::Row,
                                     .gap = Space_Token::md,
                                     .padding = 14,
                                     .align = Align::Center,
                                     .bg = here ? th.color.primary_container : th.color.fill,
                                     .radius = 14},
                                    i);
        veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch, .flex = 1}, 1);
        veska::text(ui, made, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 1});
        veska::text(ui, std::format("{} · {} files · {}", shown(b.host), count_words(b.files), size_words(b.bytes)),
                    {.role = Text_Role::Caption, .muted = true, .key = 2});
        veska::end(ui);
        if (i == 0) {
            veska::container(ui, {.axis = Axis::Row, .padding = 5, .bg = th.color.surface_variant, .radius = 6}, 2);
            veska::text(ui, "Newest", {.role = Text_Role::Caption, .key = 1});
            veska::end(ui);
        }
        veska::end(ui);
        // The label is one phrase for the whole row, which is why the time is lowered into the
        // sentence: "Today at 09:07" becomes "The backup from today at 09:07".
        pick_msg(ui, row, Msg{msg::Pick_Backup{int(i)}}, std::format("The backup from {}", in_sentence(made)), here);
    }
    veska::end(ui);
    if (listed < s.snaps.size()) {
        veska::container(ui, {.axis = Axis::Row}, 11);
        action(ui, std::format("Older Backups ({})", s.snaps.size() - listed), Msg{msg::Show_Older{}}, Icon::None, 1);
        veska::end(ui);
    }
}

// One line of the summary page. The functions that fill it mostly give just icon, title and detail
// and leave networks_switch at false; networks_row sets it when there are connections to add or
// leave out, and page_summary then puts the switch at the end of the line.
struct Summary_Row {
    Icon icon = Icon::None;
    std::string title, detail;
    bool networks_switch = false;
};

Summary_Row networks_row(const State& s, const Snap& b, const Nets& nets) {
    const std::string_view title = "Your Wi-Fi and VPN connections";
    if (b.networks.empty()) return {Icon::Wifi, "No Wi-Fi or VPN connections", "This backup didn't keep any."};
    if (!nets.read) return {Icon::Wifi, std::string(title), "Counting them…"};
    if (nets.broken)
        return {Icon::Wifi, std::string(title),
                "The list of them in this backup can't be read, so they won't be added."};
    if (nets.none) return {Icon::Wifi, "No Wi-Fi or VPN connections", "This backup didn't keep any."};
    // The switch stays on the row when the connections are left out, since it is the way to bring
    // them back in.
    if (s.skip_networks)
        return {Icon::Wifi, nets_words(nets), "Left out: switch this on to add them to this computer.", true};
    std::string detail = "Added to this computer with their passwords. Any that are here already are left as they are.";
    // The sentence is added for connections whose password the backup lacks. With missing at 1 it
    // reads "The password for 1 of them wasn't in the backup", with 3 "The passwords for 3 of them
    // weren't in the backup". The old detail is an argument of the format, which builds a new
    // string before the assignment replaces it.
    if (nets.missing >= 1) {
        const bool one = nets.missing == 1;
        detail = std::format("{} The {} for {} of them {} in the backup: you'll be asked when you connect.", detail,
                             one ? "password" : "passwords", nets.missing, one ? "wasn't" : "weren't");
    }
    return {Icon::Wifi, nets_words(nets), std::move(detail), true};
}

// Answers in stages as more becomes known: not read yet, no list, an unreadable list, then the
// counts from the backup, and once apps.looked is set, what is really left to install on this
// computer. The early returns keep the counts from being used before the list was read.
Summary_Row apps_row(const Apps& apps) {
    if (!apps.read) return {Icon::Download, "Your apps", "Counting them…"};
    if (apps.none)
        return {Icon::Download, "No list of apps",
                "This backup didn't keep one: install your apps again from the Store."};
    if (apps.broken)
        return {Icon::Download, "Your apps",
                "The list of them in this backup can't be read, so they won't be installed again."};
    // Just these two make up the number of apps shown. apps.system and apps.sources aren't in it,
    // though further down they do decide whether a password is mentioned.
    const int n = apps.apt + apps.flatpaks;
    if (n == 0) return {Icon::Download, "No apps to install", "You hadn't added any apps of your own."};
    if (apps.looked) {
        // As the restore will find them: those installed here already, and the rest by name.
        if (apps.to_install.empty())
            return {Icon::Download,
                    n == 1 ? "Your app is here already" : std::format("Your {} apps are here already", count_words(n)),
                    "Nothing to install."};
        // From here the title counts what is left to install, not what the backup lists. If the
        // backup lists 5 apps and 2 are here already, k is 3: the title speaks of 3 to install and
        // the detail adds that the other 2 are here already.
        const std::int64_t k = std::int64_t(apps.to_install.size());
        std::string detail = names_words(apps.to_install, 10) + ".";
        if (apps.here >= 1)
            detail +=
                std::format(" The other {} {} here already.", count_words(apps.here), apps.here == 1 ? "is" : "are");
        // For root, the detail depends on how many of the k apps need an administrator. With k at
        // 5 and apps.admin at 5 it says they won't be installed; with apps.admin at 2 it says they
        // will, except for those 2. The reason in why closes both sentences, so it begins in lower
        // case after a colon and brings its own full stop.
        if (apps.asks && apps.as_root) {
            // Root is asked no password that could stand for a yes: what needs an
            // administrator is listed, not installed.
            constexpr std::string_view why =
                "this restore runs as root, which installs nothing from a backup that needs an administrator unless "
                "asked.";
            if (apps.admin >= k)
                detail += std::format(" {} installed here: {}", k == 1 ? "It won't be" : "They won't be", why);
            else
                detail += std::format(" Installed from where they came, but not {} an administrator: {}",
                                      apps.admin == 1 ? std::string("the one that needs")
                                                      : "the " + count_words(apps.admin) + " that need",
                                      why);
        } else {
            // Reached when the restore isn't root's or when nothing among the apps asks for an
            // administrator. The first piece has no full stop, because the next one either carries
            // the sentence on with the password or ends it.
            detail += " Installed from where they came";
            detail += apps.asks ? ", which asks for your password once." : ".";
            if (!apps.keyed_sources.empty()) detail += " " + backuptool::own_keys_words(apps.keyed_sources);
        }
        return {Icon::Download, std::format("{} {} to install", count_words(k), k == 1 ? "app" : "apps"),
                std::move(detail)};
    }
    // Used before this computer has been looked at, so it can speak only from the backup's counts.
    // Packages, system entries or sources bring the sentence about the password, unless root runs
    // the restore. Four Flatpaks with the other three counts at zero don't.
    std::string detail = "Installed again from where they came.";
    if ((apps.apt != 0 || apps.system != 0 || apps.sources != 0) && !apps.as_root)
        detail += " Installing them asks for your password once.";
    if (!apps.keyed_sources.empty()) detail += " " + backuptool::own_keys_words(apps.keyed_sources);
    return {Icon::Download, std::format("{} {}", count_words(n), n == 1 ? "app" : "apps"), std::move(detail)};
}

// Draws nothing without a picked backup, as every line describes that one. The pointer stays good
// throughout, since the state is const here and s.snaps isn't touched.
void page_summary(const State& s, Ui& ui) {
    const Snap* b = picked(s);
    if (!b) return;
    const veska::Theme& th = ui.tree.theme;
    heading(ui, "What comes back",
            std::format("Your backup from {}, made on {}.", when(b->unix_time, now_seconds()), shown(b->host)));
    // The counts in state belong to the backup named in counted_for. After another one is picked
    // they are still there until the new count is in, so they are used only when the names match;
    // otherwise the rows get default-made Apps and Nets rather than another backup's numbers.
    const bool counted = s.counted_for == b->name;
    const Apps apps = counted ? s.apps : Apps{};
    const Nets nets = counted ? s.nets : Nets{};
    // A warning about room is added to this text only when the counts are this backup's and
    // room_free isn't negative, which stands for not known. Take 10 GB free: a backup of 12 GB
    // gets the first warning; one of 9 GB that takes 11 GB in whole blocks gets the second, which
    // explains the difference; one of 9 GB that takes 9.5 GB gets none. The bytes are tested first
    // because when they alone don't fit, the blocks need no explaining.
    std::string files_detail =
        "Everything in your Home: documents, photos, music, and the settings that make your apps and desktop "
        "yours. Anything here now that's different goes to the Rubbish Bin.";
    // Said before the restore begins rather than found when the disk fills. Each file fills
    // the disk's blocks whole: many small ones take far more room than their bytes.
    if (counted && s.room_free >= 0 && b->bytes > s.room_free)
        files_detail += std::format(" This computer's disk has only {} free, so not all of their {} will fit.",
                                    size_words(s.room_free), size_words(b->bytes));
    else if (counted && s.room_free >= 0 && s.room_taken > s.room_free)
        files_detail += std::format(
            " This computer's disk has only {} free, and their {} take about {} on it, as each file fills whole "
            "blocks of the disk, so not all of them will fit.",
            size_words(s.room_free), size_words(b->bytes), size_words(s.room_taken));
    // The rows follow the order of the restore's steps: files, passwords, connections, apps, then
    // backing up. files_detail is moved into the first one and mustn't be read after this.
    const Summary_Row rows[] = {
        {Icon::Folder,
         std::format("{} {} ({})", count_words(b->files), b->files == 1 ? "file" : "files", size_words(b->bytes)),
         std::move(files_detail)},
        b->secrets ? Summary_Row{Icon::Lock, "Your saved passwords and sign-ins",
                                 "Your browsers' logins and saved passwords, and the apps you're signed in to — "
                                 "everything in your keyrings."}
                   : Summary_Row{Icon::Lock, "No saved passwords",
                                 "This backup didn't keep any, so you may need to sign in to things again."},
        networks_row(s, *b, nets),
        apps_row(apps),
        {Icon::Hard_Drive, std::format("This computer carries on backing up to {}", drive_name(s)),
         "Adding to the backups already there, on the schedule it had."},
    };
    veska::container(
        ui, {.gap = Space_Token::md, .padding = 16, .align = Align::Stretch, .bg = th.color.fill, .radius = 14}, 10);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Summary_Row& r = rows[i];
        veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .align = Align::Center}, i);
        veska::icon(ui, r.icon, {.size = 22, .color = th.color.primary, .key = 1});
        veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch, .flex = 1}, 2);
        veska::text(ui, r.title, {.role = Text_Role::Label, .weight = veska::Font_Weight::Semibold, .key = 1});
        veska::text(ui, r.detail, {.role = Text_Role::Caption, .muted = true, .max_lines = 4, .key = 2});
        veska::end(ui);
        // The label is hidden because the same title already stands on the row, but is still
        // passed so the switch has a name. Flipping it changes skip_networks, and with that the
        // detail networks_row gives at the next drawing.
        if (r.networks_switch)
            veska::toggle(ui, !s.skip_networks, r.title, veska::handler_fn(networks_msg),
                          {.hide_label = true, .key = 3});
        veska::end(ui);
    }
    veska::end(ui);
    veska::text(ui, "Afterwards you log out and back in, and your desktop is as you left it.",
                {.muted = true, .key = 11});
}

// The box is 22 by 22 whatever is in it, so the 14 dot, the 18 spinner and the 20 icon take the
// same room and the titles don't shift as a step moves on. Each look has its own key, so one isn't
// carried over as another. Nothing to restore gets the same tick as done, and partly done the same
// triangle as failed.
void step_mark(Ui& ui, Step_State st) {
    const veska::Theme& th = ui.tree.theme;
    veska::container(ui, {.align = Align::Center, .justify = veska::Justify::Center, .width = 22, .height = 22}, 1);
    switch (st) {
        case Step_State::Waiting:
            veska::box(ui, {.width = 14, .height = 14, .bg = th.color.outline_variant, .radius = 7, .key = 1});
            break;
        case Step_State::Running:
            veska::spinner(ui, 18, "Working", 2);
            break;
        case Step_State::Done:
        case Step_State::Nothing:
            veska::icon(ui, Icon::Circle_Check, {.size = 20, .color = th.color.primary, .key = 3});
            break;
        case Step_State::Partly:
        case Step_State::Failed:
            veska::icon(ui, Icon::Triangle_Alert, {.size = 20, .color = th.color.danger, .key = 4});
            break;
    }
    veska::end(ui);
}

// Stands in for a running step that has no notes yet; page_restoring drops it as soon as the first
// note arrives. The switch has no default, so a compiler that warns about unhandled enumerators
// points here when a Step is added. The empty string after it is for a value outside the enum.
std::string running_line(const State& s, Step step) {
    switch (step) {
        case Step::Files:
            if (const Snap* b = picked(s))
                return std::format("Putting back {} files ({}). This can take a while.", count_words(b->files),
                                   size_words(b->bytes));
            return "Putting your files back. This can take a while.";
        case Step::Secrets:
            return "Putting them in your keyring…";
        case Step::Networks:
            return "Adding them to this computer…";
        case Step::Apps:
            return "Getting ready to install them…";
        case Step::Remember:
            return "Setting this computer up to back up to the drive…";
    }
    return {};
}

// Draws straight from step_state and step_notes, without keeping anything between drawings, so
// progress shows when those change and the page is drawn again.
void page_restoring(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    veska::text(ui, "Restoring…", {.role = Text_Role::Headline, .key = 1});
    lead(ui,
         "Your files come back first, then your saved passwords and connections, then your apps. Keep this window "
         "open until it's done.");
    veska::container(
        ui, {.gap = Space_Token::md, .padding = 16, .align = Align::Stretch, .bg = th.color.fill, .radius = 14}, 10);
    for (std::size_t i = 0; i < step_count; ++i) {
        const Step_State st = s.step_state[i];
        const auto& notes = s.step_notes[i];
        veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .align = Align::Start}, i);
        step_mark(ui, st);
        veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch, .flex = 1}, 2);
        veska::text(ui, step_titles[i],
                    {.role = Text_Role::Label,
                     .muted = st == Step_State::Waiting,
                     .weight = veska::Font_Weight::Semibold,
                     .key = 1});
        if (st == Step_State::Running && notes.empty())
            veska::text(ui, running_line(s, Step(i)),
                        {.role = Text_Role::Caption, .muted = true, .max_lines = 2, .key = 2});
        // Note keys start at 10 to stay clear of the title's 1 and the running line's 2. A note's
        // key is its position, so it keeps it as long as new notes are added at the end. Warnings
        // take the danger colour and aren't muted; other notes are muted with the default colour.
        for (std::size_t n = 0; n < notes.size(); ++n)
            veska::text(ui, notes[n].text,
                        {.role = Text_Role::Caption,
                         .color = notes[n].warn ? th.color.danger : veska::Color{},
                         .muted = !notes[n].warn,
                         .max_lines = 3,
                         .key = 10 + n});
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
}

// A step with nothing to do counts as a success. Otherwise a backup that kept no Wi-Fi connections
// could never lead to "Everything's back", however well the rest had gone.
bool well(Step_State st) {
    return st == Step_State::Done || st == Step_State::Nothing;
}

// What a stopped restore's error line means to the person reading the account: the tool's
// words for the engine's error ("the disk is full (…)"), or the error's name.
std::string reason(const State& s) {
    // This prefix has to match the start of the error line letter for letter. A line without it is
    // passed on whole; with it, the rest is matched against known beginnings. "The restore
    // stopped: Read_Failed" leaves "Read_Failed", which becomes the question whether the drive was
    // unplugged.
    constexpr std::string_view stopped = "The restore stopped: ";
    const std::string_view error = s.restore_error;
    if (!error.starts_with(stopped)) return std::string(error);
    const std::string_view rest = error.substr(stopped.size());
    // The same failure can arrive as the error's name or in the tool's words, so both beginnings
    // are tried. Matching the start alone lets details follow, such as a path or a bracket.
    auto either = [&](std::string_view name, std::string_view words) {
        return rest.starts_with(name) || rest.starts_with(words);
    };
    // This test and the read-only one must stay above the one for "the disk " further down, which
    // is a beginning of both: placed first, it would catch them and answer with its vaguer
    // question.
    if (rest.starts_with("the disk is full (")) {
        std::string out = "This computer's disk is full";
        // Put together from up to three parts, each left out when its number or text is missing.
        // With 3 files back of "2 MB", 1 left out named "Videos/a.mkv" and "5 GB" needed, it
        // reads: "This computer's disk is full: 3 files (2 MB) came back before it filled, and 1
        // file (Videos/a.mkv) didn't fit; about 5 GB more room is needed for the rest."
        if (s.files_back >= 1)
            out += std::format(": {} {}{} came back before it filled", count_words(s.files_back),
                               s.files_back == 1 ? "file" : "files",
                               s.files_size.empty() ? std::string() : " (" + s.files_size + ")");
        // The files the disk had no room for, as the tool counts them and names the first by
        // their paths in the home.
        const std::string left_out =
            s.no_room_files <= 0 ? std::string()
                                 : std::format("{} {} didn't fit{}", count_words(s.no_room_files),
                                               s.no_room_files == 1 ? "file" : "files",
                                               s.no_room_names.empty() ? std::string() : " (" + s.no_room_names + ")");
        // The joining mark depends on what came before. After a count of files back it is ", and";
        // with none back this is the first part, so a colon opens it: "This computer's disk is
        // full: 1 file didn't fit".
        if (!left_out.empty()) out += std::format("{} {}", s.files_back >= 1 ? ", and" : ":", left_out);
        // This closes the sentence in each case: a full stop when no figure is known, otherwise
        // the room needed, joined by a semicolon after the files left out or by ", and" when there
        // are none to tell of.
        out += s.room_needed.empty() ? std::string(".")
                                     : std::format("{} about {} more room is needed for the rest.",
                                                   left_out.empty() ? ", and" : ";", s.room_needed);
        return out;
    }
    if (rest.starts_with("the disk is read-only"))
        return "This computer's disk is read-only, so nothing more went on it.";
    if (either("Read_Failed", "the backup drive couldn't be read") || either("Not_Found", "that isn't in the backup"))
        return "The drive stopped answering — was it unplugged?";
    // The broad case for the disk, reached once full and read-only have been ruled out above.
    if (either("Write_Failed", "the disk ")) return "This computer's disk wouldn't take any more — is it full?";
    if (either("Damaged", "part of the backup is damaged"))
        return "Something in the backup doesn't check out, so it wasn't used.";
    // An error that matches none of these isn't shown raw, as its name would mean little to the
    // reader.
    return "It stopped part way.";
}

// With no error recorded the sentence stands alone. Of the step sentences only files_sentence goes
// through here, so the reason a restore stopped is given once, on the files line, and not again
// under the steps that never began because of it.
std::string with_reason(const State& s, std::string sentence) {
    if (s.restore_error.empty()) return sentence;
    return std::format("{} {}", sentence, reason(s));
}

// This is read once the restore is over, so the states mean something else than on the progress
// page: Waiting is a step that was never reached, and Running one that was cut off, which is told
// like a failure. The networks and apps sentences treat the two in the same way.
std::string files_sentence(const State& s, Step_State st) {
    switch (st) {
        case Step_State::Waiting:
            return with_reason(s, "Your files weren't restored.");
        case Step_State::Running:
        case Step_State::Failed:
            return with_reason(s, "Not all your files came back.");
        case Step_State::Done:
        case Step_State::Nothing:
            return files_words(s);
        case Step_State::Partly:
            return with_reason(s, std::format("{} files back, but {} couldn't be put back.", count_words(s.files_back),
                                              count_words(s.not_restored)));
    }
    return {};
}

// The default takes in Running, Partly and Failed, which get the same words here. A cancelled
// keyring is asked about first, because then the reason is known and was the person's own choice,
// while the general sentence would sound like a fault.
std::string secrets_sentence(const State& s, Step_State st) {
    switch (st) {
        case Step_State::Waiting:
            return "Your saved passwords and sign-ins weren't restored.";
        case Step_State::Done:
            return std::format("{} back in your keyring.",
                               s.secrets_back == 1
                                   ? std::string("1 saved password or sign-in")
                                   : std::format("{} saved passwords and sign-ins", count_words(s.secrets_back)));
        case Step_State::Nothing:
            return "This backup didn't keep any saved passwords.";
        default:
            if (s.keyring_cancelled)
                return "Your saved passwords and sign-ins weren't put back: your login keyring wasn't made, because "
                       "choosing its password was cancelled.";
            return "Your saved passwords and sign-ins couldn't be put in your keyring, so you may need to sign in to "
                   "things again.";
    }
}

std::string networks_sentence(const State& s, Step_State st) {
    switch (st) {
        case Step_State::Waiting:
            return "Your Wi-Fi and VPN connections weren't restored.";
        case Step_State::Running:
        case Step_State::Failed:
            return "Your Wi-Fi and VPN connections couldn't be added.";
        case Step_State::Done:
            // Done covers three outcomes. With none added they were all here before; with none
            // here before, the number added is enough; otherwise both are told, so 3 added and 1
            // here ends in "1 was here already", and 2 here in "2 were here already".
            if (s.nets_added == 0) return "Your Wi-Fi and VPN connections were here already.";
            if (s.nets_here == 0) return std::format("{} added.", conn_words(s.nets_added));
            return std::format("{} added; {} {} here already.", conn_words(s.nets_added), s.nets_here,
                               s.nets_here == 1 ? "was" : "were");
        case Step_State::Partly:
            return std::format("{} added, but {} couldn't be.", conn_words(s.nets_added), s.nets_failed);
        case Step_State::Nothing:
            // Nothing has two causes that must not be mixed up: the person switched the
            // connections off on the summary page, or the backup had none to give.
            return s.networks_left_out ? "Your Wi-Fi and VPN connections were left out, as you chose."
                                       : "This backup didn't keep any Wi-Fi or VPN connections.";
    }
    return {};
}

std::string apps_sentence(const State& s, Step_State st) {
    switch (st) {
        case Step_State::Waiting:
            return "Your apps weren't installed.";
        case Step_State::Running:
        case Step_State::Failed:
            // The checks run from the most exact cause to the vaguest, and the first that fits is
            // used. Missing rights and a password not given explain the whole step, so they come
            // before the sentences that count what was here already.
            if (s.apps_no_rights) return "Your apps weren't installed: this account may not install apps.";
            if (s.apps_refused) return "Your apps weren't installed: the password for installing them wasn't given.";
            if (s.apps_here >= 1 && !s.apps_not_installed.empty()) {
                // apps_not_installed is a ready-made list of names in words, not a count, so one
                // or many is read from its joining words: "Editor" gives "wasn't", "Editor and
                // Player" gives "weren't". If the way that list is joined changes, this test has
                // to change with it.
                const bool one = !s.apps_not_installed.contains(", ") && !s.apps_not_installed.contains(" and ");
                return std::format("{} of your apps {} here already, but {} {} installed.", count_words(s.apps_here),
                                   s.apps_here == 1 ? "was" : "were", s.apps_not_installed, one ? "wasn't" : "weren't");
            }
            if (s.apps_here >= 1)
                return std::format("{} of your apps {} here already, but not all of the others were installed.",
                                   count_words(s.apps_here), s.apps_here == 1 ? "was" : "were");
            return "Your apps weren't all installed.";
        case Step_State::Done:
            return "Your apps are back.";
        case Step_State::Partly:
            // Both sentences point to what stands "below": the warning notes, which page_restored
            // lists under any step that isn't well, as Partly isn't. Apps that were here already
            // count as back, so with 0 installed and 2 here the first sentence is used.
            return s.apps_back + s.apps_here >= 1 ? "Some of your apps are back; the ones below weren't installed."
                                                  : "Your apps weren't installed; below is why.";
        case Step_State::Nothing:
            return "This backup didn't keep a list of apps.";
    }
    return {};
}

// Gives the one sentence each step gets on the last page. The index into step_state is the Step
// value itself, as it is with step_titles.
std::string step_sentence(const State& s, Step step) {
    const Step_State st = s.step_state[std::size_t(step)];
    switch (step) {
        case Step::Files:
            return files_sentence(s, st);
        case Step::Secrets:
            return secrets_sentence(s, st);
        case Step::Networks:
            return networks_sentence(s, st);
        case Step::Apps:
            return apps_sentence(s, st);
        case Step::Remember:
            // Partly has its own sentence here because backing up to the drive does work then,
            // though not yet by itself. What remains is a step that failed or never ran.
            if (well(st)) return std::format("This computer carries on backing up to {}.", drive_name(s));
            if (st == Step_State::Partly)
                return std::format("This computer carries on backing up to {}, but not by itself yet.", drive_name(s));
            // The same flag explains the passwords' line in secrets_sentence: one cancelled
            // keyring leaves both steps undone, as the backup key would have gone in it too.
            if (s.keyring_cancelled)
                return std::format(
                    "This computer isn't backing up to {} yet: its key goes in your login keyring, which wasn't made.",
                    drive_name(s));
            return std::format("This computer isn't backing up to {} yet: set it up in Settings › Backups.",
                               drive_name(s));
    }
    return {};
}

// The account at the end: a headline for the whole, a sentence for each step with the warnings of
// those that didn't go well, and a word on what is still in the backup.
void page_restored(const State& s, Ui& ui) {
    const veska::Theme& th = ui.tree.theme;
    bool all_well = true;
    for (Step_State st : s.step_state) all_well = all_well && well(st);
    // The files are judged apart from the rest for the headline. Files done and apps failed gives
    // "Your files are back — not quite everything else"; files partly back gives "Not everything
    // came back", even if the other steps all went well.
    const bool files_well = well(s.step_state[std::size_t(Step::Files)]);
    veska::text(ui,
                all_well     ? "Everything's back"
                : files_well ? "Your files are back — not quite everything else"
                             : "Not everything came back",
                {.role = Text_Role::Headline, .key = 1});
    lead(ui,
         "Log out and back in so your desktop and apps pick up your settings — your browsers and other apps find "
         "their saved passwords then too.");
    veska::container(
        ui, {.gap = Space_Token::md, .padding = 16, .align = Align::Stretch, .bg = th.color.fill, .radius = 14}, 10);
    for (std::size_t i = 0; i < step_count; ++i) {
        const bool ok = well(s.step_state[i]);
        veska::container(ui, {.axis = Axis::Row, .gap = Space_Token::md, .align = Align::Start}, i);
        veska::icon(ui, ok ? Icon::Circle_Check : Icon::Triangle_Alert,
                    {.size = 20, .color = ok ? th.color.primary : th.color.danger, .key = 1});
        veska::container(ui, {.gap = Space_Token::xxs, .align = Align::Stretch, .flex = 1}, 2);
        veska::text(ui, step_sentence(s, Step(i)), {.max_lines = 4, .key = 1});
        // A step that went well shows its sentence alone. For the others only the warnings are
        // repeated from the progress page, and their keys come from the position in the full list
        // of notes, so skipping the ordinary ones leaves gaps but no two alike.
        if (!ok) {
            const auto& notes = s.step_notes[i];
            for (std::size_t n = 0; n < notes.size(); ++n)
                if (notes[n].warn)
                    veska::text(ui, notes[n].text,
                                {.role = Text_Role::Caption, .muted = true, .max_lines = 3, .key = 10 + n});
        }
        veska::end(ui);
        veska::end(ui);
    }
    veska::end(ui);
    if (!all_well) {
        // Trying again takes both parts that can be run again and the secret kept from this
        // restore, so the text promises it only when the two are there. The button it names isn't
        // drawn in this function; wherever it is offered, the condition has to agree with this
        // one.
        const bool again = !retry_args(s).empty() && !s.kept_secret.empty();
        veska::text(ui,
                    again ? "What didn't come back is still in the backup, safe on the drive. Try Again runs those "
                            "parts again."
                          : "What didn't come back is still in the backup, safe on the drive.",
                    {.muted = true, .max_lines = 3, .key = 11});
    }
    // Outside the block above, because logging out is asked for after a complete restore as well,
    // and its note has to show then too.
    if (!s.logout_note.empty()) danger_text(ui, s.logout_note, 0, 12);
}

}  // namespace

// The way into this file for the rest of the program. page(s) decides from the state which page is
// due, so nothing here remembers a position. A page that isn't one of the restore's draws nothing.
// The state is non-const for page_unlock, whose field is bound to it.
void page_restore(State& s, veska::Ui& ui) {
    switch (page(s)) {
        case Page::Restore_Drive:
            page_drive(s, ui);
            break;
        case Page::Restore_Unlock:
            page_unlock(s, ui);
            break;
        case Page::Restore_Pick:
            page_pick(s, ui);
            break;
        case Page::Restore_Summary:
            page_summary(s, ui);
            break;
        case Page::Restoring:
            page_restoring(s, ui);
            break;
        case Page::Restored:
            page_restored(s, ui);
            break;
        default:
            break;
    }
}

}  // namespace veska_welcome
