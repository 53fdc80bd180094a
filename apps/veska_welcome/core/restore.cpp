// The restore flow's update step: looking for places with backups, picking one, unlocking
// it, picking a backup and counting what it holds.
#include <algorithm>

#include "apps/veska_welcome/core/state.hpp"

namespace veska_welcome {

namespace {

// Carries the restore flow from choosing a drive to starting the run, as one visitor over the
// messages that works on the shared State. An overload changes State and returns the command to
// run next; an empty Cmd means the message was dealt with, while nullopt means it isn't this
// flow's. Slow work comes back as a later message: a search as Drives_Found or Looked_In, an
// unlock as Unlocked, a count as Apps_Counted. The chosen drive and backup are indexes into lists
// those answers replace, so they are worked out again when a new list arrives.
std::string last_element(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder chooser's answer: the first folder chosen, or nothing when it was cancelled.
Msg folder_chosen(const veska::Ev<veska::Files>& ev) {
    // The chooser's answer has to be some message, so a cancelled one becomes Told, which has no
    // overload in Restore_Step and changes nothing there.
    if (ev.value.ok && !ev.value.paths.empty()) return Msg{msg::Look_In{ev.value.paths.front()}};
    return Msg{msg::Told{}};
}

struct Restore_Step {
    State& s;

    // Forward from a restore page does that page's work; other moves move, and arriving
    // at the drives page searches again.
    std::optional<Cmd> operator()(msg::Go& m) {
        if (!s.restore) return std::nullopt;
        const Page p = page(s);
        // Swallows the move while a run is going or has ended, so the pages can't be left by
        // stepping.
        if (p == Page::Restoring || p == Page::Restored) return Cmd{};
        // Leaves page_at alone when the page isn't among s.pages.
        auto show = [&](Page to) {
            for (std::size_t i = 0; i < s.pages.size(); ++i)
                if (s.pages[i] == to) s.page_at = int(i);
        };
        if (m.step >= 1) {
            switch (p) {
                case Page::Restore_Drive:
                    // Without a chosen drive, -1, the page stays where it is.
                    if (s.drive >= 0) show(Page::Restore_Unlock);
                    return Cmd{};
                case Page::Restore_Unlock:
                    // The page doesn't move yet: the Unlocked handler moves it on once the backup
                    // is open.
                    return unlock(s);
                case Page::Restore_Pick:
                    show(Page::Restore_Summary);
                    return count_apps(s);
                case Page::Restore_Summary:
                    return start_restore(s);
                default:
                    break;
            }
        }
        // With 5 pages, a step of -1 from page 0 stays at 0 and a step of 2 from page 3 stops at
        // 4. s.pages must not be empty, as std::clamp needs an upper bound no lower than 0 here.
        s.page_at = std::clamp(s.page_at + m.step, 0, int(s.pages.size()) - 1);
        if (page(s) == Page::Restore_Drive) {
            msg::Look_Drives look;
            return (*this)(look);
        }
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Set_Restore& m) {
        s.restore = m.on;
        if (!m.on) forget_backup(s);
        set_pages(s);
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Look_Drives&) {
        // One search at a time: the flag set here is cleared by Drives_Found.
        if (s.looking) return Cmd{};
        s.looking = true;
        return look_drives_job(s.folders);
    }
    std::optional<Cmd> operator()(msg::Drives_Found& m) {
        s.looking = false;
        // The new list may order the drives differently, so the choice is carried over by root:
        // with B chosen in A, B, the list B, C moves the index from 1 to 0. If B is gone, what was
        // unlocked from it is forgotten.
        const bool had = s.drive >= 0 && s.drive < int(s.drives.size());
        const std::string root = had ? s.drives[std::size_t(s.drive)].root : std::string();
        s.drives = std::move(m.list);
        s.drives_looked = true;
        s.drive = -1;
        for (std::size_t i = 0; i < s.drives.size(); ++i)
            if (had && s.drives[i].root == root) s.drive = int(i);
        if (had && s.drive < 0) forget_backup(s);
        // With nothing chosen, the drive of a restore cut short comes first, and after that a
        // drive that is the sole one found.
        if (s.drive < 0 && s.unfinished)
            for (std::size_t i = 0; i < s.drives.size(); ++i)
                if (s.drives[i].root == s.unfinished->backups) s.drive = int(i);
        if (s.drive < 0 && s.drives.size() == 1) s.drive = 0;
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Pick_Drive& m) {
        // Picking the drive already chosen does nothing, so a backup unlocked from it isn't
        // forgotten.
        if (m.index >= 0 && m.index < int(s.drives.size()) && m.index != s.drive) {
            s.drive = m.index;
            forget_backup(s);
        }
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Look_Folder&) {
        s.folder_note.clear();
        return veska::open_files<Msg>(veska::handler_fn(folder_chosen), "Where are your backups?", false, true, {}, {},
                                      "Look here");
    }
    std::optional<Cmd> operator()(msg::Look_In& m) { return look_in_job(std::move(m.path)); }
    std::optional<Cmd> operator()(msg::Looked_In& m) {
        if (m.found.empty()) {
            s.folder_note = "There are no Tanvo backups in " + last_element(m.path) + ".";
            return Cmd{};
        }
        s.folder_note.clear();
        // Remembered so that later searches, which are given s.folders, find this place again.
        if (std::ranges::find(s.folders, m.path) == s.folders.end()) s.folders.push_back(m.path);
        // A root already listed is picked where it stands; otherwise the new drive is appended and
        // picked.
        int pick = -1;
        for (std::size_t i = 0; i < s.drives.size(); ++i)
            if (s.drives[i].root == m.found.front().root) pick = int(i);
        if (pick < 0) {
            s.drives.push_back(std::move(m.found.front()));
            pick = int(s.drives.size()) - 1;
        }
        s.drives_looked = true;
        if (pick != s.drive) {
            s.drive = pick;
            forget_backup(s);
        }
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Edited&) {
        s.unlock_why.clear();
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Unlock&) { return unlock(s); }
    std::optional<Cmd> operator()(msg::Unlocked& m) {
        s.unlocking = false;
        // A reason means the unlock failed; the repo and backups held so far stay as they are.
        if (!m.why.empty()) {
            s.unlock_why = std::move(m.why);
            return Cmd{};
        }
        s.repo = std::move(m.repo);  // the one held so far stays open while its count runs
        s.snaps = std::move(m.snaps);
        s.repo_root = std::move(m.root);
        s.snap = default_backup(s.snaps, s.host);
        // Carrying on with a restore cut short: the backup it was putting back.
        if (s.unfinished && s.repo_root == s.unfinished->backups)
            for (std::size_t i = 0; i < s.snaps.size(); ++i)
                if (s.snaps[i].name == s.unfinished->snapshot) s.snap = int(i);
        // Index 5 leaves the older backups folded away, index 6 unfolds them so the chosen one
        // isn't hidden.
        s.show_older = s.snap >= 6;
        // Cleared before counting, so counts made for the backup open before aren't taken for this
        // one's.
        s.counted_for.clear();
        // Moves on from the unlock page alone: someone who went elsewhere meanwhile isn't pulled
        // along.
        if (page(s) == Page::Restore_Unlock)
            for (std::size_t i = 0; i < s.pages.size(); ++i)
                if (s.pages[i] == Page::Restore_Pick) s.page_at = int(i);
        return count_apps(s);
    }
    std::optional<Cmd> operator()(msg::Pick_Backup& m) {
        if (m.index >= 0 && m.index < int(s.snaps.size())) s.snap = m.index;
        return count_apps(s);
    }
    std::optional<Cmd> operator()(msg::Show_Older&) {
        s.show_older = true;
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Apps_Counted& m) {
        s.counting = false;
        // Another backup may have been picked while the count ran, so the numbers are kept when
        // the name still matches. count_apps is then called again for the backup chosen now.
        if (s.snap >= 0 && s.snap < int(s.snaps.size()) && s.snaps[std::size_t(s.snap)].name == m.name) {
            s.apps = m.apps;
            s.nets = m.nets;
            s.room_free = m.room_free;
            s.room_taken = m.room_taken;
            s.counted_for = std::move(m.name);
        }
        return count_apps(s);
    }
    std::optional<Cmd> operator()(msg::Set_Networks& m) {
        s.skip_networks = !m.on;
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Start_Restore&) { return start_restore(s); }
    std::optional<Cmd> operator()(msg::Log_Out&) { return log_out(s); }
    std::optional<Cmd> operator()(msg::Logged_Out& m) {
        if (!m.ok) s.logout_note = "The desktop didn't answer. Log out from the power menu instead.";
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Restore_Line& m) {
        restore_line(s, m.text);
        return Cmd{};
    }
    std::optional<Cmd> operator()(msg::Restore_Ended& m) {
        restore_ended(s, m.code);
        return Cmd{};
    }
    // Takes the message types without an overload of their own, since an exact non-template match
    // wins over it.
    template <class M>
    std::optional<Cmd> operator()(M&) {
        return std::nullopt;
    }
};

}  // namespace

std::optional<Cmd> restore_update(State& s, Msg& m) {
    // The cast refers to the caller's message without copying it, so overloads that move parts out
    // leave that message spent.
    return std::visit(Restore_Step{s}, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_welcome
