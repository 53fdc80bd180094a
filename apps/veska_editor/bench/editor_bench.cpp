// The text editor beside its peers, in one run on one headless compositor:
// - start to the first frame showing the text, with a session of 20 documents (10 MiB in
//   all) to reopen: tanvo-editor, timed from its start until a capture of its window shows
//   the active document's text; beside it the GTK4 sample of e2e/bench (a label, a button,
//   an entry and a list of 10,000 rows; no files) until its first frame, with GTK's default
//   renderer (Vulkan, on lavapipe here) and with its CPU renderer (cairo), and the floor:
//   reading the 20 files into memory;
// - opening a 50 MiB file (TANVO_BENCH_MIB) of plain text, of C source and of 8 KB lines,
//   start to the first frame showing its lines: tanvo-editor beside geany on one compositor,
//   five times each, taking turns, medians; and where the time goes inside tanvo-editor;
// - a recovery write of a 10 MiB document: the loop thread's part (the command it makes:
//   the document's text copied out) beside the job's part (the file written and synced).
// The ratios are ours over the other side's time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>

#include "apps/veska_editor/core/state.hpp"
#include "e2e/bench/bench_session.hpp"
#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/job.hpp"

namespace {

using namespace e2e;
using compipc::Picture;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int doc_count = 20;
constexpr std::size_t total_bytes = 10u << 20;

enum Side { Editor, Gtk_Vulkan, Gtk_Cairo, Floor, Loop, Job, Sides };
double best_ms[Sides] = {1e18, 1e18, 1e18, 1e18, 1e18, 1e18};

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

testkit::Temp_Dir& dir() {
    static testkit::Temp_Dir d("editor-bench");
    return d;
}

std::string paragraph_text(std::size_t bytes, int n) {
    std::string out, line;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        line = i % 12 == 0 ? "## Part " + std::to_string(i / 12) + " of document " + std::to_string(n) + "\n\n"
                           : "A sentence of plain words that fills the line, number " + std::to_string(i) + ".\n";
        out += line;
    }
    return out;
}

// The 20 documents and the session file that lists them, the last one active.
const std::vector<std::string>& documents() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        std::string session;
        for (int i = 0; i < doc_count; ++i) {
            const fs::path p = dir().path / ("doc-" + std::to_string(i) + ".md");
            std::ofstream(p, std::ios::binary) << paragraph_text(total_bytes / doc_count, i);
            out.push_back(p.string());
            session += (i == doc_count - 1 ? "> " : "") + p.string() + "\n";
        }
        fs::create_directories(dir().path / "state/tanvo/editor");
        std::ofstream(dir().path / "state/tanvo/editor/session") << session;
        return out;
    }();
    return paths;
}

void close_app(Session& s, const char* app_id) {
    s.app.stop();
    testkit::wait_for([&] { return !wait_window(s, app_id, 0, std::chrono::milliseconds(1)); },
                      std::chrono::seconds(10));
}

