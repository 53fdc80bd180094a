// The Player between the update thread and the sound output's thread: what a fill renders
// and stamps, the preview over it, retired plans freed only once no fill can hold them
// (with the sounds they read kept mapped until then), the idle disconnect, and a thousand
// plan swaps while a thread fills, with no allocation on that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <new>
#include <thread>

#include "apps/veska_clips/play/play.hpp"
#include "apps/veska_clips/testing/clips_kit.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "testkit/testkit.hpp"

// Every allocation of this program counted per thread, so a test can see that a thread made none.
namespace {
thread_local std::int64_t allocations = 0;
}
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    ++allocations;
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace veska_clips {
namespace {

namespace fs = std::filesystem;
using videocore::Sound_Key;

// A mapped sound of `frames` frames of a sine at `hz` and `level` (of full scale).
std::shared_ptr<const videocore::Sound> sine_sound(const fs::path& path, std::int64_t frames, double hz, double level) {
    std::vector<std::int16_t> s(std::size_t(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f)
        s[std::size_t(2 * f)] = s[std::size_t(2 * f + 1)] =
            std::int16_t(std::lround(level * 32767 * std::sin(2 * M_PI * hz * double(f) / 48000)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(2 * s.size()));
    auto mapped = videocore::sound_open_file(path.string());
    if (!mapped) return nullptr;
    return std::make_shared<const videocore::Sound>(std::move(*mapped));
}

// A project with one sound clip of 2 s on A1 (media 1) and its plan over `sound`.
struct Planned {
    State s = testing::fresh();
    std::uint32_t media = 0;
    explicit Planned() {
        videocore::Fixture f(s.project);
        f.place_sound(0, 2'000'000);
        media = f.clip(s.project.clips->front().id).media;
    }
    std::unique_ptr<Plan> plan(std::shared_ptr<const videocore::Sound> sound) {
        videocore::Sound_Map m{{Sound_Key{media, 1, false}, std::move(sound)}};
        auto mix = std::make_shared<const videocore::Mix>(videocore::mix_make(s.project, m));
        return std::make_unique<Plan>(Plan{mix, std::move(m)});
    }
};

TEST(Clips_Player, AFillRendersThePlanFromTheSeekAndStampsWhereItBegan) {
    testkit::Temp_Dir dir;
    Planned b;
    auto player = player_make(false);
    Player& p = *player;
    plan_swap(p, b.plan(sine_sound(dir.path / "a.pcm", 96'000, 440, 0.5)));
    ASSERT_FALSE(p.plan.load()->mix->entries.empty());

    std::vector<float> buf(2 * 1024, 7.0f), want(2 * 1024);
    fill(&p, buf.data(), 1024);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](float v) { return v == 0; })) << "silence while not playing";
    EXPECT_EQ(p.pos.load(), 0) << "the position holds";
    EXPECT_EQ(p.fills.load(), 1u);

    p.seek = 4800;
    p.playing = true;
    fill(&p, buf.data(), 1024);
    videocore::mix_render(p.plan.load()->mix.get(), 4800, want, true);
    EXPECT_EQ(buf, want);
    EXPECT_EQ(p.pos.load(), 4800 + 1024);
    EXPECT_EQ(p.seek.load(), -1);
    EXPECT_EQ(stamp_read(p).pos, 4800);
    EXPECT_GT(stamp_read(p).ns, 0);
    EXPECT_EQ(p.seq.load() % 2, 0u);

    p.seek = 0;  // stored between two fills: the next one starts there
    fill(&p, buf.data(), 512);
    EXPECT_EQ(stamp_read(p).pos, 0);
    EXPECT_EQ(p.pos.load(), 512);
}

TEST(Clips_Player, APreviewShorterThanABufferEndsMidwayAndClampsOverTheMix) {
    testkit::Temp_Dir dir;
    Planned b;
    auto player = player_make(false);
    Player& p = *player;
    // A full-scale timeline: a constant −1 sound.
    std::vector<std::int16_t> low(2 * 48'000, -32768);
    std::ofstream(dir.path / "low.pcm", std::ios::binary)
        .write(reinterpret_cast<const char*>(low.data()), std::streamsize(2 * low.size()));
    plan_swap(p, b.plan(std::make_shared<const videocore::Sound>(*videocore::sound_open_file((dir.path / "low.pcm").string()))));
    p.playing = true;
    auto t = std::make_unique<Try>();
    t->data.assign(2 * 100, -32768);
    t->frames = 100;
    player_try(p, std::move(t));
    std::vector<float> buf(2 * 256);
    fill(&p, buf.data(), 256);
    for (std::size_t i = 0; i < buf.size(); ++i) ASSERT_EQ(buf[i], -1.0f) << i << ": clamped, and the mix goes on after it";
    EXPECT_EQ(p.try_.load()->pos.load(), 100);

    p.playing = false;
    auto t2 = std::make_unique<Try>();
    t2->data.assign(2 * 10, 16384);
    t2->frames = 10;
    player_try(p, std::move(t2));
    fill(&p, buf.data(), 256);
    EXPECT_EQ(buf[0], 0.5f) << "a preview sounds while the timeline is stopped";
    EXPECT_EQ(buf[19], 0.5f);
    EXPECT_EQ(buf[20], 0.0f) << "and silence after it";
}

TEST(Clips_Player, ARetiredPlanKeepsItsSoundsMappedUntilTwoFillsHaveEnded) {
    testkit::Temp_Dir dir;
    Planned b;
    auto player = player_make(false);
    Player& p = *player;
    p.running = true;  // as when the stream is connected
    auto sound = sine_sound(dir.path / "a.pcm", 96'000, 440, 0.5);
    std::weak_ptr<const videocore::Sound> watch = sound;
    plan_swap(p, b.plan(std::move(sound)));  // the editor keeps no other reference: its item is gone
    plan_swap(p, b.plan(nullptr));
    ASSERT_EQ(p.old_plans.size(), 1u);
    std::vector<float> buf(2 * 64);
    player_housekeeping(p, 250);
    EXPECT_FALSE(watch.expired()) << "a fill may still be reading it";
    fill(&p, buf.data(), 64);
    player_housekeeping(p, 250);
    EXPECT_FALSE(watch.expired()) << "one fill is not enough: it may have begun before the swap";
    fill(&p, buf.data(), 64);
    player_housekeeping(p, 250);
    EXPECT_TRUE(watch.expired()) << "freed, and the sound unmapped with it";
    EXPECT_TRUE(p.old_plans.empty());

    plan_swap(p, b.plan(nullptr));
    plan_swap(p, b.plan(nullptr));
    p.running = false;
    player_housekeeping(p, 250);
    EXPECT_TRUE(p.old_plans.empty()) << "with the stream off every retired plan goes at once";
}

TEST(Clips_Player, WithNothingToPlayTheStreamIsLetGoAfterFiveSeconds) {
    auto player = player_make(false);
    Player& p = *player;
    p.running = true;
    for (int i = 0; i < 19; ++i) player_housekeeping(p, 250);
    EXPECT_TRUE(p.running) << "4750 ms";
    player_housekeeping(p, 250);
    EXPECT_FALSE(p.running);
    p.running = true;
    p.idle_ms = 0;
    p.playing = true;
    for (int i = 0; i < 40; ++i) player_housekeeping(p, 250);
    EXPECT_TRUE(p.running) << "not while playing";
}

TEST(Clips_Player, AThousandSwapsWhileAThreadFillsNeverReadAFreedSound) {
    testkit::Temp_Dir dir;
    Planned b;
    auto player = player_make(false);
    Player& p = *player;
    p.running = true;
    p.playing = true;
    const fs::path files[2] = {dir.path / "a.pcm", dir.path / "b.pcm"};
    for (const auto& f : files) ASSERT_TRUE(sine_sound(f, 96'000, 440, 0.5));
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> thread_allocations{-1};
    std::atomic<std::uint64_t> loud{0};
    std::thread output([&] {
        std::vector<float> buf(2 * 1024);  // made before counting, as PipeWire's buffers are
        const std::int64_t before = allocations;
        while (!done.load()) {
            if (p.pos.load() > 48'000) p.seek = 0;
            fill(&p, buf.data(), 1024);
            if (std::abs(buf[200]) > 0.01f) loud.fetch_add(1);
        }
        thread_allocations = allocations - before;
    });
    for (int i = 0; i < 1000; ++i) {
        auto mapped = videocore::sound_open_file(files[i % 2].string());
        ASSERT_TRUE(mapped);
        // A fresh mapping each time, held by nothing but the plan once it is swapped in.
        plan_swap(p, b.plan(std::make_shared<const videocore::Sound>(std::move(*mapped))));
        player_housekeeping(p, 1);
    }
    const std::uint64_t target = p.fills.load() + 3;
    while (p.fills.load() < target) std::this_thread::yield();
    player_housekeeping(p, 1);
    done = true;
    output.join();
    EXPECT_EQ(thread_allocations.load(), 0) << "the fill allocates nothing";
    EXPECT_GT(loud.load(), 0u) << "the plans were heard";
    EXPECT_TRUE(p.old_plans.empty()) << "all retired plans freed once the fills moved on";
}

}  // namespace
}  // namespace veska_clips
