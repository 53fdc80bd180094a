// init: a new, empty repository with a password, a recovery key shown once, and a
// README for whoever finds the drive.
#include "apps/tanvo-backup/tool.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace backuptool {

// Turns one folder argument into a new encrypted repository: cmd_init settles the path, gets a
// password, makes the folders, then has backupcore create the repository with two key files, one
// for the password and one for a random recovery key. The refusals for an existing backup, an
// unusable password or a foreign config file come before make_place, so they leave the drive as it
// was. write_config follows both key files, and the README below follows that. The recovery key is
// printed last, once the repository it opens has been written and closed.
const std::string_view readme_text =
    "This drive holds backups made by Tanvo OS.\n"
    "\n"
    "They are encrypted: without the backup's password or its recovery key, nobody can read them.\n"
    "\n"
    "To get files back on a Tanvo computer, plug this drive in and open Files: \"Backups\" appears in the sidebar.\n"
    "After installing Tanvo again, the Welcome screen offers \"Restore from a backup\".\n"
    "\n"
    "Without Tanvo, the tools/ folder holds a copy of the tanvo-backup program (Linux, 64-bit) and FORMAT.md,\n"
    "which describes exactly how these files are laid out and encrypted. For example:\n"
    "\n"
    "    tools/tanvo-backup snapshots \"/path/to/Tanvo Backups\"\n"
    "    tools/tanvo-backup restore \"/path/to/Tanvo Backups\" latest Documents --to ~/Restored\n"
    "\n"
    "Please don't move, rename or edit the files in this folder: they are the backups.\n";

