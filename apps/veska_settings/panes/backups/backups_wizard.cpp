// The set-up wizard's messages: where backups go (a found drive, a chosen folder, a
// connected share), the password of new backups or of those already there, the recovery
// key shown once, this computer's key kept in the keyring, the first backup; or the whole
// history brought along to the new place. Nothing reaches backup.conf before this
// computer's key is in the keyring or the history has been copied.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_settings/settings.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

// Number of the newest home measurement. bk_measure raises it and sends the new value with the
// job; opening or closing the wizard and Bk_Ready raise it too. Bk_Measured drops a result with
// another number: if 5 is running and the wizard is closed, the counter becomes 6 and the result
// of 5 is ignored.
std::atomic<int> bk_measure_gen{0};

namespace {

constexpr std::string_view short_password =
    "At least 8 characters, please \xe2\x80\x94 this password guards everything in your backups.";
constexpr std::string_view no_match = "Those two don't match yet.";

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Guards each use of picked as an index. It is -1 while nothing is chosen, and Bk_Pick stores
// whatever index its message carries, so the range has to be checked here. With two drives, 0 and
// 1 pass; -1 and 2 don't.
bool picked_ok(const Backups_Pane& p) {
    return p.picked >= 0 && std::size_t(p.picked) < p.drives.size();
}

Msg bring_key(const veska::Ev<veska::Secret>& ev) {
    return Bk_Bring_Key{carry(bk_secret_of(ev.value))};
}
Msg key_saved(const veska::Ev<veska::Secret>& ev) {
    return Bk_Key_Saved{ev.value.status == veska::Secret_Status::Ok};
}
// Keeps a chooser that couldn't be shown apart from one that was closed without a choice: the
// first sends No_Chooser, the second changes nothing. Only the first path is used.
Msg place_chosen(const veska::Ev<veska::Files>& ev) {
    if (ev.value.why == platform::Files_Why::Not_Shown) return No_Chooser{};
    if (!ev.value.ok || ev.value.paths.empty()) return no_change;
    return Bk_Place{.kind = Bk_Placing::Chosen, .path = carry(ev.value.paths.front())};
}

// The folder that is to hold the new backups folder: the drive's mount, or the folders
// of a sub-path its backups folder lies in.
std::string copy_target(const Bk_Drive& d) {
    std::size_t slash = d.folder.rfind('/');
    if (slash == std::string::npos) return d.mount;
    return backupcore::join(d.mount, d.folder.substr(0, slash));
}

// Resets used to -1 so that a figure from an earlier measurement isn't shown while bk_used works
// on the present repository.
Cmd measure_used(Backups_Pane& p) {
    p.used = -1;
    return bk_used(bk_repo_path(p));
}

// Chosen and Connect both set busy and step to Working, then start a job that answers with
// Bk_Placed, where busy is cleared again. The path is taken out of the message before the switch,
// so it is null for the kinds that carry none.
Cmd place_update(Backups_Pane& p, Bk_Place& m) {
    auto path = take_carried<std::string>(m.path);
    switch (m.kind) {
        case Bk_Placing::Open:
            p.step = Bk_Step::Choose_Place;
            p.problem.clear();
            return {};
        case Bk_Placing::Choose:
            p.problem.clear();
            return veska::open_files<Msg>(veska::handler_fn(place_chosen), "Where should your backups go?", false,
                                          true, {}, {}, "Back up here");
        case Bk_Placing::Chosen:
            // The chooser's answer can arrive after the wizard was closed or while another job is
            // under way; it is dropped then, as it is when no path came with it.
            if (p.busy || !p.setup || !path) return {};
            p.busy = true;
            p.step = Bk_Step::Working;
            p.busy_text = "Looking at the folder\xe2\x80\xa6";
            return bk_place_look(std::move(*path));
        case Bk_Placing::Connect: {
            if (p.busy) return {};
            std::string_view typed = veska::text_view(p.share_address);
            while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
            while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
            // Checked after the blanks around the address are trimmed and before busy is set, so a
            // mistyped address leaves the step where it is, with only the problem text changed.
            if (!backupdest::is_address(typed)) {
                p.problem = "Type the share's address, like smb://nas/backups.";
                return {};
            }
            p.busy = true;
            p.step = Bk_Step::Working;
            p.busy_text = "Connecting to the network share\xe2\x80\xa6";
            return bk_place_connect(std::string(typed));
        }
        case Bk_Placing::Files:
            run_detached("tanvo-files");
            return {};
    }
    return {};
}

// The step after a place was picked; measures the backups when they may be brought along.
Cmd after_pick(Backups_Pane& p) {
    p.step = bk_after_pick(p, p.drives[std::size_t(p.picked)]);
    p.problem.clear();
    return p.step == Bk_Step::Bring_History ? measure_used(p) : Cmd{};
}

// Starts bk_join for the picked place. Backups already there need only a password that isn't
// empty, since the job finds out whether it opens them; new ones need 8 or more and the same text
// twice. An empty field returns silently, without a problem text.
Cmd create(Backups_Pane& p) {
    if (!picked_ok(p) || p.busy) return {};
    const Bk_Drive& d = p.drives[std::size_t(p.picked)];
    std::string_view pw = veska::text_view(p.password);
    if (pw.empty()) return {};
    if (!d.has) {
        if (pw.size() < 8) {
            p.problem = short_password;
            return {};
        }
        std::string_view again = veska::text_view(p.password_again);
        if (again.empty()) return {};
        if (again != pw) {
            p.problem = no_match;
            return {};
        }
    }
    p.busy = true;
    p.step = Bk_Step::Working;
    p.busy_text = "Setting it up\xe2\x80\xa6";
    // pw is only a view into the password field. bk_join copies it into the job's own input before
    // returning, so the field may be edited or wiped while the job runs.
    return bk_join(d, pw);
}

// Sorts a join result three ways. Failed without a recovery key: back to the password step. Failed
// with one: new backups exist, so the key must still be shown. Succeeded: this computer's key is
// kept in the pane, and the recovery key is shown before anything goes to the keyring, or the
// keyring step starts at once if there is none.
Cmd joined(Backups_Pane& p, Bk_Join_Result& j) {
    p.busy = false;
    if (!j.ok && j.recovery.empty()) {
        // Read before step is overwritten below. It decides which password page comes back: the
        // one for backups already there, or the one that asks for a new password twice.
        const bool theirs = p.step == Bk_Step::Working && picked_ok(p) && p.drives[std::size_t(p.picked)].has;
        p.problem = std::move(j.why);
        p.step = theirs ? Bk_Step::Their_Password : Bk_Step::New_Password;
        return {};
    }
    if (!j.ok) {
        // New backups were made, but this computer's key couldn't be added to them.
        if (picked_ok(p)) p.drives[std::size_t(p.picked)].has = true;
        bk_scrub(p.recovery);
        p.recovery = std::move(j.recovery);
        p.problem = std::move(j.why);
        p.setup = true;
        p.step = Bk_Step::Recovery_Key;
        return {};
    }
    if (!p.setup && j.recovery.empty()) return {};  // closed meanwhile: j's secrets wipe themselves
    // Wipes what an earlier join left before the new values move in, so the key, its file name,
    // the repository id and the drive belong to the same join.
    bk_join_clear(p);
    p.joined_drive = j.drive;
    p.joined_repo_id = std::move(j.repo_id);
    p.key_hex = std::move(j.key_hex);
    p.key_file = std::move(j.key_file);
    if (picked_ok(p)) p.drives[std::size_t(p.picked)].has = true;
    p.problem.clear();
    if (!j.recovery.empty()) {
        bk_scrub(p.recovery);
        p.recovery = std::move(j.recovery);
        p.setup = true;  // the key is shown once, even when the wizard was closed meanwhile
        p.step = Bk_Step::Recovery_Key;
        return {};
    }
    return bk_save_key(p);
}

// Runs once the keyring has answered. Both failures end at Keyring_Failed with key_hex still held,
// so Bk_Key_Retry can go through unlocking and storing again without a new join.
Cmd key_saved_update(State& s, bool ok) {
    Backups_Pane& p = s.backups;
    if (!p.setup || p.key_hex.empty()) return {};
    if (!ok) {
        p.problem =
            "Your keyring wouldn't keep this computer's key, and automatic backups need it there. Unlock your "
            "keyring, then Try Again.";
        p.step = Bk_Step::Keyring_Failed;
        return {};
    }
    // The old settings are put back if bk_keep fails, so the pane doesn't show a place that was
    // never written down.
    const Bk_Conf before = p.cfg;
    p.cfg = bk_joined_conf(p.cfg, p.joined_drive);
    if (!bk_keep(p)) {
        p.cfg = before;
        p.problem = "Your backup settings couldn't be written. Is your Home full?";
        p.step = Bk_Step::Keyring_Failed;
        return {};
    }
    p.repo_id = std::move(p.joined_repo_id);
    const std::string repo = backupcore::join(
        p.joined_drive.mount, p.joined_drive.folder.empty() ? std::string(bk_default_folder) : p.joined_drive.folder);
    // Built before bk_wipe_secrets, which clears key_file and joined_drive. Older keys are only
    // tidied now that the new one is in the keyring and the settings are written; earlier, a
    // failure could leave this computer with no key that opens the backups.
    Cmd forget = bk_forget_old_keys(repo, p.key_file);
    bk_wipe_secrets(p);
    p.step = Bk_Step::Ready;
    return veska::batch(backups_load(s), run(bk_timer_on), std::move(forget),
                        bk_measure(p));
}

// Brings the history along in three messages: Bk_Bring asks the keyring for the key of the present
// repository, Bk_Bring_Key starts the copy with it, and Bk_Brought switches the settings once the
// copy has succeeded. Declining leads to the new password step.
Cmd bring_update(State& s, Msg& m) {
    Backups_Pane& p = s.backups;
    switch (m.kind()) {
        case Msg_Kind::Bk_Bring:
            if (!p.setup || !picked_ok(p)) return {};
            if (!std::get<Bk_Bring>(m).bring) {
                p.step = Bk_Step::New_Password;
                return {};
            }
            return veska::secret_get<Msg>(std::string(bk_service), p.repo_id, veska::handler_fn(bring_key));
        case Msg_Kind::Bk_Bring_Key: {
            auto key = take_carried<Bk_Secret>(std::get<Bk_Bring_Key>(m).secret);
            // A copy already under way blocks a second one, as both would write to the same place.
            // p.copy is set until Bk_Brought arrives.
            if (!p.setup || !picked_ok(p) || p.copy) return {};
            std::optional<backupcore::Id> id;
            // The keyring holds the key as hexadecimal text, the form bk_store_key wrote, so it is
            // read back into bytes here.
            if (key && key->ok)
                id = backupcore::parse_id({reinterpret_cast<const char*>(key->hex.data()), key->hex.size()});
            if (!key || !key->ok) {
                p.problem =
                    "This computer's key for your backups isn't in your keyring, so they can't be copied. Start "
                    "fresh instead, or set them up again first.";
                return {};
            }
            backupcore::Key32 k;  // all zeros when the text isn't hexadecimal: the unlock refuses it
            if (id) {
                std::copy(id->begin(), id->end(), k.b.begin());
                secret::wipe(id->data(), id->size());
            }
            // Shared between the pane and the job: the job reports and looks for a stop through
            // it, and Bk_Copy_Stop sets its stop flag from this side.
            p.copy = std::make_shared<backupcore::Progress>();
            p.problem.clear();
            return bk_copy(bk_repo_path(p), copy_target(p.drives[std::size_t(p.picked)]), k, p.copy);
        }
        case Msg_Kind::Bk_Brought: {
            auto why = take_carried<std::string>(std::get<Bk_Brought>(m).why);
            // Released before the checks, so a copy that ended after the wizard was closed doesn't
            // block the next one.
            p.copy.reset();
            if (!p.setup || !picked_ok(p)) return {};
            if (why && !why->empty()) {
                p.problem = std::move(*why);
                return {};
            }
            Bk_Drive d = p.drives[std::size_t(p.picked)];
            d.has = true;
            // Taken before cfg is replaced, because the closing message names both the new place
            // and the old one.
            const std::string old_name = p.cfg.name;
            const Bk_Conf before = p.cfg;
            p.cfg = bk_joined_conf(p.cfg, d);
            if (!bk_keep(p)) {
                p.cfg = before;
                p.problem = "Your backup settings couldn't be written. Is your Home full?";
                return {};
            }
            p.setup = false;
            bk_wipe_secrets(p);
            bk_said(p, "Your backup history is on " + p.cfg.name +
                           " now, and backups carry on there. The copy on " + old_name +
                           " stays until you delete it.");
            return backups_load(s);
        }
        case Msg_Kind::Bk_Copy_Stop:
            if (p.copy) p.copy->stop.store(true);
            return {};
        default:  // Bk_Copy_Tick: only a redraw
            return {};
    }
}

}  // namespace

