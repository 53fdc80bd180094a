// Archives beside bsdtar on the same files, one run each, and the bulk-rename preview:
//   zip:      a 200,000-member zip (small text files in 200 folders)
//   tar.zst:  a 2 GiB tar.zst (512 files of incompressible data, 4 MiB each)
// For each: compressing the folder (our compress job beside `bsdtar -caf`), indexing the
// archive bsdtar made (our archive index beside `bsdtar -tf`) and extracting it (our
// extract job beside `bsdtar -xf`). Every operation runs in a process of its own, ours
// through this program's --child mode, so that wall time and peak memory (the child's
// maximum resident set) are measured alike; each row gives both and ours ÷ theirs as
// ratios (below 1: ours is faster or smaller). Our peak includes what this program itself
// holds once loaded.
//   preview:  the bulk-rename preview of 10,000 selected names recomputed 1,000 times, by
//             find and replace and by a numbered pattern, median and 99th percentile of one
//             recompute beside the 6.9 ms frame of a 144 Hz screen (p99 ÷ budget as ratio)
// Sizes: TANVO_BENCH_MEMBERS (200000), TANVO_BENCH_ZST_MIB (2048); scratch data in a fresh
// folder under TANVO_BENCH_DIR (/tmp), removed at the end.
// Not part of CI: `./dev bench veska_files_archives`.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>
#include <string>
#include <vector>

#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/jobs/jobs.hpp"
#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/ops/archives.hpp"
#include "veska/edit/text_edit.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace veska_files;

