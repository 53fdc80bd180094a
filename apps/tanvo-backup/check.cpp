// check: whether the backups on a drive can still be restored, and if not, which packs,
// backups and files are affected.
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

int cmd_check(Repo& repo, Args args) {
    const bool full = !args.empty() && args[0] == "--full";
    Reading reading(repo);
    backupcore::Progress progress;
    Progress_Display* display = show_progress(progress, "Checking");
    backupcore::Check_Options options;
    options.full = full;
    options.mend = false;  // a check only reads
    options.progress = &progress;
    backupcore::Check_Report report;
    Error e = backupcore::check(repo, options, report);
    stop_progress(display);
    if (e != Error::None) {
        say_err("Couldn't check the backups: " + error_words(e, &repo));
        return 1;
    }
    say_out(format("Checked %lld pack%s and %lld backup%s%s.", static_cast<long long>(report.packs),
                   report.packs == 1 ? "" : "s", static_cast<long long>(report.backups), report.backups == 1 ? "" : "s",
                   full ? " (every byte)" : ""));
    if (backupcore::checks_out(report)) {
        say_out("Everything checks out.");
        return 0;
    }
    for (const auto& p : report.bad_packs) say_out("  damaged pack: " + p);
    for (const auto& p : report.problems) say_out("  " + p);
    for (const auto& p : report.damaged) say_out("  damaged: " + p);
    return 1;
}

}  // namespace backuptool
