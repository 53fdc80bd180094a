// The command line: dispatch, finding and opening the repository named, the secret.
#include "apps/tanvo-backup/tool.hpp"

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace backuptool {

namespace {

// One text for both usage() and help(). It is written by hand, apart from command_table, so a new
// command or option has to be entered here too.
constexpr std::string_view usage_text =
    "usage:\n"
    "  tanvo-backup init <drive or folder>\n"
    "  tanvo-backup backup <backup> [--home DIR] [--exclude PATTERN]... [--no-networks]\n"
    "  tanvo-backup snapshots <backup>\n"
    "  tanvo-backup ls <backup> <when> [PATH]\n"
    "  tanvo-backup versions <backup> PATH\n"
    "  tanvo-backup restore <backup> <when> PATH... --to DIR [--same-owners]    --same-owners: keeps the owners "
    "(as root) and the set-user-ID and set-group-ID bits it was backed up with; without it, what is restored "
    "belongs to DIR's owner (root's, as root, when DIR is a user's in a folder everyone can write to) and has "
    "neither bit\n"
    "  tanvo-backup thin <backup>\n"
    "  tanvo-backup check <backup> [--full] [--repair]    --repair: rebuilds the index from the packs, takes "
    "damage out and notes what is lost\n"
    "  tanvo-backup remember <backup> [--every MINUTES]\n"
    "  tanvo-backup show <backup> <when> apps|secrets|networks\n"
    "  tanvo-backup restore-all <backup> [<when>] [--no-files] [--no-secrets] [--no-networks] [--no-apps] "
    "[--remember] [--install-system-apps]    --install-system-apps: as root, whatever the home, installs "
    "the packages, sources and system Flatpaks of the backup (else only listed)\n"
    "  tanvo-backup forget <backup> <when>... [--yes]    deletes those backups (asks first)\n"
    "  tanvo-backup copy <backup> <drive or folder>       takes the whole history there\n"
    "  tanvo-backup delete-all <backup> [--yes]          deletes every backup on it (asks first)\n"
    "  tanvo-backup connect <smb://server/share/folder>\n"
    "  tanvo-backup auto [--now]                         backs up if one is due (--now: at once)\n"
    "options of every command:\n"
    "  --password-stdin   read the password (or the recovery key) from standard input instead of asking on the "
    "terminal; TANVO_BACKUP_PASSWORD gives it too\n"
    "  --help             this text\n"
    "<backup> is the drive or folder holding \"Tanvo Backups\" (a network share's folder too), or that folder "
    "itself.\n"
    "<when> is \"latest\", a backup's name (or the start of it), or a date and time (\"2026-11-10 14:05\", in UTC, "
    "as snapshots lists them; \"2026-11-10 14:05:07\" where two backups share a minute; a date alone is that day's "
    "newest).";

// Each row gives the name, the handler that needs an opened repository, the handler that runs
// without one, and whether the name may stand alone. Exactly one handler is set: run() takes the
// second if it is there and otherwise sends the first through run_on_repo, which calls it without
// testing for null. Only "auto" may come with no further word.
constexpr Command command_table[] = {
    {"init", nullptr, cmd_init},       {"snapshots", cmd_snapshots, nullptr},
    {"ls", cmd_ls, nullptr},           {"versions", cmd_versions, nullptr},
    {"restore", cmd_restore, nullptr}, {"thin", cmd_thin, nullptr},
    {"check", cmd_check, nullptr},     {"forget", cmd_forget, nullptr},
    {"copy", cmd_copy, nullptr},       {"delete-all", cmd_delete_all, nullptr},
    {"backup", cmd_backup, nullptr},   {"remember", cmd_remember, nullptr},
    {"auto", nullptr, cmd_auto, true}, {"connect", nullptr, cmd_connect},
    {"show", cmd_show, nullptr},       {"restore-all", cmd_restore_all, nullptr},
};

// Takes off line ends only, so a password ending in a space keeps it: "abc \r\n" becomes "abc ".
Secret trimmed_line(Secret s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// None once unlocked; a message has been printed otherwise.
bool unlock_repo(Repo& repo) {
    Secret_Source& source = secret_source();
    const bool given = source.from_stdin || source.env;
    // Without a given secret and without a terminal nobody could answer, so this fails at once
    // instead of prompting.
    if (!given && !can_ask()) {
        say_err(no_terminal_text);
        return false;
    }
    const std::string_view prompt = "Backup password (or recovery key): ";
    // A secret from standard input or the environment gets one try, as trying again would bring
    // nothing new; someone typing gets three.
    for (int attempt = 0; attempt < (given ? 1 : 3); ++attempt) {
        // Standard input goes before the environment, and the terminal is asked only if neither
        // was given.
        Secret secret = source.from_stdin ? read_stdin_secret() : source.env ? *source.env : ask(prompt);
        if (source.from_stdin && secret.empty()) {
            say_err(no_stdin_secret_text);
            return false;
        }
        Error e = backupcore::unlock_typed(repo, secret);
        if (e == Error::None) return true;
        // Only a wrong secret is worth another try. Any other error would come back whatever is
        // typed, so it ends the loop.
        if (e != Error::Wrong_Secret) {
            say_err("Couldn't open the backup: " + error_words(e, &repo));
            return false;
        }
        // A key file found damaged on the way is named: it may be the one that would have opened it.
        if (repo.why.find(" is damaged") != std::string::npos)
            say_err("That doesn't open this backup (" + shown(repo.why) + ").");
        else
            say_err("That doesn't open this backup.");
    }
    // Needs no message of its own, as every failed attempt has already printed one.
    return false;
}

int run_on_repo(const Command& command, const std::string& word, Args rest) {
    std::string folder;
    // The word may name the backup folder or the drive holding it: "/media/usb" is tried as it is,
    // then as "/media/usb/Tanvo Backups".
    const std::string inside = clean_path(word + "/Tanvo Backups");
    if (backupcore::is_backup(word))
        folder = word;
    else if (backupcore::is_backup(inside))
        folder = inside;
    else {
        // Neither place passes for a backup, but one may still be there with a config that can't
        // be used. That has to be told apart from an empty drive, or the user would think the
        // backup gone.
        for (const std::string* where : {&word, &inside})
            if (auto fault = backupcore::config_fault(*where)) {
                say_err(
                    format("The backup at %s can't be opened: %s. The config file is a few lines of JSON that "
                           "tools/FORMAT.md there describes: open %s in a text editor to see what changed, or "
                           "put back a copy of it from a copy of this backup.",
                           where->c_str(), fault->c_str(), backupcore::join(*where, "config").c_str()));
                return 1;
            }
        say_err(format("There's no Tanvo backup at %s.", shown(word).c_str()));
        return 1;
    }
    auto opened = backupcore::open(folder);
    if (!opened) {
        if (opened.error() == Error::Newer_Format)
            say_err("This backup was made by a newer Tanvo. Update this computer to read it.");
        else
            say_err("Couldn't open the backup: " + std::string(error_value(opened.error())));
        return 1;
    }
    backupcore::Repo_Ptr repo = std::move(*opened);
    // From here on the repository is open, so the way out after a failed unlock closes it just as
    // the normal end does.
    if (!unlock_repo(*repo)) {
        backupcore::repo_close(repo);
        return 1;
    }
    // Comes after the unlock and before the handler, so that no command has to load the index for
    // itself.
    backupcore::load_index(*repo);
    int status = command.on_repo(*repo, rest);
    backupcore::repo_close(repo);
    return command.name == "snapshots" ? 0 : status;
}

}  // namespace

std::span<const Command> commands() {
    return command_table;
}

// Names must match in full. The pointer leads into the constant table, so it stays valid for the
// whole run; null means there is no such command.
const Command* find_command(std::string_view name) {
    for (const Command& c : command_table)
        if (c.name == name) return &c;
    return nullptr;
}

// One object shared by the whole program, made at the first call. take_env_secret and run fill it
// in before unlock_repo reads it.
Secret_Source& secret_source() {
    static Secret_Source source;
    return source;
}

// Moves the password out of the environment, so that programs started later don't inherit it. A
// variable that is set but empty is removed too, yet doesn't count as a given password.
void take_env_secret() {
    char* value = std::getenv("TANVO_BACKUP_PASSWORD");
    if (!value) return;
    std::size_t n = std::strlen(value);
    if (n > 0) secret_source().env = backupcore::secret_of({value, n});
    // value points into the environment itself, so the bytes are overwritten there, after the copy
    // is made and before unsetenv drops the entry.
    secret::wipe(value, n);
    ::unsetenv("TANVO_BACKUP_PASSWORD");
}

Secret read_stdin_secret() {
    // Read straight into the Secret, so no stdio buffer is left holding a second copy of the
    // password.
    Secret buf(1024);
    ssize_t n;
    // A signal can interrupt the read before anything has arrived; that is no failure, so it is
    // started again.
    do n = ::read(0, buf.data(), buf.size());
    while (n < 0 && errno == EINTR);
    // End of input (0) and a failed read (-1) both give an empty Secret, which unlock_repo reports
    // as no password given.
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return trimmed_line(std::move(buf));
}

// Goes out as an error, for commands wrongly given; help() prints the same text as normal output
// because it was asked for.
void usage() {
    say_err(usage_text);
}

void help() {
    say_out(usage_text);
}

int run(int argc, char** argv) {
    // Stands before every return, so the password leaves the environment even if only the usage or
    // the help is printed.
    take_env_secret();
    if (argc < 2) {
        usage();
        return 2;
    }
    std::vector<std::string> words;
    // Looked for among all the arguments before anything is run, so "forget /media/usb latest
    // --help" deletes nothing.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            help();
            return 0;
        }
    for (int i = 1; i < argc; ++i) {
        // Taken out wherever it stands, so it never shifts the positions of the words below and no
        // handler has to know it.
        if (std::strcmp(argv[i], "--password-stdin") == 0)
            secret_source().from_stdin = true;
        else
            words.emplace_back(argv[i]);
    }
    // The list can be empty here although argc was 2, when --password-stdin was the only argument.
    const Command* command = words.empty() ? nullptr : find_command(words[0]);
    // "snapshots" without a backup stops here with 2, while "auto" is let through. This also
    // guarantees the second word that run_on_repo is given below.
    if (!command || (words.size() < 2 && !command->bare)) {
        usage();
        return 2;
    }
    // Args only views the words, which live in this function until the command has returned. For
    // "ls /media/usb latest", a repository command gets "/media/usb" as the place and just
    // "latest" as its arguments; a command that runs alone would get both.
    Args after_name = Args(words).subspan(1);
    if (command->alone) return command->alone(after_name);
    return run_on_repo(*command, words[1], Args(words).subspan(2));
}

}  // namespace backuptool
