// Changing a repository's history as a whole: thin, forget, copy, delete-all.
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

int cmd_thin(Repo& repo, Args) {
    backupcore::Prune_Result result;
    if (Error e = backupcore::thin(repo, result); e != Error::None) {
        say_err("Couldn't tidy the backups: " + error_words(e, &repo));
        return 1;
    }
    say_out(format("Dropped %lld old backups; freed %s.", static_cast<long long>(result.forgotten),
                   size(result.bytes_freed).c_str()));
    if (result.restore_reading)
        say_out("A restore is reading from the backups, so the space they used is freed next time.");
    return 0;
}

int cmd_forget(Repo& repo, Args args) {
    bool yes = false;
    std::vector<std::string> whens;
    for (const auto& a : args) {
        if (a == "--yes")
            yes = true;
        else
            whens.push_back(a);
    }
    if (whens.empty()) {
        usage();
        return 2;
    }
    auto history = backupcore::snapshots(repo);
    std::vector<std::string> names;
    bool newest = false;
    for (const auto& when : whens) {
        auto snap = pick(repo, when);
        if (!snap) return 1;
        names.push_back(snap->name);
        say_out(format("  %s  %s  %s, %s", when_text(snap->unix_time).c_str(), shown(snap->host).c_str(),
                       counted(snap->stats.files, "file", "files").c_str(), size(snap->stats.bytes).c_str()));
        const backupcore::Snapshot* last = backupcore::latest(history, snap->host, snap->home);
        if (last && last->name == snap->name) newest = true;
    }
    if (newest)
        say_out(
            "One of these is the newest backup of its computer: without it, a restore goes back to the one before.");
    if (!yes) {
        std::string question =
            format("Delete %s? They can't be got back. Type yes to go ahead: ", names.size() == 1 ? "it" : "them");
        if (!confirm(question, "yes")) {
            say_out("Nothing was deleted.");
            return 1;
        }
    }
    backupcore::Prune_Result result;
    if (Error e = backupcore::forget_and_prune(repo, names, true, result); e != Error::None) {
        say_err("Couldn't delete them: " + error_words(e, &repo));
        return 1;
    }
    say_out(format("Deleted %lld backup%s; freed %s.", static_cast<long long>(result.forgotten),
                   result.forgotten == 1 ? "" : "s", size(result.bytes_freed).c_str()));
    if (result.restore_reading) say_out("A restore is reading from the backups, so the space is freed after it.");
    return 0;
}

int cmd_copy(Repo& repo, Args args) {
    if (args.size() != 1) {
        usage();
        return 2;
    }
    backupcore::Progress progress;
    Progress_Display* display = show_progress(progress, "Copying");
    const std::string dest = backupcore::join(args[0], "Tanvo Backups");
    Error e = backupcore::copy_history(repo, args[0], progress);
    stop_progress(display);
    if (e != Error::None) {
        say_err("Couldn't copy them: " + error_words(e, &repo));
        return 1;
    }
    say_out(format("Copied every backup to %s. Choose it in Settings › Backups to carry on backing up there.",
                   shown(dest).c_str()));
    return 0;
}

int cmd_delete_all(Repo& repo, Args args) {
    const bool yes = !args.empty() && args[0] == "--yes";
    auto history = backupcore::snapshots(repo);
    say_out(
        format("This deletes all %zu backup%s in %s (%s), from every computer that backs up there. They can't be "
               "got back.",
               history.size(), history.size() == 1 ? "" : "s", repo.path.c_str(),
               size(backupcore::space_used(repo.path)).c_str()));
    if (!yes && !confirm("Type delete to go ahead: ", "delete")) {
        say_out("Nothing was deleted.");
        return 1;
    }
    auto fail = [&](Error e) {
        say_err("Couldn't delete them: " + error_words(e, &repo));
        return 1;
    };
    if (Error e = backupcore::delete_all(repo); e != Error::None) return fail(e);
    say_out("Every backup there is deleted.");
    return 0;
}

}  // namespace backuptool