// The bytes are overwritten first, while size still covers them; clear alone would only set the
// length to zero and leave the secret in memory.
void bk_scrub(backupcore::Secret& s) {
    secret::wipe(s.data(), s.size());
    s.clear();
    s.shrink_to_fit();
}

void set_problem(Backups_Pane& p, std::string_view text) {
    p.problem = std::string(text);
}

void bk_said(Backups_Pane& p, std::string_view text) {
    p.said = std::string(text);
}

// Forgets the outcome of a join but leaves the recovery key and the typed passwords, which joined
// still needs when it calls this.
void bk_join_clear(Backups_Pane& p) {
    bk_scrub(p.key_hex);
    p.joined_repo_id.clear();
    p.key_file.clear();
    p.joined_drive = {};
}

void bk_wipe_secrets(Backups_Pane& p) {
    veska::text_free(p.password);
    veska::text_free(p.password_again);
    p.password.secret = true;
    p.password_again.secret = true;
    bk_join_clear(p);
    bk_scrub(p.recovery);
    p.problem.clear();
}

// Offers to bring the history only if there is one to copy: backups are set up, their place is
// mounted and was listed without a problem, it has snapshots and a known id, and the new place has
// a different mount. If any of these fails, new backups are made. Backups already at the place
// come before all of that.
Bk_Step bk_after_pick(const Backups_Pane& p, const Bk_Drive& d) {
    if (d.has) return Bk_Step::Their_Password;
    if (!p.cfg.enabled || (p.cfg.drive.empty() && p.cfg.path.empty())) return Bk_Step::New_Password;
    if (!p.mount.empty() && p.listed && p.why.empty() && !p.snaps.empty() && !p.repo_id.empty() &&
        d.mount != p.mount)
        return Bk_Step::Bring_History;
    return Bk_Step::New_Password;
}

