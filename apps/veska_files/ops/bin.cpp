// The rubbish bin as one place: every bin's items listed under their former names, restore,
// the scan before emptying, and the delete question those open.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <utility>
#include <ctime>

#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "sys/files/small_file.hpp"

namespace veska_files {

namespace {

// The time of binning a record gives, as nanoseconds; 0 when it gives none.
std::int64_t deletion_time(const std::string& record) {
    bool ok = false;
    // At most 64 KiB are read, and a record that can't be read counts as one without a date.
    const std::string text = files::read_small_file(record, 64 * 1024, &ok);
    if (!ok) return 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        if (line.size() < 13 || !line.starts_with("DeletionDate=")) continue;
        std::string_view v = line.substr(13);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
        // The date has the form "2024-03-05T14:07:09", which is 19 characters. Shorter text is
        // refused here, so the fixed positions read by num below stay inside v.
        if (v.size() < 19) return 0;
        // Reads n digits from position at, or gives -1 if one of them isn't a digit. The
        // characters between the fields are not looked at.
        const auto num = [&](std::size_t at, std::size_t n) {
            int out = 0;
            for (std::size_t i = at; i < at + n; ++i) {
                if (v[i] < '0' || v[i] > '9') return -1;
                out = out * 10 + (v[i] - '0');
            }
            return out;
        };
        tm t{};
        // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. An unreadable
        // year comes out as -1901 and an unreadable month as -2, which is why the check below
        // compares the year with -1900 and the others with 0.
        t.tm_year = num(0, 4) - 1900;
        t.tm_mon = num(5, 2) - 1;
        t.tm_mday = num(8, 2);
        t.tm_hour = num(11, 2);
        t.tm_min = num(14, 2);
        t.tm_sec = num(17, 2);
        // With -1 mktime works out by itself whether daylight saving applied; the text is taken as
        // local time.
        t.tm_isdst = -1;
        if (t.tm_year < -1900 || t.tm_mon < 0 || t.tm_mday < 0 || t.tm_hour < 0 || t.tm_min < 0 || t.tm_sec < 0)
            return 0;
        const time_t at = mktime(&t);
        // mktime gives -1 for a time it can't express, which ends up as 0 like a missing date.
        return at >= 0 ? std::int64_t(at) * 1'000'000'000 : 0;
    }
    return 0;
}

// Every bin: the home bin first, then the drives' in the order found.
std::vector<std::string> bin_roots() {
    std::vector<std::string> roots{trash::home_bin()};
    for (std::string& r : trash::drive_trash_roots(local_mount_points())) roots.push_back(std::move(r));
    return roots;
}

// Runs as a job because it looks through every bin. The window's id travels in as the job's data
// and back out in the message, so the answer can be matched to the window that asked.
void bin_scan_work(veska::Job& job) {
    auto win = veska::job_take<std::int64_t>(job);
    if (!win) return;
    trash::Bin_Scan scan = trash::scan_bins(bin_roots());
    veska::job_post(job, Msg(msg::Bin_Scanned{std::move(scan.paths), scan.items, *win}));
}

// Overwrites whatever question the window held, so callers first check that delete_ask is off.
// bin_count is above 0 only when the bin is being emptied; delete_confirm tells the two kinds
// apart by it.
void ask_delete(Window& w, std::vector<std::string> paths, bool no_bin, std::int64_t bin_count) {
    w.delete_paths = std::move(paths);
    w.delete_ask = true;
    w.delete_no_bin = no_bin;
    w.delete_bin_count = bin_count;
}

}  // namespace

void add_binned(std::vector<File_Entry>& out, const std::string& files, std::vector<File_Entry>&& read) {
    for (File_Entry& e : read) {
        // The real path is built before the name is replaced, since the item may lie in the bin
        // under another name. A file "notes 2.txt" that used to be "notes.txt" shows as
        // "notes.txt" while target still ends in "notes 2.txt".
        e.target = files + "/" + e.name;
        const std::string record = trash::trash_info_for(e.target);
        const std::string former = trash::trash_orig_path(record);
        if (!former.empty()) {
            e.name = fsx::base_of(former);
            e.name_lower = lower_name(e.name);
            e.origin = fsx::parent_of(former);
        }
        // Without a usable date the entry keeps the modification time it was read with.
        if (const std::int64_t at = deletion_time(record)) e.mtime = at;
        out.push_back(std::move(e));
    }
}