void bench_editor(benchmark::State& state) {
    Session* s = bench_session(state);
    if (!s) return;
    documents();
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_STATE_HOME=" + (dir().path / "state").string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(),
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir().path / "no-bus").string()};
    for (auto _ : state) {
        std::string error;
        const auto t0 = Clock::now();
        if (!run_app(*s, {(bin_dir() / "tanvo-editor").string()}, env, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        auto win = wait_window(*s, "tanvo-editor");
        // The page's text: ink in the left part of the page, below the bars.
        const bool shown = win && capture_until(*s, win->id, [](const Picture& p) {
                                      const Rgba page = p.at(p.w - 60, p.h / 2);
                                      return p.w > 400 && count_unlike(p, 30, p.h / 3, p.w / 3, p.h / 3, page, 60) > 300;
                                  }).has_value();
        const double ms = ms_since(t0);
        close_app(*s, "tanvo-editor");
        if (!shown) {
            state.SkipWithError(("tanvo-editor never showed the text: " + s->log()).c_str());
            return;
        }
        state.SetIterationTime(ms / 1000);
        best_ms[Editor] = std::min(best_ms[Editor], ms);
    }
}

void bench_gtk(benchmark::State& state, Side side) {
    Session* s = bench_session(state);
    if (!s) return;
    if (!fs::exists(bin_dir() / "gtk-sample")) {
        state.SkipWithError("no gtk-sample (the machine has no GTK4)");
        return;
    }
    for (auto _ : state) {
        std::string error;
        const auto t0 = Clock::now();
        std::vector<std::string> env{"GDK_BACKEND=wayland"};
        if (side == Gtk_Cairo) env.push_back("GSK_RENDERER=cairo");
        if (!run_app(*s, {(bin_dir() / "gtk-sample").string()}, env, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const bool shown = wait_window(*s, "org.tanvo.GtkSample", 2, std::chrono::seconds(30)).has_value();
        const double ms = ms_since(t0);
        close_app(*s, "org.tanvo.GtkSample");
        if (!shown) {
            state.SkipWithError("the GTK sample showed no frame");
            return;
        }
        state.SetIterationTime(ms / 1000);
        best_ms[side] = std::min(best_ms[side], ms);
    }
}

void bench_floor(benchmark::State& state) {
    const std::vector<std::string>& paths = documents();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        std::size_t n = 0;
        for (const std::string& p : paths) n += file_text(p).size();
        benchmark::DoNotOptimize(n);
        const double ms = ms_since(t0);
        state.SetIterationTime(ms / 1000);
        best_ms[Floor] = std::min(best_ms[Floor], ms);
    }
}

// One recovery write of an untitled 10 MiB document: the call on the loop thread, then
// the job it returns run to its end on a thread of its own.
void bench_recovery(benchmark::State& state, Side side) {
    testkit::Env_Guard env("XDG_STATE_HOME", (dir().path / "recovery-state").string());
    veska_editor::State s;
    veska_editor::Doc& d = veska_editor::doc_add(s, "", paragraph_text(total_bytes, 0), veska_editor::Mode::Markdown);
    for (auto _ : state) {
        const veska::Pos end{std::int64_t(d.document.blocks.size()) - 1, 0};
        veska::document_replace(&d.document, end, end, "x", d.document.version + 1);
        const auto t0 = Clock::now();
        veska_editor::Cmd c = veska_editor::recovery_write(d);
        const double loop_ms = ms_since(t0);
        if (c.core.kind != veska::Cmd_Kind::Job) {
            state.SkipWithError("no recovery job");
            return;
        }
        auto mailbox = std::make_shared<veska::Mailbox>();
        const auto t1 = Clock::now();
        {
            veska::Job_List jobs;
            jobs.push_back(veska::job_start(mailbox, c.core.work, std::move(c.core.data), std::move(c.core.on_done), 0));
            veska::jobs_shutdown(jobs, 60000);  // waits for the write to finish
        }
        const double job_ms = ms_since(t1);
        veska::mailbox_close(*mailbox);
        const double ms = side == Loop ? loop_ms : job_ms;
        state.SetIterationTime(ms / 1000);
        best_ms[Loop] = std::min(best_ms[Loop], loop_ms);
        best_ms[Job] = std::min(best_ms[Job], job_ms);
    }
    veska_editor::recovery_drop(d);
}

// Where an opening's time goes inside the program, without the window: the load job's
// reading (with the document it makes), the update that shows it, and the first view and layout.
void bench_open_phases(benchmark::State& state, Big_File kind) {
    const fs::path file = big_file(dir().path, kind);
    testkit::Env_Guard state_home("XDG_STATE_HOME", (dir().path / "phases-state").string());
    double load = 0, adopt = 0, first = 0;
    for (auto _ : state) {
        veska_editor::State s = veska_editor::init();
        const auto t0 = Clock::now();
        veska_editor::Msg m = veska_editor::load_one(file.string());
        const auto t1 = Clock::now();
        (void)veska_editor::update(s, m);
        const auto t2 = Clock::now();
        first = first_view_ms<veska_editor::Msg>(s, veska_editor::view);
        auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
        load = ms(t0, t1);
        adopt = ms(t1, t2);
        state.SetIterationTime((load + adopt + first) / 1000);
    }
    print_open_phases("tanvo-editor", file, load, adopt, first);
}

// One big file opened by us and by geany on the same compositor, taking turns.
void bench_open_big(benchmark::State& state, Big_File kind) {
    Session* s = bench_session(state);
    if (!s) return;
    const std::vector<std::string> env = {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(),
                                          "XDG_STATE_HOME=" + (dir().path / "big-state").string(),
                                          "XDG_CONFIG_HOME=" + s->comp->config.string(), "GDK_BACKEND=wayland",
                                          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir().path / "no-bus").string()};
    open_beside_geany(state, *s, (bin_dir() / "tanvo-editor").string(), "tanvo-editor", env, dir().path, kind);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    auto add = [](const char* name, auto fn, int iterations) {
        benchmark::RegisterBenchmark(name, fn)->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("session_20_docs_first_text/tanvo-editor", bench_editor, 5);
    add("first_frame/gtk-sample_vulkan", [](benchmark::State& st) { bench_gtk(st, Gtk_Vulkan); }, 5);
    add("first_frame/gtk-sample_cairo", [](benchmark::State& st) { bench_gtk(st, Gtk_Cairo); }, 5);
    for (auto [kind, name] : {std::pair{Big_File::Plain, "text"}, std::pair{Big_File::Source, "source"},
                              std::pair{Big_File::Long_Lines, "long_lines"}}) {
        add((std::string("open_big_") + name + "/phases").c_str(),
            [kind](benchmark::State& st) { bench_open_phases(st, kind); }, 3);
        add((std::string("open_big_") + name + "/tanvo-editor_and_geany").c_str(),
            [kind](benchmark::State& st) { bench_open_big(st, kind); }, 5);
    }
    add("read_20_docs/floor", bench_floor, 5);
    add("recovery_10MiB/loop_thread", [](benchmark::State& st) { bench_recovery(st, Loop); }, 5);
    add("recovery_10MiB/job", [](benchmark::State& st) { bench_recovery(st, Job); }, 5);
    benchmark::RunSpecifiedBenchmarks();
    auto known = [](Side s) { return best_ms[s] < 1e17; };
    std::printf("\nStart to the first frame with text, a session of 20 documents (10 MiB), best of five:\n");
    if (known(Editor)) std::printf("  tanvo-editor %.0f ms\n", best_ms[Editor]);
    for (auto [side, renderer] : {std::pair{Gtk_Vulkan, "Vulkan"}, std::pair{Gtk_Cairo, "cairo"}})
        if (known(Editor) && known(side))
            std::printf("  the GTK4 sample with %s, no files: %.0f ms (ratio %.2f)\n", renderer, best_ms[side],
                        best_ms[Editor] / best_ms[side]);
    if (known(Editor) && known(Floor))
        std::printf("  reading the 20 files: %.1f ms (ratio %.1f)\n", best_ms[Floor], best_ms[Editor] / best_ms[Floor]);
    if (known(Loop) && known(Job))
        std::printf("A recovery write of 10 MiB, best of five: the loop thread %.1f ms (the text copied out), the "
                    "job %.1f ms (written and synced); loop/job %.3f\n",
                    best_ms[Loop], best_ms[Job], best_ms[Loop] / best_ms[Job]);
    benchmark::Shutdown();
    return 0;
}