// Starts from an empty Bk_Conf so that nothing of the old place lingers. Only the schedule, the
// excludes and the networks to stay off are carried over from now.
Bk_Conf bk_joined_conf(const Bk_Conf& now, const Bk_Drive& d) {
    Bk_Conf c;
    c.enabled = true;
    c.drive = d.uuid;
    c.path = d.path;
    c.uri = d.uri;
    c.name = d.name;
    c.folder = d.folder.empty() ? std::string(bk_default_folder) : d.folder;
    c.every = now.every;
    c.excludes = now.excludes;
    c.networks_off = now.networks_off;
    return c;
}

// First half of keeping the key: unlock the keyring, then Bk_Unlocked calls bk_store_key. The step
// must be Working, as Bk_Unlocked checks for it and ignores an answer that comes at another step.
Cmd bk_save_key(Backups_Pane& p) {
    p.step = Bk_Step::Working;
    p.busy_text = "Keeping this computer's key in your keyring\xe2\x80\xa6";
    p.problem.clear();
    return bk_unlock_keyring();
}

// Filed under the repository's id, the same name Bk_Bring later looks it up by. The copy handed
// over is the hexadecimal text; key_hex stays until the settings are written.
Cmd bk_store_key(Backups_Pane& p) {
    std::vector<std::uint8_t> value(p.key_hex.begin(), p.key_hex.end());
    return veska::secret_set<Msg>(std::string(bk_service), p.joined_repo_id, std::move(value),
                                  veska::handler_fn(key_saved));
}

