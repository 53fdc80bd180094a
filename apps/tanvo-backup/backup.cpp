// backup: one backup made by hand, with the install manifest and the keyring's secrets.
#include <cstdlib>

#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/manifest.hpp"
#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/settings.hpp"
#include "apps/tanvo-backup/tool.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace backuptool {

// The exit code tells only whether a backup was made: 1 for a missing home folder or a backup that
// stopped, 0 otherwise. Files left out, files that kept changing and network passwords that
// couldn't be read are reported, but still end in 0.
int cmd_backup(Repo& repo, Args args) {
    std::string home = xdg::home();
    std::vector<std::string> excludes;
    bool networks = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--home" && i + 1 < args.size())
            home = args[++i];
        else if (args[i] == "--exclude" && i + 1 < args.size())
            excludes.push_back(args[++i]);
        else if (args[i] == "--no-networks")
            networks = false;
    }
    // Tested before the settings, the networks and the keyring are read, so a mistyped --home ends
    // here without any secret having been fetched.
    if (!is_folder(home)) {
        say_err(format("There's no folder %s to back up.", shown(home).c_str()));
        return 1;
    }
    const Settings settings = read_settings();
    // Both must agree: --no-networks can turn the networks off for one run, but nothing on the
    // command line turns them on against the settings.
    networks = networks && settings.networks;
    Networks_Export nets;
    if (networks) nets = networks_now(repo, home);

    backupcore::Backup_Options options;
    options.home = home;
    options.more_excludes = excludes;
    // Mebibytes to bytes: 256 becomes 256 * 1048576 = 268435456.
    options.memory_budget = settings.memory_mib << 20;
    options.manifest = manifest_json();
    // An empty export leaves options.secrets unset, which also keeps the wipe below from touching
    // an absent value.
    if (Secret secrets = keyring_export(); !secrets.empty())
        options.secrets = std::string(backupcore::as_text(secrets));
    if (!nets.json.empty()) options.networks = std::string(backupcore::as_text(nets.json));
    auto made = backupcore::backup(repo, options);
    // Wiped before the result is looked at, so the failure return below can't skip it. The string
    // has to stay intact until backup() has returned.
    if (options.secrets) secret::wipe(options.secrets->data(), options.secrets->size());
    if (options.networks) secret::wipe(options.networks->data(), options.networks->size());
    if (!made) {
        say_err("The backup didn't finish: " + error_words(made.error(), &repo));
        return 1;
    }
    const backupcore::Stats& st = made->stats;
    say_out(format("Backed up %s (%s) in %.1f s: %s new or changed (%s read), %s added to the drive.",
                   counted(st.files, "file", "files").c_str(), size(st.bytes).c_str(), st.seconds,
                   count_text(st.new_files).c_str(), size(st.new_bytes).c_str(), size(st.stored).c_str()));
    if (!nets.unread.empty())
        say_err(
            format("The passwords of %s couldn't be read (NetworkManager gives them only to an administrator "
                   "signed in at this computer): after a restore, they'll be asked for.",
                   nets.unread.c_str()));
    if (!made->skipped.empty()) {
        say_out(format("Left out because they couldn't be read (%zu):", made->skipped.size()));
        for (const auto& s : made->skipped) say_out("  " + shown(s.path) + " — " + shown(s.why));
    }
    if (!made->changed.empty())
        say_out("Kept changing while being read (backed up again next time): " + list_text(made->changed));
    if (!made->open.empty()) say_out("Browser profiles that were open: " + list_text(made->open));
    return 0;
}

}  // namespace backuptool
