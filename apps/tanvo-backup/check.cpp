// check: whether the backups on a drive can still be restored, and if not, which packs,
// backups and files are affected; with --repair, mending what can be mended and noting
// what is gone for good, then checking again.
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

namespace {

// The report's findings, one line each.
void say_findings(const backupcore::Check_Report& report) {
    // From whole packs down to single files, so the cause stands above what it affects.
    for (const auto& p : report.bad_packs) say_out("  damaged pack: " + p);
    for (const auto& p : report.unreadable) say_out("  pack the drive couldn't read: " + p);
    for (const auto& p : report.index_problems) say_out("  " + shown(p));
    for (const auto& p : report.problems) say_out("  " + shown(p));
    for (const auto& p : report.damaged) say_out("  damaged: " + shown(p));
}

// Files a repair found gone for good: settled, so they are told but fail nothing.
void say_lost(const backupcore::Check_Report& report) {
    // The heading goes by the count and the lines by the list of paths; with a count of 0 neither
    // is printed.
    if (report.lost == 0) return;
    say_out(format("%s found gone for good by a repair, as the backups' records say:",
                   counted(report.lost, "file was", "files were").c_str()));
    for (const auto& p : report.lost_paths) say_out("  lost: " + shown(p));
}

// The verdict of a check: true when everything checks out.
bool say_verdict(const backupcore::Check_Report& report, bool full, const std::string& again) {
    // Prints nothing when it returns false, leaving the caller to list the findings. Known losses
    // are told only after a good verdict.
    if (!backupcore::checks_out(report)) return false;
    if (full) {
        say_out("Everything checks out.");
    } else {
        // Without --full the claim is kept to the structure, as data damaged inside a pack could
        // go unnoticed; the command that would find it is printed along with it.
        say_out("The structure checks out: every pack, backup and folder listing is there and fits the index.");
        say_out("Only a full check reads every byte of the data: " + again + " --full");
    }
    say_lost(report);
    return true;
}

// What the repair did, and what it couldn't save.
void say_repairs(const backupcore::Check_Report& r) {
    // Collected first and printed later, because the heading depends on whether there is anything
    // to tell. Backups marked with losses stay out of this list, as each brings its own lines of
    // paths.
    std::vector<std::string> lines;
    if (r.relisted_packs > 0)
        lines.push_back(format("the index was rebuilt from the packs' own headers: %s listed again (%s)",
                               counted(r.relisted_packs, "pack", "packs").c_str(),
                               counted(r.relisted_objects, "part only it held", "parts only they held").c_str()));
    if (r.index_replaced > 0)
        lines.push_back(
            format("one new index replaced %s", counted(r.index_replaced, "index file", "index files").c_str()));
    // One count is enough for the line, which then names both: damaged parts may be dropped with
    // no sound part to move, or the other way round.
    if (r.dropped > 0 || r.salvaged > 0)
        lines.push_back(format("%s taken out of the index, %s moved out of damaged packs",
                               counted(r.dropped, "damaged part", "damaged parts").c_str(),
                               counted(r.salvaged, "sound part", "sound parts").c_str()));
    if (r.recovered > 0)
        lines.push_back(format("%s found again, read from the start of packs whose own list of them was lost",
                               counted(r.recovered, "part", "parts").c_str()));
    for (const auto& kept : r.set_aside)
        lines.push_back("a backup's record that doesn't open was moved to " + kept + ": that backup can't be restored");
    // Marked backups count as well: a repair that only noted losses did change records, so it
    // mustn't be reported as having had nothing to do.
    if (lines.empty() && r.marked.empty()) {
        say_out("Nothing needed repairing.");
        return;
    }
    say_out("Repaired:");
    for (const auto& l : lines) say_out("  " + shown(l));
    for (const auto& m : r.marked) {
        say_out(format("  the backup of %s lost %s for good; its record now says so:", m.time.c_str(),
                       counted(m.lost, "file", "files").c_str()));
        for (const auto& p : m.paths) say_out("    " + shown(p));
    }
}

}  // namespace