namespace {

std::int64_t env_or(const char* name, std::int64_t fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoll(v) : fallback;
}

const std::int64_t member_count = env_or("TANVO_BENCH_MEMBERS", 200'000);
const std::int64_t zst_mib = env_or("TANVO_BENCH_ZST_MIB", 2048);
constexpr int preview_names = 10'000, preview_runs = 1000;
constexpr double budget_ms = 1000.0 / 144;

// ---- our side, in a child process ----

// One extract or compress job on this thread; true when it ended Done.
bool job(FS_Op op, std::vector<std::string> srcs, std::string dst, Arc_Format format) {
    constexpr std::int64_t id = 1;
    job_insert(id, op, "bench");
    Transfer_Args a{.id = id, .op = op, .srcs = std::move(srcs), .dst = std::move(dst)};
    a.extra.format = format;
    if (op == FS_Op::Extract) run_extract(a);
    else run_compress(a);
    bool done = false;
    for (const Job_View& v : jobs_snapshot())
        if (v.id == id) {
            done = v.state == Job_State::Done;
            if (!done) std::fprintf(stderr, "veska_files_archives_bench: %s\n", v.message.c_str());
        }
    job_remove(id);
    return done;
}

// --child=index ARCHIVE | --child=extract ARCHIVE DST | --child=compress zip|zst DST SRC
int child(std::string_view what, int argc, char** argv) {
    if (what == "index" && argc == 1) {
        const Arc_Held held = arc_index_lock(argv[0]);
        if (!held.index || !held.index->err.empty()) return 1;
        std::printf("%zu\n", held.index->items.size());
        return 0;
    }
    if (what == "extract" && argc == 2) return job(FS_Op::Extract, {argv[0]}, argv[1], Arc_Format::Zip) ? 0 : 1;
    if (what == "compress" && argc == 3) {
        const Arc_Format f = std::string_view(argv[0]) == "zip" ? Arc_Format::Zip : Arc_Format::Tar_Zst;
        return job(FS_Op::Compress, {argv[2]}, argv[1], f) ? 0 : 1;
    }
    return 2;
}

// ---- measuring a process ----

struct Run {
    double ms = 0;
    double peak_mib = 0;
    bool ok = false;
};

// Runs argv (output to /dev/null, in `cwd` unless empty) and waits for it with its resource use.
Run launch(const std::vector<std::string>& argv, const std::string& cwd) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    Run r;
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int e = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (e != 0) return r;
    int status = 0;
    rusage ru{};
    while (::wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    r.peak_mib = double(ru.ru_maxrss) / 1024;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// --measure CWD CMD...: launch() from a freshly started process, its result on stdout. A
// child's peak memory starts from what its parent had touched when it was spawned, so the
// measured programs are started from this small process, never from the bench itself.
int measure_main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string cwd = std::string_view(argv[0]) == "-" ? std::string() : argv[0];
    const Run r = launch(std::vector<std::string>(argv + 1, argv + argc), cwd);
    std::printf("%.3f %.3f %d\n", r.ms, r.peak_mib, r.ok ? 1 : 0);
    return 0;
}

std::string self_path() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// One program run through --measure.
Run measure(const std::vector<std::string>& argv, const std::string& cwd = {}) {
    std::vector<std::string> full{self_path(), "--measure", cwd.empty() ? "-" : cwd};
    full.insert(full.end(), argv.begin(), argv.end());
    std::string cmd;
    for (const std::string& a : full) {
        cmd += '\'';
        for (char ch : a) cmd += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        cmd += "' ";
    }
    Run r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    int ok = 0;
    if (std::fscanf(p, "%lf %lf %d", &r.ms, &r.peak_mib, &ok) != 3) ok = 0;
    r.ok = ::pclose(p) == 0 && ok == 1;
    return r;
}

void row(const char* what, const Run& ours, const Run& theirs) {
    if (!ours.ok || !theirs.ok) {
        std::printf("%-26s FAILED (ours %s, bsdtar %s)\n", what, ours.ok ? "ok" : "failed",
                    theirs.ok ? "ok" : "failed");
        return;
    }
    std::printf("%-26s %10.0f ms %10.0f ms  ratio %5.2f   %8.1f MiB %8.1f MiB  ratio %5.2f\n", what, ours.ms,
                theirs.ms, ours.ms / theirs.ms, ours.peak_mib, theirs.peak_mib, ours.peak_mib / theirs.peak_mib);
    std::fflush(stdout);
}

// ---- fixtures ----

bool write_file(const std::string& path, const char* data, std::size_t n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < n;) {
        const ssize_t w = ::write(fd, data + done, n - done);
        ok = w > 0;
        done += w > 0 ? std::size_t(w) : 0;
    }
    return ::close(fd) == 0 && ok;
}

// `count` small text files (100 to 1,100 bytes) in folders of 1,000.
bool make_small_tree(const std::string& root, std::int64_t count) {
    std::string text;
    for (int i = 0; text.size() < 1200; ++i) text += std::format("line {} of a small note kept in an archive\n", i);
    std::error_code ec;
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string dir = std::format("{}/part {:03}", root, i / 1000);
        if (i % 1000 == 0 && !fs::create_directories(dir, ec)) return false;
        if (!write_file(std::format("{}/note {:06}.txt", dir, i), text.data(), 100 + std::size_t(i * 37 % 1000)))
            return false;
    }
    return true;
}

