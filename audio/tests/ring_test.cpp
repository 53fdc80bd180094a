// The sample ring: split copies at the end of the storage, full and empty rings, lossy
// writes, and one producer beside one consumer.
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "audio/ring.hpp"

namespace {

// A ring over storage the test can inspect. Slots start at -1, so untouched ones show, and cap
// must be a power of two for the mask to work.
struct Rig {
    std::vector<float> store;
    audio::Ring ring;
    explicit Rig(int cap) : store(static_cast<std::size_t>(cap), -1.0f) {
        ring.data = store.data();
        ring.cap = cap;
        ring.mask = cap - 1;
    }
};

std::vector<float> count_from(float first, int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(Ring, AWriteAcrossTheEndIsSplit) {
    Rig r(8);
    // Both counters start at 6, an empty ring two slots before the end, so four samples land in
    // slots 6, 7, 0 and 1.
    r.ring.write = 6;
    r.ring.read = 6;
    auto four = count_from(10, 4);
    EXPECT_EQ(audio::ring_write(r.ring, four.data(), 4), 4);
    EXPECT_EQ(r.store, (std::vector<float>{12, 13, -1, -1, -1, -1, 10, 11}));
    std::vector<float> out(4, 0);
    // Asks for 8 and gets the 4 that are there; out has room for only those.
    EXPECT_EQ(audio::ring_read(r.ring, out.data(), 8), 4);
    EXPECT_EQ(out, four);
    // The counters go on past the capacity and only the slot wraps: 10 is slot 2.
    EXPECT_EQ(r.ring.read.load(), 10);
}

TEST(Ring, FullAndEmpty) {
    struct Case {
        int free_slots, count;
        int stored;
        std::int64_t dropped;
    };
    // Covers a full ring, a partial fit, an exact fit, and zero and negative counts, which store
    // and drop nothing.
    const Case cases[] = {{0, 5, 0, 5}, {3, 10, 3, 7}, {8, 8, 8, 0}, {8, 0, 0, 0}, {8, -2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.free_slots << " free, " << c.count << " written");
        Rig plain(8), lossy(8);
        // Moving write alone makes the ring look filled, since read stays at 0; with 3 free slots
        // write is 5.
        for (Rig* r : {&plain, &lossy}) r->ring.write = 8 - c.free_slots;
        auto src = count_from(0, std::max(c.count, 0));
        EXPECT_EQ(audio::ring_write(plain.ring, src.data(), c.count), c.stored);
        EXPECT_EQ(plain.ring.dropped.load(), 0);
        audio::ring_write_lossy(lossy.ring, src.data(), c.count);
        EXPECT_EQ(lossy.ring.write.load(), 8 - c.free_slots + c.stored);
        EXPECT_EQ(lossy.ring.dropped.load(), c.dropped);
    }
    Rig empty(8);
    std::vector<float> out(4, 7.0f);
    EXPECT_EQ(audio::ring_read(empty.ring, out.data(), 4), 0);
    EXPECT_EQ(out, std::vector<float>(4, 7.0f)) << "an empty ring leaves the destination alone";
}

TEST(Ring, OneProducerBesideOneConsumer) {
    // Chunks of 7 in and 5 out do not divide 64, so copies get split at changing places.
    Rig r(64);
    // Small enough for a float to hold every count exactly, so the values can be compared with ==.
    constexpr int total = 200000;
    std::thread producer([&] {
        float next = 0;
        float chunk[7];
        while (next < total) {
            int n = 0;
            for (; n < 7 && next + n < total; ++n) chunk[n] = next + n;
            int put = audio::ring_write(r.ring, chunk, n);
            // Moves on only by what was stored; refused samples are made again in the next round.
            next += put;
        }
    });
    float expect = 0;
    bool in_order = true;
    float got[5];
    while (expect < total) {
        int n = audio::ring_read(r.ring, got, 5);
        for (int i = 0; i < n; ++i) in_order = in_order && got[i] == expect++;
    }
    producer.join();
    EXPECT_TRUE(in_order);
}

}  // namespace
