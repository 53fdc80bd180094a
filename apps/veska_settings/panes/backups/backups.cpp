// The Backups pane's messages: loads and listings, the actions of its rows (back up now,
// the schedule, stopping, the saved networks, what is left out, browsing one backup) and
// the history dialog's deletions. Every change of settings is written to backup.conf at
// once; the rest reaches the pane through the backup tool's files.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_settings/settings.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_settings {

// Turns the pane's messages into changes of Backups_Pane and into commands whose answers come back
// as further messages. A load fills the settings, state and status, then asks the keyring for this
// computer's key, and that answer starts the listing of backups. The load's flags let a single
// load run at a time, and edit counts and stamps decide what a late answer may replace. The
// history dialog's messages form a chain of their own: ask, confirm, key, deletion, outcome.
// Messages not handled here go on to the set-up wizard.
Cmd bk_load(Backups_Pane& p);
Cmd bk_delete(const Backups_Pane& p, const backupcore::Key32& key);

namespace {

// Whole seconds of the wall clock since the Unix epoch; Bk_Now uses it as the provisional start of
// a backup.
std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The keyring's answer for a listing. bk_secret_of accepts only a found value of exactly 64
// characters, and the message holds just the number under which the secret is carried.
Msg key_got(const veska::Ev<veska::Secret>& ev) {
    return Bk_Key_Got{carry(bk_secret_of(ev.value))};
}
// The same answer asked for by a deletion. It needs a message of its own, or the key would start a
// listing instead.
Msg history_key(const veska::Ev<veska::Secret>& ev) {
    return Bk_History_Key{carry(bk_secret_of(ev.value))};
}
// Turns the file chooser's answer into a message: a chooser that couldn't be shown is reported, a
// cancelled or empty choice changes nothing, and anything else carries the paths on to leave_out
// as Chosen.
Msg chosen(const veska::Ev<veska::Files>& ev, bool file) {
    if (ev.value.why == platform::Files_Why::Not_Shown) return No_Chooser{};
    if (!ev.value.ok || ev.value.paths.empty()) return no_change;
    return Bk_Leave_Out{.kind = Bk_Left::Chosen, .chosen = carry(ev.value.paths), .file = file};
}
// The chooser's handler receives only the event, so whether files or folders were asked for is
// fixed by which of these two functions is passed.
Msg chosen_folders(const veska::Ev<veska::Files>& ev) {
    return chosen(ev, false);
}
Msg chosen_files(const veska::Ev<veska::Files>& ev) {
    return chosen(ev, true);
}

// Finds a backup by the hash a control holds; null when the list has moved on since the control
// was drawn. The pointer goes into p.snaps, so it holds only until the next listing replaces that
// list; callers copy the name.
const Bk_Snap* snap_of(const Backups_Pane& p, std::uint64_t hash) {
    auto it = std::ranges::find_if(p.snaps, [&](const Bk_Snap& b) { return name_hash(b.name) == hash; });
    return it == p.snaps.end() ? nullptr : &*it;
}

// The key's 64 hexadecimal characters as text, without a copy. The view is valid only while k
// lives, since the secret wipes itself when it goes.
std::string_view hex_view(const Bk_Secret& k) {
    return {reinterpret_cast<const char*>(k.hex.data()), k.hex.size()};
}

// The path without "." and ".." parts, doubled "/" or a "/" at its end.
std::string clean(std::string_view path) {
    // Works on the text alone: symbolic links aren't followed and the disk isn't read.
    // "/home/ana/./Music//" becomes "/home/ana/Music"; a lone "/" keeps its slash.
    std::string out = std::filesystem::path(path).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Line breaks aren't counted here because left_out_check refuses them anywhere in a name, not only
// at its ends.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Why a chosen path can't be left out (0: it can), and its path relative to Home.
int left_out_check(std::string_view chosen_path, std::string& rel) {
    const std::string home_env = xdg::home();
    std::string_view home_raw = home_env;
    // Both paths must be absolute, as a relative one can't be placed inside or outside Home.
    if (home_raw.empty() || home_raw.front() != '/' || chosen_path.empty() || chosen_path.front() != '/') return 2;
    const std::string home = clean(home_raw), path = clean(chosen_path);
    if (path == home) return 3;
    // The "/" after Home keeps siblings out: with Home "/home/ana", "/home/anabel/x" is refused,
    // while "/home/ana/Pictures/2020" gives "Pictures/2020". As clean removed any slash at the end
    // and Home itself is already refused, rel has at least one character, which the front and back
    // checks below rely on.
    if (home == "/" || !path.starts_with(home + "/")) return 2;
    rel = path.substr(home.size() + 1);
    // The engine reads "*" as a wildcard and has no way to escape it; a line break would add
    // lines to backup.conf. "[", "]" and "?" are plain characters to the engine.
    if (rel.find_first_of("\n\r*") != std::string::npos || blank(rel.front()) || blank(rel.back())) return 4;
    return 0;
}

// Whether anything was added.
bool leave_out_chosen(Backups_Pane& p, const std::vector<std::string>& paths, bool file) {
    p.left_problem = 0;
    bool added = false;
    for (const std::string& chosen_path : paths) {
        std::string rel;
        if (int problem = left_out_check(chosen_path, rel); problem != 0) {
            // Only the first problem is kept for the pane to show; the other chosen paths are
            // still tried, so one bad path doesn't stop the good ones.
            if (p.left_problem == 0) p.left_problem = problem;
            continue;
        }
        if (std::ranges::any_of(p.cfg.excludes, [&](const std::string& e) { return bk_shown_exclude(e) == rel; }))
            continue;
        p.cfg.excludes.push_back(rel.find('/') != std::string::npos ? rel : rel + "/**");
        // ex_file runs parallel to excludes. Should it be shorter, the gap is filled with false
        // first, so that the new flag lands at the new exclude's index.
        p.ex_file.resize(p.cfg.excludes.size() - 1, false);
        p.ex_file.push_back(file);
        added = true;
    }
    if (added) bk_keep(p);
    return added;
}

// Handles the left-out list's messages. The Add kinds only open the chooser; its choice comes back
// later as Chosen, and only that and Back_Up change the settings.
Cmd leave_out(Backups_Pane& p, Bk_Leave_Out& m) {
    switch (m.kind) {
        case Bk_Left::Open:
        case Bk_Left::Close:
            p.left_open = m.kind == Bk_Left::Open;
            p.left_problem = 0;
            return {};
        case Bk_Left::Add_Folders:
        case Bk_Left::Add_Files: {
            p.left_problem = 0;
            const bool files = m.kind == Bk_Left::Add_Files;
            return veska::open_files<Msg>(
                veska::handler_fn(files ? chosen_files : chosen_folders),
                files ? "Leave files out of your backups" : "Leave folders out of your backups", true, !files, {},
                home_dir(), "Leave out");
        }
        case Bk_Left::Chosen: {
            auto paths = take_carried<std::vector<std::string>>(m.chosen);
            // Without a new exclude there is nothing to measure again.
            if (!paths || !leave_out_chosen(p, *paths, m.file)) return {};
            // The wizard's estimate of the first backup counts what is left out now.
            if (p.setup && p.step == Bk_Step::Ready) return bk_measure(p);
            return {};
        }
        case Bk_Left::Back_Up: {
            p.left_problem = 0;
            auto it =
                std::ranges::find_if(p.cfg.excludes, [&](const std::string& e) { return name_hash(e) == m.hash; });
            if (it == p.cfg.excludes.end()) return {};
            // The index is taken before the erase, which invalidates the iterator, and is needed
            // to remove the matching flag from ex_file.
            std::size_t i = std::size_t(it - p.cfg.excludes.begin());
            p.cfg.excludes.erase(it);
            if (i < p.ex_file.size()) p.ex_file.erase(p.ex_file.begin() + std::ptrdiff_t(i));
            bk_keep(p);
            return {};
        }
    }
    return {};
}

// First half of a listing: the answer arrives as Bk_Key_Got, which starts backups_list.
Cmd ask_key(const Backups_Pane& p) {
    return veska::secret_get<Msg>(std::string(bk_service), p.repo_id, veska::handler_fn(key_got));
}

// Takes in a finished load, then decides on up to three follow-ups: another load, starting the
// timer, and a new listing. They are batched into one command.
Cmd loaded(Backups_Pane& p, Bk_Load& in) {
    p.loading = false;
    // A change written while the load ran raises p.edits, so the load's older settings are dropped
    // rather than undoing it. State and status aren't the pane's to edit and are taken regardless.
    if (in.edits == p.edits) {
        p.cfg = std::move(in.cfg);
        p.ex_file = std::move(in.ex_file);
    }
    p.st = std::move(in.st);
    p.status = std::move(in.status);
    p.mount = std::move(in.mount);
    p.repo_id = std::move(in.repo_id);
    p.state_stamp = std::move(in.state_stamp);
    p.config_stamp = std::move(in.config_stamp);
    p.loaded = true;
    Cmd again;
    if (p.load_again) {
        p.load_again = false;
        p.loading = true;
        again = bk_load(p);
    }
    // Backups set up (by the wizard, or by a restore on a new installation): their timer is
    // started once, and the pane says when it can't run.
    if (p.cfg.enabled && !p.timer_asked) {
        // Set before the answer is known, so the loads that keep coming don't start the timer each
        // time.
        p.timer_asked = true;
        again = again.core.kind == veska::Cmd_Kind::None ? bk_start_timer()
                                                         : veska::batch(std::move(again), bk_start_timer());
    }
    // With the destination away, relist keeps its value, so a fresh listing asked for meanwhile
    // happens once a load finds the repository.
    if (p.repo_id.empty() || p.mount.empty()) return again;
    // A listing opens and unlocks the repository and reads every record: it is asked for
    // again only when the tool's record of its last run changed (a backup ended), the
    // repository is another, or the pane asks for it (shown again, a deletion).
    Bk_Listed_From from{bk_repo_path(p), p.repo_id, p.state_stamp};
    if (!p.relist && from == p.listing_asked) return again;
    p.relist = false;
    // Recorded when asked, not when answered, so a load that arrives while the listing still runs
    // doesn't ask for the same one again.
    p.listing_asked = std::move(from);
    Cmd key = ask_key(p);
    if (again.core.kind == veska::Cmd_Kind::None) return key;
    return veska::batch(std::move(again), std::move(key));
}

// Carries a deletion through its steps: Bk_History_Ask notes what to delete, Bk_History_Go fetches
// the key, Bk_History_Key starts the job and Bk_History_Done reports. The question and
// history_busy stay set until the key proves missing or the job is done.
Cmd history_update(State& s, Msg& m) {
    Backups_Pane& p = s.backups;
    switch (m.kind()) {
        case Msg_Kind::Bk_History: {
            p.history_open = std::get<Bk_History>(m).open;
            p.ask_name.clear();
            p.ask = Bk_Ask::None;
            if (!p.history_open) {
                p.said.clear();
                return {};
            }
            // Shown as being measured until Bk_Used answers.
            p.used = -1;
            return bk_used(bk_repo_path(p));
        }
        case Msg_Kind::Bk_Used: {
            auto& u = std::get<Bk_Used>(m);
            // The destination can change while a folder is measured; a size for another folder is
            // dropped.
            if (auto root = take_carried<std::string>(u.root); root && *root == bk_repo_path(p)) p.used = u.bytes;
            return {};
        }
        case Msg_Kind::Bk_History_Ask: {
            auto& a = std::get<Bk_History_Ask>(m);
            p.ask = a.ask;
            p.ask_name.clear();
            if (const Bk_Snap* b = snap_of(p, a.name)) p.ask_name = b->name;
            return {};
        }
        case Msg_Kind::Bk_History_Go:
            // A second click while a deletion runs does nothing, nor does one without a question
            // or a repository.
            if (p.ask == Bk_Ask::None || p.history_busy || p.repo_id.empty()) return {};
            p.history_busy = true;
            return veska::secret_get<Msg>(std::string(bk_service), p.repo_id, veska::handler_fn(history_key));
        case Msg_Kind::Bk_History_Key: {
            auto key = take_carried<Bk_Secret>(std::get<Bk_History_Key>(m).secret);
            std::optional<backupcore::Id> id;
            // A key that was found but isn't valid hexadecimal is treated like a missing one.
            if (key && key->ok) id = backupcore::parse_id(hex_view(*key));
            if (!id) {
                p.history_busy = false;
                p.ask_name.clear();
                p.ask = Bk_Ask::None;
                p.said = "This computer's key for these backups isn't in your keyring, so nothing was deleted.";
                return {};
            }
            backupcore::Key32 k;
            std::copy(id->begin(), id->end(), k.b.begin());
            // The decoded key is a second copy that doesn't wipe itself here, so it is cleared as
            // soon as k holds it.
            secret::wipe(id->data(), id->size());
            return bk_delete(p, k);
        }
        case Msg_Kind::Bk_History_Done: {
            auto& d = std::get<Bk_History_Done>(m);
            auto why = take_carried<std::string>(d.why);
            p.history_busy = false;
            p.ask_name.clear();
            p.ask = Bk_Ask::None;
            // On failure the reason is shown and nothing is read again.
            if (why && !why->empty()) {
                p.said = std::move(*why);
                return {};
            }
            p.relist = true;
            if (!d.all) {
                p.said = d.put_off ? "Deleted. A restore is reading from the backups, so the room it took is freed "
                                     "after that."
                                   : "Deleted, and " + bk_size(d.freed) + " freed.";
                // The old size no longer holds, so the folder is measured again alongside the
                // reload.
                p.used = -1;
                return veska::batch(backups_load(s), bk_used(bk_repo_path(p)));
            }
            // With every backup gone, automatic backups are switched off in the settings and the
            // timer, and the key, now of no use, is removed. The rest of the settings stay, such
            // as the schedule and the left-out list.
            p.history_open = false;
            p.cfg.enabled = false;
            bk_keep(p);
            p.said = "Every backup on " + p.cfg.name + " is deleted. To back up again, set up backups.";
            // The key goes from the keyring; its outcome is not looked at.
            return veska::batch(backups_load(s), veska::secret_delete<Msg>(std::string(bk_service), p.repo_id, {}),
                                run(bk_timer_off));
        }
        default:
            return {};
    }
}

}  // namespace

std::string bk_repo_path(const Backups_Pane& p) {
    return backupcore::join(p.mount, p.cfg.folder);
}

Cmd backups_load(State& s) {
    Backups_Pane& p = s.backups;
    p.relist = true;  // shown again: the listing is fresh whatever moved
    if (p.loading) {
        // The running load may have read its files already, so loaded starts one more when it
        // reports.
        p.load_again = true;
        return {};
    }
    p.loading = true;
    return bk_load(p);
}

// Also true from the moment Bk_Now is handled, before a load has read the tool's own status.
bool backups_running(const State& s) {
    return s.backups.status.running;
}

bool backups_copying(const State& s) {
    return s.backups.copy != nullptr;
}

// An address alone isn't enough: a drive or a path must be set as well. False until the first
// load, when cfg still holds defaults.
bool backups_set_up(const State& s) {
    const Bk_Conf& c = s.backups.cfg;
    return s.backups.loaded && c.enabled && !(c.drive.empty() && c.path.empty());
}

// The entry point for the pane's messages. It first refuses changes that come too early, then
// handles the message or passes it to history_update or wizard_update.
Cmd backups_update(State& s, Msg& m) {
    Backups_Pane& p = s.backups;
    // Until the first load the pane doesn't know the file's settings: a change written then
    // would put defaults over the destination and the left-out list.
    const bool changes_settings =
        m.kind() == Msg_Kind::Bk_Schedule || m.kind() == Msg_Kind::Bk_Networks || m.kind() == Msg_Kind::Bk_Stop ||
        (m.kind() == Msg_Kind::Bk_Leave_Out && std::get<Bk_Leave_Out>(m).kind >= Bk_Left::Chosen);
    if (changes_settings && !p.loaded) {
        // The message is dropped, but its carried paths are still taken, so they don't stay behind
        // under a number nobody will ask for.
        if (auto* l = std::get_if<Bk_Leave_Out>(&m)) (void)take_carried<std::vector<std::string>>(l->chosen);
        return {};
    }
    switch (m.kind()) {
        case Msg_Kind::Bk_Loaded: {
            auto in = take_carried<Bk_Load>(std::get<Bk_Loaded>(m).load);
            if (!in) return {};
            return loaded(p, *in);
        }
        case Msg_Kind::Bk_Poll:
            // One load at a time: a change that comes while one runs starts one more after it.
            if (p.loading) {
                // Unlike backups_load, a poll leaves relist alone: it rereads the files, and the
                // backups are listed again only when their stamps or place moved.
                p.load_again = true;
                return {};
            }
            p.loading = true;
            return bk_load(p);
        case Msg_Kind::Bk_Key_Got: {
            auto key = take_carried<Bk_Secret>(std::get<Bk_Key_Got>(m).secret);
            if (key && key->ok) return backups_list(p, hex_view(*key));
            // Counts as a finished listing, with a reason in place of a list, so the pane doesn't
            // go on waiting.
            p.listed = true;
            p.why = "This computer's key for these backups isn't in your keyring. Set them up again to use them.";
            return {};
        }
        case Msg_Kind::Bk_Listed: {
            auto r = take_carried<Bk_List_Result>(std::get<Bk_Listed>(m).list);
            if (!r) return {};
            p.snaps = std::move(r->list);
            p.why = std::move(r->why);
            p.listed = true;
            return {};
        }
        case Msg_Kind::Bk_Now:
            // A share with an address may be started though it isn't mounted; for any other
            // destination the folder must be reachable.
            if (p.mount.empty() && !(bk_kind(p.cfg) == backupdest::Kind::Share && !p.cfg.uri.empty())) return {};
            // Set ahead of the tool's own status, so the pane shows the backup at once and begins
            // its frequent rereading; the next load replaces these values.
            p.status.running = true;
            p.status.started = now_s();
            return run("tanvo-backup auto --now");
        case Msg_Kind::Bk_Schedule: {
            int i = std::get<Bk_Schedule>(m).index;
            if (i < 0 || i >= int(std::size(bk_every_choices))) return {};
            // The message gives a position, not minutes: index 2 stands for 180, and index 0 for
            // 0, which means only when asked.
            p.cfg.every = bk_every_choices[i];
            bk_keep(p);
            return {};
        }
        case Msg_Kind::Bk_Networks:
            // The row says whether networks are backed up, the setting that they aren't, hence the
            // negation.
            p.cfg.networks_off = !std::get<Bk_Networks>(m).on;
            bk_keep(p);
            return {};
        // One message for three moments: with neither flag it opens the question, with cancel it
        // closes it, and with confirmed it switches backups off. The backups already made aren't
        // touched.
        case Msg_Kind::Bk_Stop: {
            auto& st = std::get<Bk_Stop>(m);
            if (st.confirmed) {
                p.stop_open = false;
                p.cfg.enabled = false;
                bk_keep(p);
                return run(bk_timer_off);
            }
            p.stop_open = !st.cancel;
            return {};
        }
        case Msg_Kind::Bk_Leave_Out:
            return leave_out(p, std::get<Bk_Leave_Out>(m));
        case Msg_Kind::Bk_Browse: {
            const Bk_Snap* b = snap_of(p, std::get<Bk_Browse>(m).name);
            if (!b || b->name.empty()) return {};
            if (spawn::find_in_path("tanvo-files").empty()) {
                p.said =
                    "Browsing a backup needs the file manager (tanvo-files), which isn't installed. From a terminal, "
                    "tanvo-backup ls and tanvo-backup restore reach the same files.";
                return {};
            }
            // The command is a shell line, so the backup's name is quoted to stay one argument
            // whatever characters it holds.
            return run("tanvo-files " + sh_quote("backup://" + b->name));
        }
        case Msg_Kind::Bk_History:
        case Msg_Kind::Bk_Used:
        case Msg_Kind::Bk_History_Ask:
        case Msg_Kind::Bk_History_Go:
        case Msg_Kind::Bk_History_Key:
        case Msg_Kind::Bk_History_Done:
            return history_update(s, m);
        default:
            // The wizard's steps, the history copy and the timer's answer (Bk_Timer) are handled
            // there.
            return wizard_update(s, m);
    }
}

// Nothing waits to be written: each handler that changes a setting calls bk_keep itself.
void backups_flush(State&) {}

}  // namespace veska_settings