// Only the home bin's error is handed back. A drive's bin that can't be read is left out of the
// list, so one bad drive doesn't hide the rest.
std::string bin_entries(const std::string& home_files, std::vector<File_Entry>& out) {
    Read_Result home = read_entries(home_files);
    if (home.err.empty()) add_binned(out, home_files, std::move(home.entries));
    for (const std::string& root : trash::drive_trash_roots(local_mount_points())) {
        const std::string files = root + "/files";
        Read_Result r = read_entries(files);
        if (r.err.empty()) add_binned(out, files, std::move(r.entries));
    }
    return home.err;
}

Cmd restore_sel(State& s) {
    // Restoring works on the selection of the bin's own listing, so any other place is ignored.
    if (s.win->path != s.bin_files) return {};
    std::vector<std::string> paths = selected_paths(s);
    if (paths.empty()) {
        push_toast(s, "Select what to restore first.", veska::Tone::Neutral);
        return {};
    }
    return start_transfer(s, FS_Op::Restore, paths, "", Conflict_Policy::Keep_Both);
}

// Nothing is asked yet: the question opens in bin_scanned, once the job has counted what the bins
// hold.
Cmd empty_bin_ask(State& s) {
    Window& w = *s.win;
    w.ctx_open = false;
    w.side_ctx = false;
    return veska::job<Msg>(bin_scan_work, w.id, {}, 0);
}

Cmd bin_scanned(State& s, msg::Bin_Scanned& m) {
    Window& w = *s.win;
    // A delete question opened while the scan ran stays as it is, and the scan's answer is
    // dropped.
    if (w.delete_ask) return {};
    if (m.items > 0) ask_delete(w, std::move(m.paths), false, m.items);
    else push_toast(s, "The Rubbish Bin is already empty.", veska::Tone::Neutral);
    return {};
}

void ask_no_bin_later(State& s) {
    Window& w = *s.win;
    if (w.no_bin_later.empty() || w.delete_ask) return;
    ask_delete(w, std::exchange(w.no_bin_later, {}), true, 0);
}

// While another delete question is open the paths wait in no_bin_later. Confirming or cancelling
// that question then asks about all the waiting paths at once.
void ask_no_bin(State& s, std::vector<std::string> paths) {
    Window& w = *s.win;
    if (w.delete_ask) {
        for (std::string& p : paths) w.no_bin_later.push_back(std::move(p));
        return;
    }
    ask_delete(w, std::move(paths), true, 0);
}

Cmd delete_ask(State& s) {
    std::vector<std::string> paths = selected_paths(s);
    if (paths.empty() || s.win->delete_ask) return {};
    ask_delete(*s.win, std::move(paths), false, 0);
    return {};
}

Cmd delete_confirm(State& s) {
    Window& w = *s.win;
    if (!w.delete_ask) return {};
    // Cleared before ask_no_bin_later runs, which does nothing while a question is open.
    w.delete_ask = false;
    w.delete_no_bin = false;
    // Emptying passes on the scanned paths as they are, under its own label; other deletions go
    // through trash::with_trash_info first.
    Cmd c = w.delete_bin_count >= 1
                ? start_transfer(s, FS_Op::Delete, w.delete_paths, "", Conflict_Policy::Keep_Both,
                                 "Emptying the Rubbish Bin")
                : start_transfer(s, FS_Op::Delete, trash::with_trash_info(w.delete_paths), "",
                                 Conflict_Policy::Keep_Both);
    w.delete_bin_count = 0;
    // The old paths go before ask_no_bin_later, which may fill delete_paths for the next question;
    // clearing afterwards would wipe that new list.
    w.delete_paths.clear();
    ask_no_bin_later(s);
    return c;
}

Cmd delete_cancel(State& s) {
    Window& w = *s.win;
    w.delete_ask = false;
    w.delete_no_bin = false;
    w.delete_bin_count = 0;
    w.delete_paths.clear();
    // Declining this question doesn't decline the waiting one, so it is asked now.
    ask_no_bin_later(s);
    return {};
}

}  // namespace veska_files
