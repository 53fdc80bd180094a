// The toolkit sample itself, run in this process (its own code, from its command line on)
// in a window on the project's compositor, headless, drawn on the software GPU: after the
// first two frames of scrolling, wheel notches down its 10,000-row table allocate nothing in
// the toolkit's own code, from the event to the frame presented, and neither do keystrokes in
// its field, from the first one on. The driver's and the
// window system's allocations are left uncounted, as are the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory_resource>
#include <string>
#include <vector>

#include "comp/testing/harness.hpp"
#include "e2e/sample.hpp"
#include "e2e/tests/drive.hpp"
#include "gpu/renderer.hpp"
#include "platform/wayland/wayland.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"
#include "veska/testing/quiet_driver.hpp"
#include "veska/text/text_engine.hpp"

namespace pf = platform;

namespace {

// The sample's bands, from the window's top left corner (see sample.cpp).
constexpr float field_mid = 144, rows_mid = 400, row_height = 28;

// What the test does, step by step, from inside the program's loop: each step's events go
// in with the compositor's at a turn of the loop, and the next step waits for the frame
// they bring (or for the time a pause takes).
struct Step {
    enum Kind { Send, Pause, Count_From, Count_To, Close } kind = Send;
    std::vector<pf::Event> events;
    std::int64_t* made = nullptr;  // Count_To: the allocations since Count_From
    int traced = 0;                // Count_From: the allocations whose stacks are printed, to say whose
    std::chrono::milliseconds pause{};  // Pause: the time the next step waits, the loop running meanwhile
};

struct Script {
    gpu::Renderer* renderer = nullptr;
    pf::Surface surface{};
    std::vector<Step> steps;
    std::size_t next = 0;
    std::uint64_t wait_after = 0;  // the next step waits for a frame after this one
    std::chrono::steady_clock::time_point resume_at;  // and for this time
    std::int64_t counted_from = 0;
    std::chrono::steady_clock::time_point deadline;
    bool timed_out = false;
    std::vector<pf::Event> pumped;
};
Script script;

std::span<const pf::Event> (*real_pump)(pf::Backend&, std::int32_t) = nullptr;
pf::Surface (*real_surface_create)(pf::Backend&, const pf::Surface_Desc&) = nullptr;

pf::Surface surface_create(pf::Backend& b, const pf::Surface_Desc& d) {
    pf::Surface s = real_surface_create(b, d);
    if (script.surface == pf::Surface::None) script.surface = s;
    return s;
}

// Runs the script's steps that are due, then hands the loop the compositor's events and
// those of the step sent.
std::span<const pf::Event> pump(pf::Backend& b, std::int32_t timeout) {
    testkit::Heap_Count_Pause pause;  // the test's own
    Script& s = script;
    gpu::Renderer& r = *s.renderer;
    std::vector<pf::Event> sent;
    const bool presented = s.surface != pf::Surface::None && r.frames > s.wait_after &&
                           std::chrono::steady_clock::now() >= s.resume_at;
    if (!presented && std::chrono::steady_clock::now() > s.deadline && !s.timed_out) {
        s.timed_out = true;  // the window closes, the run ends, the test fails
        s.next = s.steps.size() - 1;
    }
    if (presented || s.timed_out) {
        // The device is made for the window: its entry points are known once it drew.
        vt::quiet_driver<testkit::Heap_Count_Pause>(r.vk);
        while (s.next < s.steps.size() && sent.empty()) {
            Step& step = s.steps[s.next++];
            if (step.kind == Step::Count_From) {
                testkit::heap_trace_next(step.traced);
                s.counted_from = testkit::heap_allocations();
            } else if (step.kind == Step::Count_To) {
                *step.made = testkit::heap_allocations() - s.counted_from;
                testkit::heap_trace_next(0);
            } else if (step.kind == Step::Pause) {
                s.resume_at = std::chrono::steady_clock::now() + step.pause;
                s.deadline = s.resume_at + std::chrono::seconds(30);
                s.wait_after = 0;  // the step before was presented: the next waits for the time only
                break;
            } else if (step.kind == Step::Close) {
                sent.push_back(pf::Ev_Close{.surface = s.surface, .reason = pf::Close_Reason::User});
            } else {
                for (pf::Event& e : step.events) {
                    std::visit([&](auto& ev) {
                        if constexpr (requires { ev.surface; }) ev.surface = s.surface;
                    }, e);
                    sent.push_back(e);
                }
                s.wait_after = r.frames;
                s.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            }
        }
    }
    auto events = real_pump(b, !sent.empty() ? 0 : timeout < 0 || timeout > 100 ? 100 : timeout);
    s.pumped.assign(events.begin(), events.end());
    s.pumped.insert(s.pumped.end(), sent.begin(), sent.end());
    return s.pumped;
}

// The program's standard output while it lives, into a file.
struct Stdout_To {
    int saved = -1;
    explicit Stdout_To(const std::filesystem::path& p) {
        std::fflush(stdout);
        FILE* f = std::fopen(p.c_str(), "w");
        if (!f) return;  // the output stays where it was; the checks of it fail
        saved = dup(1);
        dup2(fileno(f), 1);
        std::fclose(f);
    }
    ~Stdout_To() {
        if (saved < 0) return;
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
};

TEST(Sample_Heap, ScrollNotchesAndKeystrokesInTheSampleAllocateNothingInTheToolkit) {
    if (!testkit::heap_meter_available()) GTEST_SKIP() << "no heap meter in this build";
    script = Script{};
    auto comp = comptest::start_comp();
    ASSERT_TRUE(comp);
    testkit::Temp_Dir dir{"sample-heap"};
    setenv("WAYLAND_DISPLAY", comp->display.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", comp->runtime.c_str(), 1);
    setenv("VESKA_A11Y", "0", 1);
    setenv("VESKA_VALIDATE", "0", 1);

    std::pmr::unsynchronized_pool_resource pool;
    pf::Backend* b = pf::wayland::backend(&pool);
    ASSERT_NE(b, nullptr);
    vt::quiet_backend<testkit::Heap_Count_Pause>(*b);
    real_pump = b->pump;
    b->pump = pump;
    real_surface_create = b->surface_create;
    b->surface_create = surface_create;

    // One notch scrolls three rows; a keystroke types one letter.
    auto notch = [] { return Step{.events = {pf::Ev_Scroll{.delta = {0, 3 * row_height}, .pos = {360, rows_mid}}}}; };
    auto key = [] { return Step{.events = {pf::Ev_Text{.text = "a"}}}; };
    std::int64_t scrolling = -1, typing = -1;
    auto& steps = script.steps;
    // The field takes the keyboard from a click; the pointer then rests over the table.
    steps.push_back({.events = {pf::Ev_Focus{.focused = true}, pf::Ev_Pointer_Enter{.pos = {100, field_mid}},
                                pf::Ev_Pointer_Motion{.pos = {100, field_mid}},
                                pf::Ev_Pointer_Button{.button = pf::Mouse_Button::Left, .pressed = true,
                                                      .pos = {100, field_mid}},
                                pf::Ev_Pointer_Button{.button = pf::Mouse_Button::Left, .pos = {100, field_mid}}}});
    steps.push_back({.events = {pf::Ev_Pointer_Motion{.pos = {360, rows_mid}}}});
    for (int i = 0; i < 2; ++i) steps.push_back(notch());
    steps.push_back({.kind = Step::Count_From, .traced = 8});
    for (int i = 0; i < 100; ++i) steps.push_back(notch());
    steps.push_back({.kind = Step::Count_To, .made = &scrolling});
    steps.push_back({.kind = Step::Count_From, .traced = 100 + 8});  // the program's own, then any more
    // Pauses longer than the field's merge window start new steps of its undo history.
    for (int i = 0; i < 100; ++i) {
        if (i % 25 == 24) steps.push_back({.kind = Step::Pause, .pause = std::chrono::milliseconds(800)});
        steps.push_back(key());
    }
    steps.push_back({.kind = Step::Count_To, .made = &typing});
    steps.push_back({.kind = Step::Close});
    script.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);

    gpu::Renderer r;
    script.renderer = &r;
    veska::Text_Engine text;
    struct Own {
        gpu::Renderer* r;
        veska::Text_Engine* text;
    } own{&r, &text};
    veska::Run_Hooks hooks{
        .backend = b,
        .gpu_init = [](void* u, std::span<const char* const> ext) -> std::expected<void, std::string> {
            std::vector<std::string_view> names(ext.begin(), ext.end());
            return gpu::init(*static_cast<Own*>(u)->r, names);
        },
        .gpu_destroy = [](void* u) { gpu::destroy(*static_cast<Own*>(u)->r); },
        .gpu_user = &own,
        .renderer = &r,
        .text_init = [](void* u) { return veska::text_engine_init(*static_cast<Own*>(u)->text, std::pmr::get_default_resource()); },
        .text_destroy = [](void* u) { veska::text_engine_destroy(*static_cast<Own*>(u)->text); },
        .text_user = &own,
        .text = &text,
    };
    const auto said = dir.path / "said";
    int status = -1;
    {
        Stdout_To out(said);
        char name[] = "toolkit-sample";
        char* argv[] = {name, nullptr};
        status = toolkit_sample(1, argv, hooks);
    }
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(status, 0);
    ASSERT_FALSE(script.timed_out) << "a step brought no frame; step " << script.next << " of " << steps.size()
                                   << "; " << r.last_error;
    EXPECT_EQ(scrolling, 0) << "allocations in 100 scroll notches";
    // The program's own: each change of the field comes to it as a message holding the text,
    // which allocates once the text is too long to be kept inside its string (15 bytes).
    EXPECT_EQ(typing, 100 - 15) << "allocations in 100 keystrokes, one the program's own for each from the 16th";

    const std::string log = e2e::file_text(said);
    const std::string tail = log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    // Each notch brought three new rows into view (the rows built start a few ahead).
    const std::size_t rows = log.rfind("sample: rows ");
    ASSERT_NE(rows, std::string::npos) << tail;
    EXPECT_GE(std::atoll(log.c_str() + rows + 13), 102 * 3 - 6) << tail;
    EXPECT_NE(log.find("sample: text " + std::string(100, 'a') + "\n"), std::string::npos) << tail;
}

}  // namespace
