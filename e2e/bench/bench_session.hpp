// The compositor the end-to-end benchmarks run their programs in.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/app.hpp"
#include "veska/tree/tree.hpp"

namespace e2e {

// One compositor for every run of every benchmark in the program, in a private environment
// with the icon theme the samples use; the program is started anew each time. None (the
// benchmark skipped with the reason) when the compositor does not start.
inline Session* bench_session(benchmark::State& state) {
    static std::optional<Session> s;
    if (!s) {
        static bool isolated = (testkit::isolate_environment(), true);
        (void)isolated;
        write_icon_fixture(std::getenv("XDG_DATA_HOME"));
        std::string error;
        auto made = start_session(error);
        if (!made) {
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        s.emplace(std::move(*made));
    }
    return &*s;
}

// A plain text file of about `mib` MiB (lines of words, numbered) at `path`, made once.
inline void write_text_file(const std::filesystem::path& path, std::size_t mib) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= (mib << 20)) return;
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (std::size_t n = 0, i = 0; n < (mib << 20); ++i) {
        line = "Line " + std::to_string(i) + " of plain words that a person might write, with a number " +
               std::to_string(i * 7) + ".\n";
        out << line;
        n += line.size();
    }
}

// A C source file of about `mib` MiB at `path`, made once: functions of a dozen lines with
// comments, strings, keywords, numbers and indentation, 30 bytes a line on average.
inline void write_source_file(const std::filesystem::path& path, std::size_t mib) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= (mib << 20)) return;
    std::ofstream out(path, std::ios::binary);
    out << "#include <stdio.h>\n#include <stddef.h>\n\nstruct record {\n    int flags;\n    long value;\n};\n\n";
    std::string f;
    for (std::size_t n = 0, i = 0; n < (mib << 20); ++i) {
        f = std::format(
            "/* Adds up the active records' values for table {0}, weighted. */\n"
            "static long table_sum_{0}(const struct record *rec, size_t count)\n"
            "{{\n"
            "    long total = 0;\n"
            "    for (size_t i = 0; i < count; ++i) {{\n"
            "        if (rec[i].flags & 0x{1})\n"
            "            total += rec[i].value * {2}; // weight\n"
            "        else\n"
            "            printf(\"skipped record %zu of table_sum_{0}\\n\", i);\n"
            "    }}\n"
            "    return total;\n"
            "}}\n\n",
            i, i % 7 + 1, i % 97 + 3);
        out << f;
        n += f.size();
    }
}

// A text file of about `mib` MiB at `path` whose lines are paragraphs of about 8 KB (below
// the text editor's 20,000 bytes, past which it cuts lines up), made once.
inline void write_long_lines_file(const std::filesystem::path& path, std::size_t mib) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) >= (mib << 20)) return;
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (std::size_t n = 0, i = 0; n < (mib << 20); ++i) {
        line = "Paragraph " + std::to_string(i) + ":";
        for (int w = 0; line.size() < 8000; ++w)
            line += " sentence " + std::to_string(w) + " of a paragraph kept on one line, as some writers do.";
        line += '\n';
        out << line;
        n += line.size();
    }
}

// The kinds of big file opened beside geany.
enum class Big_File : std::uint8_t { Plain, Source, Long_Lines };

// The file of that kind in `dir` (TANVO_BENCH_MIB, 50 MiB), made once.
inline std::filesystem::path big_file(const std::filesystem::path& dir, Big_File kind) {
    const char* mib_env = std::getenv("TANVO_BENCH_MIB");
    const std::size_t mib = mib_env && *mib_env ? std::size_t(std::atoll(mib_env)) : 50;
    switch (kind) {
        case Big_File::Plain:
            write_text_file(dir / "big.txt", mib);
            return dir / "big.txt";
        case Big_File::Source:
            write_source_file(dir / "big.c", mib);
            return dir / "big.c";
        case Big_File::Long_Lines:
            write_long_lines_file(dir / "long-lines.txt", mib);
            return dir / "long-lines.txt";
    }
    return {};
}

// Whether a capture shows lines of text: at least eight bands of pixel rows between a
// quarter and two thirds of the window's height in which some row crosses more than 30
// edges of glyphs (neighbours whose light differs by more than 60 levels). A spinner with
// its label, a gutter of line numbers or an empty page shows fewer.
inline bool shows_text_lines(const compipc::Picture& p) {
    if (p.w < 200 || p.h < 200) return false;
    auto light = [&](int x, int y) {
        const auto c = p.at(x, y);
        return (c[0] * 3 + c[1] * 6 + c[2]) / 10;
    };
    int bands = 0;
    bool in_band = false;
    for (int y = p.h / 4; y < p.h * 2 / 3; ++y) {
        int edges = 0;
        for (int x = 1, was = light(0, y); x < p.w; ++x) {
            const int now = light(x, y);
            if (std::abs(now - was) > 60) ++edges;
            was = now;
        }
        const bool text = edges > 30;
        if (text && !in_band) ++bands;
        in_band = text;
    }
    return bands >= 8;
}