// `mib` MiB of incompressible data in files of 4 MiB, 64 to a folder.
bool make_big_tree(const std::string& root, std::int64_t mib) {
    std::vector<std::uint64_t> block((4 << 20) / 8);
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    std::error_code ec;
    for (std::int64_t i = 0; i < mib / 4; ++i) {
        const std::string dir = std::format("{}/set {:02}", root, i / 64);
        if (i % 64 == 0 && !fs::create_directories(dir, ec)) return false;
        for (std::uint64_t& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        if (!write_file(std::format("{}/blob {:04}.bin", dir, i), reinterpret_cast<const char*>(block.data()),
                        block.size() * 8))
            return false;
    }
    return true;
}

// One archive kind: the folder compressed by both, the bsdtar archive indexed and extracted
// by both; the folder and every result removed as soon as it is no longer needed.
void archive_rows(const std::string& self, const std::string& work, const char* label, const char* kind,
                  const std::string& ext, bool (*make)(const std::string&, std::int64_t), std::int64_t size) {
    const std::string src = work + "/tree", theirs = work + "/theirs" + ext, ours = work + "/ours" + ext;
    std::error_code ec;
    fs::create_directories(src, ec);
    if (!make(src, size)) {
        std::printf("%s: the files couldn't be made\n", label);
        fs::remove_all(src, ec);
        return;
    }
    const Run c_theirs = measure({"bsdtar", "-caf", theirs, "tree"}, work);
    const Run c_ours = measure({self, "--child=compress", kind, ours, src});
    const std::string sizes = std::format("(archives: ours {:.1f} MiB, bsdtar's {:.1f} MiB)",
                                          double(fs::file_size(ours, ec)) / (1 << 20),
                                          double(fs::file_size(theirs, ec)) / (1 << 20));
    row(std::format("{} compress", label).c_str(), c_ours, c_theirs);
    std::printf("%-26s %s\n", "", sizes.c_str());
    fs::remove(ours, ec);
    fs::remove_all(src, ec);

    row(std::format("{} index", label).c_str(), measure({self, "--child=index", theirs}),
        measure({"bsdtar", "-tf", theirs}));

    const std::string out_theirs = work + "/out-theirs", out_ours = work + "/out-ours";
    fs::create_directories(out_theirs, ec);
    const Run x_theirs = measure({"bsdtar", "-xf", theirs, "-C", out_theirs});
    fs::remove_all(out_theirs, ec);
    fs::create_directories(out_ours, ec);
    const Run x_ours = measure({self, "--child=extract", theirs, out_ours});
    fs::remove_all(out_ours, ec);
    row(std::format("{} extract", label).c_str(), x_ours, x_theirs);
    fs::remove(theirs, ec);
}

// ---- the bulk-rename preview ----

struct Spread {
    double p50 = 0, p99 = 0;
};

Spread preview_spread(Window& w) {
    std::vector<double> ms;
    for (int i = 0; i < preview_runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        (void)bulk_recompute(w);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::ranges::sort(ms);
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100]};
}

void preview_rows() {
    Window w;
    w.bulk_open = true;
    w.bulk_dir = "/srv/photos";
    for (int i = 0; i < preview_names; ++i) {
        File_Entry e;
        e.name = std::format("IMG_{:05} holiday.jpg", i);
        e.name_lower = e.name;
        w.bulk_names.push_back(e.name);
        w.entries.push_back(std::move(e));
    }
    // other names in the folder, unselected, that proposals must not take
    for (int i = 0; i < preview_names; ++i) {
        File_Entry e;
        e.name = std::format("notes {:05}.txt", i);
        e.name_lower = e.name;
        w.entries.push_back(std::move(e));
    }
    auto show = [](const char* what, const Spread& s, std::int64_t changed) {
        std::printf("%-26s p50 %6.3f ms  p99 %6.3f ms  budget %.1f ms  ratio %5.2f  (%lld renamed)\n", what, s.p50,
                    s.p99, budget_ms, s.p99 / budget_ms, static_cast<long long>(changed));
        std::fflush(stdout);
    };
    w.bulk_mode = 0;
    veska::text_set(w.bulk_find, "holiday");
    veska::text_set(w.bulk_replace, "summer 2026");
    const Spread replace = preview_spread(w);
    show("preview replace", replace, w.bulk_changed);
    w.bulk_mode = 1;
    w.bulk_start = 1;
    veska::text_set(w.bulk_pattern, "trip # *");
    const Spread pattern = preview_spread(w);
    show("preview pattern", pattern, w.bulk_changed);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--measure") return measure_main(argc - 2, argv + 2);
    if (argc >= 2 && std::string_view(argv[1]).starts_with("--child="))
        return child(std::string_view(argv[1]).substr(8), argc - 2, argv + 2);
    const char* base = std::getenv("TANVO_BENCH_DIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tanvo-archives-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::fprintf(stderr, "veska_files_archives_bench: can't make a scratch folder under %s\n",
                     base && *base ? base : "/tmp");
        return 1;
    }
    const std::string work = tmpl, self = self_path();
    std::printf("peak memory starts from %.1f MiB (a program that does nothing, started alike)\n",
                measure({"true"}).peak_mib);
    std::printf("%-26s %13s %13s  %11s   %12s %12s  %11s\n", "", "ours", "bsdtar", "", "ours peak", "bsdtar peak",
                "");
    archive_rows(self, work, std::format("zip {}", member_count).c_str(), "zip", ".zip", make_small_tree,
                 member_count);
    archive_rows(self, work, std::format("tar.zst {} MiB", zst_mib).c_str(), "zst", ".tar.zst", make_big_tree,
                 zst_mib);
    preview_rows();
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
