// Many threads posting into a queue that wakes a backend's loop on the first item, as the
// toolkit's mailbox does, against a loop that takes what is queued and sleeps in the pump
// whenever it finds nothing. Shared by the backends' pump tests.
#pragma once

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace platform_test {

struct Post_Race {
    int received = 0;
    int out_of_order = 0;
    // Pumps that slept past a post: they ran into their limit while an item was queued.
    int slept_past = 0;
};

// `pump(ms)` pumps the backend once with that limit. Posters pause now and then, in turns,
// so the loop sleeps and is woken often, at every moment of its pump.
template <class Pump>
Post_Race race_posters(platform::Backend& b, Pump pump, int posters = 4, int posts = 3000) {
    struct Item {
        int poster, n;
    };
    std::mutex mu;
    std::vector<Item> queued;
    std::vector<std::jthread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < posts; ++i) {
                bool first;
                {
                    std::lock_guard lock(mu);
                    first = queued.empty();
                    queued.push_back({p, i});
                }
                if (first) b.wake(b);
                if (i % 16 == p) std::this_thread::sleep_for(std::chrono::microseconds(20 * (i % 5)));
            }
        });
    Post_Race r;
    std::vector<int> next(posters, 0);
    std::vector<Item> got;
    constexpr auto limit = std::chrono::milliseconds(2000);
    while (r.received < posters * posts) {
        {
            std::lock_guard lock(mu);
            got.swap(queued);
        }
        for (Item it : got) {
            if (it.n != next[it.poster]) ++r.out_of_order;
            next[it.poster] = it.n + 1;
            ++r.received;
        }
        if (!got.empty()) {
            got.clear();
            continue;
        }
        auto began = std::chrono::steady_clock::now();
        pump(int(limit.count()));
        if (std::chrono::steady_clock::now() - began < limit - std::chrono::milliseconds(500)) continue;
        std::lock_guard lock(mu);
        if (!queued.empty() && ++r.slept_past == 3) break;  // lost wakes: enough to tell
    }
    return r;
}

}  // namespace platform_test
