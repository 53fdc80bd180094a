// The launcher's file index and search beside outside programs doing the same work:
//  - the walk of a 120,000-item tree (three roots of 40,000, walked one by one as the index
//    job walks its roots) beside `fdfind -j1 --no-ignore --max-depth 5` with the same
//    exclusions over the same three roots, each round in full;
//  - 1,000 recorded queries over 50,000 names: `files_search`, and a whole `launcher_results`
//    rebuild (apps, settings, files, windows, system rows, emoji, web), beside
//    `fzf --filter=<q> --exact` on the same names, fzf's loading of the list subtracted
//    (the time of a query that matches nothing).
// The rebuild's 99th percentile is checked against a 1 ms budget.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/launchsearch/files.hpp"
#include "apps/launchsearch/settings.hpp"
#include "apps/tanvo_shell/core/apps.hpp"
#include "apps/tanvo_shell/launcher/launcher_results.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "sys/spawn/spawn.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each root gets 40 * (10 * (99 + 1) + 1) = 40,040 counted items, 120,120 over the three, folders
// included.
constexpr int rounds = 5, roots = 3, tops = 40, subs = 10, files_per = 99, queries = 1000;
constexpr std::size_t names = 50000;

const char* const words[] = {"report", "photo", "notes",  "invoice", "draft", "budget", "holiday", "music",
                             "video",  "scan",  "letter", "plan",    "todo",  "backup", "thesis",  "slides"};
const char* const exts[] = {".txt", ".jpg", ".pdf", ".md", ".png", ".mp3", ".odt", ".c"};

// A linear congruential generator that relies on unsigned 32-bit wrap-around. The low bits of such
// a generator repeat after very short cycles, and callers take small remainders such as % 16, so
// the lowest eight bits are shifted away. The same seed gives the same sequence in every run.
std::uint32_t next(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}
// Takes a copy, so sorting leaves the caller's order alone. With five rounds it picks the third
// smallest; an even count gives the upper of the two middle values, and an empty list gives 0.
double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}
// The index is p times the size, rounded down and held to the last element. For 1,000 values and p
// = 0.99 it is 990, which leaves nine larger values above the result.
double percentile(std::vector<double> v, double p) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

struct Tree {
    fs::path base;
    std::vector<std::string> roots;
    std::size_t items = 0;
};

