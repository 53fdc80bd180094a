// The Player under the thread sanitizer: a thread filling as the sound output's does, plans
// swapped a thousand times with the sounds they read mapped afresh each time, retired plans
// freed by the housekeeping and the warm-up job walking the current plan meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_clips/play/play.hpp"
#include "apps/videocore/tests/fixture.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {
namespace {

namespace fs = std::filesystem;

struct Temp {
    fs::path path;
    Temp() {
        char name[] = "/tmp/clips-tsan-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Temp() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::shared_ptr<const videocore::Sound> sine(const fs::path& path, std::int64_t frames) {
    std::vector<std::int16_t> s(std::size_t(2 * frames));
    for (std::int64_t f = 0; f < frames; ++f)
        s[std::size_t(2 * f)] = s[std::size_t(2 * f + 1)] =
            std::int16_t(std::lround(16384 * std::sin(2 * M_PI * 440 * double(f) / 48000)));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(2 * s.size()));
    auto mapped = videocore::sound_open_file(path.string());
    return mapped ? std::make_shared<const videocore::Sound>(std::move(*mapped)) : nullptr;
}

TEST(Clips_Player_Tsan, AThousandSwapsWhileAThreadFillsAndTheWarmUpWalks) {
    Temp dir;
    videocore::Project project = videocore::project_new();
    videocore::Fixture f(project);
    f.place_sound(0, 2'000'000);
    const std::uint32_t media = project.clips->front().media;
    const fs::path files[2] = {dir.path / "a.pcm", dir.path / "b.pcm"};
    for (const auto& file : files) ASSERT_TRUE(sine(file, 96'000));

    auto player = player_make(false);
    Player& p = *player;
    p.running = true;
    p.playing = true;
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> loud{0};
    std::thread output([&] {
        std::vector<float> buf(2 * 512);
        while (!done.load()) {
            if (p.pos.load() > 48'000) p.seek = 0;
            fill(&p, buf.data(), 512);
            if (std::abs(buf[100]) > 0.01f) loud.fetch_add(1);
        }
    });
    // The toolkit's message side isn't linked here, so the job record is let go rather than
    // destroyed (its data is freed below).
    veska::Job& warm = *new veska::Job;
    warm.data = veska::job_data(player);
    std::thread warming([&] { warm_work(warm); });

    for (int i = 0; i < 1000; ++i) {
        auto mapped = videocore::sound_open_file(files[i % 2].string());
        ASSERT_TRUE(mapped);
        videocore::Sound_Map m{{videocore::Sound_Key{media, 1, false},
                                std::make_shared<const videocore::Sound>(std::move(*mapped))}};
        auto mix = std::make_shared<const videocore::Mix>(videocore::mix_make(project, m));
        plan_swap(p, std::make_unique<Plan>(Plan{mix, std::move(m)}));
        player_housekeeping(p, 1);
        if (i % 100 == 0) {
            auto t = std::make_unique<Try>();
            t->data.assign(2 * 256, 1000);
            t->frames = 256;
            player_try(p, std::move(t));
        }
    }
    const std::uint64_t target = p.fills.load() + 3;
    while (p.fills.load() < target) std::this_thread::yield();
    player_housekeeping(p, 1);
    done = true;
    output.join();
    warm.stop = true;
    warming.join();
    warm.data.reset();
    EXPECT_GT(loud.load(), 0u) << "the plans were heard";
    EXPECT_TRUE(p.old_plans.empty()) << "every retired plan freed once the fills moved on";
}

}  // namespace
}  // namespace veska_clips