int cmd_check(Repo& repo, Args args) {
    bool full = false, repair = false;
    // Any other word ends the command before the repository is read, so a misspelled --repair
    // can't pass for a plain check. Order and repetition of the two options make no difference.
    for (const std::string& a : args) {
        if (a == "--full")
            full = true;
        else if (a == "--repair")
            repair = true;
        else {
            usage();
            return 2;
        }
    }
    backupcore::Progress progress;
    Progress_Display* display = show_progress(progress, "Checking");
    backupcore::Check_Options options;
    options.full = full;
    options.mend = repair;  // else a check only reads
    options.progress = &progress;
    backupcore::Check_Report report;
    Error e = backupcore::check(repo, options, report);
    stop_progress(display);
    // This error means the check itself couldn't be carried out. Damage it finds arrives in the
    // report instead, with Error::None, and is judged further down.
    if (e != Error::None) {
        say_err("Couldn't check the backups: " + error_words(e, &repo));
        return 1;
    }
    say_out(format("Checked %s and %s%s.", counted(report.packs, "pack", "packs").c_str(),
                   counted(report.backups, "backup", "backups").c_str(), full ? " (every byte)" : ""));
    // Quoted, so that the suggested command can be pasted into a shell even if the path has spaces
    // in it.
    const std::string again = "tanvo-backup check " + quoted(repo.path);
    // A plain check ends inside this block: 0 when everything checks out, otherwise 1 after the
    // findings and the repair command. The suggestion keeps --full if it was given, since damage
    // found by reading every byte could be missed by a repair that reads less.
    if (!repair) {
        if (say_verdict(report, full, again)) return 0;
        say_findings(report);
        say_out("To repair what can be repaired, and note what is lost so that checks find the rest sound: " + again +
                (full ? " --full" : "") + " --repair");
        return 1;
    }
    say_findings(report);
    // The repair gave up without changing anything, so checking again would only find the same;
    // the reason is told and the command fails.
    if (!report.unmended.empty()) {
        say_out("Nothing was repaired: " + shown(report.unmended) + ".");
        return 1;
    }
    say_repairs(report);
    // Unsettled parts don't end the command here: the second check decides how much is still
    // wrong.
    if (!report.unsettled.empty()) say_out("Not everything was settled: " + shown(report.unsettled) + ".");

    // The repair is judged by a check of its own.
    backupcore::Check_Options recheck = options;
    // The copy keeps the depth of the first check, so a repair with --full is checked again byte
    // by byte. Only mending is switched off, which makes this pass a judge and not a second
    // repair.
    recheck.mend = false;
    backupcore::Check_Report after;
    if (Error again_e = backupcore::check(repo, recheck, after); again_e != Error::None) {
        say_err("Couldn't check the backups again: " + error_words(again_e, &repo));
        return 1;
    }
    const bool sound = backupcore::checks_out(after);
    if (sound) {
        say_out(full ? "Checked again: everything left checks out." : "Checked again: the structure checks out.");
    } else {
        say_out("Checked again, and this is still wrong:");
        say_findings(after);
    }
    // Looks at the repair's own report, not the second one. Losses that have been noted no longer
    // fail a check, so "after" can be sound though files are gone; the run that lost them still
    // returns 1.
    if (backupcore::repair_lost_something(report)) {
        // With no backup marked there is no list of lost files above to refer to, so the advice
        // about the next backup is left out.
        say_out(report.marked.empty()
                    ? "What is named above couldn't be saved."
                    : "What is named above as lost couldn't be saved. The next backup stores again what this computer "
                      "still has; where that is the same as before, the older backups are whole again.");
        return 1;
    }
    // Reached only if the repair lost nothing, so what the second check found settles the status.
    return sound ? 0 : 1;
}

}  // namespace backuptool