// Prefers the memory-backed /dev/shm, so that disk speed weighs less on either walk. The process
// id in the folder name keeps runs at the same time apart. The caller has to remove the tree.
Tree make_tree() {
    Tree t;
    t.base = fs::path(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") /
             ("tanvo-launcher-bench-" + std::to_string(::getpid()));
    std::uint32_t seed = 7;
    for (int r = 0; r < roots; ++r) {
        fs::path root = t.base / ("root" + std::to_string(r));
        t.roots.push_back(root.string());
        for (int a = 0; a < tops; ++a) {
            fs::path top = root / (std::string(words[next(seed) % 16]) + "-" + std::to_string(a));
            for (int b = 0; b < subs; ++b) {
                fs::path sub = top / (std::string(words[next(seed) % 16]) + "_" + std::to_string(b));
                fs::create_directories(sub);
                for (int c = 0; c < files_per; ++c)
                    std::ofstream(sub / (std::string(words[next(seed) % 16]) + "-" +
                                         std::to_string(next(seed) % 10000) + exts[next(seed) % 8]));
                // Counts the 99 files and the folder holding them. Two files can draw the same
                // name and become one, so this is the number made rather than an exact count of
                // what is on disk.
                t.items += files_per + 1;
            }
            t.items += 1;
            // Left out by both sides: a package folder and a hidden one.
            fs::create_directories(top / "node_modules" / "pkg");
            fs::create_directories(top / ".cache");
            // These files give both sides something to skip. They are not added to t.items, nor
            // are their folders.
            for (int c = 0; c < 20; ++c) {
                std::ofstream(top / "node_modules" / "pkg" / ("m" + std::to_string(c) + ".js"));
                std::ofstream(top / ".cache" / ("c" + std::to_string(c)));
            }
        }
    }
    return t;
}

// Arguments go to the program as separate strings, with no shell between. Hidden entries need no
// exclusion, since fdfind leaves them out by default and --no-ignore does not change that.
std::vector<std::string> fd_argv(const Tree& t) {
    std::vector<std::string> argv = {"fdfind", "-j1", "--no-ignore", "--max-depth", "5", "--color", "never"};
    for (const char* x : {"node_modules", "__pycache__", "venv", "target", "dist", "vendor", "snap"}) {
        argv.push_back("--exclude");
        argv.push_back(x);
    }
    // The first positional argument is the pattern, and "." matches every name. Without it the
    // first root would be taken as the pattern.
    argv.push_back(".");
    for (const std::string& r : t.roots) argv.push_back(r);
    return argv;
}

// Recorded queries: one or two word beginnings, a number, an extension, a miss.
std::vector<std::string> make_queries() {
    std::vector<std::string> out;
    std::uint32_t seed = 99;
    for (int i = 0; i < queries; ++i) {
        std::string w = words[next(seed) % 16];
        // The five shapes take turns, so 1,000 queries hold 200 of each.
        switch (i % 5) {
            case 0:
                out.push_back(w.substr(0, 3));
                break;
            case 1:
                out.push_back(w);
                break;
            case 2:
                out.push_back(w + " " + std::to_string(next(seed) % 100));
                break;
            case 3:
                // The dot is cut from the extension and two letters of a word follow: ".pdf" and
                // "budget" give "pdf bu".
                out.push_back(std::string(exts[next(seed) % 8]).substr(1) + " " + w.substr(0, 2));
                break;
            default:
                // No generated name contains "zq", so this one finds no file and shows the cost of
                // a miss.
                out.push_back(w + "zq");
                break;
        }
    }
    return out;
}

std::shared_ptr<tanvo_shell::App_Db> apps_table() {
    auto db = std::make_shared<tanvo_shell::App_Db>();
    auto list = std::make_shared<appdb::App_List>();
    for (int i = 0; i < 200; ++i) {
        appdb::App a;
        a.name = std::string(words[i % 16]) + " app " + std::to_string(i);
        a.id = "org.example.app" + std::to_string(i);
        a.exec = "app" + std::to_string(i);
        a.category = "Utility";
        // The index maps an id to its position in apps, so i must equal the size of apps at this
        // point. It is filled before the push because the move takes the id out of a.
        list->index[a.id] = i;
        list->apps.push_back(std::move(a));
    }
    db->list = list;
    return db;
}

}  // namespace

