// Reading the backups as the file manager does, beside restic on a repository of the same
// history: a home folder with a 10,000-entry folder and one letter changed before each of
// 50 backups, made into both repositories. Two readings, each timed three ways:
//   versions: the older versions of the letter from every backup (versions_of and the
//     dialog's rows, one lookup of the path per backup) beside `restic find NAME` (which
//     walks every folder of every backup for the name);
//   listing: the 10,000-entry folder of the newest backup (backup_entries, each entry also
//     looked for in the live home to mark what is gone) beside `restic ls latest FOLDER`.
// `held_ms`: ours on the repository already open, as the file manager keeps it between
// uses; `cold_ms`: ours opening it first (the machine key from the keyring, the index and
// the backups read); `restic_ms`: the restic process from start to end (its password's key
// derivation, the index and its local cache included). Ratios are ours ÷ restic's (below 1:
// ours is faster). Not part of CI: `./dev bench veska_files_backups`.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <fstream>
#include <string>
#include <vector>

#include "apps/backupcore/backupcore.hpp"
#include "apps/veska_files/bench/median.hpp"
#include "apps/veska_files/listing/backup.hpp"
#include "apps/veska_files/ops/versions.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;
namespace bc = backupcore;

namespace {

using veska_files::bench::median_ms;

constexpr int backup_count = 50;
constexpr int folder_entries = 10'000;
constexpr std::int64_t first_at = 1'700'000'000;  // a backup a day from November 2023
const std::string letter_rel = "Documents/Letters/letter.txt";
const std::string host = "desk";

struct History {
    std::string work, home, ours, restic;
    bc::Key32 key;
    bool made = false;
    History() {
        work = (fs::temp_directory_path() / ("files-backups-bench-" + std::to_string(::getpid()))).string();
        home = work + "/home";
        ours = work + "/ours";
        restic = work + "/restic";
        fs::create_directories(home + "/Documents/Letters");
        fs::create_directories(home + "/Pictures/Trips");
        for (int i = 0; i < folder_entries; ++i)
            std::ofstream(std::format("{}/Pictures/Trips/photo-{:05}.jpg", home, i)) << "photo " << i << '\n';
        for (std::size_t i = 0; i < key.b.size(); ++i) key.b[i] = std::uint8_t(i * 13 + 5);
        ::setenv("RESTIC_PASSWORD", "bench password", 1);
        ::setenv("RESTIC_REPOSITORY", restic.c_str(), 1);
        ::setenv("RESTIC_CACHE_DIR", (work + "/restic-cache").c_str(), 1);
        if (!restic_ok({"init"})) return;
        auto repo = bc::new_repo(ours);
        if (!repo || !bc::add_key_file(**repo, bc::Key_Kind::Machine, key.b) || !bc::write_config(**repo)) {
            std::fprintf(stderr, "veska_files_backups_bench: the repository can't be made\n");
            return;
        }
        bc::load_index(**repo);
        for (int i = 0; i < backup_count; ++i) {
            std::ofstream(home + "/" + letter_rel) << "Dear diary, day " << i << '\n';
            const std::int64_t at = first_at + std::int64_t(i) * 86'400;
            auto snap = bc::backup(**repo, {.home = home, .host = host, .time = at * 1'000'000'000});
            if (!snap) {
                std::fprintf(stderr, "veska_files_backups_bench: backup %d failed: %s\n", i, (*repo)->why.c_str());
                return;
            }
            if (!restic_ok({"backup", "-q", "--host", host, "--time", when(at), home})) return;
        }
        bc::repo_close(*repo);
        made = true;
    }
    ~History() {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    static std::string when(std::int64_t unix) {
        const std::time_t t = unix;
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
        return buf;
    }
    static bool restic_ok(std::vector<std::string> args) {
        args.insert(args.begin(), "restic");
        auto r = spawn::run({.argv = args, .out = spawn::Output::Null, .err = spawn::Output::Capture});
        if (!r || !r->exit.exited || r->exit.code != 0) {
            std::fprintf(stderr, "veska_files_backups_bench: restic %s failed: %s\n", args[1].c_str(),
                         r ? r->err.c_str() : "it doesn't start");
            return false;
        }
        return true;
    }
    // The restic process's standard output; counts the lines holding `needle`.
    static std::size_t restic_lines(std::vector<std::string> args, const std::string& needle) {
        args.insert(args.begin(), "restic");
        auto r = spawn::run({.argv = args, .out = spawn::Output::Capture, .err = spawn::Output::Null});
        if (!r) return 0;
        std::size_t n = 0;
        for (std::size_t at = r->out.find(needle); at != std::string::npos; at = r->out.find(needle, at + 1)) ++n;
        return n;
    }
};

History& history() {
    static History h;
    return h;
}

struct Opened {
    bc::Repo_Ptr repo;
    std::vector<bc::Snapshot> snaps;
};
// As the file manager opens the repository on first use.
Opened open_held(const History& h) {
    Opened o;
    auto repo = bc::open(h.ours);
    if (!repo) return o;
    if (bc::unlock_machine(**repo, h.key) != bc::Error::None) {
        bc::repo_close(*repo);
        return o;
    }
    o.snaps = bc::snapshots(**repo);
    o.repo = std::move(*repo);
    return o;
}

std::size_t versions_listed(Opened& o, const History& h) {
    bc::Reader reader(*o.repo);
    bc::Versions found = bc::versions_of(reader, o.snaps, letter_rel, h.home);
    return veska_files::ov_rows(found.kept, o.snaps, {}, {}, host, first_at + 60 * 86'400).size();
}

std::size_t folder_listed(Opened& o, const History& h) {
    const std::string at = "backup://" + o.snaps.back().name + "/Pictures/Trips";
    return veska_files::backup_entries(*o.repo, o.snaps, at, h.home, host, first_at + 60 * 86'400).entries.size();
}

template <class Ours>
void side_by_side(benchmark::State& state, Ours ours, std::vector<std::string> restic_args, const std::string& needle,
                  const char* label) {
    History& h = history();
    if (!h.made) {
        state.SkipWithError("the two repositories couldn't be made");
        return;
    }
    std::size_t ours_n = 0, restic_n = 0;
    double held = 0, cold = 0, restic = 0;
    for (auto _ : state) {
        Opened o = open_held(h);
        if (!o.repo) {
            state.SkipWithError("our repository doesn't open");
            return;
        }
        held = median_ms(7, [&] { ours_n = ours(o, h); });
        cold = median_ms(7, [&] {
            Opened fresh = open_held(h);
            if (fresh.repo) ours(fresh, h);
            bc::repo_close(fresh.repo);
        });
        restic = median_ms(7, [&] { restic_n = History::restic_lines(restic_args, needle); });
        bc::repo_close(o.repo);
        state.SetIterationTime(held / 1000);
    }
    state.counters["held_ms"] = held;
    state.counters["cold_ms"] = cold;
    state.counters["restic_ms"] = restic;
    state.counters["held_ratio"] = restic > 0 ? held / restic : 0;
    state.counters["cold_ratio"] = restic > 0 ? cold / restic : 0;
    state.counters["ours_found"] = double(ours_n);
    state.counters["restic_found"] = double(restic_n);
    state.SetLabel(label);
}

void versions(benchmark::State& state) {
    side_by_side(state, versions_listed, {"find", "--no-lock", "letter.txt"}, "/letter.txt",
                 "versions of one file in 50 backups: versions_of + rows (a lookup per backup) vs restic find "
                 "(walks every folder of every backup)");
}

void listing(benchmark::State& state) {
    History& h = history();
    side_by_side(state, folder_listed, {"ls", "--no-lock", "latest", h.home + "/Pictures/Trips"}, "/photo-",
                 "10,000-entry folder of the newest backup: backup_entries (gone marks from the live home) vs "
                 "restic ls latest FOLDER");
}

}  // namespace

BENCHMARK(versions)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(listing)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
