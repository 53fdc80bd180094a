/*
 * Checks how a crew turns a processor count into parts, spreads the parts of a pass over threads
 * and cuts rows into shares. The tests hand crew_run a callback that logs, per part, its rows and
 * its thread into a shared Record, then compare that log with the thread count the kernel reports.
 * A Record has to outlive the crew that was given its address.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <array>
#include <mutex>
#include <set>
#include <thread>

#include "apps/camfx/crew/crew.hpp"

namespace camfx {
namespace {

// Each thread of the process has a numbered folder in /proc/self/task; the dot entries are
// skipped. Returns -1 when the folder can't be opened.
int threads_of_process() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (auto* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// The cases fit half the processors, rounded down and held within 1 to 4: 5 gives 2, 0 still gives
// 1, 64 gives 4.
TEST(CamfxCrew, PartsFromProcessors) {
    struct Case {
        int processors, parts;
    } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}, {64, 4}};
    for (auto c : cases) EXPECT_EQ(crew_parts(c.processors), c.parts) << c.processors;
    EXPECT_GE(crew_processors(), 1);
}

struct Record {
    // Parts of one pass may run at the same time, so the callback writes under this lock.
    std::mutex lock;
    std::array<Span, 4> rows{};
    std::array<std::thread::id, 4> who{};
    int calls = 0;
};

void record_part(void* user, int part, int parts) {
    auto& r = *static_cast<Record*>(user);
    std::lock_guard l(r.lock);
    r.rows[part] = crew_share(256, part, parts);
    r.who[part] = std::this_thread::get_id();
    ++r.calls;
}

TEST(CamfxCrew, TwoProcessorsRunEveryPassOnTheCaller) {
    int before = threads_of_process();
    Record rec;
    auto crew = crew_make(2, &rec);
    EXPECT_EQ(threads_of_process(), before);
    EXPECT_EQ(crew_threads(*crew), 0);
    // One part means one call with the whole range, made on this thread, so the record is read
    // without the lock.
    crew_run(*crew, record_part);
    EXPECT_EQ(rec.calls, 1);
    EXPECT_EQ(rec.rows[0].first, 0);
    EXPECT_EQ(rec.rows[0].end, 256);
    EXPECT_EQ(rec.who[0], std::this_thread::get_id());
}

TEST(CamfxCrew, EightProcessorsSplitRowsOverThreeWorkersAndTheCaller) {
    int before = threads_of_process();
    {
        // Declared before the crew, so it is destroyed after it and no worker can be left with a
        // dangling pointer.
        Record rec;
        auto crew = crew_make(8, &rec);
        // Eight processors give four parts; the caller runs part 0 itself, which leaves three
        // workers.
        EXPECT_EQ(threads_of_process(), before + 3);
        EXPECT_EQ(crew_threads(*crew), 3);
        for (int pass = 1; pass <= 50; ++pass) {
            crew_run(*crew, record_part);
            // crew_run returns only when every part is done.
            std::lock_guard l(rec.lock);
            ASSERT_EQ(rec.calls, pass * 4);
        }
        // Each pass overwrites the slots, so these are the threads and rows of the 50th pass. Four
        // different ids mean no thread took two parts.
        std::set<std::thread::id> threads(rec.who.begin(), rec.who.end());
        EXPECT_EQ(threads.size(), 4u);
        EXPECT_EQ(rec.who[0], std::this_thread::get_id());
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(rec.rows[p].first, p * 64);
            EXPECT_EQ(rec.rows[p].end, p * 64 + 64);
        }
    }
    // Freeing the crew ends and joins every worker.
    EXPECT_EQ(threads_of_process(), before);
}

// Each share must start where the one before ended, and the last must end at n. With 3 rows over 4
// parts a share has to be empty, so end may equal first.
TEST(CamfxCrew, SharesCoverEveryIndexOnce) {
    for (int n : {0, 1, 3, 255, 720})
        for (int parts = 1; parts <= 4; ++parts) {
            int next = 0;
            for (int p = 0; p < parts; ++p) {
                auto s = crew_share(n, p, parts);
                EXPECT_EQ(s.first, next);
                EXPECT_GE(s.end, s.first);
                next = s.end;
            }
            EXPECT_EQ(next, n);
        }
}

}  // namespace
}  // namespace camfx
