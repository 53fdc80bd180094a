// check: whether the backups on a drive can still be restored, and if not, which packs,
// backups and files are affected.
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

int cmd_check(Repo& repo, Args args) {
    bool full = false, repair = false;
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
    Reading reading(repo);
    backupcore::Progress progress;
    Progress_Display* display = show_progress(progress, "Checking");
    backupcore::Check_Options options;
    options.full = full;
    options.mend = repair;  // else a check only reads
    options.progress = &progress;
    backupcore::Check_Report report;
    Error e = backupcore::check(repo, options, report);
    stop_progress(display);
    if (e != Error::None) {
        say_err("Couldn't check the backups: " + error_words(e, &repo));
        return 1;
    }
    say_out(format("Checked %s and %s%s.", counted(report.packs, "pack", "packs").c_str(),
                   counted(report.backups, "backup", "backups").c_str(), full ? " (every byte)" : ""));
    const std::string again = "tanvo-backup check " + quoted(repo.path);
    if (backupcore::checks_out(report)) {
        if (full) {
            say_out("Everything checks out.");
        } else {
            say_out("The structure checks out: every pack, backup and folder listing is there and fits the index.");
            say_out("Only a full check reads every byte of the data: " + again + " --full");
        }
        return 0;
    }
    for (const auto& p : report.bad_packs) say_out("  damaged pack: " + p);
    for (const auto& p : report.problems) say_out("  " + p);
    for (const auto& p : report.damaged) say_out("  damaged: " + p);
    if (!repair) {
        say_out("To take what is damaged out, so that the next backup stores it again: " + again + " --repair");
        return 1;
    }
    if (!report.unmended.empty()) {
        say_out("Nothing was repaired: " + report.unmended + ".");
        return 1;
    }
    say_out(format("Repaired: %s taken out of the index, %s moved out of damaged packs. The files listed lost "
                   "that data in the backups named; the next backup stores again what this computer still has.",
                   counted(report.dropped, "damaged part", "damaged parts").c_str(),
                   counted(report.salvaged, "sound part", "sound parts").c_str()));
    return 0;
}

}  // namespace backuptool