Cmd bk_measure(Backups_Pane& p) {
    p.measuring = true;
    const int gen = bk_measure_gen.fetch_add(1) + 1;
    return bk_measure_home(gen, p.cfg.excludes);
}

Cmd wizard_update(State& s, Msg& m) {
    Backups_Pane& p = s.backups;
    switch (m.kind()) {
        case Msg_Kind::Bk_Setup: {
            const bool open = std::get<Bk_Setup>(m).open;
            p.setup = open;
            // Done on opening as well as closing, so each run of the wizard starts without
            // passwords or keys from the one before. A copy still running is told to stop.
            bk_wipe_secrets(p);
            bk_measure_gen.fetch_add(1);
            if (p.copy) p.copy->stop.store(true);
            if (!open) return {};
            p.said.clear();
            p.step = Bk_Step::Choose_Drive;
            p.picked = -1;
            return bk_find_drives();
        }
        case Msg_Kind::Bk_Drives: {
            auto list = take_carried<std::vector<Bk_Drive>>(std::get<Bk_Drives>(m).list);
            // A list that arrives after this step is dropped: replacing drives then would leave
            // picked pointing at another place, or at none.
            if (!list || p.step != Bk_Step::Choose_Drive) return {};
            p.drives = std::move(*list);
            if (p.drives.size() == 1) p.picked = 0;
            return {};
        }
        case Msg_Kind::Bk_Pick:
            p.picked = std::get<Bk_Pick>(m).index;
            return {};
        case Msg_Kind::Bk_Next:
            if (!picked_ok(p)) return {};
            return after_pick(p);
        case Msg_Kind::Bk_Place:
            return place_update(p, std::get<Bk_Place>(m));
        case Msg_Kind::Bk_Placed: {
            auto look = take_carried<Bk_Look>(std::get<Bk_Placed>(m).placed);
            p.busy = false;
            if (look && look->why.empty() && p.setup) {
                p.drives.push_back(std::move(look->drive));
                // The place just looked at goes to the end and becomes the pick: with two drives
                // listed it gets index 2.
                p.picked = int(p.drives.size()) - 1;
                return after_pick(p);
            }
            p.problem = look ? std::move(look->why) : std::string();
            p.step = Bk_Step::Choose_Place;
            return {};
        }
        case Msg_Kind::Bk_Create:
            return create(p);
        case Msg_Kind::Bk_Joined: {
            auto j = take_carried<Bk_Join_Result>(std::get<Bk_Joined>(m).joined);
            if (!j) return {};
            return joined(p, *j);
        }
        case Msg_Kind::Bk_Written:
            // The recovery key is wiped as soon as the user says it is written down. An empty
            // key_hex means this computer's key couldn't be added, so the password is asked for
            // once more to join the backups just made.
            bk_scrub(p.recovery);
            if (!p.key_hex.empty()) return bk_save_key(p);
            p.step = Bk_Step::Their_Password;
            p.problem = "Type the password you chose to finish setting it up.";
            return {};
        case Msg_Kind::Bk_Unlocked:
            if (p.setup && !p.key_hex.empty() && p.step == Bk_Step::Working) return bk_store_key(p);
            return {};
        case Msg_Kind::Bk_Key_Saved:
            return key_saved_update(s, std::get<Bk_Key_Saved>(m).ok);
        case Msg_Kind::Bk_Key_Retry:
            if (!p.key_hex.empty()) return bk_save_key(p);
            return {};
        case Msg_Kind::Bk_Measured: {
            const auto& r = std::get<Bk_Measured>(m);
            if (r.gen != bk_measure_gen.load()) return {};
            p.measuring = false;
            p.measured = r.ok;
            p.measure = r.size;
            return {};
        }
        case Msg_Kind::Bk_Ready:
            p.setup = false;
            bk_measure_gen.fetch_add(1);
            if (!std::get<Bk_Ready>(m).now || p.status.running) return {};
            // Set at once, before the tool has reported anything, so that a second Bk_Ready
            // returns above and starts no second backup.
            p.status.running = true;
            p.status.started = now_s();
            return run("tanvo-backup auto --now");
        case Msg_Kind::Bk_Bring:
        case Msg_Kind::Bk_Bring_Key:
        case Msg_Kind::Bk_Brought:
        case Msg_Kind::Bk_Copy_Tick:
        case Msg_Kind::Bk_Copy_Stop:
            return bring_update(s, m);
        default:
            return {};
    }
}

}  // namespace veska_settings
