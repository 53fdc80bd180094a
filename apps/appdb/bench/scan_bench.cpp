// The application scan beside GIO's g_app_info_get_all on the same folders: the build
// root's /usr/share/applications, and a generated tree of 2,000 entries over three folders
// (a fifth of them shadowed by an earlier folder, some in sub-folders). Every round runs
// in a fresh process (its caches empty, the page cache warm), which times only the scan
// itself. Then strace counts the entry files the scan opens: one for each unshadowed
// entry, none for a shadowed one.
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/appdb/appdb.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

namespace fs = std::filesystem;

// An odd count, so the median is a measured value: index 7 of the 15 sorted times, with seven on
// either side.
constexpr int rounds = 15;

// The folders in data_dirs are in order of precedence. The finished tree has 2,000 entries, of
// which 1,600 are unclaimed: no earlier folder holds the same path, so a scan has to read them.
struct Tree {
    fs::path root;
    std::vector<std::string> data_dirs;  // the folders whose applications/ hold the entries
    int entries = 0, unclaimed = 0;
};

Tree make_tree() {
    Tree t;
    // The process id in the name keeps two runs at the same time out of each other's tree.
    // /dev/shm is preferred because it is held in memory.
    t.root = fs::path(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") /
             ("tanvo-appdb-bench-" + std::to_string(::getpid()));
    for (const char* d : {"home", "local", "system"}) t.data_dirs.push_back((t.root / d).string());
    auto write = [&](int folder, const std::string& rel, int i) {
        fs::path p = fs::path(t.data_dirs[std::size_t(folder)]) / "applications" / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "[Desktop Entry]\nType=Application\nName=App " << i << "\nGenericName=Tool\nComment=A "
                         << "generated application for the benchmark\nExec=true app" << i << " %U\nIcon=app" << i
                         << "\nTerminal=false\nCategories=" << (i % 2 ? "Utility;" : "Graphics;Viewer;")
                         << "\nStartupWMClass=App" << i << "\nActions=new;\n\n[Desktop Action new]\nName=New\n"
                         << "Exec=app" << i << " --new\n";
        ++t.entries;
    };
    // The path depends on i alone, so writing the same i into another folder repeats the path and
    // thereby shadows it. 7 stays at the top, 5 becomes suite5/org.example.App5.desktop and 10
    // becomes suite3/tools/org.example.App10.desktop.
    auto rel_of = [](int i) {
        std::string name = "org.example.App" + std::to_string(i) + ".desktop";
        return i % 5 == 0 ? "suite" + std::to_string(i % 7) + "/" + (i % 10 == 0 ? "tools/" : "") + name : name;
    };
    // The remainder spreads the entries evenly: 534 in the first folder and 533 in each of the
    // other two.
    for (int i = 0; i < 1600; ++i) write(i % 3, rel_of(i), i);
    t.unclaimed = 1600;
    // 400 shadowed: the same path in a later folder than its first one.
    for (int i = 0, made = 0; made < 400; ++i) {
        // An entry of the third folder has no later folder to be repeated in; i % 3 + 1 would
        // index past data_dirs. The loop ends at i = 598, so each copy has its original among the
        // 1,600.
        if (i % 3 == 2) continue;
        write(i % 3 + 1, rel_of(i), i);
        ++made;
    }
    return t;
}

// The child: one scan, its time and count on standard output.
int child(const char* kind, int argc, char** argv) {
    std::vector<std::string> dirs;
    // Only the appdb side uses these folders. GIO takes its own from the environment that
    // run_child sets, so both have to name the same ones.
    for (int i = 0; i < argc; ++i) dirs.push_back(std::string(argv[i]) + "/applications");
    auto t0 = std::chrono::steady_clock::now();
    std::size_t count = 0;
    if (std::strcmp(kind, "appdb") == 0) {
        // The false becomes an icon_px of 0, which leaves icon lookup out of the measured time.
        // The list is a temporary, destroyed before the clock is read again, just as GIO's list is
        // freed within its time.
        count = appdb::scan(dirs, false).apps.size();
    } else {
        GList* all = g_app_info_get_all();
        count = g_list_length(all);
        g_list_free_full(all, g_object_unref);
    }
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    // run_child reads this line back with the same two fields, so the format has to change in both
    // places.
    std::printf("%lld %zu\n", static_cast<long long>(ns), count);
    return 0;
}

struct Sample {
    double ms = 0;
    std::size_t count = 0;
};

// Starts this program again as a child and reads its one line of output. A child that cannot be
// started or prints something else leaves the sample at 0 ms and 0 entries.
Sample run_child(const char* kind, const std::vector<std::string>& data_dirs,
                 const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(fs::read_symlink("/proc/self/exe").string());
    argv.push_back(std::string("--child=") + kind);
    argv.insert(argv.end(), data_dirs.begin(), data_dirs.end());
    std::string dirs;
    // The first folder is passed as the data home and the rest are joined with colons, which gives
    // GIO the precedence that the argument order gives appdb.
    for (std::size_t i = 1; i < data_dirs.size(); ++i) dirs += (i > 1 ? ":" : "") + data_dirs[i];
    // An empty XDG_DATA_DIRS would make GLib fall back to its default folders, hence the path that
    // does not exist. GIO_USE_VFS=local keeps GIO to its built-in local file access.
    auto r = spawn::run({.argv = argv,
                         .env = spawn::env_with(std::vector<std::string>{
                             "XDG_DATA_HOME=" + data_dirs[0], "XDG_DATA_DIRS=" + (dirs.empty() ? "/nonexistent" : dirs),
                             "GIO_USE_VFS=local"}),
                         .out = spawn::Output::Capture,
                         .err = spawn::Output::Null});
    Sample s;
    long long ns = 0;
    if (r && std::sscanf(r->out.c_str(), "%lld %zu", &ns, &s.count) == 2) s.ms = double(ns) / 1e6;
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The two sides take turns within each round, so a change in the machine's load falls on both. The
// counts printed are those of the last round.
void compare(const char* what, const std::vector<std::string>& data_dirs, int files) {
    std::vector<double> ours, gio;
    std::size_t our_count = 0, gio_count = 0;
    run_child("appdb", data_dirs);  // warms the page cache
    run_child("gio", data_dirs);
    for (int i = 0; i < rounds; ++i) {
        Sample a = run_child("appdb", data_dirs), g = run_child("gio", data_dirs);
        ours.push_back(a.ms);
        gio.push_back(g.ms);
        our_count = a.count;
        gio_count = g.count;
    }
    double a = median(ours), g = median(gio);
    std::printf("%s (%d entry files, median of %d fresh processes each)\n", what, files, rounds);
    // The median is in milliseconds, so 2,000 files in 10 ms come out as 200,000 entries/s.
    std::printf("  appdb::scan (no icons):   %8.2f ms  %9.0f entries/s  %zu listed\n", a, files / (a / 1e3), our_count);
    std::printf("  g_app_info_get_all:       %8.2f ms  %9.0f entries/s  %zu listed\n", g, files / (g / 1e3), gio_count);
    std::printf("  ratio (GIO time / appdb time): %.2f\n", a > 0 ? g / a : 0);
}

// The entry files the scan opened, as strace saw them.
void check_opens(const Tree& t) {
    fs::path log = t.root / "strace.log";
    // The option -f also follows threads and child processes, so opens made on another thread are
    // counted too. The child needs no XDG variables here, since the appdb side takes its folders
    // from the arguments.
    auto traced = spawn::run({.argv = {"strace", "-f", "-qq", "-e", "trace=openat", "-o", log.string(),
                                       fs::read_symlink("/proc/self/exe").string(), "--child=appdb", t.data_dirs[0],
                                       t.data_dirs[1], t.data_dirs[2]},
                              .out = spawn::Output::Null,
                              .err = spawn::Output::Null});
    // strace passes on the exit status of the program it ran, so this covers a failed scan as well
    // as a failed strace.
    if (!traced || !traced->exit.exited || traced->exit.code != 0) {
        std::puts("  strace could not run the scan: the opens are not counted");
        return;
    }
    std::ifstream in(log);
    int opened = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(t.root.string()) != std::string::npos && line.find(".desktop\"") != std::string::npos) ++opened;
    std::printf("  strace: %d entry files opened for %d unshadowed entries (%d shadowed never opened): %s\n", opened,
                t.unclaimed, t.entries - t.unclaimed, opened == t.unclaimed ? "as it should be" : "MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
    // This has to come first: the children are this same program, and without it each would start
    // the whole benchmark again. The kind follows the eight characters of the prefix, and the
    // folders follow that argument.
    if (argc >= 2 && std::strncmp(argv[1], "--child=", 8) == 0) return child(argv[1] + 8, argc - 2, argv + 2);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--benchmark_list_tests") == 0) {
            std::puts("scan_vs_gio");
            return 0;
        }
    std::puts("appdb_bench: the application scan beside GIO; both sides list the same folders");
    std::size_t root_files = 0;
    for (auto& e : fs::directory_iterator("/usr/share/applications")) root_files += e.path().extension() == ".desktop";
    // The data home that does not exist keeps the user's own entries out of the comparison.
    compare("the build root's /usr/share/applications", {"/nonexistent", "/usr/share"}, int(root_files));
    Tree t = make_tree();
    compare("a generated tree over three folders", t.data_dirs, t.entries);
    if (spawn::find_in_path("strace").empty())
        std::puts("  strace is not installed: the opens are not counted");
    else
        check_opens(t);
    // With an error code, remove_all reports a failure there instead of throwing, so a leftover
    // tree does not change the exit status. The strace log lies in the tree and goes with it.
    std::error_code ec;
    fs::remove_all(t.root, ec);
    return 0;
}
