// Unlocking backups with the password beside the argon2 command: one repository made with
// the engine's default key cost, then RUNS times (default 5) each of
//   welcome: the unlock page's whole job (the repository opened, the password tried as
//            typed, the index loaded and the backups listed), and
//   argon2:  `argon2 SALT -id -t PASSES -k MEMORY -p LANES -l 32 -r`, the password on its
//            standard input, with the key file's own salt and cost.
// The command's key is checked against the engine's. Prints the medians and their ratio:
// the key derivation should be nearly all of the unlock.
// Run: ./dev bench welcome_unlock_bench, or with arguments
// ./dev shell build/release/bench/welcome_unlock_bench [runs] [folder].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;
using namespace backupcore;

namespace {

constexpr std::string_view password = "a long benchmark password";

int fail(const std::string& why) {
    std::fprintf(stderr, "welcome_unlock_bench: %s\n", why.c_str());
    return 1;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

template <class F>
double timed(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A repository with one password key of the default cost and one small backup; its key
// file. The salt goes to the command as an argument, so a salt with a zero byte in it is
// made again.
std::optional<Key_File> make_repo(const fs::path& root, const fs::path& home) {
    for (int tries = 0; tries < 32; ++tries) {
        fs::remove_all(root);
        auto repo = new_repo(root.string());
        if (!repo || !add_key_file(**repo, Key_Kind::Password, as_bytes(password)) || !write_config(**repo))
            return std::nullopt;
        Backup_Options o;
        o.home = home.string();
        o.excludes = std::vector<std::string>{};
        o.host = "desk";
        if (!backup(**repo, o)) return std::nullopt;
        repo_close(*repo);
        for (const auto& name : list_names(join(root.string(), "keys"))) {
            auto key = read_key_file(root.string(), name);
            auto salt = key ? unb64(key->salt) : std::nullopt;
            if (salt && std::ranges::find(*salt, 0) == salt->end()) return key;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "welcome-unlock-bench";
    fs::remove_all(dir);
    fs::create_directories(dir / "home/Documents");
    std::ofstream(dir / "home/Documents/letter.txt") << "Dear Ann,\n";
    const fs::path root = dir / "Tanvo Backups";
    auto key = make_repo(root, dir / "home");
    if (!key) return fail("couldn't make the repository in " + root.string());
    auto salt = unb64(key->salt);
    const std::string salt_text(salt->begin(), salt->end());

    spawn::Options cli;
    cli.argv = {"argon2",         salt_text, "-id", "-t", std::to_string(key->passes), "-k", std::to_string(key->memory_kib),
                "-p",             std::to_string(key->lanes), "-l", "32", "-r"};
    cli.input = spawn::Input::Bytes;
    cli.input_bytes = std::string(password);
    cli.out = spawn::Output::Capture;
    cli.err = spawn::Output::Capture;
    auto kek = derive_kek(as_bytes(password), *salt, key->memory_kib, key->passes, key->lanes);
    if (!kek) return fail("the engine derived no key");
    const std::string want = hex_bytes(kek->b);

    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        std::string why = "unlocked";
        ours.push_back(timed([&] {
            auto done = veska_welcome::unlock_backups(root.string(), as_bytes(password));
            if (!done.why.empty() || done.snaps.size() != 1) why = done.why.empty() ? "no backup listed" : done.why;
        }));
        if (why != "unlocked") return fail("the unlock failed: " + why);
        std::string got;
        theirs.push_back(timed([&] {
            auto r = spawn::run(cli);
            got = r && r->exit.exited && r->exit.code == 0 ? r->out : std::string();
        }));
        while (!got.empty() && (got.back() == '\n' || got.back() == '\r')) got.pop_back();
        if (got != want) return fail("argon2 isn't installed, or its key differs from the engine's: \"" + got + "\"");
    }
    const double a = median(ours), b = median(theirs);
    std::printf("key: Argon2id, %u KiB, %u passes, %u lanes; %d runs, medians\n", key->memory_kib, key->passes,
                key->lanes, runs);
    std::printf("welcome unlock (open, derive, unwrap, index, list): %8.3f s\n", a);
    std::printf("argon2 command (derive only):                       %8.3f s\n", b);
    std::printf("ratio welcome / argon2: %.3f\n", a / b);
    fs::remove_all(dir);
    return 0;
}