// The time from a program's start until a capture of its window shows lines of the file's
// text (shows_text_lines), in milliseconds; none, with the reason, when it never does. The
// window is captured every 10 ms. The program is stopped after.
inline std::optional<double> first_ink_ms(Session& s, const std::vector<std::string>& argv,
                                          const std::vector<std::string>& env, std::string_view app_id,
                                          std::string& error) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!run_app(s, argv, env, error)) return std::nullopt;
    auto win = wait_window(s, app_id, 1, std::chrono::seconds(60));
    bool shown = false;
    for (const auto end = t0 + std::chrono::seconds(60); win && !shown && std::chrono::steady_clock::now() < end;) {
        if (auto p = capture_window(s, win->id); p && shows_text_lines(*p)) {
            shown = true;
            break;
        }
        struct timespec ts{0, 10'000'000};
        nanosleep(&ts, nullptr);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    s.app.stop();
    testkit::wait_for([&] { return !wait_window(s, app_id, 0, std::chrono::milliseconds(1)); },
                      std::chrono::seconds(10));
    if (!shown) {
        error = std::string(app_id) + " never showed the text";
        return std::nullopt;
    }
    return ms;
}

// Waits until no warm-up helper started over cache folders below `dir` runs (each holds the
// lock beside its pipeline cache file), so none draws while the next program is timed.
// Called once the program that may have started one has ended.
inline void wait_warm_helpers(const std::filesystem::path& dir) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->path().string().ends_with(".warm.lock")) continue;
        int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        ::close(fd);
    }
}

// The machine's load over the last minute.
inline double load_average() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : 0;
}

// The median of the times.
inline double median_of(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

// The milliseconds of a program's first view and layout of its state at 1200 × 800,
// without a surface (`view` is the program's view procedure).
template <class Msg, class State, class View>
double first_view_ms(State& s, View view) {
    const auto t0 = std::chrono::steady_clock::now();
    veska::Ui ui;
    ui.tree.viewport = {1200, 800};
    veska::build_begin(ui);
    view(s, veska::Ui_Of<Msg>{&ui});
    veska::build_finish(ui);
    veska::layout(ui, {1200, 800});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Where an opening's time went inside a program, printed.
inline void print_open_phases(const char* program, const std::filesystem::path& file, double load, double adopt,
                              double first) {
    std::printf(
        "\nOpening %s inside %s: the load job (the file read, its document made) %.0f ms, the update %.0f ms, "
        "first view and layout %.0f ms\n",
        file.filename().c_str(), program, load, adopt, first);
}

// What a file of the kind holds, for the benchmarks' output.
inline const char* big_file_words(Big_File kind) {
    switch (kind) {
        case Big_File::Plain:
            return "plain text, lines of 90 bytes";
        case Big_File::Source:
            return "C source, lines of 30 bytes";
        case Big_File::Long_Lines:
            return "text in lines of 8 KB";
    }
    return "";
}

// One big file of the kind in `dir` (TANVO_BENCH_MIB, 50 MiB) opened by our program `exe`
// and by geany (GTK 3, drawn by cairo into shared memory) on the same compositor, the two
// taking turns at going first, each iteration one opening of each, timed from the start
// until a capture shows lines of the text; the medians and their ratio are printed.
inline void open_beside_geany(benchmark::State& state, Session& s, const std::string& exe, std::string_view app_id,
                              const std::vector<std::string>& env, const std::filesystem::path& dir, Big_File kind) {
    const std::filesystem::path file = big_file(dir, kind);
    const bool geany = !spawn::find_in_path("geany").empty();
    std::vector<double> ours, theirs;
    int turn = 0;
    for (auto _ : state) {
        const bool geany_first = turn++ % 2 == 1;
        for (int side : {0, 1}) {
            const int which = geany_first ? 1 - side : side;
            if (which == 1 && !geany) continue;
            std::string error;
            auto ms = which == 0 ? first_ink_ms(s, {exe, file.string()}, env, app_id, error)
                                 : first_ink_ms(s, {"geany", "--new-instance", file.string()}, env, "geany", error);
            if (!ms) {
                state.SkipWithError(error.c_str());
                return;
            }
            (which == 0 ? ours : theirs).push_back(*ms);
        }
        state.SetIterationTime(ours.back() / 1000);
    }
    std::printf("\nOpening %s (%ju MiB, %s), start to the first frame showing its lines, medians of %zu: %.*s %.0f ms",
                file.filename().c_str(), std::uintmax_t(std::filesystem::file_size(file) >> 20), big_file_words(kind),
                ours.size(), int(app_id.size()), app_id.data(), median_of(ours));
    if (!theirs.empty())
        std::printf(", geany %.0f ms (ratio %.2f)", median_of(theirs), median_of(ours) / median_of(theirs));
    else
        std::printf(" (geany is not installed here)");
    std::printf("\n");
}

}  // namespace e2e