int main() {
    std::printf("launcher_bench: making a tree of %d roots, %d items each…\n", roots,
                tops * (subs * (files_per + 1) + 1));
    Tree t = make_tree();

    // ---- the walk ----
    std::vector<double> ours, theirs;
    std::size_t walked = 0, fd_lines = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        // Reset each round, so the figure printed is one round's count and not the sum of five.
        walked = 0;
        for (const std::string& root : t.roots) {
            // A new list for each root, made within the timed part. The reserve covers about a
            // tenth of a root, so the cost of growing the list is measured too.
            std::vector<launchsearch::File_Entry> entries;
            entries.reserve(4096);
            launchsearch::walk(entries, root, 1);
            walked += entries.size();
        }
        ours.push_back(ms(Clock::now() - t0));
        auto t1 = Clock::now();
        auto run = spawn::run({.argv = fd_argv(t), .out = spawn::Output::Capture, .err = spawn::Output::Null});
        theirs.push_back(ms(Clock::now() - t1));
        // Each path ends in a newline, so newlines count paths, assuming no name contains one, as
        // none here does. The count is taken after the time is stored and does not add to it.
        if (run) fd_lines = std::size_t(std::ranges::count(run->out, '\n'));
    }
    double w = median(ours), f = median(theirs);
    std::printf(
        "walk: launchsearch::walk lists %zu entries of about %zu items made (3 roots one by one, stat of each item,"
        " sorted, names lower-cased): %.1f ms\n",
        walked, t.items, w);
    std::printf(
        "walk: fdfind -j1 --no-ignore --max-depth 5 and the seven exclusions lists %zu paths: %.1f ms"
        " (a process start included)\n",
        fd_lines, f);
    std::printf("walk: ratio walk / fdfind = %.2f\n", f > 0 ? w / f : 0);

    // ---- the searches ----
    auto index = std::make_shared<launchsearch::File_Index>();
    // One root of about 40,000 entries is too few, so a second is walked, and the list is then cut
    // to 50,000.
    for (const std::string& root : t.roots) {
        launchsearch::walk(index->entries, root, 1);
        if (index->entries.size() >= names) break;
    }
    index->entries.resize(std::min(names, index->entries.size()));
    fs::path list = t.base / "names.txt";
    {
        // The enclosing block closes the stream, so all names are written out before fzf opens the
        // file.
        std::ofstream out(list);
        for (const auto& e : index->entries) out << e.name() << "\n";
    }
    std::vector<std::string> qs = make_queries();
    tanvo_shell::State s;
    s.apps = apps_table();
    s.launcher.files = index;
    s.launcher.web_search = true;
    std::vector<veska::Toplevel_Info> windows;
    for (int i = 0; i < 12; ++i)
        windows.push_back({.id = std::uint64_t(i + 1), .title = std::string(words[i]) + " window", .app_id = "app"});

    std::vector<double> search, rebuild;
    std::size_t hits = 0;
    for (const std::string& q : qs) {
        auto t0 = Clock::now();
        hits += launchsearch::files_search(*index, q).size();
        search.push_back(ms(Clock::now() - t0));
        // Set outside both timed spans, so the rebuild's time covers only launcher_results.
        s.launcher.query = q;
        auto t1 = Clock::now();
        auto r = tanvo_shell::launcher_results(s, windows);
        rebuild.push_back(ms(Clock::now() - t1));
        hits += r.size() > 1000000;  // keep the call
    }
    // fzf: every query, less the loading of the list (a query that matches nothing).
    auto fzf = [&](const std::string& q) {
        // The query and the path reach the script as $1 and $2, so the shell never parses their
        // text; the "sh" before them fills $0. exec replaces the shell, leaving no second process
        // to wait for. The result is ignored because fzf also reports failure when nothing
        // matches.
        auto t0 = Clock::now();
        (void)spawn::run({.argv = {"sh", "-c", "exec fzf --exact --filter=\"$1\" < \"$2\"", "sh", q, list.string()},
                          .out = spawn::Output::Null,
                          .err = spawn::Output::Null});
        return ms(Clock::now() - t0);
    };
    std::vector<double> base;
    // Control characters do not occur in the names, so this run covers process start, loading and
    // a fruitless scan. The median of nine is the fifth smallest, which keeps one slow start from
    // setting the baseline.
    for (int i = 0; i < 9; ++i) base.push_back(fzf("\x01\x02nothing"));
    double load = median(base);
    std::vector<double> fz;
    // A fast query can finish below the median load through noise alone, and the floor keeps it
    // from counting as negative time. With a load of 20 ms, a run of 19.6 ms becomes 0.
    for (const std::string& q : qs) fz.push_back(std::max(0.0, fzf(q) - load));

    std::printf("search: %zu names, %d recorded queries (word beginnings, words with numbers, extensions, misses)\n",
                index->entries.size(), queries);
    std::printf("search: files_search (lower-cased names kept, best five): median %.3f ms, p99 %.3f ms\n",
                median(search), percentile(search, 0.99));
    std::printf(
        "search: launcher_results whole rebuild (200 apps, 12 windows, files, system, emoji, web): median "
        "%.3f ms, p99 %.3f ms, budget 1 ms: %s\n",
        median(rebuild), percentile(rebuild, 0.99), percentile(rebuild, 0.99) <= 1.0 ? "within" : "OVER");
    std::printf(
        "search: fzf --exact --filter (every match, scored and sorted), loading %.2f ms subtracted: median "
        "%.3f ms, p99 %.3f ms\n",
        load, median(fz), percentile(fz, 0.99));
    // The floor above can bring fzf's median to 0, in which case both ratios print as 0 instead of
    // dividing by it.
    std::printf("search: ratio files_search / fzf = %.3f, rebuild / fzf = %.3f (medians)\n",
                median(fz) > 0 ? median(search) / median(fz) : 0, median(fz) > 0 ? median(rebuild) / median(fz) : 0);
    std::error_code ec;
    // The error_code form does not throw on a file system error, so a failed removal leaves the
    // exit status alone.
    fs::remove_all(t.base, ec);
    // Using hits in the exit status keeps the searches from being optimised away. The sum cannot
    // realistically reach the largest size_t, so the program exits with 0, even when the budget
    // line says OVER.
    return hits == ~std::size_t(0);
}