namespace {

// 32 symbols, so a five-bit value always picks one. I, O, 0 and 1, easily confused on paper,
// aren't among them.
constexpr std::string_view recovery_alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

int failed(const std::string& folder, Error e) {
    say_err(format("Couldn't make the backup at %s: %s", shown(folder).c_str(), error_words(e, nullptr).c_str()));
    return 1;
}

// "/media/usb" gives "/media", "/usb" gives "/" and "usb" gives ".". A slash at the end must be
// gone already: "/media/usb/" would give "/media/usb".
std::string parent_folder(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool same(const Secret& a, const Secret& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

// "/media/usb" becomes "/media/usb/Tanvo Backups", while a word that already ends in that name is
// kept as typed. Slashes at the end are ignored for the test only; make_place strips them again
// for itself.
std::string init_folder(std::string_view word) {
    std::string_view test = word;
    while (test.ends_with('/')) test.remove_suffix(1);
    if (test.ends_with("Tanvo Backups")) return std::string(word);
    return clean_path(std::string(word) + "/Tanvo Backups");
}

bool is_folder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives nothing on success and otherwise the sentence to show the user.
std::optional<std::string> make_place(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    // The folder typed (the drive, or a folder on it) is made only when the folder it is
    // in is there: a mistyped or unplugged drive's path is never made on this computer.
    const std::string typed = parent_folder(path), above = parent_folder(typed);
    if (!is_folder(typed) && !is_folder(above))
        return format("There's no folder %s: is the drive plugged in? Nothing was made.", above.c_str());
    // The typed folder comes first because the backup's folder is made inside it. EEXIST alone
    // isn't enough to go on, since a plain file of that name gives it too.
    for (const std::string* made : {&typed, static_cast<const std::string*>(&path)}) {
        if (::mkdir(made->c_str(), 0777) == 0 || (errno == EEXIST && is_folder(*made))) continue;
        return format("Couldn't make the backup at %s: %s can't be written to (%s).", folder.c_str(),
                      parent_folder(*made).c_str(), std::strerror(errno));
    }
    return std::nullopt;
}

// 15 bytes are 120 bits, which make 24 symbols of five bits; dashes before groups 4, 8, 12, 16 and
// 20 bring the text to 29 characters.
Secret recovery_key_text(std::span<const std::uint8_t, 15> bytes) {
    Secret out;
    out.reserve(29);
    for (int group = 0; group < 24; ++group) {
        if (group > 0 && group % 4 == 0) out.push_back('-');
        int bit = group * 5, value = 0;
        // Bits are taken from the highest down and may cross a byte: group 1 starts at bit 5 and
        // takes the last three bits of byte 0 and the top two of byte 1.
        for (int i = 0; i < 5; ++i, ++bit) value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1);
        out.push_back(std::uint8_t(recovery_alphabet[value]));
    }
    return out;
}

int cmd_init(Args args) {
    const std::string folder = init_folder(args[0]);
    if (backupcore::is_backup(folder)) {
        say_err(format("There's a backup at %s already.", shown(folder).c_str()));
        return 1;
    }
    Secret password;
    // Standard input wins over the environment, and the terminal is asked only when neither is
    // given.
    if (secret_source().from_stdin) {
        password = read_stdin_secret();
        if (password.empty()) {
            say_err(
                "No password came on standard input: --password-stdin reads the new backup's password from "
                "there (at least 8 characters).");
            return 1;
        }
    } else if (secret_source().env) {
        password = *secret_source().env;
    } else if (!can_ask()) {
        say_err(no_terminal_text);
        return 1;
    } else {
        password = ask("Choose a password for this backup: ");
        Secret again = ask("Type it again: ");
        if (!same(password, again)) {
            say_err("Those don't match.");
            return 1;
        }
    }
    // This covers the three ways of giving a password, so one from the environment is held to the
    // same length as a typed one.
    if (password.size() < 8) {
        say_err("Please use at least 8 characters.");
        return 1;
    }
    // is_backup has turned this folder down, so a config file here belongs to something else.
    // Stopping ahead of make_place and new_repo leaves it alone.
    if (::access(backupcore::join(folder, "config").c_str(), F_OK) == 0) {
        say_err(format("There's a file %s/config that isn't a backup's: nothing was made.", shown(folder).c_str()));
        return 1;
    }
    if (auto refusal = make_place(folder)) {
        say_err(*refusal);
        return 1;
    }
    auto made = backupcore::new_repo(folder);
    if (!made) return failed(folder, made.error());
    backupcore::Repo_Ptr repo = std::move(*made);
    // From here on a failure closes the repository before returning, but removes nothing that was
    // already written to the folder.
    if (!backupcore::add_key_file(*repo, backupcore::Key_Kind::Password, password)) {
        backupcore::repo_close(repo);
        return failed(folder, Error::Write_Failed);
    }
    Secret random(15);
    backupcore::random_bytes(random);
    Secret key = recovery_key_text(std::span<const std::uint8_t, 15>(random.data(), 15));
    // The raw bytes are worth as much as the key's text, so they are wiped as soon as that text
    // exists.
    secret::wipe(random.data(), random.size());
    // The key file is made from the normalized form, not from the dashed text that is printed, so
    // a key typed in later has to go through the same normalizing to match.
    auto normal = backupcore::recovery_normalize(backupcore::as_text(key));
    if (!normal || !backupcore::add_key_file(*repo, backupcore::Key_Kind::Recovery, *normal)) {
        backupcore::repo_close(repo);
        return failed(folder, Error::Write_Failed);
    }
    if (!backupcore::write_config(*repo)) {
        backupcore::repo_close(repo);
        return failed(folder, Error::Write_Failed);
    }
    // The result isn't looked at, so a README that can't be written doesn't fail the command.
    backupcore::write_atomic(backupcore::join(folder, "README.txt"), backupcore::as_bytes(readme_text));
    backupcore::repo_close(repo);

    say_out(format("Made a new backup at %s.", shown(folder).c_str()));
    say_out("");
    say_out("Your recovery key — write it down and keep it somewhere safe. It opens this backup if the");
    say_out("password is ever forgotten, and nothing else can:");
    say_out("");
    // The line is put together in a Secret and written straight to descriptor 1, because format
    // and say_out would carry the key through ordinary strings.
    Secret line;
    for (char c : std::string_view("    ")) line.push_back(std::uint8_t(c));
    line.insert(line.end(), key.begin(), key.end());
    line.push_back('\n');
    line.push_back('\n');
    backupcore::write_all(1, line);
    return 0;
}

}  // namespace backuptool
