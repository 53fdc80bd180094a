// The icon loader's hand-over between the UI thread and its own, built with the thread
// sanitizer: requests queued while results are taken, theme switches and forgetting in
// between, a stop with work still queued.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "veska/icons/theme_icon.hpp"

using namespace veska;
namespace fs = std::filesystem;

namespace {

std::atomic<int> wakes{0};
// Runs on the loader's thread while the test reads the count on its own, hence the atomic.
void count_wake(void*) { wakes.fetch_add(1); }

struct Hand_Over : ::testing::Test {
    fs::path dir;
    Icon_Loader loader;
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "icon-tsan-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir = t;
        // The environment is changed before a test starts the loader's thread, because setenv
        // races with another thread reading it.
        setenv("XDG_DATA_DIRS", (dir / "share").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        // The rectangle fills the top half of the view box; the second name is one that
        // symbolic_file() accepts.
        for (const char* name : {"a", "b-symbolic"})
            std::ofstream(dir / (std::string(name) + ".svg"))
                << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 4'><rect width='4' height='2' "
                   "fill='#336699'/></svg>";
        wakes = 0;
    }
    void TearDown() override {
        // The thread must be joined before its files go and before the loader's std::thread is
        // destroyed, which terminates the program if still joinable. Stopping twice, as after the
        // last test, is fine.
        icon_loader_stop(loader);
        fs::remove_all(dir);
    }
    Icon_Request ask(const std::string& key, const std::string& file, int px = 8) {
        Icon_Request r;
        r.key = key;
        // Theme and generation are left unset, as icon_loader_queue fills them in.
        r.name = (dir / file).string();
        r.size = px;
        r.px = px;
        r.colors.text = {1, 1, 1, 1};
        return r;
    }
    // Takes until `want` current results came, keeping the stale ones apart.
    std::size_t take_until(std::size_t want, std::vector<Icon_Result>& current, std::size_t& stale) {
        // The deadline turns a lost result into a failed count instead of a hang.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (current.size() < want && std::chrono::steady_clock::now() < until) {
            Icon_Taken t = icon_loader_take(loader);
            for (Icon_Result& r : t.results) {
                if (r.generation == t.generation)
                    current.push_back(std::move(r));
                else
                    ++stale;
            }
            if (t.results.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return current.size();
    }
};

}  // namespace

TEST_F(Hand_Over, RequestsAndResultsCrossWhileBothSidesWork) {
    icon_loader_start(loader, count_wake, nullptr);
    std::vector<Icon_Result> got;
    std::size_t stale = 0;
    for (int i = 0; i < 200; ++i) {
        icon_loader_queue(loader, ask("k" + std::to_string(i), i % 2 ? "a.svg" : "b-symbolic.svg"));
        if (i % 7 == 0) take_until(0, got, stale);  // take while the thread is busy
    }
    ASSERT_EQ(take_until(200, got, stale), 200u);
    EXPECT_EQ(stale, 0u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        // One thread pops requests at the front and appends results at the back, which keeps the
        // order.
        EXPECT_EQ(got[i].key, "k" + std::to_string(i));  // in the order asked
        EXPECT_TRUE(got[i].found);
        // An 8 × 8 square is 64 coverage bytes as a mask and 8 × 8 × 4 = 256 bytes as RGBA.
        EXPECT_EQ(got[i].pixels.size(), got[i].mask ? 64u : 256u);
    }
    // A result is pushed before its wake is called, so the count may lag behind the results; just
    // a lower bound is checked.
    EXPECT_GE(wakes.load(), 1);
}

TEST_F(Hand_Over, ResultsMadeBeforeAThemeSwitchAreStale) {
    icon_loader_start(loader, count_wake, nullptr);
    std::vector<Icon_Result> got;
    std::size_t stale = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 10; ++i) icon_loader_queue(loader, ask("r" + std::to_string(round), "a.svg"));
        // Either branch raises the generation by one, and the repeated theme name leaves it alone.
        // Requests of round 19 therefore carry 19, while the loader ends at 20.
        if (round % 2) {
            EXPECT_TRUE(icon_loader_use(loader, "theme-" + std::to_string(round)));
            EXPECT_FALSE(icon_loader_use(loader, "theme-" + std::to_string(round)));
        } else {
            icon_loader_forget(loader);
        }
        take_until(0, got, stale);
    }
    // Only what was asked after the last switch is current.
    for (int i = 0; i < 5; ++i) icon_loader_queue(loader, ask("last", "b-symbolic.svg"));
    std::vector<Icon_Result> last;
    ASSERT_EQ(take_until(5, last, stale), 5u);
    for (const Icon_Result& r : last) EXPECT_EQ(r.key, "last");
    for (const Icon_Result& r : got) EXPECT_NE(r.key, "last");
    // The loader's thread is still running, so the generation is read under the lock.
    std::lock_guard lock(loader.mu);
    EXPECT_EQ(loader.generation, 20u);
}

TEST_F(Hand_Over, StoppingWithWorkQueued) {
    icon_loader_start(loader, count_wake, nullptr);
    for (int i = 0; i < 100; ++i) icon_loader_queue(loader, ask("s" + std::to_string(i), "a.svg", 64));
    std::thread taker([&] {
        for (int i = 0; i < 50; ++i) (void)icon_loader_take(loader);
    });
    // The taker must be done first: the stop clears the results without the lock once the loader's
    // thread is joined.
    taker.join();
    icon_loader_stop(loader);
    EXPECT_FALSE(loader.thread.joinable());
    EXPECT_TRUE(loader.requests.empty());
    EXPECT_TRUE(loader.results.empty());
}
